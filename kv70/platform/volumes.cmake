# Volumes and device notifications: sources and tests.
target_sources(kv70_platform PRIVATE src/Volume.cpp)
# The test program; a child of it mounts in a namespace of its own to show that a mount reaches the receivers.
add_executable(kv70_platform_volume_mount_probe tests/VolumeMountProbe.cpp)
target_link_libraries(kv70_platform_volume_mount_probe PRIVATE kv70_platform project_warnings)
add_executable(kv70_platform_volume_tests tests/VolumeTest.cpp)
target_link_libraries(kv70_platform_volume_tests PRIVATE kv70_platform project_warnings GTest::gtest_main
                      platform_settings platform_testing)
target_compile_definitions(kv70_platform_volume_tests PRIVATE
    VOLUME_MOUNT_PROBE_PATH="$<TARGET_FILE:kv70_platform_volume_mount_probe>")
add_dependencies(kv70_platform_volume_tests kv70_platform_volume_mount_probe)
project_discover_tests(kv70_platform_volume_tests TEST_PREFIX "kv70.")
