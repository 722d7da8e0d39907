# Tests of the burn engine.
tvx_add_test(test_engine_burn_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveProfileTest.cpp
  LIBS tvx_engine_burn_profile tvx_platform_simdrive)

tvx_add_test(test_engine_burn_cache
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CacheMgrTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveAnswersTest.cpp
  LIBS tvx_engine_burn_cache tvx_engine_burn_profile)

tvx_add_fuzzer(fuzz_drive_answers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DriveAnswersFuzz.cpp
  LIBS tvx_engine_burn_profile)

tvx_add_test(test_engine_burn_plan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BurnPlanTest.cpp
  LIBS tvx_engine_burn_process tvx_tool_treeload tvx_platform_simdrive)

tvx_add_test(test_engine_burn_run
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BurnRunTest.cpp
  LIBS tvx_engine_burn_process tvx_tool_treeload)

tvx_add_test(test_engine_burn_producers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProducersTest.cpp
  LIBS tvx_engine_burn_process)

tvx_add_test(test_engine_burn_drive
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveWriterTest.cpp
  LIBS tvx_engine_burn_process tvx_tool_treeload tvx_platform_simdrive)
