# The burn engine: the BP_ interface, plan, cue sheets, cache, threads, writers and producers.
tvx_add_library(tvx_engine_burn_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveProfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveAnswers.cpp
  LIBS tvx_platform_core tvx_engine_device)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_profile)

tvx_add_library(tvx_engine_burn_cache
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CacheMgr.cpp
  LIBS tvx_platform_core)

# The block producers of tracks that are no file-system image.
tvx_add_library(tvx_engine_burn_producers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DPM_Blank.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DPM_Audio_Base.cpp
  LIBS tvx_platform_core tvx_engine_filesystems tvx_engine_burn_audio)

# The writer interface with its drive and image writers.
tvx_add_library(tvx_engine_burn_writer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WriterInterface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveWriterSetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageWriter.cpp
  LIBS tvx_engine_burn_profile tvx_engine_burn_image tvx_engine_filesystems)

# The burn process: record and settings, plan, cue sheets, preparation, threads, thread creator.
tvx_add_library(tvx_engine_burn_process
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BurnProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BurnPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CopyPlanning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CueSheets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BurnPreparation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BurnThreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadCreator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DPM_CDText.cpp
  LIBS tvx_engine_burn_writer tvx_engine_burn_cache tvx_engine_burn_producers tvx_engine_content
    tvx_engine_filesystems tvx_engine_burn_devicetracks)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_cache tvx_engine_burn_producers
  tvx_engine_burn_writer tvx_engine_burn_process)
