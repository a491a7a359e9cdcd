# Kit AV devices: the media server, its registrar and the media renderer.
lumivo_test(kit_devices_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaServiceScpdTest.cpp
  LINKS kit)
