# Media objects, DIDL-Lite, protocol info, streams and file serving.
lumivo_test(kit_media_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProtocolInfoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DidlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourcePathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourceUriTest.cpp
  LINKS kit)

# Serving over the test LAN; curl is the client.
lumivo_test(kit_media_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileServingLanTest.cpp
  LINKS kit)

# A real renderer fetching what the kit serves.
lumivo_test(kit_media_peer_tests LABEL peer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RendererPeerTest.cpp
  LINKS kit
  TIMEOUT 180)
