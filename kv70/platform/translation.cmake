# Translation, special folders and system information: sources, tests and the fuzz program.
target_sources(kv70_platform PRIVATE
    src/Translation.cpp
    src/SystemInfo.cpp
    src/SpecialFolders.cpp)
target_link_libraries(kv70_platform PRIVATE platform_system)
