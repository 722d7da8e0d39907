# The source check's bound on results waiting to be applied. A thread left waiting shows as a hang:
# the tests' own timeout is kept short.
add_executable(test_engine_content_sourcecheck ${CMAKE_CURRENT_LIST_DIR}/SourceCheckTest.cpp)
target_link_libraries(test_engine_content_sourcecheck
  PRIVATE tvx_engine_content GTest::gtest GTest::gtest_main Threads::Threads)
target_include_directories(test_engine_content_sourcecheck PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(test_engine_content_sourcecheck PRIVATE TVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
math(EXPR sourcecheck_timeout "20 * ${TVX_TEST_TIME_FACTOR}")
gtest_discover_tests(test_engine_content_sourcecheck DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "TZ=Europe/Berlin" TIMEOUT ${sourcecheck_timeout})
