// glimmerbox_clap_probe FILE.clap...: takes every plug-in of each file through the life a host
// gives it, through the bare test host: descriptor, create and init, audio ports, every parameter
// with its value and text, a state saved and loaded back, activation, blocks of audio with the
// ports' channel counts, a flush, deactivation and destruction. Prints a line per plug-in and
// fails (exit 1) on anything a host could not accept, including a plug-in's own report that the
// host misbehaved. Used on the build's plug-in and on other makers' CLAP plug-ins, which check
// the host side of the declarations against code we did not write.

#include "ClapTestHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace glimmerbox::claptest;

namespace
{
// Collects every problem found for one plug-in instead of stopping at the first, so one run
// reports all of them; the plug-in passes only if the list stays empty.
struct Probe
{
    std::vector<std::string> problems;
    void fail (const std::string& what) { problems.push_back (what); }
};

// Returns one channel count per port that has a description, so a port whose get fails is reported
// and left out, and the list can be shorter than the port count; it is empty when the plug-in has
// no audio-ports extension.
std::vector<uint32_t> portChannels (const Instance& instance, bool isInput, Probe& probe)
{
    std::vector<uint32_t> channels;
    const auto* ports = instance.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    if (ports == nullptr)
        return channels;
    const uint32_t count = ports->count (&instance.plugin(), isInput);
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_audio_port_info_t info{};
        if (! ports->get (&instance.plugin(), i, isInput, &info))
        {
            probe.fail ("audio port " + std::to_string (i) + " has no description");
            continue;
        }
        // Fails only when the fixed-size name holds no zero byte anywhere.
        if (info.name[sizeof (info.name) - 1] != '\0' && std::memchr (info.name, 0, sizeof (info.name)) == nullptr)
            probe.fail ("audio port " + std::to_string (i) + "'s name is not terminated");
        channels.push_back (info.channel_count);
    }
    return channels;
}

// Leaves count untouched when the plug-in has no parameters extension, so the caller's zero
// stands.
void checkParameters (const Instance& instance, Probe& probe, size_t& count)
{
    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (params == nullptr)
        return;
    count = params->count (&instance.plugin());
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info{};
        if (! params->get_info (&instance.plugin(), i, &info))
        {
            probe.fail ("parameter " + std::to_string (i) + " has no description");
            continue;
        }
        const std::string name (info.name, strnlen (info.name, sizeof (info.name)));
        // The bounds must be finite and ordered, and the default must lie inside them; for example
        // min 0, max 1, default 2 fails.
        if (! std::isfinite (info.min_value) || ! std::isfinite (info.max_value) || info.min_value > info.max_value ||
            info.default_value < info.min_value || info.default_value > info.max_value)
            probe.fail ("parameter " + name + " has an impossible range");
        double value = 0;
        // Values and texts are asked for by the described ID, not by the index i.
        if (! params->get_value (&instance.plugin(), info.id, &value))
            probe.fail ("parameter " + name + " has no value");
        else if (value < info.min_value || value > info.max_value)
            probe.fail ("parameter " + name + " is outside its range");
        // The buffer starts zeroed, so the text counts as unterminated only if the plug-in wrote
        // all 256 bytes with no zero and also reported success.
        char text[256] = {};
        if (params->value_to_text (&instance.plugin(), info.id, value, text, sizeof (text)) &&
            std::memchr (text, 0, sizeof (text)) == nullptr)
            probe.fail ("parameter " + name + "'s text is not terminated");
    }
}

bool probePlugin (const Library& library, const clap_plugin_descriptor_t& descriptor)
{
    Probe probe;
    // A null ID becomes an empty string, which the next check flags.
    const std::string id = descriptor.id != nullptr ? descriptor.id : "";
    if (id.empty() || descriptor.name == nullptr || descriptor.name[0] == '\0')
        probe.fail ("the descriptor lacks an ID or a name");
    if (! clap_version_is_compatible (descriptor.clap_version))
        probe.fail ("the descriptor follows no CLAP 1.x");

    Host host;
    std::string error;
    auto instance = Instance::create (library, host, id.c_str(), error);
    if (instance == nullptr)
    {
        std::printf ("FAIL %s: %s\n", id.c_str(), error.c_str());
        return false;
    }

    const auto inputs = portChannels (*instance, true, probe);
    const auto outputs = portChannels (*instance, false, probe);
    size_t parameters = 0;
    checkParameters (*instance, probe, parameters);

    std::vector<unsigned char> saved, again;
    const bool hasState = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE) != nullptr;
    if (hasState)
    {
        // Saving 1000 bytes per call and loading 7 per call makes both sides cross many partial
        // reads and writes; runCallbacks lets the main-thread work the load requested happen
        // before the state is saved again, and that second save must match the first byte for
        // byte.
        if (! instance->save (saved, 1000))
            probe.fail ("the state could not be saved");
        else if (! instance->load (saved, 7))
            probe.fail ("its own state could not be loaded back");
        else
        {
            instance->runCallbacks();
            if (! instance->save (again) || again != saved)
                probe.fail ("the state saved after loading differs");
        }
    }

    // The same 256 frames serve as the activation maximum and as the size of every block.
    constexpr uint32_t frames = 256;
    if (! instance->activate (48000.0, frames))
        probe.fail ("activation failed");
    else
    {
        // Every port connected, each with its own channels, as a host connects them.
        const auto portsOf = [] (const std::vector<uint32_t>& channels)
        {
            std::vector<Instance::Port> ports;
            for (const auto count : channels)
                ports.emplace_back (count, std::vector<float> (frames));
            return ports;
        };
        // Each port gets as many 256-frame buffers as its description's channel count.
        auto in = portsOf (inputs), out = portsOf (outputs);
        OutputEvents pushed;
        bool failed = false;
        for (uint32_t block = 0; block < 8; ++block)
        {
            // A sine of 0.05 radians per frame at amplitude 0.25 runs on across blocks, since the
            // phase uses block * frames + i; block 1, frame 0 takes sin(12.8).
            for (auto& port : in)
                for (auto& channel : port)
                    for (uint32_t i = 0; i < frames; ++i)
                        channel[i] =
                            static_cast<float> (std::sin (0.05 * static_cast<double> (block * frames + i))) * 0.25f;
            // process is called before failed is tested, so every block runs even after an error.
            failed = instance->process (in, out, frames, InputEvents(), pushed) == CLAP_PROCESS_ERROR || failed;
        }
        if (failed)
            probe.fail ("processing reported an error");
        // out is reused, so only the last block's output is left to check.
        bool finite = true;
        for (const auto& port : out)
            for (const auto& channel : port)
                for (const float sample : channel)
                    finite = finite && std::isfinite (sample);
        if (! finite)
            probe.fail ("the output is not finite");
    }
    // Deactivation and the flush follow whether or not activation succeeded; the instance is
    // destroyed before the log is read, so messages sent while shutting down are counted too.
    instance->deactivate();
    OutputEvents flushed;
    instance->flush (InputEvents(), flushed);
    instance.reset();

    // rfind at position 0 matches only lines that begin with one of these prefixes.
    for (const auto& line : host.log)
        if (line.rfind ("3:", 0) == 0 || line.rfind ("4:", 0) == 0 || line.rfind ("5:", 0) == 0)
            probe.fail ("the plug-in reported: " + line);

    // The state size is 0 when the plug-in has no state extension or its save failed.
    std::printf ("%s %s (%s): %zu in, %zu out ports, %zu parameters, state %zu bytes\n",
                 probe.problems.empty() ? "ok" : "FAIL", id.c_str(), descriptor.name, inputs.size(), outputs.size(),
                 parameters, saved.size());
    for (const auto& problem : probe.problems)
        std::printf ("    %s\n", problem.c_str());
    return probe.problems.empty();
}
} // namespace

int main (int argc, char** argv)
{
    // Exit status 2 means wrong usage, 1 means a failed file or plug-in, and 0 means everything
    // passed.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FILE.clap...\n", argv[0]);
        return 2;
    }
    bool allGood = true;
    for (int i = 1; i < argc; ++i)
    {
        std::string error;
        auto library = Library::open (argv[i], error);
        if (library == nullptr)
        {
            std::printf ("FAIL %s\n", error.c_str());
            allGood = false;
            continue;
        }
        const auto descriptors = library->descriptors();
        std::printf ("%s: %zu plug-in(s)\n", argv[i], descriptors.size());
        // A file that offers no plug-ins counts as a failure.
        if (descriptors.empty())
            allGood = false;
        for (const auto* descriptor : descriptors)
            allGood = descriptor != nullptr && probePlugin (*library, *descriptor) && allGood;
    }
    return allGood ? 0 : 1;
}
