# Voice recording to MP3 through ALSA: each test program gets its own HOME
# whose .asoundrc defines a capture device reading a tone file.
lumivo_test(library_recording_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingTest.cpp
  LINKS library_services)
