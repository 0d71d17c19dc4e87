# The module layering check over the source tree, and the same check seen to refuse a tree with back includes.
add_test(NAME project.moduleLayers.holdInTheSourceTree
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/CheckModuleLayers.cmake)
add_test(NAME project.moduleLayers.refuseBackIncludes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/layering
        -P ${CMAKE_CURRENT_LIST_DIR}/CheckModuleLayers.cmake)
set_tests_properties(project.moduleLayers.refuseBackIncludes PROPERTIES WILL_FAIL TRUE)
add_test(NAME project.moduleLayers.nameEachBackInclude
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/layering
        -P ${CMAKE_CURRENT_LIST_DIR}/CheckModuleLayers.cmake)
set_tests_properties(project.moduleLayers.nameEachBackInclude PROPERTIES PASS_REGULAR_EXPRESSION
    "dravenlit/core/Foundation.h includes dravenlit/plugin/GenericPlugin.h.*dravenlit/gui/src/Widget.cpp includes dravenlit/wave/Mixer.h.*2 include")
