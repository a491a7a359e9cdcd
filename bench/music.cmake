# Indexing a generated music library: first scan and rescan.
pkg_check_modules(BENCH_TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(bench_music_library ${CMAKE_CURRENT_LIST_DIR}/MusicLibraryBench.cpp)
target_include_directories(bench_music_library PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_music_library PRIVATE media PkgConfig::BENCH_TAGLIB)
