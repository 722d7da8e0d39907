# Tests and fuzz target of the disc queries, drive actions and their answer decoders.
tvx_add_test(test_engine_burn_queries
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscQueriesTest.cpp
  LIBS tvx_engine_burn_actions tvx_platform_simdrive)
tvx_add_test(test_engine_burn_disc_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscAnswersTest.cpp
  LIBS tvx_engine_burn_actions tvx_platform_simdrive)
tvx_add_fuzzer(fuzz_disc_answers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscAnswersFuzz.cpp
  LIBS tvx_engine_burn_answers)
tvx_add_test(test_engine_burn_drive_actions
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveActionsTest.cpp
  LIBS tvx_engine_burn_actions tvx_platform_simdrive)
tvx_add_test(test_engine_burn_extraction
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TrackExtractionTest.cpp
  LIBS tvx_engine_burn_actions tvx_platform_simdrive)
