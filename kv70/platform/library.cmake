# Library start, exit, fatal errors and question boxes: sources and tests.
target_sources(kv70_platform PRIVATE src/Library.cpp)
