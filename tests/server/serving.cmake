# Resource serving of the built-in media server, read back by curl, PIL and ffprobe.
lumivo_test(server_serving_lan_tests LABEL lan TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServingLanTest.cpp
  LINKS server_services)
