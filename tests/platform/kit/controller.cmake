# Media controller and synchronous media browser.
lumivo_test(kit_controller_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaControllerTest.cpp
  LINKS kit)

# Against devices of our own: a content directory that pages, fails and hangs
# on purpose, a renderer that records what it is sent and fails on demand.
lumivo_test(kit_controller_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncBrowseLanTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ControllerLanTest.cpp
  LINKS kit)

# minidlna browsed and gmediarender driven through the kit.
lumivo_test(kit_controller_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControllerPeerTest.cpp
  LINKS kit)
