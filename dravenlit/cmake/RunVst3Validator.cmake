# cmake -DVALIDATOR=... -DBUNDLE=... -DMODE=plain|extensive|each_instance [-DSKIP_REASON=...] -P this file
# Runs Steinberg's VST 3 validator on one bundle; passes only when it ran every test and none failed.

if(SKIP_REASON)
    message("SKIPPED: ${SKIP_REASON}")
    return()
endif()
if(NOT EXISTS "${VALIDATOR}")
    message("SKIPPED: Steinberg's VST 3 validator is not at ${VALIDATOR} (it comes with the workspace, not with "
            "the repository)")
    return()
endif()
if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "${BUNDLE} is not built")
endif()

set(options "")
if(MODE STREQUAL "extensive")
    set(options -e)
elseif(MODE STREQUAL "each_instance")
    set(options -l)
elseif(NOT MODE STREQUAL "plain")
    message(FATAL_ERROR "MODE=${MODE}: expected plain, extensive or each_instance")
endif()

execute_process(COMMAND "${VALIDATOR}" ${options} "${BUNDLE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# The failed tests' own lines, and the summary, are what a reader of the log needs.
string(REGEX MATCHALL "[^\n]*(ERROR|Failed|Result:)[^\n]*" lines "${output}")
list(JOIN lines "\n" shown)
message("${shown}")
# A validator that found no class, or stopped early, ran no test and prints no clean summary.
if(NOT result EQUAL 0 OR NOT output MATCHES "Result: [1-9][0-9]* tests passed, 0 tests failed")
    message(FATAL_ERROR "the validator found faults in ${BUNDLE} (exit status ${result})")
endif()
