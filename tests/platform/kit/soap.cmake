# Kit control and eventing: SOAP, GENA, LastChange, the device's event publisher.
lumivo_test(kit_soap_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapCodecTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EventCodecTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EventPublisherTest.cpp
  LINKS kit)
