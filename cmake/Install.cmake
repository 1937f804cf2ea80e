# `cmake --install` (and the .deb made from it, see Package.cmake): the four plug-in formats, the
# render tool, its manual page and the package documents. Honours CMAKE_INSTALL_PREFIX and DESTDIR.
include(GNUInstallDirs)

# Hosts scan lib/vst, lib/vst3, lib/lv2 and lib/clap under /usr and /usr/local, never the multiarch
# folders (lib/x86_64-linux-gnu) that CMAKE_INSTALL_LIBDIR names on Debian, so these are fixed.
set(GLIMMERBOX_INSTALL_VST_DIR lib/vst)
set(GLIMMERBOX_INSTALL_VST3_DIR lib/vst3)
set(GLIMMERBOX_INSTALL_LV2_DIR lib/lv2)
set(GLIMMERBOX_INSTALL_CLAP_DIR lib/clap)
# Debian keeps a package's documents under its own (lower-case) name.
set(GLIMMERBOX_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/glimmerbox")

# The render tool finds the installed VST2 binary relative to its own folder, so that a copy
# installed under any prefix (or staged under DESTDIR) loads the plug-in installed beside it.
file(RELATIVE_PATH GLIMMERBOX_INSTALLED_PLUGIN_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${GLIMMERBOX_INSTALL_VST_DIR}/Glimmerbox.so")
target_compile_definitions(glimmerbox_render_core PRIVATE
    GLIMMERBOX_INSTALLED_PLUGIN_FROM_BINDIR="${GLIMMERBOX_INSTALLED_PLUGIN_FROM_BINDIR}")

# `cmake --install --strip` and CPack's CPACK_STRIP_FILES strip only what install(TARGETS) installs;
# the plug-ins go in under other names or inside bundles, so they are stripped here, as Debian's
# own packaging strips shared objects.
find_program(GLIMMERBOX_STRIP NAMES "${CMAKE_STRIP}" strip)
function(glimmerbox_install_strip relative_path)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${GLIMMERBOX_STRIP}\" --strip-unneeded
                    --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${relative_path}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endfunction()

# VST2: hosts list the plug-in under its file name, so it is installed without JUCE's "lib" prefix.
install(FILES "$<TARGET_FILE:Glimmerbox_VST>" DESTINATION "${GLIMMERBOX_INSTALL_VST_DIR}"
        RENAME Glimmerbox.so PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
glimmerbox_install_strip("${GLIMMERBOX_INSTALL_VST_DIR}/Glimmerbox.so")

# CLAP: one file, found by its .clap ending.
install(FILES "$<TARGET_FILE:Glimmerbox_CLAP>" DESTINATION "${GLIMMERBOX_INSTALL_CLAP_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
glimmerbox_install_strip("${GLIMMERBOX_INSTALL_CLAP_DIR}/Glimmerbox.clap")

# VST3 and LV2 are bundles (folders): the binary plus, for LV2, the generated .ttl descriptions.
foreach(format VST3 LV2)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Glimmerbox_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${GLIMMERBOX_INSTALL_${format}_DIR}"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
glimmerbox_install_strip(
    "${GLIMMERBOX_INSTALL_VST3_DIR}/Glimmerbox.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/$<TARGET_FILE_NAME:Glimmerbox_VST3>")
glimmerbox_install_strip("${GLIMMERBOX_INSTALL_LV2_DIR}/Glimmerbox.lv2/$<TARGET_FILE_NAME:Glimmerbox_LV2>")

install(TARGETS glimmerbox-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
glimmerbox_install_strip("${CMAKE_INSTALL_BINDIR}/glimmerbox-render")

# The package's version names the Debian release it is built for (Package.cmake); its changelog
# starts with that build's entry.
include("${CMAKE_CURRENT_LIST_DIR}/Package.cmake")

# Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp).
find_program(GLIMMERBOX_GZIP gzip REQUIRED)
function(glimmerbox_gzip source output)
    add_custom_command(OUTPUT "${output}"
        COMMAND "${GLIMMERBOX_GZIP}" -9nc "${source}" > "${output}"
        DEPENDS "${source}" VERBATIM)
endfunction()
set(GLIMMERBOX_PACKAGE_FILES "${CMAKE_BINARY_DIR}/package-files")
file(MAKE_DIRECTORY "${GLIMMERBOX_PACKAGE_FILES}")
glimmerbox_gzip("${CMAKE_SOURCE_DIR}/docs/glimmerbox-render.1" "${GLIMMERBOX_PACKAGE_FILES}/glimmerbox-render.1.gz")
# A package with a Debian revision keeps its changelog as changelog.Debian. packaging/changelog holds
# an entry for each release's build (newest first); this build's package takes the file from its
# own entry down, so that its changelog ends where its version does.
file(READ "${CMAKE_SOURCE_DIR}/packaging/changelog" GLIMMERBOX_CHANGELOG)
string(FIND "${GLIMMERBOX_CHANGELOG}" "glimmerbox (${GLIMMERBOX_DEBIAN_VERSION}) " GLIMMERBOX_CHANGELOG_START)
if(GLIMMERBOX_CHANGELOG_START EQUAL -1)
    message(FATAL_ERROR "packaging/changelog has no entry for glimmerbox ${GLIMMERBOX_DEBIAN_VERSION}, the version "
                        "of a package built on Debian ${GLIMMERBOX_DEBIAN_RELEASE}: add one at its top")
endif()
string(SUBSTRING "${GLIMMERBOX_CHANGELOG}" ${GLIMMERBOX_CHANGELOG_START} -1 GLIMMERBOX_CHANGELOG)
file(WRITE "${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian.new" "${GLIMMERBOX_CHANGELOG}")
configure_file("${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian.new" "${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian" COPYONLY)
glimmerbox_gzip("${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian" "${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian.gz")
add_custom_target(glimmerbox_package_files ALL
    DEPENDS "${GLIMMERBOX_PACKAGE_FILES}/glimmerbox-render.1.gz" "${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian.gz")
add_dependencies(glimmerbox-render glimmerbox_package_files)

install(FILES "${GLIMMERBOX_PACKAGE_FILES}/glimmerbox-render.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES
            "${CMAKE_SOURCE_DIR}/packaging/copyright"
            "${CMAKE_SOURCE_DIR}/packaging/README"
            "${GLIMMERBOX_PACKAGE_FILES}/changelog.Debian.gz"
        DESTINATION "${GLIMMERBOX_INSTALL_DOC_DIR}")
