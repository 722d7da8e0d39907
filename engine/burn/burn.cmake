# The burn engine: the BP_ interface, plan, cache, threads, writers and producers of a burn.
tvx_add_library(tvx_engine_burn_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveProfile.cpp
  LIBS tvx_platform_core tvx_engine_device)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_profile)
