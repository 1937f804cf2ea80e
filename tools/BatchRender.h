#pragma once

// IN... --out-dir DIR: every input rendered through the one loaded plug-in into DIR under its own
// name. A file that fails is reported and skipped; the others still render.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace glimmerbox::render
{
class HostedPlugin;
struct RenderOptions;

// The output folder, created (with its parents) if missing; throws CommandError if it is not a
// writable folder.
juce::File prepareOutputFolder (const std::string& path);

struct BatchResult
{
    int rendered = 0;
    int failed = 0;
};

// Renders options.inputFiles into `folder`. No output may replace any of `protectedFiles` (the
// plug-in, state files, the plot). Prints a summary line per file and passes each file's error to
// `reportError`. Throws CommandError("interrupted") once `stop` is set.
BatchResult renderBatch (HostedPlugin& plugin, const RenderOptions& options, const juce::File& folder,
                         const std::vector<juce::File>& protectedFiles, const std::atomic<bool>& stop,
                         const std::function<void (const std::string&)>& reportError);
} // namespace glimmerbox::render
