#pragma once

// Where glimmerbox-render looks for the plug-in when no --plugin is given: the user's own copy
// first, then the copy installed beside the tool, then, for the tool in a build tree only, the one
// built with it. The order is pure (it takes the places as arguments), so it can be tested with a
// fake home and prefix.
//
// No path of the build tree is compiled into the tool: the build writes the built plug-in's path
// into a note beside the built tool (<tool>.build-tree), which installing and packaging leave
// behind, so an installed copy looks only in installed places.

#include <optional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
struct PluginSearchPlaces
{
    std::string home;                // the user's home folder; empty: none
    std::string executable;          // this tool's own path; empty: unknown
    std::string installedFromBinDir; // the installed plug-in, relative to the tool's folder
    std::string buildTree;           // the plug-in built with this tool; empty when installed
};

// The candidates in the order they are tried; places that are unknown are left out.
std::vector<std::string> pluginSearchOrder (const PluginSearchPlaces& places);

// The first candidate that is a regular file (symbolic links followed).
std::optional<std::string> firstExistingPlugin (const std::vector<std::string>& candidates);

// The suffix of the note beside a built executable that names the plug-in built with it.
constexpr const char* buildTreeNoteSuffix = ".build-tree";

// The plug-in named in the note beside `executable`; empty if there is no note.
std::string buildTreePluginOf (const std::string& executable);

// The places of this process: $HOME, /proc/self/exe, the compiled-in install path (relative to
// the tool's folder) and the note beside the executable.
PluginSearchPlaces currentPluginSearchPlaces();

// The first candidate of these places that exists; throws CommandError listing every place tried.
std::string findPlugin (const PluginSearchPlaces& places);

// The plug-in to load when none was named: findPlugin (currentPluginSearchPlaces()).
std::string findDefaultPlugin();
} // namespace glimmerbox::render
