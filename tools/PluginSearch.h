#pragma once

// Where glimmerbox-render looks for the plug-in when no --plugin is given: the user's own copy
// first, then the copy installed beside the tool, then the one built with it. The order is pure
// (it takes the places as arguments), so it can be tested with a fake home and prefix.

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
    std::string buildTree;           // the plug-in built with this tool
};

// The candidates in the order they are tried; places that are unknown are left out.
std::vector<std::string> pluginSearchOrder (const PluginSearchPlaces& places);

// The first candidate that is a regular file (symbolic links followed).
std::optional<std::string> firstExistingPlugin (const std::vector<std::string>& candidates);

// The places of this process: $HOME, /proc/self/exe and the compiled-in install and build paths.
PluginSearchPlaces currentPluginSearchPlaces();

// The first candidate of these places that exists; throws CommandError listing every place tried.
std::string findPlugin (const PluginSearchPlaces& places);

// The plug-in to load when none was named: findPlugin (currentPluginSearchPlaces()).
std::string findDefaultPlugin();
} // namespace glimmerbox::render
