# Pictures and text: fills and the transparent copy beside pixman, drawText beside cairo's show_text, decoding
# beside libpng's simplified reader and libjpeg without a transform, each in the same run.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(CAIRO_FT REQUIRED IMPORTED_TARGET cairo cairo-ft)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_executable(bench_kv70_picture_fill PictureFillBench.cpp)
target_link_libraries(bench_kv70_picture_fill PRIVATE kv70_window PkgConfig::PIXMAN benchmark::benchmark
                      project_warnings)
add_executable(bench_kv70_font_text FontTextBench.cpp)
target_link_libraries(bench_kv70_font_text PRIVATE kv70_toolkit Freetype::Freetype PkgConfig::CAIRO_FT
                      benchmark::benchmark project_warnings)
add_executable(bench_kv70_picture_decode PictureDecodeBench.cpp)
target_link_libraries(bench_kv70_picture_decode PRIVATE kv70_window kv70_window_picture_testing PNG::PNG JPEG::JPEG
                      benchmark::benchmark project_warnings)
