// A headless host at the bare VST2 binary interface, with no GUI library of its own: it loads the
// plug-in, processes audio, saves and restores its state, and unloads it, as a render server or a
// plug-in scanner does. Whatever X server connection the process makes is the plug-in's.
//
//   glimmerbox_headless_probe PLUGIN [--ready FILE --go FILE]
//
// With --ready/--go it writes FILE once the plug-in is loaded and waits until the go file exists
// before it goes on, so that a test can change the world (stop the X server) in between.
// Exit code 0: every step worked and the plug-in was unloaded.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}
#pragma GCC diagnostic pop

namespace
{
using Vst2::VstIntPtr;

constexpr int blockSize = 512;
constexpr int numBlocks = 200;
constexpr auto pauseBetweenBlocks = std::chrono::milliseconds (5);
constexpr auto goFileTimeout = std::chrono::seconds (30);

VstIntPtr minimalHostCallback (Vst2::AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == Vst2::audioMasterVersion ? 2400 : 0;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "probe: %s\n", message.c_str());
    return 1;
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

VstIntPtr dispatch (Vst2::AEffect& e, int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                    float opt = 0.0f)
{
    return e.dispatcher (&e, opcode, index, value, ptr, opt);
}

// Runs a sine through the plug-in; false if any output sample is not a finite number.
bool processBlock (Vst2::AEffect& e, int blockIndex)
{
    std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);

    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] =
            0.5f * std::sin (0.05f * static_cast<float> (blockIndex * blockSize) + 0.05f * static_cast<float> (i));

    float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    e.processReplacing (&e, inputs, outputs, blockSize);

    const auto finite = [] (float sample) { return std::isfinite (sample); };
    return std::all_of (outLeft.begin(), outLeft.end(), finite) &&
           std::all_of (outRight.begin(), outRight.end(), finite);
}

// Saves the state, moves a parameter away and restores the saved state, as a session reload does.
bool stateSurvivesSaveAndRestore (Vst2::AEffect& e, float value)
{
    constexpr int parameter = 2;
    e.setParameter (&e, parameter, value);

    void* data = nullptr;
    const auto size = dispatch (e, Vst2::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return false;

    const std::vector<char> chunk (static_cast<const char*> (data), static_cast<const char*> (data) + size);

    e.setParameter (&e, parameter, 1.0f - value);
    dispatch (e, Vst2::effSetChunk, 0, static_cast<VstIntPtr> (chunk.size()), const_cast<char*> (chunk.data()));

    return std::fabs (e.getParameter (&e, parameter) - value) < 1.0e-3f;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 6)
        return fail ("usage: glimmerbox_headless_probe PLUGIN [--ready FILE --go FILE]");

    const std::string readyFile = argc == 6 ? argv[3] : "";
    const std::string goFile = argc == 6 ? argv[5] : "";

    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail (std::string ("cannot load the plug-in: ") + dlerror());

    void* symbol = dlsym (library, "VSTPluginMain");
    if (symbol == nullptr)
        return fail ("the binary exports no VSTPluginMain");

    using EntryPoint = Vst2::AEffect* (*)(Vst2::audioMasterCallback);
    EntryPoint entry = nullptr;
    std::memcpy (&entry, &symbol, sizeof (entry));

    auto* effect = entry (&minimalHostCallback);
    if (effect == nullptr)
        return fail ("VSTPluginMain returned no effect");

    auto& e = *effect;
    dispatch (e, Vst2::effOpen);
    dispatch (e, Vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch (e, Vst2::effSetBlockSize, 0, blockSize);
    dispatch (e, Vst2::effMainsChanged, 0, 1);

    if (! readyFile.empty())
    {
        std::ofstream (readyFile) << "loaded\n";

        if (! waitForFile (goFile))
            return fail ("no go file: " + goFile);
    }

    // Long enough for the plug-in's own threads to notice anything that happened meanwhile.
    for (int block = 0; block < numBlocks; ++block)
    {
        if (! processBlock (e, block))
            return fail ("the output is not finite in block " + std::to_string (block));

        if (block % 50 == 0 && ! stateSurvivesSaveAndRestore (e, block % 100 == 0 ? 0.25f : 0.75f))
            return fail ("the state did not survive save and restore in block " + std::to_string (block));

        std::this_thread::sleep_for (pauseBetweenBlocks);
    }

    dispatch (e, Vst2::effMainsChanged, 0, 0);
    dispatch (e, Vst2::effClose);

    if (dlclose (library) != 0)
        return fail (std::string ("cannot unload the plug-in: ") + dlerror());

    std::printf ("probe: processed %d blocks, state restored, plug-in unloaded\n", numBlocks);
    return 0;
}
