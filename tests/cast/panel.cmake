# The remote-control panel on the manual clock, with the media manager's
# recording control point behind it.
lumivo_test(cast_panel_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PanelLayoutTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelLockScreenTest.cpp
  LINKS cast_screens)
# The keep-alive player plays to a fake sink; the desktop's media controls
# find no session bus (the lock-screen tests start one of their own).
set_property(TEST cast_panel_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
# What the panel makes reach a recording renderer on the test LAN.
lumivo_test(cast_panel_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelLanTest.cpp
  LINKS cast_screens)
# The panel against gmediarender on the other host.
lumivo_test(cast_panel_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelPeerTest.cpp
  LINKS cast_screens)
# The keep-alive player plays to a fake sink; playerctl talks to a session bus
# of the test's own.
set_property(TEST cast_panel_peer_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
pkg_check_modules(TEST_PANEL_TAGLIB REQUIRED IMPORTED_TARGET taglib)
# The local players and the desktop's media controls: a fake audio sink, a
# session bus of the test's own and playerctl.
lumivo_test(cast_panel_remote_tests LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelRemoteTest.cpp
  LINKS cast_screens PkgConfig::TEST_PANEL_TAGLIB)
set_property(TEST cast_panel_remote_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0")
# The cast mixin of the media screens on a test screen, on the manual clock
# with the recording control point.
lumivo_test(cast_core_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CastCoreTest.cpp
  LINKS cast_screens)
set_property(TEST cast_core_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0")
