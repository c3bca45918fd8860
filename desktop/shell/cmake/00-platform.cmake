# The platform layer: the interface in platform/include, the real GTK 3 + WebKitGTK backend and the
# in-memory testing backend. Modules add their own sub-interface backends with
# target_sources(dovrane_platform_gtk PRIVATE ...) and target_sources(dovrane_platform_testing PRIVATE ...).
set(DOVRANE_PLATFORM ${CMAKE_CURRENT_SOURCE_DIR}/platform)

add_library(dovrane_platform_gtk STATIC
  ${DOVRANE_PLATFORM}/gtk/gtk.util.cpp
  ${DOVRANE_PLATFORM}/gtk/gtk.bridge.cpp
  ${DOVRANE_PLATFORM}/gtk/gtk.application.cpp
  ${DOVRANE_PLATFORM}/gtk/gtk.window.cpp)
target_include_directories(dovrane_platform_gtk PUBLIC ${DOVRANE_PLATFORM}/include PRIVATE ${DOVRANE_PLATFORM}/gtk)
target_link_libraries(dovrane_platform_gtk PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO
  PkgConfig::X11 nlohmann_json::nlohmann_json Threads::Threads)

add_library(dovrane_platform_testing STATIC
  ${DOVRANE_PLATFORM}/testing/testing.application.cpp)
target_include_directories(dovrane_platform_testing PUBLIC ${DOVRANE_PLATFORM}/include ${DOVRANE_PLATFORM}/testing)
target_link_libraries(dovrane_platform_testing PUBLIC Threads::Threads)

# A system library the code opens when it first needs it (platform/include/dovrane/platform/library.hpp):
# its headers only, never linked, so it does not load before main on every start.
function(dovrane_open_on_use target library)
  target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${target} PUBLIC $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
  target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
endfunction()
dovrane_unit_test(library_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/library_test.cpp)
