# dravenlit_embed_resources(<target> <file>...)
#
# Builds the files into <target> as its data resources, each found by its file name without its last ending,
# in any case ("Knob_2x.png" as "KNOB_2X", "PresetMap_DK3p_1.dqpresetmap" as "PRESETMAP_DK3P_1"). <target> is
# the module that carries them, a plug-in library or a program that links dravenlit_core: the framework is
# linked statically with hidden symbols, so each module has resources of its own. A static library is refused,
# as nothing would pull its registration code into a module. Relative paths start at the calling folder.
#
# Run as a script (cmake -P) it writes the registration code of one manifest; the function sets that up.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_MANIFEST)
    include("${EMBED_MANIFEST}")
    # Sixteen bytes a line.
    set(line_pattern "")
    foreach(i RANGE 1 16)
        string(APPEND line_pattern "0x[0-9a-f][0-9a-f],")
    endforeach()

    set(arrays "")
    set(entries "")
    set(index 0)
    foreach(name file IN ZIP_LISTS EMBED_NAMES EMBED_FILES)
        file(READ "${file}" hex HEX)
        string(LENGTH "${hex}" digits)
        math(EXPR size "${digits} / 2")
        if(size EQUAL 0)
            set(bytes "0")   # an array cannot be empty; the size says there is nothing
        else()
            string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
            string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
            string(STRIP "${bytes}" bytes)
        endif()
        string(REPLACE "\\" "\\\\" literal "${name}")
        string(REPLACE "\"" "\\\"" literal "${literal}")
        string(APPEND arrays "const unsigned char kBytes${index}[] = {\n    ${bytes}\n};\n\n")
        string(APPEND entries "    {\"${literal}\", kBytes${index}, ${size}u},\n")
        math(EXPR index "${index} + 1")
    endforeach()

    file(WRITE "${EMBED_OUTPUT}"
"// Written by dravenlit_embed_resources: the data resources of this module, registered while it loads.
#include \"dravenlit/core/Resources.h\"

#include <cstddef>

namespace {

${arrays}struct Entry {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

const Entry kEntries[] = {
${entries}};

[[maybe_unused]] const bool registered = [] {
    for (const Entry& entry : kEntries)
        registerDataResource(entry.name, entry.bytes, entry.size);
    return true;
}();

} // namespace
")
    return()
endif()

function(dravenlit_embed_resources target)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "dravenlit_embed_resources: no target named ${target}")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        message(FATAL_ERROR "dravenlit_embed_resources: ${target} is a ${type}; "
                            "embed into the library or program that carries the resources")
    endif()
    if(ARGC LESS 2)
        message(FATAL_ERROR "dravenlit_embed_resources: no files for ${target}")
    endif()

    get_target_property(taken ${target} DRAVENLIT_RESOURCE_NAMES)
    if(taken MATCHES "-NOTFOUND$")
        set(taken "")
    endif()
    get_target_property(batch ${target} DRAVENLIT_RESOURCE_BATCHES)
    if(batch MATCHES "-NOTFOUND$")
        set(batch 0)
    endif()

    set(manifest "")
    set(files "")
    foreach(file IN LISTS ARGN)
        if(NOT IS_ABSOLUTE "${file}")
            set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
        endif()
        if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
            message(FATAL_ERROR "dravenlit_embed_resources: ${file} is not a file")
        endif()
        get_filename_component(name "${file}" NAME_WLE)
        string(TOUPPER "${name}" name)
        if(name STREQUAL "")
            message(FATAL_ERROR "dravenlit_embed_resources: ${file} gives an empty resource name")
        endif()
        # The names of one module compare without regard to case: two files must not meet in one name.
        if(name IN_LIST taken)
            message(FATAL_ERROR "dravenlit_embed_resources: ${target} already has a resource named ${name} "
                                "(${file})")
        endif()
        list(APPEND taken "${name}")
        list(APPEND files "${file}")
        string(APPEND manifest "list(APPEND EMBED_NAMES [==[${name}]==])\n"
                               "list(APPEND EMBED_FILES [==[${file}]==])\n")
    endforeach()
    set_property(TARGET ${target} PROPERTY DRAVENLIT_RESOURCE_NAMES "${taken}")
    math(EXPR next "${batch} + 1")
    set_property(TARGET ${target} PROPERTY DRAVENLIT_RESOURCE_BATCHES ${next})

    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${batch}")
    # Written only when it changes, so that configuring again does not rebuild the resources.
    set(old_manifest "")
    if(EXISTS "${base}.cmake")
        file(READ "${base}.cmake" old_manifest)
    endif()
    if(NOT old_manifest STREQUAL manifest)
        file(WRITE "${base}.cmake" "${manifest}")
    endif()

    add_custom_command(OUTPUT "${base}.cpp"
        COMMAND ${CMAKE_COMMAND} "-DEMBED_MANIFEST=${base}.cmake" "-DEMBED_OUTPUT=${base}.cpp"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        DEPENDS ${files} "${base}.cmake" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        COMMENT "Embedding the data resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${base}.cpp")
    # Each batch registers itself under the same unnamed-namespace names: it is never grouped with others.
    set_source_files_properties("${base}.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
