# Peer-supplied text the kit's media layer parses: DIDL-Lite, protocol-info
# lists and HTTP Range values. libFuzzer adds the inputs it finds to its first
# corpus folder, so that one lives in the build tree and the seeds stay as they are.
foreach(target fuzz_kit_didl fuzz_kit_protocol_info fuzz_kit_range)
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${target})
  file(MAKE_DIRECTORY ${work_corpus})
  lumivo_fuzzer(${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
    LINKS kit
    CORPUS "${work_corpus};${CMAKE_CURRENT_LIST_DIR}/corpus/${target}")
endforeach()
