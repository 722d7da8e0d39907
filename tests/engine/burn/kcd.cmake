# Tests and fuzz targets of the disc-image file and CD-Text.
tvx_add_test(test_engine_burn_kcd
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KCDImageFileTest.cpp
  LIBS tvx_engine_burn_image)

pkg_check_modules(KCD_CDIO REQUIRED IMPORTED_TARGET libcdio)
tvx_add_test(test_engine_burn_cdtext
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CDTextTest.cpp
  LIBS tvx_engine_burn_image PkgConfig::KCD_CDIO)

tvx_add_fuzzer(fuzz_kcd_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KCDImageFuzz.cpp
  LIBS tvx_engine_burn_image)
tvx_add_fuzzer(fuzz_cdtext
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CDTextFuzz.cpp
  LIBS tvx_engine_burn_image)

tvx_add_test(test_engine_burn_cdtext_device
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CDTextDeviceTest.cpp
  LIBS tvx_engine_burn_image tvx_platform_simdrive)

# The standard image formats behind the image file (.iso, .cue and .bin).
tvx_add_test(test_engine_burn_standard_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/imagefile/StandardImageFileTest.cpp
  LIBS tvx_engine_burn_image)
tvx_add_fuzzer(fuzz_cue_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imagefile/CueImageFuzz.cpp
  LIBS tvx_engine_burn_image)
