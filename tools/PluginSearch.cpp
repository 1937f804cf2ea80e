/*
 * Works out where the plug-in may be and picks the first candidate that exists.
 * currentPluginSearchPlaces gathers the places from the running process: $HOME, the tool's
 * resolved path with the compiled-in install path, and the build-tree note. pluginSearchOrder
 * turns those places into an ordered list of candidate paths, and firstExistingPlugin returns the
 * first one that is a regular file. findPlugin joins these steps and, when nothing is found,
 * throws a CommandError naming every candidate tried.
 */
#include "PluginSearch.h"

#include "CommandError.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#if ! defined(GLIMMERBOX_INSTALLED_PLUGIN_FROM_BINDIR)
#error "The build defines where the plug-in is installed (cmake/Install.cmake)"
#endif

namespace glimmerbox::render
{
namespace fs = std::filesystem;

std::vector<std::string> pluginSearchOrder (const PluginSearchPlaces& places)
{
    std::vector<std::string> candidates;
    // Each candidate is added only when its place is known; the installed candidate needs both the
    // tool's path and the install path.
    if (! places.home.empty())
        candidates.push_back ((fs::path (places.home) / ".vst" / "Glimmerbox.so").lexically_normal().string());

    // <prefix>/bin/glimmerbox-render finds <prefix>/lib/vst/Glimmerbox.so, wherever the prefix is
    // (/usr, /usr/local, a DESTDIR staging folder).
    if (! places.executable.empty() && ! places.installedFromBinDir.empty())
        candidates.push_back (
            (fs::path (places.executable).parent_path() / places.installedFromBinDir).lexically_normal().string());

    // The build-tree candidate comes last, so a copy in the home folder or beside the installed
    // tool wins over it.
    if (! places.buildTree.empty())
        candidates.push_back (places.buildTree);
    return candidates;
}

std::optional<std::string> firstExistingPlugin (const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates)
    {
        std::error_code error;
        // The error_code overload gives false for a path that is missing or cannot be examined,
        // instead of throwing, so such a candidate is simply skipped.
        if (fs::is_regular_file (candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::string buildTreePluginOf (const std::string& executable)
{
    std::ifstream note (executable + buildTreeNoteSuffix);
    std::string path;
    // A missing or empty note gives an empty path, and pluginSearchOrder then leaves the build
    // tree out; only the note's first line is read.
    if (! note || ! std::getline (note, path))
        return {};
    return path;
}

PluginSearchPlaces currentPluginSearchPlaces()
{
    PluginSearchPlaces places;
    if (const char* home = std::getenv ("HOME"))
        places.home = home;

    // The real file behind any symbolic link on the PATH, so that the prefix is where the tool was
    // installed, not where a link to it lives.
    std::error_code error;
    // If /proc/self/exe cannot be resolved, the executable stays empty, which drops both the
    // installed and the build-tree candidates.
    const auto executable = fs::canonical ("/proc/self/exe", error);
    if (! error)
        places.executable = executable.string();

    places.installedFromBinDir = GLIMMERBOX_INSTALLED_PLUGIN_FROM_BINDIR;
    if (! places.executable.empty())
        places.buildTree = buildTreePluginOf (places.executable);
    return places;
}

std::string findPlugin (const PluginSearchPlaces& places)
{
    const auto candidates = pluginSearchOrder (places);
    if (const auto found = firstExistingPlugin (candidates))
        return *found;

    std::string tried;
    for (const auto& candidate : candidates)
        tried += (tried.empty() ? "" : ", ") + candidate;
    throw CommandError ("no plug-in found (looked for " + tried + "); name one with --plugin PATH");
}

std::string findDefaultPlugin() { return findPlugin (currentPluginSearchPlaces()); }
} // namespace glimmerbox::render
