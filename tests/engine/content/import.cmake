# Tests and fuzz target of the session import.
tvx_add_test(test_engine_content_import
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SessionImportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionImportDriveTest.cpp
  LIBS tvx_engine_content tvx_engine_burn_process tvx_platform_simdrive)

tvx_add_fuzzer(fuzz_session_import
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionImportFuzz.cpp
  LIBS tvx_engine_content)

# A session appended behind an imported one, read back by isoinfo and osirrox.
tvx_add_test(test_engine_content_append
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppendedSessionTest.cpp
  LIBS tvx_engine_content tvx_engine_filesystems tvx_tool_treeload)
