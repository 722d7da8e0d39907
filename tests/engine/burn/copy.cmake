# Tests of disc copies: the drive-track readers, copy planning and copy runs.
tvx_add_test(test_engine_burn_device_tracks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DeviceTracksTest.cpp
  LIBS tvx_engine_burn_devicetracks tvx_platform_simdrive)
tvx_add_test(test_engine_burn_copy_plan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CopyPlanningTest.cpp
  LIBS tvx_engine_burn_process tvx_platform_simdrive)
tvx_add_test(test_engine_burn_copy_run
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CopyRunTest.cpp
  LIBS tvx_engine_burn_process tvx_platform_simdrive)
tvx_add_fuzzer(fuzz_copy_plan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CopyPlanFuzz.cpp
  LIBS tvx_engine_burn_process)
