# Signed self-update: the check and download over HTTPS, minisign verification, the install from a
# tar.gz with a restart, and the gate that holds a quit back during an install.
target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater_semver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater_minisign.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater_release.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater_http.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/updater_install.cpp)
# libcurl comes through src/curl.cpp (signin.cmake).
target_link_libraries(dovrane_features PUBLIC PkgConfig::SODIUM PkgConfig::LIBARCHIVE)

# Test hooks (DOVRANE_UPDATER_TEST_SETTINGS: another updater section, trust anchor and an install
# pause) exist only in builds that are not for release.
if(NOT DOVRANE_CLOUD_ENV STREQUAL "prod")
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/updater.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    DOVRANE_UPDATER_TEST_HOOKS)
endif()
dovrane_module(updater)

dovrane_unit_test(updater_rules_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/updater_rules_test.cpp)
dovrane_unit_test(updater_minisign_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/updater_minisign_test.cpp)
dovrane_unit_test(updater_install_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/updater_install_test.cpp)
dovrane_unit_test(updater_http_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/updater_http_test.cpp)
target_compile_definitions(updater_http_test PRIVATE
  DOVRANE_UPDATER_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/integration/updater")
dovrane_unit_test(updater_state_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/updater_state_test.cpp)
