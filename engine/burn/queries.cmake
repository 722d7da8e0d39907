# Disc queries, track extraction and drive actions (GDT_), and their pure answer decoders.
tvx_add_library(tvx_engine_burn_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscAnswers.cpp
  LIBS tvx_platform_core)
tvx_add_library(tvx_engine_burn_queries
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscQueries.cpp
  LIBS tvx_engine_burn_answers tvx_engine_burn_image tvx_engine_burn_profile tvx_engine_burn_writer
    tvx_engine_burn_devicetracks
    tvx_engine_device tvx_platform_core)
# Erase, tray, reservation and media speed; a DVD+RW is erased by a blank-session burn.
tvx_add_library(tvx_engine_burn_actions
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveActions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackExtraction.cpp
  LIBS tvx_engine_burn_queries tvx_engine_burn_process)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_answers tvx_engine_burn_queries
  tvx_engine_burn_actions)
