# Pictures: storage and drawing, the plain and SSE2 fills, decoding (PNG with libpng, JPEG with libjpeg-turbo's
# 6.2 interface and Little CMS 2) and TGA. Sources, tests and the fuzz program.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_sources(kv70_window PRIVATE
    src/PictureProperties.cpp
    src/Picture.cpp
    src/PictureFillScalar.cpp
    src/PictureFillSse2.cpp
    src/IccProfile.cpp
    src/PictureDecoding.cpp
    src/PictureTga.cpp)
target_link_libraries(kv70_window PRIVATE PNG::PNG JPEG::JPEG PkgConfig::LCMS2)
# The libraries' headers (setjmp, boolean) stay out of a unity source's neighbours.
set_source_files_properties(src/PictureDecoding.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# What the tests, the fuzz program and the benchmarks share: the drawn pictures and JPEGs made with libjpeg.
add_library(kv70_window_picture_testing STATIC tests/PictureTestSupport.cpp)
target_include_directories(kv70_window_picture_testing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(kv70_window_picture_testing PRIVATE
    KV70_TEST_PICTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/pictures")
target_link_libraries(kv70_window_picture_testing
    PUBLIC kv70_platform PRIVATE JPEG::JPEG PkgConfig::LCMS2 project_warnings)

add_executable(kv70_window_picture_tests
    tests/PictureTest.cpp
    tests/PictureFillTest.cpp
    tests/PictureDecodingTest.cpp)
target_link_libraries(kv70_window_picture_tests PRIVATE
    kv70_window kv70_window_picture_testing project_warnings GTest::gtest_main)
project_discover_tests(kv70_window_picture_tests TEST_PREFIX "kv70.")
