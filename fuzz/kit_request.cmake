# Request-facing parsers of the kit: HTTP dates, URLs and percent-decoding,
# request paths that become file paths, Browse's number and sort arguments,
# and NOTIFY / SUBSCRIBE header values.
foreach(pair "kit_http_date_fuzzer;KitHttpDateFuzzer" "kit_url_fuzzer;KitUrlFuzzer"
             "kit_resource_path_fuzzer;KitResourcePathFuzzer" "kit_browse_args_fuzzer;KitBrowseArgsFuzzer"
             "kit_notify_headers_fuzzer;KitNotifyHeadersFuzzer")
  list(GET pair 0 target)
  list(GET pair 1 source)
  lumivo_fuzzer(${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp LINKS kit
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
endforeach()
