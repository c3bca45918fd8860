# System formats (24-hour clock, first weekday) from ICU, for the process locale.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/formats.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::ICU)
dovrane_module(formats)

dovrane_unit_test(formats_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/formats_test.cpp)
