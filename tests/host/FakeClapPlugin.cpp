// A stand-in CLAP plug-in for the tests of our CLAP host (ClapHostTests.cpp). It records the calls
// the host makes, in order and with the thread roles the host's thread check reports, and each
// copy of it is built to fail at one step of loading (GLIMMERBOX_FAKE_CLAP_FAULT, a name from the
// list in CMakeLists.txt), so that the host meets every kind of broken file. It has no ports,
// parameters or state: the real plug-in covers those.

#include "formats/ClapInterface.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#if ! defined(GLIMMERBOX_FAKE_CLAP_FAULT)
#error "The build names the step this copy fails at"
#endif

namespace
{
constexpr std::string_view fault = GLIMMERBOX_FAKE_CLAP_FAULT;

// The plug-in is called from the host's main and audio threads.
std::mutex callsLock;
std::string calls, initPath;

void record (const std::string& call)
{
    const std::lock_guard<std::mutex> lock (callsLock);
    calls += (calls.empty() ? "" : " ") + call;
}

struct Instance
{
    clap_plugin plugin{};
    const clap_host* host = nullptr;
    const clap_host_thread_check* threads = nullptr;
    const clap_host_log* log = nullptr;
};

Instance& instanceOf (const clap_plugin* plugin) { return *static_cast<Instance*> (plugin->plugin_data); }

// "(main audio)", "(main)", "(audio)" or "()": what the host says of the calling thread.
std::string roles (const Instance& instance)
{
    if (instance.threads == nullptr)
        return "(no thread check)";
    const bool main = instance.threads->is_main_thread (instance.host);
    const bool audio = instance.threads->is_audio_thread (instance.host);
    return std::string ("(") + (main ? "main" : "") + (main && audio ? " " : "") + (audio ? "audio" : "") + ")";
}

const char* const features[] = { "audio-effect", nullptr };
const clap_plugin_descriptor descriptor{
    CLAP_VERSION_INIT, "test.glimmerbox.fake", "Fake", "Tests", "", "", "", "0.0.1", "", features,
};

bool pluginInit (const clap_plugin* plugin)
{
    auto& instance = instanceOf (plugin);
    instance.threads = static_cast<const clap_host_thread_check*> (
        instance.host->get_extension (instance.host, CLAP_EXT_THREAD_CHECK));
    instance.log = static_cast<const clap_host_log*> (instance.host->get_extension (instance.host, CLAP_EXT_LOG));
    record ("plugin.init" + roles (instance));
    if (instance.log != nullptr)
        instance.log->log (instance.host, CLAP_LOG_INFO, "initialised");
    return fault != "plugin-init-fails";
}

void pluginDestroy (const clap_plugin* plugin)
{
    record ("plugin.destroy");
    delete &instanceOf (plugin);
}

bool activate (const clap_plugin* plugin, double, uint32_t, uint32_t)
{
    record ("activate" + roles (instanceOf (plugin)));
    return true;
}

void deactivate (const clap_plugin* plugin) { record ("deactivate" + roles (instanceOf (plugin))); }

bool startProcessing (const clap_plugin* plugin)
{
    record ("start_processing" + roles (instanceOf (plugin)));
    return true;
}

void stopProcessing (const clap_plugin* plugin) { record ("stop_processing" + roles (instanceOf (plugin))); }

void reset (const clap_plugin* plugin) { record ("reset" + roles (instanceOf (plugin))); }

// Asks for a main-thread callback from the audio thread, as a plug-in does that updates its window
// after the audio changed something, and logs there, which a host may not keep.
clap_process_status process (const clap_plugin* plugin, const clap_process*)
{
    auto& instance = instanceOf (plugin);
    record ("process" + roles (instance));
    instance.host->request_callback (instance.host);
    if (instance.log != nullptr)
        instance.log->log (instance.host, CLAP_LOG_DEBUG, "processing");
    return CLAP_PROCESS_CONTINUE;
}

const void* getExtension (const clap_plugin*, const char*) { return nullptr; }

void onMainThread (const clap_plugin* plugin) { record ("on_main_thread" + roles (instanceOf (plugin))); }

uint32_t pluginCount (const clap_plugin_factory*) { return fault == "no-plugins" ? 0 : 1; }

const clap_plugin_descriptor* descriptorAt (const clap_plugin_factory*, uint32_t index)
{
    return index < pluginCount (nullptr) ? &descriptor : nullptr;
}

const clap_plugin* createPlugin (const clap_plugin_factory*, const clap_host* host, const char* pluginId)
{
    record ("create");
    if (fault == "create-fails" || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0)
        return nullptr;

    auto* instance = new Instance();
    instance->host = host;
    auto& plugin = instance->plugin;
    plugin.desc = &descriptor;
    plugin.plugin_data = instance;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = activate;
    plugin.deactivate = deactivate;
    plugin.start_processing = startProcessing;
    plugin.stop_processing = stopProcessing;
    plugin.reset = reset;
    plugin.process = process;
    plugin.get_extension = getExtension;
    plugin.on_main_thread = onMainThread;
    return &plugin;
}

const clap_plugin_factory factory{ pluginCount, descriptorAt, createPlugin };

bool entryInit (const char* path)
{
    record ("entry.init");
    const std::lock_guard<std::mutex> lock (callsLock);
    initPath = path != nullptr ? path : "(null)";
    return fault != "entry-init-fails";
}

void entryDeinit() { record ("entry.deinit"); }

const void* getFactory (const char* factoryId)
{
    if (fault == "no-factory" || factoryId == nullptr || std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &factory;
}
} // namespace

extern "C"
{
    __attribute__ ((visibility ("default"))) extern const clap_plugin_entry clap_entry;

    // For the tests, which open this file themselves to read them.
    __attribute__ ((visibility ("default"))) void glimmerbox_fake_clap_calls (char* text, size_t capacity);
    __attribute__ ((visibility ("default"))) void glimmerbox_fake_clap_init_path (char* text, size_t capacity);
    __attribute__ ((visibility ("default"))) void glimmerbox_fake_clap_forget();
}

const clap_plugin_entry clap_entry{
    fault == "old-version" ? clap_version{ 0, 9, 0 } : CLAP_VERSION_INIT,
    entryInit,
    entryDeinit,
    getFactory,
};

namespace
{
void copyOut (const std::string& from, char* text, size_t capacity)
{
    const std::lock_guard<std::mutex> lock (callsLock);
    if (capacity > 0)
        text[from.copy (text, capacity - 1)] = 0;
}
} // namespace

void glimmerbox_fake_clap_calls (char* text, size_t capacity) { copyOut (calls, text, capacity); }
void glimmerbox_fake_clap_init_path (char* text, size_t capacity) { copyOut (initPath, text, capacity); }

void glimmerbox_fake_clap_forget()
{
    const std::lock_guard<std::mutex> lock (callsLock);
    calls.clear();
}
