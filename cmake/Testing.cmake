# Test discovery that never runs a test program at build time: the tests are listed when ctest runs, so a
# build succeeds wherever the compiler works, also where the kernel refuses the tree's programs.
include(GoogleTest)

# Whether this machine runs the programs this tree builds (a 32-bit tree needs the kernel's IA-32 support or
# a registered emulator). Checked at every configure: an emulator may have been registered since.
if(CMAKE_CROSSCOMPILING OR WORD_SIZE EQUAL 32)
    unset(TREE_PROGRAMS_COMPILE CACHE)
    set(probe_source "${CMAKE_BINARY_DIR}/CMakeFiles/run_probe.c")
    set(probe_program "${CMAKE_BINARY_DIR}/CMakeFiles/run_probe")
    file(WRITE "${probe_source}" "int main(void) { return 0; }\n")
    try_compile(TREE_PROGRAMS_COMPILE "${CMAKE_BINARY_DIR}/CMakeFiles/run_probe_build" "${probe_source}"
        COPY_FILE "${probe_program}")
    set(probe_result 1)
    if(TREE_PROGRAMS_COMPILE)
        execute_process(COMMAND "${probe_program}" RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT TREE_PROGRAMS_COMPILE OR NOT probe_result STREQUAL "0")
        set(TREE_CANNOT_RUN_REASON
            "this machine cannot run ${WORD_SIZE}-bit programs (the kernel refuses them and no emulator is registered for them; scripts/install-deps.sh registers one where it has root and binfmt_misc)")
        message(STATUS "Tests of this tree will be skipped: ${TREE_CANNOT_RUN_REASON}")
    endif()
endif()

# The x86-64 tree's cross-word-size tests run the 32-bit tree's programs: where those cannot run, the tests
# go without a peer tree and skip.
if(WORD_SIZE EQUAL 64 AND PEER_BUILD_DIR AND NOT CMAKE_CROSSCOMPILING)
    unset(PEER_PROGRAMS_COMPILE CACHE)
    set(peer_probe_source "${CMAKE_BINARY_DIR}/CMakeFiles/peer_run_probe.c")
    set(peer_probe_program "${CMAKE_BINARY_DIR}/CMakeFiles/peer_run_probe")
    file(WRITE "${peer_probe_source}" "int main(void) { return 0; }\n")
    try_compile(PEER_PROGRAMS_COMPILE "${CMAKE_BINARY_DIR}/CMakeFiles/peer_run_probe_build" "${peer_probe_source}"
        COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32 COPY_FILE "${peer_probe_program}")
    set(peer_probe_result 1)
    if(PEER_PROGRAMS_COMPILE)
        execute_process(COMMAND "${peer_probe_program}" RESULT_VARIABLE peer_probe_result OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT peer_probe_result STREQUAL "0")
        message(STATUS "Cross-word-size tests will be skipped: this machine cannot run 32-bit programs (the kernel "
                       "refuses them and no emulator is registered for them)")
        set(PEER_BUILD_DIR "")
    endif()
endif()

# Test programs are compiled as unity sources (up to 32 test files to a compiler run) and at -Og: most of a test
# file's compile time goes to parsing the headers it shares with its neighbours and to generating and optimising
# assertion code that runs once (-Og compiles it a quarter faster than -O1, -O0 emits so much more that it is
# slower still). The code under test keeps the tree's own flags. Each test file still compiles on its own.
option(PROJECT_TEST_UNITY_BUILD "Compile each test program's files in groups (unity sources)" ON)
set(PROJECT_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Test files per unity source")
set(PROJECT_TEST_OPTIMIZATION -Og CACHE STRING "Optimisation of the test programs' own files")

function(project_test_program target)
    if(PROJECT_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE ${PROJECT_TEST_OPTIMIZATION})
    endif()
    if(PROJECT_TEST_UNITY_BUILD)
        # A fixture in an unnamed namespace is "declared in a header" once its file is included by the unity
        # source: GCC's warning about that does not apply here.
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PROJECT_TEST_UNITY_BATCH_SIZE})
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    else()
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
endfunction()

# SINGLE_THREADED marks a program whose tests all run on one thread (the parsers' fuzzing): under
# ThreadSanitizer it has no race to show, so that tree neither builds nor runs it; the others do.
function(project_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 discover "SINGLE_THREADED" "" "")
    if(discover_SINGLE_THREADED AND SANITIZE STREQUAL "thread")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    project_test_program(${target})
    if(TREE_CANNOT_RUN_REASON)
        add_test(NAME ${target}.cannot_run COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${TREE_CANNOT_RUN_REASON}")
        set_tests_properties(${target}.cannot_run PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
        return()
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${discover_UNPARSED_ARGUMENTS})
endfunction()
