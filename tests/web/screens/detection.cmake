# Detected web media: the naming, typing and message rules without a display,
# and the page script, dispatch and detection with real WebKitGTK pages under
# Xvfb, served by a python3 origin that sets type, disposition and status
# per path.
lumivo_test(web_media_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaRulesTest.cpp
  LINKS web_screens)
