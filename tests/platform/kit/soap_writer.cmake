# Control bodies written without a tree, checked against the tree's own writer.
lumivo_test(kit_soap_writer_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapWriterTest.cpp
  LINKS kit pugixml)
