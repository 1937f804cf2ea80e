# Corrects the Turtle files the framework writes into the LV2 bundle, after it wrote them:
#   cmake -DBUNDLE=<dir.lv2> -DURI=<plug-in URI> -P Lv2BundleFixups.cmake
# Each fix only touches text in the exact form JUCE 7 writes; a framework that writes it
# differently is left alone, and tests/lv2 validates the result against the LV2 schemas either way.

if(NOT IS_DIRECTORY "${BUNDLE}" OR NOT URI)
    message(FATAL_ERROR "usage: cmake -DBUNDLE=<dir.lv2> -DURI=<plug-in URI> -P Lv2BundleFixups.cmake")
endif()

set(marker "# Corrections made by the build (cmake/Lv2BundleFixups.cmake):")

# Drops `object` from the object list of `predicate` in the first statement that has one.
function(glimmerbox_drop_object text_var predicate object)
    set(text "${${text_var}}")
    string(FIND "${text}" "${predicate}\n" start)
    if(start LESS 0)
        return()
    endif()
    string(SUBSTRING "${text}" ${start} -1 tail)
    string(FIND "${tail}" ";" length)
    if(length LESS 0)
        return()
    endif()
    string(SUBSTRING "${tail}" 0 ${length} list)
    string(REPLACE "\t\t${object} ,\n" "" fixed "${list}")
    if(fixed STREQUAL list)
        return()
    endif()
    string(REPLACE "${list}" "${fixed}" text "${text}")
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# --- dsp.ttl ---------------------------------------------------------------------------------
set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" text)
string(FIND "${text}" "${marker}" done)
if(done LESS 0)
    # With no maker's web site or mail address set, the framework writes empty IRIs, which resolve to
    # dsp.ttl itself: hosts would show that file as the maker's home page and mail box.
    string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
    string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

    # Hosts that handle no atom ports may leave both out: the framework reads the input only when
    # connected, and Source/Lv2MinimalHosts.h gives an unconnected output a buffer.
    foreach(symbol in out)
        string(REPLACE "\t\tlv2:symbol \"${symbol}\" ;\n"
            "\t\tlv2:symbol \"${symbol}\" ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n" text "${text}")
    endforeach()

    # doap:maintainer and doap:release describe a doap:Project, which lv2:Plugin does not imply; the
    # program key is the plug-in's own state property that the bundle's preset stores.
    string(APPEND text "${marker}\n"
        "<${URI}>\n\ta doap:Project .\n\n"
        "<${URI}:Program>\n\ta rdf:Property ;\n\trdfs:label \"program\" ;\n"
        "\trdfs:comment \"The plug-in's program number, as a preset stores it.\" .\n")
    file(WRITE "${dsp}" "${text}")
endif()

# --- ui.ttl ----------------------------------------------------------------------------------
# ui:noUserResize is a feature and opts:interface is extension data; the framework lists each
# under both headings. Keep each under its own.
set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
    file(READ "${ui}" text)
    glimmerbox_drop_object(text "lv2:extensionData" "ui:noUserResize")
    glimmerbox_drop_object(text "lv2:optionalFeature" "opts:interface")
    file(WRITE "${ui}" "${text}")
endif()
