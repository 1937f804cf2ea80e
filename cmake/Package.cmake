# `cpack -G DEB` in the build folder makes glimmerbox_<version>_<arch>.deb from the install rules
# (Install.cmake): the plug-in in the folders every Linux host scans, the render tool on the PATH.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimmerbox)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The package is built per Debian release (their libraries differ), so its version names the
# release it was built on, as Debian's own stable updates do: 1.0.5-1~deb12u1 on Debian 12,
# 1.0.5-1~deb13u1 on Debian 13, which sorts higher, so an upgrade from 12 to 13 replaces it, and
# 1.0.5-1~deb14u1 on testing (forky, the coming Debian 14), higher again and still below 1.0.5-1.
set(GLIMMERBOX_DEBIAN_RELEASE "" CACHE STRING
    "Debian release the package is built for (e.g. 12); empty: the one this system runs")
if(NOT GLIMMERBOX_DEBIAN_RELEASE AND EXISTS /etc/os-release)
    file(STRINGS /etc/os-release os_release REGEX "^VERSION_(ID|CODENAME)=")
    if(os_release MATCHES "VERSION_ID=\"?([0-9]+)")
        set(GLIMMERBOX_DEBIAN_RELEASE "${CMAKE_MATCH_1}")
    # Testing has no VERSION_ID until it is released, only its code name.
    elseif(os_release MATCHES "VERSION_CODENAME=\"?forky")
        set(GLIMMERBOX_DEBIAN_RELEASE 14)
    endif()
endif()
set(GLIMMERBOX_DEBIAN_REVISION 1)
if(GLIMMERBOX_DEBIAN_RELEASE)
    string(APPEND GLIMMERBOX_DEBIAN_REVISION "~deb${GLIMMERBOX_DEBIAN_RELEASE}u1")
endif()
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${GLIMMERBOX_DEBIAN_REVISION}")
set(GLIMMERBOX_DEBIAN_VERSION "${PROJECT_VERSION}-${GLIMMERBOX_DEBIAN_REVISION}")
set(CPACK_PACKAGE_VENDOR "OSTRA-AUDIO")
set(CPACK_PACKAGE_CONTACT "OSTRA-AUDIO <support@ostra-audio.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-band high-frequency enhancer plug-in (VST2, VST3, LV2, CLAP)")
# The long description; CPack puts the summary above it as the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Glimmerbox brightens recordings by adding back three bands of high-frequency
detail, each with its own gain, with no latency and no tail. With all gains
at zero the audio passes unchanged; the largest boost is about +14 dB at half
the sample rate.
.
This package installs the plug-in for hosts that scan the system folders:
a VST2 plug-in in /usr/lib/vst, a VST3 bundle in /usr/lib/vst3, an LV2
bundle in /usr/lib/lv2 and a CLAP plug-in in /usr/lib/clap. It also provides
glimmerbox-render, a command-line tool that renders audio files through the
plug-in and saves and loads its settings.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # glimmerbox_1.0.5-1~deb12u1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${GLIMMERBOX_UPDATE_HOST}/")
# Depends: computed from the libraries the binaries link (dpkg-shlibdeps; needs dpkg-dev and file),
# plus the X libraries the framework opens only when a window opens (dlopen, so invisible to
# dpkg-shlibdeps); without them the plug-in loads but its window never shows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# What Debian's own plug-in packages provide, so that hosts' "any plug-in" dependencies see it.
# CPack has no Built-Using field: it follows Provides on a line of its own. The framework and the
# VST2 interface headers are compiled into the binaries from Debian's source packages, whose exact
# versions are named so that their sources stay available for as long as this package is.
set(GLIMMERBOX_BUILT_USING "")
find_program(GLIMMERBOX_DPKG_QUERY dpkg-query)
if(GLIMMERBOX_DPKG_QUERY)
    foreach(built_from juce-modules-source fst-dev)
        execute_process(COMMAND "${GLIMMERBOX_DPKG_QUERY}" -W "-f=\${source:Package} (= \${source:Version})"
                                ${built_from}
                        OUTPUT_VARIABLE source RESULT_VARIABLE query_result OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        if(query_result EQUAL 0 AND source)
            list(APPEND GLIMMERBOX_BUILT_USING "${source}")
        endif()
    endforeach()
endif()
list(SORT GLIMMERBOX_BUILT_USING)
list(JOIN GLIMMERBOX_BUILT_USING ", " GLIMMERBOX_BUILT_USING)
set(CPACK_DEBIAN_PACKAGE_PROVIDES "clap-plugin, lv2-plugin, vst-plugin, vst3-plugin")
if(GLIMMERBOX_BUILT_USING)
    string(APPEND CPACK_DEBIAN_PACKAGE_PROVIDES "\nBuilt-Using: ${GLIMMERBOX_BUILT_USING}")
endif()
# CPack adds maintainer scripts that run ldconfig whenever a package holds shared objects under
# /usr/lib, although plug-ins are no libraries the dynamic linker looks up, and Debian runs
# ldconfig through a trigger anyway. Naming a postinst and postrm here turns CPack's off; they do
# not exist, so the package has no maintainer scripts at all (CPack notes them as missing).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/no-maintainer-scripts/postinst" "${CMAKE_BINARY_DIR}/no-maintainer-scripts/postrm")
# Reproducible: the package's files and archives carry the build's date, not the time cpack ran.
if(GLIMMERBOX_SOURCE_DATE_EPOCH)
    set(GLIMMERBOX_CPACK_PROJECT_CONFIG "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake")
    file(WRITE "${GLIMMERBOX_CPACK_PROJECT_CONFIG}"
         "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} \"${GLIMMERBOX_SOURCE_DATE_EPOCH}\")\nendif()\n")
    set(CPACK_PROJECT_CONFIG_FILE "${GLIMMERBOX_CPACK_PROJECT_CONFIG}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders CPack creates on its own (/usr, /usr/lib, ...) get the usual 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
