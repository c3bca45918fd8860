# Notifications with answer buttons, through org.freedesktop.Notifications.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/notify_rules.cpp)

dovrane_unit_test(notify_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/notify_test.cpp)
