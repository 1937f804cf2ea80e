// The CLAP entry point (the one symbol the library exports), its factory and descriptor, and the
// function tables through which the host reaches an instance (ClapPlugin.h) and its window
// (ClapWindow.h).
//
// Nothing here connects to an X server before the window opens (LazyXWindowSystem.h says why).

#include "LazyXWindowSystem.h"

#include "ClapPlugin.h"
#include "ClapWindow.h"

#include <cstring>

namespace glimmerbox::clap
{
namespace
{
Plugin& the (const clap_plugin_t* plugin) { return Plugin::of (plugin); }

// Calls that touch the window or the processor's state as a whole are refused from a thread the
// host itself says is not its main thread: the framework's window code would not survive them.
bool onHostsMainThread (const clap_plugin_t* plugin)
{
    const auto& p = the (plugin);
    const auto* check = p.hostExtensions().threadCheck;
    return check == nullptr || check->is_main_thread == nullptr || check->is_main_thread (&p.getHost());
}

//==============================================================================
const clap_plugin_audio_ports_t audioPorts{
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        if (index != 0 || info == nullptr)
            return false;
        *info = {};
        info->id = 0;
        std::strncpy (info->name, isInput ? "Input" : "Output", sizeof (info->name) - 1);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = the (plugin).channelCount();
        info->port_type = info->channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        info->in_place_pair = 0; // the output may be the input's own buffer
        return true;
    }
};

const clap_plugin_params_t params{ [] (const clap_plugin_t*) { return static_cast<uint32_t> (parameterCount); },
                                   [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
                                   { return info != nullptr && the (p).describe (index, *info); },
                                   [] (const clap_plugin_t* p, clap_id id, double* value)
                                   { return value != nullptr && the (p).valueOf (id, *value); },
                                   [] (const clap_plugin_t* p, clap_id id, double value, char* text, uint32_t capacity)
                                   { return the (p).textOf (id, value, text, capacity); },
                                   [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
                                   { return value != nullptr && the (p).valueOfText (id, text, *value); },
                                   [] (const clap_plugin_t* p, const clap_input_events_t* in,
                                       const clap_output_events_t* out) { the (p).flush (in, out); } };

const clap_plugin_state_t state{ [] (const clap_plugin_t* p, const clap_ostream_t* stream)
                                 { return stream != nullptr && onHostsMainThread (p) && the (p).save (*stream); },
                                 [] (const clap_plugin_t* p, const clap_istream_t* stream)
                                 { return stream != nullptr && onHostsMainThread (p) && the (p).load (*stream); } };

const clap_plugin_latency_t latency{ [] (const clap_plugin_t*) -> uint32_t { return 0; } };

//==============================================================================
const char* const windowApi = CLAP_WINDOW_API_X11;

bool windowSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    const auto& window = the (p).window();
    return window != nullptr && width != nullptr && height != nullptr && window->sizeOnScreen (*width, *height);
}

bool showWindow (const clap_plugin_t* p, bool shown)
{
    const auto& window = the (p).window();
    if (window == nullptr)
        return false;
    window->setVisible (shown);
    return true;
}

const clap_plugin_gui_t gui{
    // is_api_supported
    [] (const clap_plugin_t*, const char* api, bool isFloating) { return Window::isSupported (api, isFloating); },
    // get_preferred_api
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = windowApi;
        *isFloating = false;
        return true;
    },
    // create
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto& plugin = the (p);
        if (plugin.window() != nullptr || ! onHostsMainThread (p) || ! Window::isSupported (api, isFloating) ||
            ! Window::canRun (plugin))
            return false;
        plugin.window() = Window::create (plugin);
        return plugin.window() != nullptr;
    },
    // destroy
    [] (const clap_plugin_t* p)
    {
        if (onHostsMainThread (p))
            Window::destroy (the (p).window());
    },
    // set_scale: the window has one size; the host may show it as it is.
    [] (const clap_plugin_t*, double) { return false; },
    // get_size
    windowSize,
    // can_resize
    [] (const clap_plugin_t*) { return false; },
    // get_resize_hints: neither way (hosts that get no hints report it as a fault).
    [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints)
    {
        if (hints == nullptr)
            return false;
        *hints = {};
        return true;
    },
    // adjust_size: only the window's own size fits.
    windowSize,
    // set_size
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
    {
        const auto& window = the (p).window();
        return window != nullptr && window->acceptsSize (width, height);
    },
    // set_parent
    [] (const clap_plugin_t* p, const clap_window_t* parent)
    {
        const auto& window = the (p).window();
        return window != nullptr && parent != nullptr && parent->api != nullptr &&
               std::strcmp (parent->api, CLAP_WINDOW_API_X11) == 0 && window->embedIn (parent->x11);
    },
    // set_transient: no floating window.
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    // suggest_title
    [] (const clap_plugin_t*, const char*) {},
    // show
    [] (const clap_plugin_t* p) { return showWindow (p, true); },
    // hide
    [] (const clap_plugin_t* p) { return showWindow (p, false); }
};

const clap_plugin_timer_support_t timerSupport{ [] (const clap_plugin_t* p, clap_id id)
                                                {
                                                    const auto& window = the (p).window();
                                                    if (window != nullptr && window->ownsTimer (id))
                                                        window->serviceEvents();
                                                } };

const clap_plugin_posix_fd_support_t fdSupport{ [] (const clap_plugin_t* p, int, uint32_t)
                                                {
                                                    if (const auto& window = the (p).window())
                                                        window->serviceEvents();
                                                } };

const void* extensionOf (const char* id)
{
    if (id == nullptr)
        return nullptr;
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
    };
    for (const auto& [name, table] : extensions)
        if (std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}

//==============================================================================
// Two plug-ins in the file: the stereo one and a mono one for mono tracks. A host picks one per
// track by its ports; the port-configuration extensions that would let one plug-in offer both are
// asked for by few hosts (not by Qtractor).
const char* const stereoFeatures[] = { "audio-effect", "equalizer", "stereo", nullptr };
const char* const monoFeatures[] = { "audio-effect", "equalizer", "mono", nullptr };

constexpr uint32_t variantCount = 2;
const clap_plugin_descriptor_t descriptors[variantCount]{
    { CLAP_VERSION_INIT, GLIMMERBOX_CLAP_ID, JucePlugin_Name, JucePlugin_Manufacturer, "", "", "",
      JucePlugin_VersionString, JucePlugin_Desc, stereoFeatures },
    { CLAP_VERSION_INIT, GLIMMERBOX_CLAP_ID ".mono", JucePlugin_Name " (Mono)", JucePlugin_Manufacturer, "", "", "",
      JucePlugin_VersionString, JucePlugin_Desc, monoFeatures },
};
constexpr uint32_t channelsOfVariant[variantCount] = { 2, 1 };

const clap_plugin_t* createPlugin (const clap_host_t* host, const char* id)
{
    if (host == nullptr || id == nullptr || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    uint32_t variant = 0;
    while (variant < variantCount && std::strcmp (id, descriptors[variant].id) != 0)
        ++variant;
    if (variant == variantCount)
        return nullptr;

    // The host is not called from here: its extensions are asked for in init.
    auto plugin = std::make_unique<Plugin> (*host, channelsOfVariant[variant]);
    auto* object = &plugin->clapObject();
    object->desc = &descriptors[variant];
    object->plugin_data = plugin.get();
    object->init = [] (const clap_plugin_t* p) { return the (p).init(); };
    object->destroy = [] (const clap_plugin_t* p) { delete &the (p); };
    object->activate = [] (const clap_plugin_t* p, double sampleRate, uint32_t, uint32_t maxFrames)
    { return the (p).activate (sampleRate, maxFrames); };
    object->deactivate = [] (const clap_plugin_t* p) { the (p).deactivate(); };
    object->start_processing = [] (const clap_plugin_t* p) { return the (p).startProcessing(); };
    object->stop_processing = [] (const clap_plugin_t* p) { the (p).stopProcessing(); };
    // The filter memory is kept, as in every format: only a new instance starts from silence.
    object->reset = [] (const clap_plugin_t*) {};
    object->process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? the (p).process (*process) : CLAP_PROCESS_ERROR; };
    object->get_extension = [] (const clap_plugin_t*, const char* extension) { return extensionOf (extension); };
    object->on_main_thread = [] (const clap_plugin_t* p) { the (p).onMainThread(); };
    return &plugin.release()->clapObject();
}

const clap_plugin_factory_t factory{ [] (const clap_plugin_factory_t*) { return variantCount; },
                                     [] (const clap_plugin_factory_t*, uint32_t index)
                                     { return index < variantCount ? &descriptors[index] : nullptr; },
                                     [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
                                     { return createPlugin (host, id); } };
} // namespace
} // namespace glimmerbox::clap

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT,
    // init: nothing to set up until an instance is made, so repeated calls are harmless.
    [] (const char*) { return true; }, [] {},
    [] (const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &glimmerbox::clap::factory : nullptr; }
};
