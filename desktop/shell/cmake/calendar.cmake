# The calendar store: a vdir tree of iCalendar files read with libical, watched with file monitors.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/calendar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/calendar_rules.cpp)
dovrane_module(calendar)

target_sources(dovrane_platform_gtk PRIVATE
  ${DOVRANE_PLATFORM}/gtk/gtk.calendar.cpp
  ${DOVRANE_PLATFORM}/gtk/gtk.calendar_vdir.cpp)
target_link_libraries(dovrane_platform_gtk PUBLIC PkgConfig::LIBICAL)
target_sources(dovrane_platform_testing PRIVATE ${DOVRANE_PLATFORM}/testing/testing.calendar.cpp)

# The vdir reader has no toolkit in it, so its unit tests link it directly.
dovrane_unit_test(calendar_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/calendar_test.cpp
  ${DOVRANE_PLATFORM}/gtk/gtk.calendar_vdir.cpp)
target_include_directories(calendar_test PRIVATE ${DOVRANE_PLATFORM}/gtk)
target_link_libraries(calendar_test PRIVATE PkgConfig::LIBICAL)
