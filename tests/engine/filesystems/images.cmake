# Images as users see them: dates, names, order and refusals, read back with outside readers.
tvx_add_test(test_engine_filesystems_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageDatesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageRefusalsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageCorpusTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DotNamesTest.cpp
  LIBS tvx_engine_filesystems tvx_tool_treeload tvx_platform_text)
add_dependencies(test_engine_filesystems_images mkimage)
target_compile_definitions(test_engine_filesystems_images PRIVATE TVX_MKIMAGE="$<TARGET_FILE:mkimage>")
