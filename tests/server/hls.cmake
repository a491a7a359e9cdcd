# The HLS relay against a python origin on 127.0.0.1 (ephemeral port).
lumivo_test(server_hls_manager_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HLSManagerTest.cpp
  LINKS server_services)
lumivo_test(server_hls_stream_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HLSStreamTaskTest.cpp
  LINKS server_services)
