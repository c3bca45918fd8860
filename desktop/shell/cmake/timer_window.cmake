# The floating timer's place: placement rule and "timer-window.txt".
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/timer_window_rules.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::ICU)

dovrane_unit_test(timer_window_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/timer_window_test.cpp)
