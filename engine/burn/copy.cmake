# Disc copies: the producers that read a track from a drive (MMC commands or a raw device file)
# and the full-TOC walk they and the copy planners share. Track extraction reads through them too.
tvx_add_library(tvx_engine_burn_devicetracks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FullTOC.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DPM_DeviceTrack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DPM_DeviceFileTrack.cpp
  LIBS tvx_engine_burn_profile tvx_engine_device tvx_platform_core)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_devicetracks)
