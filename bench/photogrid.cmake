# Scrolling the photo grid over a large generated album, with and without
# the caching manager's preheating.
add_executable(bench_photo_grid ${CMAKE_CURRENT_LIST_DIR}/PhotoGridBench.cpp)
target_include_directories(bench_photo_grid PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_photo_grid PRIVATE library_screens)
