# Quick capture: checks and replies, and the give-back of focus (EWMH active window and its process).
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/capture.cpp)
dovrane_module(capture)

target_sources(dovrane_platform_gtk PRIVATE ${DOVRANE_PLATFORM}/gtk/gtk.focus.cpp)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.focus.cpp)

dovrane_unit_test(capture_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/capture_test.cpp)
