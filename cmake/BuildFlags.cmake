# Flags every target gets: the build date and paths that reproducible builds need, the compiler
# cache, and Debian's hardening flags.

# The date the binaries carry (juce_core embeds __DATE__ and __TIME__, and the package's files get
# it as their time): SOURCE_DATE_EPOCH when the caller sets one, else the date of the package's
# latest changelog entry, as Debian's own tools do. Two builds of one commit then match byte for byte.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(GLIMMERBOX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_program(GLIMMERBOX_DPKG_PARSECHANGELOG dpkg-parsechangelog)
    if(GLIMMERBOX_DPKG_PARSECHANGELOG)
        execute_process(COMMAND "${GLIMMERBOX_DPKG_PARSECHANGELOG}" -l "${CMAKE_SOURCE_DIR}/packaging/changelog"
                                -S Timestamp
                        OUTPUT_VARIABLE GLIMMERBOX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE parse_result)
        if(NOT parse_result EQUAL 0)
            message(FATAL_ERROR "dpkg-parsechangelog could not read packaging/changelog")
        endif()
    else()
        set(GLIMMERBOX_SOURCE_DATE_EPOCH "")
    endif()
endif()

set(GLIMMERBOX_COMPILER_ENV "")
if(GLIMMERBOX_SOURCE_DATE_EPOCH)
    list(APPEND GLIMMERBOX_COMPILER_ENV "SOURCE_DATE_EPOCH=${GLIMMERBOX_SOURCE_DATE_EPOCH}")
endif()
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The base dir lets build folders share cached objects. No time_macros sloppiness: juce_core
    # embeds __DATE__ and __TIME__ (fixed above), and with it the cache would hand out objects that
    # carry an earlier SOURCE_DATE_EPOCH's time, so the bytes of a build would depend on the cache.
    # Depend mode takes the included files from the compiler's own dependency output (-MD, which
    # CMake asks for) instead of running the preprocessor once more for every file the cache misses.
    list(APPEND GLIMMERBOX_COMPILER_ENV "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_DEPEND=1")
    set(GLIMMERBOX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${GLIMMERBOX_COMPILER_ENV} "${CCACHE_PROGRAM}")
elseif(GLIMMERBOX_COMPILER_ENV)
    set(GLIMMERBOX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${GLIMMERBOX_COMPILER_ENV})
endif()
if(GLIMMERBOX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${GLIMMERBOX_COMPILER_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${GLIMMERBOX_COMPILER_LAUNCHER})
endif()

# Debian's hardening (stack protector, stack-clash and control-flow protection, fortified C library
# calls, read-only relocations bound at load), as dpkg-buildflags gives it on the release we build
# on, and its prefix map, which keeps this folder's path out of the binaries. Optimisation and debug
# flags stay the project's own: the sound must not depend on the release. Not in sanitizer or
# fuzz builds, whose instrumentation has its own run-time checks.
option(GLIMMERBOX_HARDENING "Compile and link with the hardening flags of dpkg-buildflags" ON)
if(GLIMMERBOX_HARDENING AND NOT GLIMMERBOX_SANITIZERS AND NOT GLIMMERBOX_FUZZ)
    find_program(GLIMMERBOX_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT GLIMMERBOX_DPKG_BUILDFLAGS)
        message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed for the hardening flags; "
                            "run scripts/install-deps.sh build, or configure with -DGLIMMERBOX_HARDENING=OFF")
    endif()
    set(GLIMMERBOX_HARDENING_COMPILE_OPTIONS "")
    set(GLIMMERBOX_HARDENING_LINK_OPTIONS "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
                                "${GLIMMERBOX_DPKG_BUILDFLAGS}" --get ${kind}
                        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            if(kind STREQUAL "LDFLAGS")
                if(flag MATCHES "^-Wl,-z,")
                    list(APPEND GLIMMERBOX_HARDENING_LINK_OPTIONS "${flag}")
                endif()
            elseif(flag MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-ffile-prefix-map=")
                list(APPEND GLIMMERBOX_HARDENING_COMPILE_OPTIONS "${flag}")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES GLIMMERBOX_HARDENING_COMPILE_OPTIONS)
    message(STATUS "Glimmerbox: hardening ${GLIMMERBOX_HARDENING_COMPILE_OPTIONS} ${GLIMMERBOX_HARDENING_LINK_OPTIONS}")
    add_compile_options(${GLIMMERBOX_HARDENING_COMPILE_OPTIONS})
    add_link_options(${GLIMMERBOX_HARDENING_LINK_OPTIONS})
endif()

# glimmerbox_single_unit(targets...): each target's own sources compiled as one translation unit.
# Most of the time of each of our files goes to the framework's and gtest's headers, parsed again
# for every file; one unit parses them once. Files with options of their own stay separate (CMake
# leaves them out of the unit). GCC takes a file's own test fixtures in anonymous namespaces for
# types of a header once the file is included into the unit, and warns of a linkage that only
# headers could break.
function(glimmerbox_single_unit)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endforeach()
endfunction()
