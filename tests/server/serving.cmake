# Resource serving of the built-in media server, read back by curl, PIL and ffprobe.
lumivo_test(server_serving_lan_tests LABEL lan TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServingLanTest.cpp
  LINKS server_services)
lumivo_test(server_streams_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamsTest.cpp
  LINKS server_services)
lumivo_test(server_serving_peer_tests LABEL peer TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServingPeerTest.cpp
  LINKS server_services)
