# Transport codes, reporting, the media controller's own state and the
# control point's records, without a network.
lumivo_test(cast_services_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TransportReportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaControllerStateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CastRecordsTest.cpp
  LINKS cast_services)
