# Fails when a file of a module includes a header of a module it may not stand on, so that the layers stay
# as they are built: the framework's foundations, its processing graph, its DSP core, its plug-in layer, and
# the products on top; the toolkit on the foundations alone; the bridge and KV 70 beside the framework; all
# of them on the platform layer, which stands on nothing of ours.
#   cmake -DSOURCE_DIR=<tree> -P CheckModuleLayers.cmake
# A module is a folder below dravenlit/ or one of the other top folders; its tests and sources count as it.

cmake_minimum_required(VERSION 3.25)

# module -> the modules it may include (itself always).
set(allowed_dravenlit/core platform)
set(allowed_dravenlit/wave dravenlit/core platform)
set(allowed_dravenlit/dsp dravenlit/core dravenlit/wave platform)
set(allowed_dravenlit/plugin dravenlit/core dravenlit/wave dravenlit/dsp platform)
set(allowed_dravenlit/gui dravenlit/core platform)
set(allowed_dravenlit/interface dravenlit/core dravenlit/wave dravenlit/dsp dravenlit/plugin dravenlit/gui platform)
set(allowed_products dravenlit/core dravenlit/wave dravenlit/dsp dravenlit/plugin dravenlit/gui dravenlit/interface
    platform)
set(allowed_products/kv70 kv70 platform)
set(allowed_bridge platform)
set(allowed_kv70 platform)
set(allowed_platform)

function(module_of path out)
    if(path MATCHES "^dravenlit/([A-Za-z0-9_-]+)/")
        set(${out} dravenlit/${CMAKE_MATCH_1} PARENT_SCOPE)
    elseif(path MATCHES "^products/kv70/")
        set(${out} products/kv70 PARENT_SCOPE)
    elseif(path MATCHES "^(products|bridge|kv70|platform)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
    ${SOURCE_DIR}/dravenlit/*.h ${SOURCE_DIR}/dravenlit/*.cpp
    ${SOURCE_DIR}/products/*.h ${SOURCE_DIR}/products/*.cpp
    ${SOURCE_DIR}/bridge/*.h ${SOURCE_DIR}/bridge/*.cpp
    ${SOURCE_DIR}/kv70/*.h ${SOURCE_DIR}/kv70/*.cpp
    ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.c)
set(faults 0)
foreach(file IN LISTS files)
    module_of(${file} module)
    if(NOT module OR NOT DEFINED allowed_${module})
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        if(NOT line MATCHES "include[ \t]*[\"<]([^\">]+)[\">]")
            continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        module_of(${header} target)
        if(NOT target OR target STREQUAL module OR target IN_LIST allowed_${module})
            continue()
        endif()
        message("${file} includes ${header}: ${module} may not stand on ${target}")
        math(EXPR faults "${faults} + 1")
    endforeach()
endforeach()
if(faults GREATER 0)
    message(FATAL_ERROR "${faults} include(s) reach a module that may not be included from where they stand")
endif()
list(LENGTH files count)
message("module layers hold over ${count} files")
