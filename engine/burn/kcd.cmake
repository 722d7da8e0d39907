# The disc-image file and CD-Text: self-contained units the burn engine builds on. Behind the
# image file: our own .kcd, and the standard .iso and .cue/.bin (imagefile/).
tvx_add_library(tvx_engine_burn_image
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KCDImageFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/imagefile/ImageFileFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/imagefile/ISOImageFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/imagefile/CueImageFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CDText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CDTextDevice.cpp
  LIBS tvx_platform_core tvx_platform_files tvx_platform_discformat tvx_engine_device tvx_engine_burn_answers)
target_link_libraries(tvx_engine_burn INTERFACE tvx_engine_burn_image)
