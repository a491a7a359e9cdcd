# Page changes of the photo viewer's pager over large photos: the pager's
# loads against decoding the same files directly.
add_executable(bench_photo_reel ${CMAKE_CURRENT_LIST_DIR}/PhotoReelBench.cpp)
target_include_directories(bench_photo_reel PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_photo_reel PRIVATE library_screens)
