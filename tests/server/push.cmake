# The built-in media server: server paths, pushed objects and the device.
lumivo_test(server_paths_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerPathTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PageSlicesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentFolderWatchTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DocumentDidlCacheTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentFileFactsTest.cpp
  LINKS server_services)
lumivo_test(server_push_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PushObjectsLanTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaServerLanTest.cpp
  LINKS server_services)
lumivo_test(server_device_peer_tests LABEL peer TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaServerPeerTest.cpp
  LINKS server_services)
