# -DSANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or -DSANITIZE=thread builds every
# target of the x86-64 tree instrumented, also the fixtures and plug-ins that link no project target. Tests
# tell the build by PROJECT_SANITIZER_ADDRESS or PROJECT_SANITIZER_THREAD and skip only what a sanitizer's
# own run-time makes impossible.
set(SANITIZE "" CACHE STRING "Instrument the x86-64 tree: address (with undefined) or thread; empty for none")
set_property(CACHE SANITIZE PROPERTY STRINGS "" address thread)

# A program that only makes the build's own inputs (pictures, tables) is not what the sanitizers examine: it
# runs uninstrumented and optimised in every tree, instead of minutes under a sanitizer's run-time.
function(project_build_tool target)
    if(SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=all -O2)
        target_link_options(${target} PRIVATE -fno-sanitize=all)
    endif()
endfunction()

if(NOT SANITIZE)
    return()
endif()
if(WORD_SIZE EQUAL 32)
    message(FATAL_ERROR "SANITIZE=${SANITIZE}: the sanitized build is the x86-64 tree only; configure this "
                        "32-bit tree without SANITIZE")
endif()

if(SANITIZE STREQUAL "address")
    # Undefined behaviour ends the test program, so that it fails the test even where nobody reads the log.
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_compile_definitions(PROJECT_SANITIZER_ADDRESS)
elseif(SANITIZE STREQUAL "thread")
    set(sanitize_flags -fsanitize=thread)
    add_compile_definitions(PROJECT_SANITIZER_THREAD)
else()
    message(FATAL_ERROR "SANITIZE=${SANITIZE}: expected address or thread")
endif()
add_compile_options(${sanitize_flags} -fno-omit-frame-pointer)
add_link_options(${sanitize_flags})
list(JOIN sanitize_flags " " shown)
message(STATUS "Instrumented with ${shown}")
