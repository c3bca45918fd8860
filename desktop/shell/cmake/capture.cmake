# Quick capture: checks and replies, and the give-back of focus (EWMH active window and its process).
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/capture.cpp)
dovrane_module(capture)

target_sources(dovrane_platform_gtk PRIVATE ${DOVRANE_PLATFORM}/gtk/gtk.focus.cpp)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.focus.cpp)

dovrane_unit_test(capture_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/capture_test.cpp)

# Another X client for the integration tests: a window to give the focus back to, or a key grab.
add_executable(dovrane_capture_peer ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration/capture_peer.cpp)
target_link_libraries(dovrane_capture_peer PRIVATE PkgConfig::X11)
set_target_properties(dovrane_capture_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
