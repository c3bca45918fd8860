# Loopback sign-in: the callback server and the sign-in flow.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/signin_server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/signin.cpp)
# The URL parser of the sign-in page check.
target_link_libraries(dovrane_features PUBLIC PkgConfig::CURL)

dovrane_unit_test(signin_server_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_server_test.cpp)
dovrane_unit_test(signin_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_test.cpp)
