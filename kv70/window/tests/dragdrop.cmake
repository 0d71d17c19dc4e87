# Data objects, clipboard formats, drag gestures and the drag dispatch, without a display; two copies of a
# module with its own clipboard formats beside them.
foreach(copy A B)
    add_library(kv70_window_format_module_${copy} SHARED FormatModule.cpp)
    set_target_properties(kv70_window_format_module_${copy} PROPERTIES
        PREFIX "" OUTPUT_NAME "RwoFormatModule${copy}" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(kv70_window_format_module_${copy} PRIVATE kv70_window project_warnings)
    target_link_options(kv70_window_format_module_${copy} PRIVATE -Wl,--exclude-libs,ALL)
endforeach()
add_executable(kv70_window_dragdrop_tests
    DataObjectTest.cpp
    ClipBoardFormatTest.cpp
    DropSourceTest.cpp
    DragEventTest.cpp
    DeviceContextTest.cpp)
target_compile_definitions(kv70_window_dragdrop_tests PRIVATE
    FORMAT_MODULE_A="$<TARGET_FILE:kv70_window_format_module_A>"
    FORMAT_MODULE_B="$<TARGET_FILE:kv70_window_format_module_B>")
target_link_libraries(kv70_window_dragdrop_tests PRIVATE kv70_window platform_system project_warnings GTest::gtest_main)
add_dependencies(kv70_window_dragdrop_tests kv70_window_format_module_A kv70_window_format_module_B)
project_discover_tests(kv70_window_dragdrop_tests TEST_PREFIX "kv70.")

# The drag-and-drop test plug-in (its own copy of the layer) and its tests in the scripted host.
add_library(kv70_window_drag_plugin SHARED product/DragTestPlugin.cpp)
set_target_properties(kv70_window_drag_plugin PROPERTIES
    PREFIX "" OUTPUT_NAME KV70DragTestPlugin LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(kv70_window_drag_plugin PRIVATE kv70_window platform_vst2 project_warnings)
target_link_options(kv70_window_drag_plugin PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
add_executable(kv70_window_dnd_x11_tests product/DragDropWindowTest.cpp)
target_compile_definitions(kv70_window_dnd_x11_tests PRIVATE
    KV70_DRAG_TEST_PLUGIN="$<TARGET_FILE:kv70_window_drag_plugin>")
target_link_libraries(kv70_window_dnd_x11_tests PRIVATE
    platform_vst2_testing platform_x11_testing platform_x11 X11::X11 X11::Xtst Threads::Threads project_warnings
    GTest::gtest_main)
add_dependencies(kv70_window_dnd_x11_tests kv70_window_drag_plugin)
project_discover_tests(kv70_window_dnd_x11_tests TEST_PREFIX "kv70.")

# The readers of other programs' selection and XDND bytes and of dropped data, fed mutated inputs from fixed
# seeds (also under the address sanitizer, in CI).
add_executable(kv70_window_dnd_fuzz DragDropFuzzTest.cpp)
target_link_libraries(kv70_window_dnd_fuzz PRIVATE kv70_window platform_x11 project_warnings GTest::gtest_main)
project_discover_tests(kv70_window_dnd_fuzz SINGLE_THREADED TEST_PREFIX "kv70.")
