# The supported-drive database: format, bounded reader, validator, encoder and resolver.
tvx_add_library(tvx_engine_burn_bdb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SupportedDriveDB.cpp
  LIBS tvx_platform_core tvx_platform_files)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_bdb)
