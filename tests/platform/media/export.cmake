# Export sessions: stream copy and re-encoding, read back with ffprobe.
lumivo_test(media_export_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportSessionTest.cpp
  LINKS media)
