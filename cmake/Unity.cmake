# The tree's own libraries and programs compile their files in groups (unity sources), as the test programs
# do (cmake/Testing.cmake): most of a file's compile time goes to the headers it shares with its neighbours and
# to generating the inline code of those headers, which a group compiles once. A file whose unnamed-namespace
# names collide with a neighbour's is compiled alone: SKIP_UNITY_BUILD_INCLUSION beside its target. Files
# with compile options of their own are always compiled alone. -DPROJECT_UNITY_BUILD=OFF compiles each file
# on its own, which also shows that each still compiles by itself.
option(PROJECT_UNITY_BUILD "Compile each library's and program's files in groups (unity sources)" ON)
set(PROJECT_UNITY_BATCH_SIZE 32 CACHE STRING "Files per unity source of the libraries and programs")

if(PROJECT_UNITY_BUILD)
    # Initialises UNITY_BUILD of every target defined from here on (not GoogleTest's own, defined before).
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${PROJECT_UNITY_BATCH_SIZE})
    # A type of a file's unnamed namespace is "declared in a header" once a unity source includes the file:
    # GCC's warning about that does not apply here.
    add_compile_options(-Wno-subobject-linkage)
endif()
