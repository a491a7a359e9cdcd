# Stream-copy remux of media files, read back with ffprobe.
lumivo_test(server_remux_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemuxMediaFileTest.cpp
  LINKS server_services)
