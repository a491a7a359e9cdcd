# SOAP control bodies and GENA NOTIFY bodies as peers send them.
lumivo_fuzzer(kit_soap_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitSoapFuzzer.cpp LINKS kit
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/kit_soap_fuzzer)
lumivo_fuzzer(kit_notify_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitNotifyFuzzer.cpp LINKS kit
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/kit_notify_fuzzer)
