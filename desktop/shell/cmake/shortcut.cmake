# The global quick-capture shortcut: X11 key grabs on the root window.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shortcut.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shortcut_accelerator.cpp)
dovrane_module(shortcut)

target_sources(dovrane_platform_gtk PRIVATE ${DOVRANE_PLATFORM}/gtk/gtk.hotkey.cpp)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.hotkey.cpp)

dovrane_unit_test(shortcut_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/shortcut_test.cpp)
