# The once-a-second work tick.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/ticker.cpp)
dovrane_module(ticker)

dovrane_unit_test(ticker_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/ticker_test.cpp)
