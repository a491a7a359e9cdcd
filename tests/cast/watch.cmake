# The watch bridge with stand-ins for the engine and the control point, a
# companion on the session's socket and the main loop's manual clock.
lumivo_test(cast_watch_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WatchBridgeTest.cpp
  LINKS cast_services)
# The alert draws text: fontconfig keeps its caches for the process.
set_property(TEST cast_watch_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
# The bridge in the test LAN: minidlna and gmediarender on the other host,
# the companion on the session's socket.
lumivo_test(cast_watch_peer_tests LABEL peer TWO_HOSTS TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WatchPeerTest.cpp
  LINKS cast_services)
