# Menu-bar item: a StatusNotifierItem (libayatana-appindicator) with its menu, title and icon.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/tray.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/tray_rules.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::ICU)
dovrane_module(tray)

target_sources(dovrane_platform_gtk PRIVATE ${DOVRANE_PLATFORM}/gtk/gtk.tray.cpp)
target_link_libraries(dovrane_platform_gtk PUBLIC PkgConfig::GDKPIXBUF)
dovrane_open_on_use(dovrane_platform_gtk PkgConfig::APPINDICATOR)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.tray.cpp)

dovrane_unit_test(tray_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/tray_test.cpp)
