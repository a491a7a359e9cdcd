# The icon font "iconfont" is made at build time: scripts/make-iconfont.py
# (python3-fontforge) copies a drawing of Debian's Font Awesome
# (fonts-font-awesome, SIL Open Font License) to each glyph's code point of
# resources/IconFontGlyphs.txt. The font lands in the build's resources
# folder; the glyph table is compiled in, so the names and the font agree.
find_program(LUMIVO_FONTFORGE_PYTHON python3 HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMIVO_FONTFORGE_PYTHON)
  find_program(LUMIVO_FONTFORGE_PYTHON python3 REQUIRED)
endif()
set(LUMIVO_FONT_AWESOME /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf
  CACHE FILEPATH "Font Awesome 4 TrueType file the icon font is drawn from")
set(LUMIVO_BUILT_RESOURCES ${PROJECT_BINARY_DIR}/resources)
set(ICONFONT_TABLE ${PROJECT_SOURCE_DIR}/resources/IconFontGlyphs.txt)
set(ICONFONT_FILE ${LUMIVO_BUILT_RESOURCES}/iconfont.ttf)
add_custom_command(OUTPUT ${ICONFONT_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVO_BUILT_RESOURCES}
  COMMAND ${LUMIVO_FONTFORGE_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make-iconfont.py
          ${ICONFONT_TABLE} ${LUMIVO_FONT_AWESOME} ${ICONFONT_FILE}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-iconfont.py ${ICONFONT_TABLE} ${LUMIVO_FONT_AWESOME}
  COMMENT "Making the icon font from Font Awesome"
  VERBATIM)
add_custom_target(iconfont ALL DEPENDS ${ICONFONT_FILE})

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ICONFONT_TABLE})
file(READ ${ICONFONT_TABLE} LUMIVO_ICONFONT_GLYPHS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/IconFontGlyphs.inc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/IconFontGlyphs.inc @ONLY)

add_dependencies(shell_services iconfont)
target_include_directories(shell_services PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_definitions(shell_services PRIVATE LUMIVO_BUILT_RESOURCES="${LUMIVO_BUILT_RESOURCES}")
