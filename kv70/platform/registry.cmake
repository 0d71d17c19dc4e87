# Settings in the registry store: sources and tests.
target_sources(kv70_platform PRIVATE src/Registry.cpp)
add_executable(kv70_platform_registry_tests tests/RegistryTest.cpp)
target_link_libraries(kv70_platform_registry_tests PRIVATE kv70_platform platform_settings project_warnings
                      GTest::gtest_main)
project_discover_tests(kv70_platform_registry_tests TEST_PREFIX "kv70.")
