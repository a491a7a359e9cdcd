# Kit networking and discovery: runtime basics, HTTP, SSDP, hosting, control point.
lumivo_test(kit_basics_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NptBasicsTest.cpp
  LINKS kit)
lumivo_test(kit_http_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpServerTest.cpp
  LINKS kit)
