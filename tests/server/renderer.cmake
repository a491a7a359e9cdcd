# The built-in media renderer: its handlers without a network.
lumivo_test(server_renderer_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVMediaRendererTest.cpp
  LINKS server_services)
