#pragma once

// The plug-in as a bare headless host drives it, whatever its format: one instance, stereo, run
// at 48 kHz in fixed blocks, with one parameter to move and a state to save and restore. Each
// format's binary interface is spoken directly, without a GUI library or an SDK of the host's
// own, so that whatever X server connection the process makes is the plug-in's.

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace headless
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class Plugin
{
public:
    virtual ~Plugin() = default;

    // Runs one block of `blockSize` stereo frames.
    virtual void process (const float* const* inputs, float* const* outputs) = 0;

    // Moves the plug-in's third parameter (dbPhase2) to a normalised value, as a host's
    // automation does. The change has reached the plug-in when this returns.
    virtual void setParameter (float normalisedValue) = 0;

    // The plug-in's state as the host stores it in a project; empty if the plug-in gave none.
    virtual std::vector<char> saveState() = 0;

    // Hands a stored state back, as a project reload does; false if the plug-in refused it.
    virtual bool restoreState (const std::vector<char>& state) = 0;
};

// Each creates one instance from a loaded library (an LV2 one also needs its bundle's folder),
// ready to process. Null, with `error` set, if the plug-in refused.
std::unique_ptr<Plugin> createVst2 (void* library, std::string& error);
std::unique_ptr<Plugin> createVst3 (void* library, std::string& error);
std::unique_ptr<Plugin> createLv2 (void* library, const std::string& bundle, std::string& error);
std::unique_ptr<Plugin> createClap (void* library, const std::string& path, std::string& error);

// What a VST3 host calls after its last instance has gone and before it unloads the module.
bool exitVst3Module (void* library);
// And what a CLAP host calls before it unloads the file (clap_entry's deinit).
bool exitClap (void* library);

// A symbol of the library as a function pointer; null if the library has none.
template <typename Function>
Function findFunction (void* library, const char* name)
{
    void* symbol = ::dlsym (library, name);
    Function function = nullptr;
    static_assert (sizeof (function) == sizeof (symbol));
    std::memcpy (&function, &symbol, sizeof (function));
    return function;
}
} // namespace headless
