# Compiles the window's PNG images into the plug-in as byte arrays, with their sizes (temp1Size ..),
# in namespace GlimmerboxImages. The arrays keep the product's resource names, temp1 .. temp6; this
# list is the one place that says which file each of them holds (Source/editor/EditorArt.h is the
# one that says what each shows to the code).
set(GLIMMERBOX_EMBEDDED_IMAGES
    "temp1|Resources/background.png"
    "temp2|Resources/decimal-point.png"
    "temp3|Resources/enable-faces.png"
    "temp4|Resources/logo.png"
    "temp5|Resources/digit-strip.png"
    "temp6|Resources/fader-thumb.png")

function(glimmerbox_embed_images target)
    set(header "${CMAKE_BINARY_DIR}/generated/GlimmerboxImages.h")
    set(source "${CMAKE_BINARY_DIR}/generated/GlimmerboxImages.cpp")
    set(declarations "")
    set(definitions "")

    foreach(image IN LISTS GLIMMERBOX_EMBEDDED_IMAGES)
        string(REPLACE "|" ";" image "${image}")
        list(GET image 0 name)
        list(GET image 1 file)
        set(file "${CMAKE_SOURCE_DIR}/${file}")
        file(READ "${file}" hex HEX)
        string(LENGTH "${hex}" hex_length)
        math(EXPR size "${hex_length} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
        string(APPEND declarations "extern const unsigned char ${name}[];\nconstexpr int ${name}Size = ${size};\n")
        string(APPEND definitions "const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endforeach()

    file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated from Resources/*.png by cmake/EmbedImages.cmake; do not edit.
#pragma once

namespace GlimmerboxImages
{
${declarations}} // namespace GlimmerboxImages
" @ONLY)
    file(CONFIGURE OUTPUT "${source}" CONTENT
"// Generated from Resources/*.png by cmake/EmbedImages.cmake; do not edit.
#include \"GlimmerboxImages.h\"

namespace GlimmerboxImages
{
${definitions}} // namespace GlimmerboxImages
" @ONLY)

    target_sources(${target} PRIVATE "${source}")
    target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()
