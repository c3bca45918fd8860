# The floating timer's place ("timer-window.txt") and its commands timer_action and toggle_floating_timer.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/timer_window.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/timer_window_rules.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::ICU)
dovrane_module(timer_window)

dovrane_unit_test(timer_window_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/timer_window_test.cpp)
