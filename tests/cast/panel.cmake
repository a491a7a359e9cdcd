# The remote-control panel on the manual clock, with the media manager's
# recording control point behind it.
lumivo_test(cast_panel_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PanelLayoutTest.cpp
  LINKS cast_screens)
# The error notice draws its icon-font glyph: fontconfig's caches live on.
set_property(TEST cast_panel_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
# What the panel makes reach a recording renderer on the test LAN.
lumivo_test(cast_panel_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelLanTest.cpp
  LINKS cast_screens)
# The panel against gmediarender on the other host.
lumivo_test(cast_panel_peer_tests LABEL peer TWO_HOSTS TIMEOUT 200
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelPeerTest.cpp
  LINKS cast_screens)
# The cast mixin of the media screens on a test screen, on the manual clock
# with the recording control point.
lumivo_test(cast_core_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CastCoreTest.cpp
  LINKS cast_screens)
set_property(TEST cast_core_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
