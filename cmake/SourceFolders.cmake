# The source folders as targets, so that the build holds their rules:
#   parameters/  the parameter table (plain C++)
#   dsp/         the enhancer (plain C++, bit-exact), with each instruction set's kernels
#   state/       the saved chunk and the switch parameter
#   update/      the update check
#   editor/      the window; it reaches the processor's interface, the table and the update check,
#                never dsp/, state/ or formats/
#   the processor (Source/PluginProcessor.*) on top of them
#   formats/     the format glue, compiled into each format's own binary (CMakeLists.txt)
# A folder's headers are included as "<folder>/Header.h" through an include root of its own in the
# build tree that holds that folder alone, so a target reaches only the folders it links; nothing
# puts Source/ itself on an include path.
#
# Everything that uses the framework is compiled with the plug-in's framework settings and linked
# into the plug-in's shared code (`Glimmerbox`), which compiles the framework's modules once for all
# of them and for the three formats.

# glimmerbox_folder_headers(folder): `glimmerbox_<folder>_headers`, the include root of a folder.
function(glimmerbox_folder_headers folder)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/Source/${folder}" "${root}/${folder}" SYMBOLIC)
    add_library(glimmerbox_${folder}_headers INTERFACE)
    target_include_directories(glimmerbox_${folder}_headers INTERFACE "${root}")
endfunction()

foreach(folder IN ITEMS parameters dsp state update editor formats)
    glimmerbox_folder_headers(${folder})
endforeach()

# The parameter table: read by the plug-in, the render tool and the tests.
add_library(glimmerbox_parameters INTERFACE)
target_link_libraries(glimmerbox_parameters INTERFACE glimmerbox_parameters_headers)

# The enhancer needs no framework. Each instruction set's kernels sit in a file of their own,
# compiled for that set alone: the rest of the code stays on the x86-64 baseline, and
# EnhancerKernels.cpp picks the widest kernels the CPU runs. The benchmarks link this library.
add_library(glimmerbox_dsp STATIC
    "${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernels.cpp"
    "${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernelsAvx2.cpp"
    "${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernelsAvx512.cpp"
    "${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernelsSse2.cpp")
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernelsAvx2.cpp" PROPERTIES COMPILE_OPTIONS "-mavx2")
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/dsp/EnhancerKernelsAvx512.cpp" PROPERTIES COMPILE_OPTIONS "-mavx512f")
target_link_libraries(glimmerbox_dsp PUBLIC glimmerbox_dsp_headers PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
set_target_properties(glimmerbox_dsp PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(glimmerbox_dsp PRIVATE -fno-gnu-unique)
endif()

# The framework's headers and the plug-in's settings for them, without the modules' sources (those
# are compiled once, in `Glimmerbox`).
add_library(glimmerbox_framework_headers INTERFACE)
target_include_directories(glimmerbox_framework_headers INTERFACE $<TARGET_PROPERTY:Glimmerbox,INCLUDE_DIRECTORIES>)
target_compile_definitions(glimmerbox_framework_headers INTERFACE $<TARGET_PROPERTY:Glimmerbox,COMPILE_DEFINITIONS>)
target_compile_options(glimmerbox_framework_headers INTERFACE $<TARGET_PROPERTY:Glimmerbox,COMPILE_OPTIONS>)

# glimmerbox_plugin_folder(target sources...): a folder compiled against the framework, its objects
# part of the plug-in's shared code. Other targets reach its headers through its _headers target,
# never by linking it (its objects are in `Glimmerbox` already).
function(glimmerbox_plugin_folder target)
    add_library(${target} OBJECT ${ARGN})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PRIVATE glimmerbox_framework_headers)
    target_sources(Glimmerbox PRIVATE $<TARGET_OBJECTS:${target}>)
endfunction()

glimmerbox_plugin_folder(glimmerbox_state "${CMAKE_SOURCE_DIR}/Source/state/StateChunk.cpp")
target_link_libraries(glimmerbox_state PRIVATE glimmerbox_state_headers glimmerbox_parameters)
target_link_libraries(glimmerbox_state_headers INTERFACE glimmerbox_parameters)

glimmerbox_plugin_folder(glimmerbox_update "${CMAKE_SOURCE_DIR}/Source/update/UpdateCheck.cpp")
target_link_libraries(glimmerbox_update PRIVATE glimmerbox_update_headers)
# libcurl marks a few of the calls in the framework's network code as deprecated; that code is not ours.
target_compile_definitions(glimmerbox_update PRIVATE
    GLIMMERBOX_UPDATE_HOST="${GLIMMERBOX_UPDATE_HOST}"
    CURL_DISABLE_DEPRECATION=1)

# The processor's interface alone, for the window: its header, reached as "PluginProcessor.h".
add_library(glimmerbox_processor_interface INTERFACE)
set(GLIMMERBOX_PROCESSOR_ROOT "${CMAKE_BINARY_DIR}/include-roots/processor")
file(MAKE_DIRECTORY "${GLIMMERBOX_PROCESSOR_ROOT}")
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/Source/PluginProcessor.h" "${GLIMMERBOX_PROCESSOR_ROOT}/PluginProcessor.h" SYMBOLIC)
target_include_directories(glimmerbox_processor_interface INTERFACE "${GLIMMERBOX_PROCESSOR_ROOT}")
target_link_libraries(glimmerbox_processor_interface INTERFACE glimmerbox_parameters glimmerbox_update_headers)

set(GLIMMERBOX_EDITOR_SOURCES
    EditorDialogs.cpp
    EditorPicture.cpp
    HostWindow.cpp
    Localisation.cpp
    LookAndFeel.cpp
    PluginEditor.cpp
    SystemFonts.cpp
    UpdateBadge.cpp)
list(TRANSFORM GLIMMERBOX_EDITOR_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/Source/editor/")
glimmerbox_plugin_folder(glimmerbox_editor ${GLIMMERBOX_EDITOR_SOURCES})
target_link_libraries(glimmerbox_editor PRIVATE glimmerbox_editor_headers glimmerbox_processor_interface)
glimmerbox_embed_images(glimmerbox_editor)
glimmerbox_single_unit(glimmerbox_editor)
# It asks the framework for its X11 declarations before the framework's headers are first read.
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/editor/HostWindow.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The dialogs ask fontconfig for an installed typeface that covers the interface language.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIMMERBOX_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(glimmerbox_editor PRIVATE PkgConfig::GLIMMERBOX_FONTCONFIG)
target_link_libraries(Glimmerbox PRIVATE PkgConfig::GLIMMERBOX_FONTCONFIG)

glimmerbox_plugin_folder(glimmerbox_processor "${CMAKE_SOURCE_DIR}/Source/PluginProcessor.cpp")
target_link_libraries(glimmerbox_processor PRIVATE
    glimmerbox_processor_interface glimmerbox_dsp_headers glimmerbox_state_headers glimmerbox_editor_headers)
target_link_libraries(glimmerbox_editor_headers INTERFACE glimmerbox_processor_interface)

# The enhancer's library goes with the shared code to whatever links it, without its headers: the
# framework settings above are read from the shared code, and the window must not see dsp/.
target_link_libraries(Glimmerbox INTERFACE $<LINK_ONLY:glimmerbox_dsp>)

# Every folder's headers with the shared code, for the tests and benchmarks that look inside.
add_library(glimmerbox_plugin_internals INTERFACE)
target_link_libraries(glimmerbox_plugin_internals INTERFACE
    Glimmerbox glimmerbox_dsp glimmerbox_processor_interface glimmerbox_state_headers glimmerbox_editor_headers
    glimmerbox_update_headers glimmerbox_formats_headers)
