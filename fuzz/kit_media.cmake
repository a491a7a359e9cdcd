# Peer-supplied text the kit's media layer parses: DIDL-Lite, protocol-info
# lists and HTTP Range values.
foreach(target fuzz_kit_didl fuzz_kit_protocol_info fuzz_kit_range)
  lumivo_fuzzer(${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
    LINKS kit
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
endforeach()
