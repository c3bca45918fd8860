# Loopback sign-in: the callback server and the sign-in flow.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/signin_server.cpp)

dovrane_unit_test(signin_server_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_server_test.cpp)
