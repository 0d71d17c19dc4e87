# Volumes and device notifications: sources and tests.
target_sources(kv70_platform PRIVATE src/Volume.cpp)
