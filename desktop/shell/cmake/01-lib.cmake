# The shell core: start-up, managed state, the dispatcher and permission gate, windows by label,
# and the configuration and permission table generated from app.json and permissions/.
set(DOVRANE_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)

# Build settings for app.json's ${NAME} placeholders, as NAME=VALUE;NAME=VALUE (host names, the
# update key, the emulator ports). Unset names keep app.json's defaults.
set(DOVRANE_CONFIG_SETTINGS "" CACHE STRING "NAME=VALUE settings for app.json")
# A release's version; empty keeps app.json's.
set(DOVRANE_VERSION "" CACHE STRING "the application's version (empty: app.json's)")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app.json)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/app.json dovrane_app_json)
string(JSON DOVRANE_IDENTIFIER GET "${dovrane_app_json}" identifier)
string(JSON DOVRANE_PRODUCT_NAME GET "${dovrane_app_json}" productName)
set(DOVRANE_APP_VERSION "${DOVRANE_VERSION}")
if(DOVRANE_APP_VERSION STREQUAL "")
  string(JSON DOVRANE_APP_VERSION GET "${dovrane_app_json}" version)
endif()
if(NOT DOVRANE_APP_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "DOVRANE_VERSION \"${DOVRANE_APP_VERSION}\" is not a semantic version")
endif()

add_executable(dovrane_gen_config ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_config.cpp)
target_link_libraries(dovrane_gen_config PRIVATE nlohmann_json::nlohmann_json)

file(GLOB DOVRANE_PERMISSION_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/permissions/*.json
  ${CMAKE_CURRENT_SOURCE_DIR}/permissions/grants/*.json)
set(dovrane_setting_args)
foreach(setting ${DOVRANE_CONFIG_SETTINGS})
  list(APPEND dovrane_setting_args --set ${setting})
endforeach()
add_custom_command(
  OUTPUT ${DOVRANE_GENERATED}/dovrane_config.cpp
  COMMAND dovrane_gen_config --app ${CMAKE_CURRENT_SOURCE_DIR}/app.json
    --permissions ${CMAKE_CURRENT_SOURCE_DIR}/permissions --env ${DOVRANE_CLOUD_ENV} ${dovrane_setting_args}
    --version ${DOVRANE_APP_VERSION}
    --out ${DOVRANE_GENERATED}/dovrane_config.cpp
  DEPENDS dovrane_gen_config ${CMAKE_CURRENT_SOURCE_DIR}/app.json ${DOVRANE_PERMISSION_FILES}
  COMMENT "Generating the configuration and permission table"
  VERBATIM)

target_sources(dovrane_features PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lib.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lib_run.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/windows.cpp
  ${DOVRANE_GENERATED}/dovrane_config.cpp)
target_link_libraries(dovrane_features PUBLIC PkgConfig::BROTLI)
# The bridge's test command (shell:test_echo) exists only in builds that are not for release; the
# generated permission table grants it there alone.
if(NOT DOVRANE_CLOUD_ENV STREQUAL "prod")
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/lib.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    DOVRANE_BRIDGE_TEST_HOOKS)
endif()

# dovrane_module(<name>): the module's install_<name>(Shell&) is called at start. zz-app.cmake
# generates the call list from these names.
function(dovrane_module name)
  set_property(GLOBAL APPEND PROPERTY DOVRANE_MODULES ${name})
endfunction()

dovrane_module(windows)

dovrane_unit_test(lib_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/lib_test.cpp)
dovrane_unit_test(config_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/config_test.cpp)
target_link_libraries(config_test PRIVATE PkgConfig::GIO)
dovrane_unit_test(windows_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/windows_test.cpp)
