# URL sessions against a python origin on 127.0.0.1 (ephemeral port), and
# the pieces they stand on: URLs, responses, header lines, the error table,
# the M3U8 parser.
lumivo_test(net_session_tests LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/URLSessionTest.cpp
  LINKS net)
lumivo_test(net_parts_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/URLPartsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/M3U8ParserTest.cpp
  LINKS net)
