# Container files: sources, tests and the fuzz program.
target_sources(kv70_platform PRIVATE src/Container.cpp src/MultiPartStorage.cpp src/ContainerParser.cpp
    src/ContainerStorage.cpp)

add_executable(kv70_containers_tests tests/ContainerLayoutTest.cpp tests/ContainerMultiPartTest.cpp
    tests/ContainerTocTest.cpp
    tests/ContainerStorageTest.cpp)
target_link_libraries(kv70_containers_tests PRIVATE kv70_platform project_warnings GTest::gtest_main)
project_discover_tests(kv70_containers_tests TEST_PREFIX "kv70.")
# Mutated containers in a program of its own: it replaces the global allocator to count.
add_executable(kv70_containers_fuzz tests/ContainersFuzzTest.cpp tests/AllocationCounter.cpp)
target_link_libraries(kv70_containers_fuzz PRIVATE kv70_platform project_warnings GTest::gtest_main)
project_discover_tests(kv70_containers_fuzz SINGLE_THREADED TEST_PREFIX "kv70.")
