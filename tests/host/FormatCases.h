#pragma once

// The built formats, each as its own hosting interface loads it (VST2 binary, VST3 bundle, LV2
// bundle, CLAP file through our own CLAP host): the table the tests that go through every format
// run over.

#include "PluginFormats.h"

#include <ostream>

namespace glimmerbox_host
{
struct FormatCase
{
    glimmerbox::hosting::PluginFormat format;
    const char* path;
};

inline const FormatCase formats[] = {
    { glimmerbox::hosting::PluginFormat::vst2, GLIMMERBOX_PLUGIN_BINARY },
    { glimmerbox::hosting::PluginFormat::vst3, GLIMMERBOX_VST3_BUNDLE },
    { glimmerbox::hosting::PluginFormat::lv2, GLIMMERBOX_LV2_BUNDLE },
    { glimmerbox::hosting::PluginFormat::clap, GLIMMERBOX_CLAP_BINARY },
};

inline void PrintTo (const FormatCase& c, std::ostream* os) { *os << glimmerbox::hosting::formatName (c.format); }
} // namespace glimmerbox_host
