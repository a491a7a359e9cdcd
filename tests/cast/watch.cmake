# The watch bridge with stand-ins for the engine and the control point, a
# companion on the session's socket and the main loop's manual clock.
lumivo_test(cast_watch_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WatchBridgeTest.cpp
  LINKS cast_services)
