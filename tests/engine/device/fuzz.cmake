# Drive answers are outside input: the sense data decoders under libFuzzer (the fuzz preset).
tvx_add_fuzzer(fuzz_sense_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/SenseDataFuzz.cpp LIBS tvx_engine_device)
