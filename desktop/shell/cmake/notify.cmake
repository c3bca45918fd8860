# Notifications with answer buttons, through org.freedesktop.Notifications (libnotify).
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/notify.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/notify_rules.cpp)
dovrane_module(notify)

target_sources(dovrane_platform_gtk PRIVATE ${DOVRANE_PLATFORM}/gtk/gtk.notify.cpp)
dovrane_open_on_use(dovrane_platform_gtk PkgConfig::LIBNOTIFY)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.notify.cpp)

dovrane_unit_test(notify_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/notify_test.cpp)
