# The framework: Debian 12's JUCE 7.0.5, Debian 13's JUCE 8.0.x or testing's JUCE 9.0.x, from the
# system's package. Everything that differs between the generations is decided here (and, for the
# sources, in Source/FrameworkCompat.h), so the rest of the build reads the same on all of them.

# JUCE's package only accepts requests for its own major version, so the range is checked here.
find_package(JUCE CONFIG REQUIRED)
if(JUCE_VERSION VERSION_LESS 7.0.5 OR JUCE_VERSION VERSION_GREATER_EQUAL 10)
    message(FATAL_ERROR "Glimmerbox builds with JUCE 7.0.5 or later 7.x, 8.x and 9.x releases; found ${JUCE_VERSION} "
                        "in ${JUCE_DIR}")
endif()
message(STATUS "Glimmerbox: JUCE ${JUCE_VERSION} from ${JUCE_DIR}")

# The plug-in's wrappers replace the window system their message thread creates at load with a
# stand-in (Source/formats/LazyXWindowSystem.h). That only works while the call sits in a header the
# wrapper's own translation unit includes; the framework has moved it between releases, so find it
# and stop here if it has moved again, rather than build a plug-in that opens a display at load.
set(GLIMMERBOX_MESSAGE_THREAD_HEADER "")
foreach(candidate
        juce_audio_plugin_client/detail/juce_LinuxMessageThread.h   # JUCE 8 and 9
        juce_audio_plugin_client/utility/juce_LinuxMessageThread.h) # JUCE 7
    if(EXISTS "${JUCE_MODULES_DIR}/${candidate}")
        file(STRINGS "${JUCE_MODULES_DIR}/${candidate}" calls REGEX "XWindowSystem::getInstance[ ]*\\(\\)")
        if(calls)
            set(GLIMMERBOX_MESSAGE_THREAD_HEADER "${candidate}")
            break()
        endif()
    endif()
endforeach()
if(NOT GLIMMERBOX_MESSAGE_THREAD_HEADER)
    message(FATAL_ERROR "JUCE ${JUCE_VERSION}: no juce_LinuxMessageThread.h under ${JUCE_MODULES_DIR}/"
                        "juce_audio_plugin_client calls XWindowSystem::getInstance(), so the plug-in's window-system "
                        "stand-in (Source/formats/LazyXWindowSystem.h) would not keep loading the plug-in off the X server. "
                        "Find where this framework's plug-in message thread opens the display and name it in "
                        "cmake/Framework.cmake.")
endif()
get_filename_component(GLIMMERBOX_MESSAGE_THREAD_HEADER_NAME "${GLIMMERBOX_MESSAGE_THREAD_HEADER}" NAME)
# Each format's wrapper source must include it, itself (JUCE 8) or through the file it includes
# (JUCE 7's VST/juce_VST_Wrapper.cpp and the like).
foreach(format VST2 VST3 LV2)
    set(wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "JUCE ${JUCE_VERSION}: the ${format} wrapper ${wrapper} does not exist")
    endif()
    set(reaches FALSE)
    set(sources "${wrapper}")
    file(STRINGS "${wrapper}" nested REGEX "^#include \"[^\"]+\\.cpp\"")
    foreach(line IN LISTS nested)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" file "${line}")
        list(APPEND sources "${JUCE_MODULES_DIR}/juce_audio_plugin_client/${file}")
    endforeach()
    foreach(source IN LISTS sources)
        if(EXISTS "${source}")
            file(STRINGS "${source}" includes REGEX "#include.*${GLIMMERBOX_MESSAGE_THREAD_HEADER_NAME}")
            if(includes)
                set(reaches TRUE)
            endif()
        endif()
    endforeach()
    if(NOT reaches)
        message(FATAL_ERROR "JUCE ${JUCE_VERSION}: the ${format} wrapper (${wrapper}) no longer includes "
                            "${GLIMMERBOX_MESSAGE_THREAD_HEADER_NAME}, so the window-system stand-in "
                            "(Source/formats/LazyXWindowSystem.h) would not reach the message thread it starts at load")
    endif()
endforeach()

# JUCE 7 shows its splash screen unless a GPL build turns it off; JUCE 8 has none and warns about
# the flag.
set(GLIMMERBOX_JUCE_SPLASH_DEFINITIONS "")
if(JUCE_VERSION VERSION_LESS 8)
    set(GLIMMERBOX_JUCE_SPLASH_DEFINITIONS JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# JUCE 9 moved what hosts and wraps plug-ins without a window (AudioProcessor, the plug-in formats'
# interface headers juce_VST3Headers.h, juce_VST3Common.h and juce_VSTCommon.h, the flag cache, the
# VST3 and LV2 SDKs and the bundled LV2 host libraries) out of juce_audio_processors into a module
# of its own, juce_audio_processors_headless, on which juce_audio_processors now depends (the
# framework's CMake package links it in). Our sources include those headers by their place in
# juce_audio_processors; for JUCE 9 the build tree holds headers of those names that include the
# moved ones (GLIMMERBOX_FRAMEWORK_HEADER_MAP, on the include path of whatever includes them).
if(EXISTS "${JUCE_MODULES_DIR}/juce_audio_processors_headless/juce_audio_processors_headless.h")
    set(GLIMMERBOX_JUCE_PROCESSOR_INTERNALS juce_audio_processors_headless)
else()
    set(GLIMMERBOX_JUCE_PROCESSOR_INTERNALS juce_audio_processors)
endif()
set(GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR "${JUCE_MODULES_DIR}/${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS}")
# The folder holding VST3_SDK (the VST3 interface headers) and the format headers.
set(GLIMMERBOX_JUCE_FORMAT_TYPES_DIR "${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR}/format_types")
# The flag cache, which Source/formats/Vst3Wrapper.cpp includes once only (CMakeLists.txt).
set(GLIMMERBOX_JUCE_FLAG_CACHE_HEADER "${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR}/utilities/juce_FlagCache.h")
# The bundled LV2 host libraries' source, compiled into the hosting library with its own options.
set(GLIMMERBOX_JUCE_LV2_HOST_LIBS_SOURCE
    "${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR}/${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS}_lv2_libs.cpp")
set(GLIMMERBOX_FRAMEWORK_MAPPED_HEADERS
    format_types/juce_VST3Headers.h format_types/juce_VST3Common.h format_types/juce_VSTCommon.h)
foreach(path IN ITEMS "${GLIMMERBOX_JUCE_FORMAT_TYPES_DIR}/VST3_SDK" "${GLIMMERBOX_JUCE_FLAG_CACHE_HEADER}"
                      "${GLIMMERBOX_JUCE_LV2_HOST_LIBS_SOURCE}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "JUCE ${JUCE_VERSION}: ${path} does not exist; find where this framework keeps it and "
                            "name it in cmake/Framework.cmake")
    endif()
endforeach()
set(GLIMMERBOX_FRAMEWORK_HEADER_MAP "")
if(NOT GLIMMERBOX_JUCE_PROCESSOR_INTERNALS STREQUAL "juce_audio_processors")
    set(GLIMMERBOX_FRAMEWORK_HEADER_MAP "${CMAKE_BINARY_DIR}/framework-header-map")
    foreach(header IN LISTS GLIMMERBOX_FRAMEWORK_MAPPED_HEADERS)
        if(NOT EXISTS "${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR}/${header}")
            message(FATAL_ERROR "JUCE ${JUCE_VERSION}: ${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS_DIR}/${header} does not exist")
        endif()
        file(CONFIGURE OUTPUT "${GLIMMERBOX_FRAMEWORK_HEADER_MAP}/juce_audio_processors/${header}"
             CONTENT "// Generated by cmake/Framework.cmake: JUCE ${JUCE_VERSION} keeps this header in ${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS}.\n#pragma once\n#include <${GLIMMERBOX_JUCE_PROCESSOR_INTERNALS}/${header}>\n")
    endforeach()
endif()
