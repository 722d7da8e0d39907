# Disc queries, track extraction and drive actions (GDT_), and their pure answer decoders.
tvx_add_library(tvx_engine_burn_answers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscAnswers.cpp
  LIBS tvx_platform_core)
tvx_add_library(tvx_engine_burn_queries
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscQueries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveActions.cpp
  LIBS tvx_engine_burn_answers tvx_engine_burn_image tvx_engine_burn_profile tvx_engine_device tvx_platform_core)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_answers tvx_engine_burn_queries)
