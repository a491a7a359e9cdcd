# The music lists over a generated library of 10,000 songs: first loads
# against ICU's collator sorting the same names, first screens, and the
# frames of a fling with the rows' artwork.
pkg_check_modules(BENCH_MUSIC_LIST REQUIRED IMPORTED_TARGET taglib icu-i18n icu-uc)
add_executable(bench_music_list ${CMAKE_CURRENT_LIST_DIR}/MusicListBench.cpp)
target_include_directories(bench_music_list PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_music_list PRIVATE library_screens PkgConfig::BENCH_MUSIC_LIST)
