# Tests and fuzz target of the supported-drive database and its tools.
tvx_add_test(test_engine_burn_bdb
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SupportedDriveDBTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BdbToolsTest.cpp
  LIBS tvx_engine_burn_bdb tvx_tool_bdb_json)
target_compile_definitions(test_engine_burn_bdb PRIVATE TVX_BDB_TOOL="$<TARGET_FILE:tvx-bdb>")
add_dependencies(test_engine_burn_bdb tvx-bdb)

tvx_add_fuzzer(fuzz_bdb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SupportedDriveDBFuzz.cpp
  LIBS tvx_engine_burn_bdb)
