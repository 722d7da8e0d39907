# The disc-image file and CD-Text: self-contained units the burn engine builds on.
tvx_add_library(tvx_engine_burn_image
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KCDImageFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CDText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CDTextDevice.cpp
  LIBS tvx_platform_core tvx_platform_files tvx_engine_device)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_image)
