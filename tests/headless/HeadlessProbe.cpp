// A headless host at the plug-in's bare binary interface (VST2, VST3, LV2 or CLAP), with no GUI
// library of its own: it loads the plug-in, processes audio, saves and restores its state, and
// unloads it, as a render server or a plug-in scanner does. Whatever X server connection the
// process makes is the plug-in's.
//
//   glimmerbox_headless_probe PLUGIN [--ready FILE --go FILE]
//
// PLUGIN is a VST2 shared object, a `.vst3` bundle, an `.lv2` bundle or a `.clap` file. With
// --ready/--go it writes FILE once the plug-in is loaded and waits until the go file exists before
// it goes on, so that a test can change the world (stop the X server) in between.
// Exit code 0: every step worked and the plug-in was unloaded.

#include "HeadlessPlugin.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace headless;

constexpr int numBlocks = 200;
constexpr auto pauseBetweenBlocks = std::chrono::milliseconds (5);
constexpr auto goFileTimeout = std::chrono::seconds (30);

enum class Format
{
    vst2,
    vst3,
    lv2,
    clap
};

int fail (const std::string& message)
{
    std::fprintf (stderr, "probe: %s\n", message.c_str());
    return 1;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

std::string withoutTrailingSlash (std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

Format formatOf (const std::string& path)
{
    if (endsWith (path, ".vst3"))
        return Format::vst3;
    if (endsWith (path, ".lv2"))
        return Format::lv2;
    if (endsWith (path, ".clap"))
        return Format::clap;
    return Format::vst2;
}

std::string readFile (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The shared object inside a bundle, where a host of the format looks for it.
std::string binaryOf (const std::string& plugin, Format format)
{
    if (format == Format::vst3)
    {
        utsname machine{};
        ::uname (&machine);
        const auto name = plugin.substr (plugin.find_last_of ('/') + 1);
        return plugin + "/Contents/" + machine.machine + "-linux/" + name.substr (0, name.size() - 5) + ".so";
    }

    if (format == Format::lv2)
    {
        // The manifest names the binary: lv2:binary <file> .
        const auto manifest = readFile (plugin + "/manifest.ttl");
        const auto key = manifest.find ("lv2:binary");
        const auto open = manifest.find ('<', key);
        const auto close = manifest.find ('>', open);
        if (key == std::string::npos || open == std::string::npos || close == std::string::npos)
            return {};
        return plugin + "/" + manifest.substr (open + 1, close - open - 1);
    }

    return plugin;
}

bool fileExists (const std::string& path) { return std::ifstream (path).good(); }

bool waitForFile (const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + goFileTimeout;

    while (! fileExists (path))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

// Runs a sine through the plug-in; false if any output sample is not a finite number.
bool processBlock (Plugin& plugin, int blockIndex)
{
    std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);

    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] =
            0.5f * std::sin (0.05f * static_cast<float> (blockIndex * blockSize) + 0.05f * static_cast<float> (i));

    const float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    plugin.process (inputs, outputs);

    const auto finite = [] (float sample) { return std::isfinite (sample); };
    return std::all_of (outLeft.begin(), outLeft.end(), finite) &&
           std::all_of (outRight.begin(), outRight.end(), finite);
}

// Saves the state, moves a parameter away and restores the saved state, as a session reload does:
// the state saved then must be the one saved before the parameter moved.
std::string stateProblem (Plugin& plugin, float value)
{
    plugin.setParameter (value);
    const auto saved = plugin.saveState();
    if (saved.empty())
        return "the plug-in saved no state";

    plugin.setParameter (1.0f - value);
    if (plugin.saveState() == saved)
        return "the saved state does not follow a parameter change";

    if (! plugin.restoreState (saved))
        return "the plug-in refused its own state";

    if (plugin.saveState() != saved)
        return "the restored state differs from the saved one";
    return {};
}

std::unique_ptr<Plugin> createPlugin (Format format, void* library, const std::string& bundle, std::string& error)
{
    switch (format)
    {
        case Format::vst3:
            return createVst3 (library, error);
        case Format::lv2:
            return createLv2 (library, bundle, error);
        case Format::clap:
            return createClap (library, bundle, error);
        case Format::vst2:
            break;
    }
    return createVst2 (library, error);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 6)
        return fail ("usage: glimmerbox_headless_probe PLUGIN [--ready FILE --go FILE]");

    const auto path = withoutTrailingSlash (argv[1]);
    const std::string readyFile = argc == 6 ? argv[3] : "";
    const std::string goFile = argc == 6 ? argv[5] : "";

    const auto format = formatOf (path);
    const auto binary = binaryOf (path, format);

    void* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail ("cannot load the plug-in '" + binary + "': " + dlerror());

    {
        std::string error;
        auto plugin = createPlugin (format, library, path, error);
        if (plugin == nullptr)
            return fail (error);

        if (! readyFile.empty())
        {
            std::ofstream (readyFile) << "loaded\n";

            if (! waitForFile (goFile))
                return fail ("no go file: " + goFile);
        }

        // Long enough for the plug-in's own threads to notice anything that happened meanwhile.
        for (int block = 0; block < numBlocks; ++block)
        {
            if (! processBlock (*plugin, block))
                return fail ("the output is not finite in block " + std::to_string (block));

            if (block % 50 == 0)
                if (const auto problem = stateProblem (*plugin, block % 100 == 0 ? 0.25f : 0.75f); ! problem.empty())
                    return fail (problem + " (block " + std::to_string (block) + ")");

            std::this_thread::sleep_for (pauseBetweenBlocks);
        }
    }

    if (format == Format::vst3 && ! exitVst3Module (library))
        return fail ("ModuleExit failed");
    if (format == Format::clap && ! exitClap (library))
        return fail ("clap_entry's deinit is missing");

    if (dlclose (library) != 0)
        return fail (std::string ("cannot unload the plug-in: ") + dlerror());

    std::printf ("probe: processed %d blocks, state restored, plug-in unloaded\n", numBlocks);
    return 0;
}
