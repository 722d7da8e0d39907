# The volume a data track records (ISO 9660, UDF, HFS, HFS Plus) and the .iso verdict, over images
# of the raw-image tool and genisoimage and crafted files; its fuzz target reads sparse tracks.
tvx_add_test(test_engine_recorded_volume
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordedVolumeTest.cpp
  LIBS tvx_engine_iso9660_reader)
add_dependencies(test_engine_recorded_volume mkimage)
target_compile_definitions(test_engine_recorded_volume PRIVATE TVX_MKIMAGE="$<TARGET_FILE:mkimage>")

tvx_add_fuzzer(fuzz_recorded_volume
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordedVolumeFuzz.cpp
  LIBS tvx_engine_iso9660_reader)
