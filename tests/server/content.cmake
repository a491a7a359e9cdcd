# The content directory of the built-in media server over SOAP.
lumivo_test(server_content_lan_tests LABEL lan TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContentDirectoryLanTest.cpp
  LINKS server_services)
