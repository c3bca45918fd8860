# The once-a-second work tick.
dovrane_unit_test(ticker_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/ticker_test.cpp)
