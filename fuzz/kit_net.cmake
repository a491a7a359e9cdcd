# Kit networking: the SSDP datagram parser and the description parsers.
lumivo_fuzzer(kit_ssdp_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitSsdpFuzzer.cpp
  LINKS kit
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/kit_ssdp_fuzzer)
lumivo_fuzzer(kit_description_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitDescriptionFuzzer.cpp
  LINKS kit
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/kit_description_fuzzer)
