# Menu-bar item: the StatusNotifierItem with its menu, title and icon.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/tray_rules.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::ICU)

dovrane_unit_test(tray_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/tray_test.cpp)
