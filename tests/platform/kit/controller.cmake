# Media controller and synchronous media browser.
lumivo_test(kit_controller_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaControllerTest.cpp
  LINKS kit)

# BrowseSync against a content directory of our own that pages, fails and hangs on purpose.
lumivo_test(kit_browse_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncBrowseLanTest.cpp
  LINKS kit)

# minidlna browsed and gmediarender driven through the kit.
lumivo_test(kit_controller_peer_tests LABEL peer TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControllerPeerTest.cpp
  LINKS kit)
