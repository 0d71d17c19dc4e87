# Library start, exit, fatal errors and question boxes: sources and tests.
target_sources(kv70_platform PRIVATE src/Library.cpp)
target_link_libraries(kv70_platform PRIVATE platform_system)

# A program that starts the library, reports fatal errors and asks questions as its arguments say, so that
# the tests see the paths that end the process from outside.
add_executable(kv70_library_child tests/LibraryChild.cpp)
target_link_libraries(kv70_library_child PRIVATE kv70_platform platform_system project_warnings)

add_executable(kv70_library_tests tests/LibraryTest.cpp)
target_compile_definitions(kv70_library_tests PRIVATE LIBRARY_CHILD_PATH="$<TARGET_FILE:kv70_library_child>")
target_link_libraries(kv70_library_tests PRIVATE
    kv70_platform platform_system platform_testing project_warnings GTest::gtest_main)
add_dependencies(kv70_library_tests kv70_library_child)
project_discover_tests(kv70_library_tests TEST_PREFIX "kv70.")
