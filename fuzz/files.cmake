# The WiFi transfer server: the multipart reader fed whole and in pieces
# (differential), and request paths and form fields against a documents
# folder with links leading outside. Every input lays out and reads back a
# small folder tree, so each run is kept to 3000 inputs (about half a minute).
foreach(pair "wifi_multipart_fuzzer;WiFiMultipartFuzzer" "wifi_request_fuzzer;WiFiRequestFuzzer")
  list(GET pair 0 target)
  list(GET pair 1 source)
  lumivo_fuzzer(${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp LINKS files_services
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${target} RUNS 3000)
endforeach()
