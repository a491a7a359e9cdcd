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
