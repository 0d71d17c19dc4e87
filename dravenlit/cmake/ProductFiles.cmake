# The plug-in files of a framework product: Name.so (VST 2) and the bundle Name.vst3 (VST 3), both from the
# product's entry source and its engine library, with only their entry points exported (version scripts
# beside the calling CMakeLists) and the product's resources embedded.
#   dravenlit_add_product_files(TARGET kelm NAME Kel-M ENGINE kelm_engine SOURCE src/KelMProduct.cpp
#       VST2_MAP KelM.map VST3_MAP KelMVst3.map RESOURCES <files>)
# makes the targets <TARGET>_plugin and <TARGET>_plugin_vst3 (where the framework's adapters exist) and sets
# <TARGET>_VST3_BUNDLE (upper case) in the caller's scope to the bundle's folder.
function(dravenlit_add_product_files)
    cmake_parse_arguments(PRODUCT "" "TARGET;NAME;ENGINE;SOURCE;VST2_MAP;VST3_MAP" "RESOURCES" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(TARGET dravenlit_plugin_vst2)
        set(vst2 ${PRODUCT_TARGET}_plugin)
        add_library(${vst2} MODULE ${PRODUCT_SOURCE})
        set_target_properties(${vst2} PROPERTIES
            PREFIX ""
            OUTPUT_NAME ${PRODUCT_NAME}
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            LINK_DEPENDS ${dir}/${PRODUCT_VST2_MAP})
        target_link_libraries(${vst2} PRIVATE
            ${PRODUCT_ENGINE} dravenlit_plugin_vst2_entry dravenlit_plugin_vst2 project_warnings)
        target_link_options(${vst2} PRIVATE -Wl,--version-script=${dir}/${PRODUCT_VST2_MAP} -Wl,--no-undefined)
        if(PRODUCT_RESOURCES)
            dravenlit_embed_resources(${vst2} ${PRODUCT_RESOURCES})
        endif()
        install(TARGETS ${vst2} LIBRARY DESTINATION lib/vst)
    endif()
    # The VST 3 module sits in the folder a Linux host looks in.
    if(TARGET dravenlit_plugin_vst3_entry)
        set(vst3 ${PRODUCT_TARGET}_plugin_vst3)
        set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${PRODUCT_NAME}.vst3)
        add_library(${vst3} MODULE ${PRODUCT_SOURCE})
        set_target_properties(${vst3} PROPERTIES
            PREFIX ""
            OUTPUT_NAME ${PRODUCT_NAME}
            LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/x86_64-linux
            LINK_DEPENDS ${dir}/${PRODUCT_VST3_MAP})
        target_link_libraries(${vst3} PRIVATE
            ${PRODUCT_ENGINE} dravenlit_plugin_vst3_entry dravenlit_plugin_vst3 project_warnings)
        target_link_options(${vst3} PRIVATE -Wl,--version-script=${dir}/${PRODUCT_VST3_MAP} -Wl,--no-undefined)
        if(PRODUCT_RESOURCES)
            dravenlit_embed_resources(${vst3} ${PRODUCT_RESOURCES})
        endif()
        install(TARGETS ${vst3} LIBRARY DESTINATION lib/vst3/${PRODUCT_NAME}.vst3/Contents/x86_64-linux)
        string(TOUPPER ${PRODUCT_TARGET} upper)
        set(${upper}_VST3_BUNDLE ${bundle} PARENT_SCOPE)
    endif()
endfunction()
