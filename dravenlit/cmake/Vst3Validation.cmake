# Steinberg's VST 3 validator on every VST 3 bundle the tree builds: the standard tests, the extensive ones (-e)
# and a new instance for each test (-l). A bundle is any module whose output folder is Name.vst3/Contents/<arch>;
# they are collected once the whole tree is configured, so a product's bundle needs no line of its own here.
# The validator lives beside the workspace, not in the repository: where it is absent the tests report
# themselves skipped, with the reason, when they run.

set(DRAVENLIT_VST3_VALIDATOR ${CMAKE_SOURCE_DIR}/../shared/tools/vst3-validator/validator
    CACHE FILEPATH "Steinberg's VST 3 validator, run on every VST 3 bundle of the tree")

# The bundle targets of dir and of every directory below it.
function(dravenlit_collect_vst3_bundles dir out)
    set(found ${${out}})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "MODULE_LIBRARY")
            continue()
        endif()
        get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
        if(folder MATCHES "^(.+\\.vst3)/Contents/[^/]+/?$")
            list(APPEND found "${target}=${CMAKE_MATCH_1}")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        dravenlit_collect_vst3_bundles(${subdirectory} found)
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(dravenlit_add_vst3_validation_tests)
    set(bundles "")
    dravenlit_collect_vst3_bundles(${CMAKE_SOURCE_DIR} bundles)
    # An instrumented module needs the sanitizer's run-time, which the validator, a plain program, lacks.
    set(skip_reason "")
    if(SANITIZE)
        set(skip_reason "the bundles of a ${SANITIZE}-sanitized tree cannot load into the uninstrumented validator")
    endif()
    foreach(entry IN LISTS bundles)
        string(REPLACE "=" ";" parts "${entry}")
        list(GET parts 0 target)
        list(GET parts 1 bundle)
        get_filename_component(name ${bundle} NAME_WE)
        foreach(mode plain extensive each_instance)
            set(test vst3_validator.${name}.${mode})
            add_test(NAME ${test} COMMAND ${CMAKE_COMMAND}
                -DVALIDATOR=${DRAVENLIT_VST3_VALIDATOR} -DBUNDLE=${bundle} -DMODE=${mode}
                "-DSKIP_REASON=${skip_reason}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunVst3Validator.cmake)
            # The extensive run processes every bus arrangement and sample rate: a product's heavy graph takes
            # seconds there.
            set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" TIMEOUT 300
                LABELS vst3_validator)
        endforeach()
    endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dravenlit_add_vst3_validation_tests)
