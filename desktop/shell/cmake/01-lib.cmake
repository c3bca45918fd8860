# The shell core: start-up, managed state, the dispatcher and permission gate, windows by label.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lib.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/windows.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::BROTLI)

# dovrane_module(<name>): the module's install_<name>(Shell&) is called at start. zz-app.cmake
# generates the call list from these names.
function(dovrane_module name)
  set_property(GLOBAL APPEND PROPERTY DOVRANE_MODULES ${name})
endfunction()

dovrane_module(windows)

dovrane_unit_test(lib_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/lib_test.cpp)
dovrane_unit_test(windows_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/windows_test.cpp)
