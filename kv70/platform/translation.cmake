# Translation, special folders and system information: sources, tests and the fuzz program.
target_sources(kv70_platform PRIVATE
    src/Translation.cpp
    src/SystemInfo.cpp
    src/SpecialFolders.cpp)
target_link_libraries(kv70_platform PRIVATE platform_system)
add_executable(kv70_platform_translation_tests tests/TranslationTest.cpp tests/SystemInfoTest.cpp)
target_link_libraries(kv70_platform_translation_tests PRIVATE
    kv70_platform project_warnings platform_system GTest::gtest_main)
project_discover_tests(kv70_platform_translation_tests TEST_PREFIX "kv70.")
# Mutated catalogues fed to the catalogue reader, in a program of its own: it replaces the global allocator to
# count.
add_executable(kv70_translation_fuzz tests/TranslationFuzzTest.cpp tests/AllocationCounter.cpp)
target_link_libraries(kv70_translation_fuzz PRIVATE kv70_platform project_warnings GTest::gtest_main)
project_discover_tests(kv70_translation_fuzz SINGLE_THREADED TEST_PREFIX "kv70.")
