# Tests of the burn engine.
tvx_add_test(test_engine_burn_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveProfileTest.cpp
  LIBS tvx_engine_burn_profile tvx_platform_simdrive)
