# The work session's activity hold (set_work_activity).
target_sources(dovrane_features PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/app_nap.cpp)
dovrane_module(app_nap)

dovrane_unit_test(app_nap_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/app_nap_test.cpp)
