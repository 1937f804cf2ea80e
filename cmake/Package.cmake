# `cpack -G DEB` in the build folder makes glimmerbox_<version>_<arch>.deb from the install rules
# (Install.cmake): the plug-in in the folders every Linux host scans, the render tool on the PATH.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimmerbox)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "OSTRA-AUDIO")
set(CPACK_PACKAGE_CONTACT "OSTRA-AUDIO <support@ostra-audio.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-band high-frequency enhancer plug-in (VST2, VST3, LV2)")
# The long description; CPack puts the summary above it as the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Glimmerbox brightens recordings by adding back three bands of high-frequency
detail, each with its own gain, with no latency and no tail. With all gains
at zero the audio passes unchanged; the largest boost is about +14 dB at half
the sample rate.
.
This package installs the plug-in for hosts that scan the system folders:
a VST2 plug-in in /usr/lib/vst, a VST3 bundle in /usr/lib/vst3 and an LV2
bundle in /usr/lib/lv2. It also provides glimmerbox-render, a command-line
tool that renders audio files through the plug-in and saves and loads its
settings.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # glimmerbox_1.0.5_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${GLIMMERBOX_UPDATE_HOST}/")
# Depends: computed from the libraries the binaries link (dpkg-shlibdeps; needs dpkg-dev and file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders CPack creates on its own (/usr, /usr/lib, ...) get the usual 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
