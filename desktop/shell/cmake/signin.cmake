# Loopback sign-in: the callback server and the sign-in flow.
set(DOVRANE_SIGN_IN_HOSTS "dovrane.app,dovrane.web.app,dovrane.firebaseapp.com" CACHE STRING
  "web-planner host names the sign-in page may be opened on (comma separated)")
set(DOVRANE_BROWSER "xdg-open" CACHE STRING "program that opens a URL in the user's browser")
# The local web planner (the hosting emulator) is a sign-in host only in builds for the emulators.
set(DOVRANE_WEB_PLANNER_LOCAL_PORT "5000" CACHE STRING "port of the local web planner in emulator builds")
if(DOVRANE_CLOUD_ENV STREQUAL "emulator")
  set(dovrane_sign_in_local_port ${DOVRANE_WEB_PLANNER_LOCAL_PORT})
else()
  set(dovrane_sign_in_local_port 0)
endif()

target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/signin_server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/signin.cpp)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/signin.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "DOVRANE_SIGN_IN_HOSTS=\"${DOVRANE_SIGN_IN_HOSTS}\"" "DOVRANE_BROWSER=\"${DOVRANE_BROWSER}\"" "DOVRANE_SIGN_IN_LOCAL_PORT=${dovrane_sign_in_local_port}")
# The shorter sign-in wait (DOVRANE_SIGN_IN_WAIT_MS) exists only in builds that are not for release.
if(NOT DOVRANE_CLOUD_ENV STREQUAL "prod")
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/signin.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    DOVRANE_SIGN_IN_TEST_HOOKS)
endif()
# libcurl: the URL parser of the sign-in page check and the updater's HTTPS client.
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/curl.cpp)
dovrane_open_on_use(dovrane_features PkgConfig::CURL)
dovrane_module(signin)

dovrane_unit_test(signin_server_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_server_test.cpp)
dovrane_unit_test(signin_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_test.cpp)
if(DOVRANE_CLOUD_ENV STREQUAL "prod")
  target_compile_definitions(signin_test PRIVATE DOVRANE_RELEASE_BUILD)
endif()
dovrane_unit_test(signin_commands_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/signin_commands_test.cpp)
