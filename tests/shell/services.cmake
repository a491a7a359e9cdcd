lumivo_test(shell_services_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsRegistryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NSStringTamoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NSOrderedDictionaryTest.cpp
  LINKS shell_services)
