# Parsers of the foundation layer that read text from outside.
lumivo_fuzzer(fuzz_json SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JsonFuzzer.cpp LINKS foundation
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_json)
lumivo_fuzzer(fuzz_strings_table SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StringsTableFuzzer.cpp LINKS foundation
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_strings_table)
lumivo_fuzzer(fuzz_property_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PropertyListFuzzer.cpp LINKS foundation
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_property_list)
