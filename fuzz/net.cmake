# Parsers of URL loading that read text from outside.
lumivo_fuzzer(fuzz_m3u8 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/M3U8Fuzzer.cpp LINKS net
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_m3u8)
