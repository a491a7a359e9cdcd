# The recorder screen in its popup, recording from an ALSA file device (each
# test program's HOME gets an .asoundrc), on the manual clock; the level
# meter's bars read back from a picture. Local plays go to a fake sink.
lumivo_test(library_recorder_screen_tests LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecorderScreenTest.cpp
  LINKS library_screens)
set_property(TEST library_recorder_screen_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-recorder.supp:fast_unwind_on_malloc=0")
# The same screen with gmediarender on the other host of the test LAN.
lumivo_test(library_recorder_screen_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecorderPeerTest.cpp
  LINKS library_screens)
set_property(TEST library_recorder_screen_peer_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-recorder.supp:fast_unwind_on_malloc=0")
