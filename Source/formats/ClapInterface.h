/*
 * Declares, in C layout, the structures and function-pointer tables through which a CLAP host and
 * plug-in call each other. A host finds the exported clap_plugin_entry, calls its init, then
 * get_factory with CLAP_PLUGIN_FACTORY_ID; the factory lists descriptors and creates a clap_plugin
 * for a chosen id. Optional features are not members of clap_plugin or clap_host: each side asks
 * the other's get_extension with a string id such as CLAP_EXT_GUI and gets back one of the tables
 * declared further down, or null. Audio reaches process in clap_process, together with event lists
 * whose entries all begin with a clap_event_header giving their size and type.
 */
#pragma once

// The CLAP 1.x binary interface on x86-64 Linux, as far as an audio effect and a small host of it
// need it: our own declarations, written from the published layout (Debian ships no CLAP headers).
// Plain C layout, no framework. Every struct's size and alignment is checked below, so a slip in a
// member's type or order stops the build instead of corrupting a host's memory.
//
// Read by the plug-in's CLAP entry point (ClapPlugin.cpp), the render tool's CLAP host and the
// tests' hosts.

#include <cstddef>
#include <cstdint>

// C linkage matters for the function-pointer types and the exported symbol; the structs' layout
// comes from their being plain aggregates of scalars and pointers, which the assertions at the end
// check.
extern "C"
{
    // Parameters, ports and timers are named by 32-bit ids; CLAP_INVALID_ID, the largest value,
    // stands for none.
    typedef uint32_t clap_id;
    static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
    enum
    {
        // The fixed capacities of the char arrays in clap_audio_port_info and clap_param_info,
        // counting the terminating null: the audio-ports get in ClapEntry.cpp copies at most 255
        // bytes into a 256-byte name for that reason.
        CLAP_NAME_SIZE = 256,
        CLAP_PATH_SIZE = 1024
    };

    //==========================================================================================
    struct clap_version
    {
        uint32_t major;
        uint32_t minor;
        uint32_t revision;
    };
    typedef clap_version clap_version_t;

    // The release these declarations follow; every 1.x host and plug-in shares these layouts.
    static constexpr clap_version_t CLAP_VERSION_INIT{ 1, 2, 10 };

    // 0.x were pre-releases; minor and revision are never compared.
    constexpr bool clap_version_is_compatible (clap_version_t v) noexcept { return v.major >= 1; }

    //==========================================================================================
    // Entry point and factory
    struct clap_plugin_entry
    {
        // The host reads clap_version first and uses the rest only if clap_version_is_compatible
        // accepts it; ClapEntry.cpp makes the same check on the host's version in createPlugin.
        clap_version_t clap_version;
        // init receives the path of the loaded library; ClapEntry.cpp ignores it and returns true.
        bool (*init) (const char* plugin_path);
        void (*deinit)();
        // Returns null for an id it does not know; the caller casts the result to the table that
        // id names, so the id and the expected type must agree.
        const void* (*get_factory) (const char* factory_id);
    };
    typedef clap_plugin_entry clap_plugin_entry_t;

    static constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

    struct clap_plugin_descriptor
    {
        clap_version_t clap_version;
        // id is the key later passed to create_plugin; ClapEntry.cpp derives the mono variant's id
        // by appending ".mono" to the stereo one. The strings it points at live in namespace-scope
        // arrays, so they outlive every instance.
        const char* id;
        const char* name;
        const char* vendor;
        const char* url;
        const char* manual_url;
        const char* support_url;
        const char* version;
        const char* description;
        const char* const* features; // ends with a null entry
    };
    typedef clap_plugin_descriptor clap_plugin_descriptor_t;

    // Declared ahead because clap_plugin_factory and clap_plugin name them before their
    // definitions.
    struct clap_host;
    struct clap_plugin;
    struct clap_process;

    struct clap_plugin_factory
    {
        // A host enumerates descriptors by index, from 0 to get_plugin_count() - 1, then passes a
        // descriptor's id to create_plugin; ClapEntry.cpp answers null for an index past the count
        // or an unknown id.
        uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
        const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory* factory, uint32_t index);
        // The plug-in returned here is not yet initialised: the host calls its init before
        // anything else, and its destroy releases it.
        const clap_plugin* (*create_plugin) (const clap_plugin_factory* factory, const clap_host* host,
                                             const char* plugin_id);
    };
    typedef clap_plugin_factory clap_plugin_factory_t;

    //==========================================================================================
    // The plug-in and the host
    typedef int32_t clap_process_status;
    // What process returns: ERROR reports a failed block; the others say whether the plug-in wants
    // to keep being called always, only while its input is not silent, while a tail rings out, or
    // not until something changes.
    enum : clap_process_status
    {
        CLAP_PROCESS_ERROR = 0,
        CLAP_PROCESS_CONTINUE = 1,
        CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
        CLAP_PROCESS_TAIL = 3,
        CLAP_PROCESS_SLEEP = 4
    };

    // One per instance. Every function receives the clap_plugin itself so the plug-in can find its
    // own object again; ClapEntry.cpp stores its Plugin in plugin_data and fills each pointer with
    // a capture-less lambda.
    struct clap_plugin
    {
        const clap_plugin_descriptor_t* desc;
        void* plugin_data;
        // Calls follow a fixed order: init once, then activate and deactivate around any run of
        // start_processing, process and stop_processing, and destroy last.
        bool (*init) (const clap_plugin* plugin);
        void (*destroy) (const clap_plugin* plugin);
        // min and max bound every frames_count that process sees while active; ClapEntry.cpp
        // passes only the maximum on.
        bool (*activate) (const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                          uint32_t max_frames_count);
        void (*deactivate) (const clap_plugin* plugin);
        bool (*start_processing) (const clap_plugin* plugin);
        void (*stop_processing) (const clap_plugin* plugin);
        void (*reset) (const clap_plugin* plugin);
        clap_process_status (*process) (const clap_plugin* plugin, const clap_process* process);
        // Returns null for ids the plug-in does not offer, so a host must check before using any
        // extension.
        const void* (*get_extension) (const clap_plugin* plugin, const char* id);
        // The plug-in's answer to the host's request_callback, called later on the host's main
        // thread.
        void (*on_main_thread) (const clap_plugin* plugin);
    };
    typedef clap_plugin clap_plugin_t;

    // The host's side, passed to create_plugin: request_restart asks for a deactivate and activate
    // cycle, request_process for processing while the transport is stopped, request_callback for a
    // later on_main_thread.
    struct clap_host
    {
        clap_version_t clap_version;
        void* host_data;
        const char* name;
        const char* vendor;
        const char* url;
        const char* version;
        // The only way to reach the host's services declared below; ClapEntry.cpp asks for them in
        // init, not in create_plugin.
        const void* (*get_extension) (const clap_host* host, const char* extension_id);
        void (*request_restart) (const clap_host* host);
        void (*request_process) (const clap_host* host);
        void (*request_callback) (const clap_host* host);
    };
    typedef clap_host clap_host_t;

    //==========================================================================================
    // Events
    static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

    // size is the whole event's size in bytes, so a reader can skip types it does not know; time
    // is the sample offset within the current block.
    struct clap_event_header
    {
        uint32_t size;
        uint32_t time;
        // CLAP_CORE_EVENT_SPACE_ID for the types enumerated below; in another space the same type
        // numbers mean something else.
        uint16_t space_id;
        uint16_t type;
        uint32_t flags;
    };
    typedef clap_event_header clap_event_header_t;

    enum : uint32_t
    {
        // IS_LIVE marks an event from a live user action rather than automation; DONT_RECORD asks
        // the host not to record it.
        CLAP_EVENT_IS_LIVE = 1u << 0,
        CLAP_EVENT_DONT_RECORD = 1u << 1
    };

    enum : uint16_t
    {
        // The header's type selects the struct: type 5 with size 56, for example, is a
        // clap_event_param_value.
        CLAP_EVENT_NOTE_ON = 0,
        CLAP_EVENT_NOTE_OFF = 1,
        CLAP_EVENT_NOTE_CHOKE = 2,
        CLAP_EVENT_NOTE_END = 3,
        CLAP_EVENT_NOTE_EXPRESSION = 4,
        CLAP_EVENT_PARAM_VALUE = 5,
        CLAP_EVENT_PARAM_MOD = 6,
        CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
        CLAP_EVENT_PARAM_GESTURE_END = 8,
        CLAP_EVENT_TRANSPORT = 9,
        CLAP_EVENT_MIDI = 10,
        CLAP_EVENT_MIDI_SYSEX = 11,
        CLAP_EVENT_MIDI2 = 12
    };

    // The value is in the parameter's own range from clap_param_info, not normalised; the cookie
    // is the one given there, or null, and port_index, channel and key, like note_id, use -1 for
    // any.
    struct clap_event_param_value
    {
        clap_event_header_t header;
        clap_id param_id;
        void* cookie;
        int32_t note_id; // -1: any
        int16_t port_index;
        int16_t channel;
        int16_t key;
        double value;
    };
    typedef clap_event_param_value clap_event_param_value_t;

    // amount is added to the parameter's value for modulation; it leaves the value the host stores
    // unchanged.
    struct clap_event_param_mod
    {
        clap_event_header_t header;
        clap_id param_id;
        void* cookie;
        int32_t note_id;
        int16_t port_index;
        int16_t channel;
        int16_t key;
        double amount;
    };
    typedef clap_event_param_mod clap_event_param_mod_t;

    // GESTURE_BEGIN and GESTURE_END with the same param_id bracket the PARAM_VALUE events of one
    // user adjustment, such as a drag.
    struct clap_event_param_gesture
    {
        clap_event_header_t header;
        clap_id param_id;
    };
    typedef clap_event_param_gesture clap_event_param_gesture_t;

    // Fixed-point times scaled by 2^31: 1.5 beats is 1.5 × 2147483648 = 3221225472.
    typedef int64_t clap_beattime;
    typedef int64_t clap_sectime;

    struct clap_event_transport
    {
        clap_event_header_t header;
        // Bit flags telling which of the following members hold valid values.
        uint32_t flags;
        clap_beattime song_pos_beats;
        clap_sectime song_pos_seconds;
        double tempo;
        double tempo_inc;
        clap_beattime loop_start_beats;
        clap_beattime loop_end_beats;
        clap_sectime loop_start_seconds;
        clap_sectime loop_end_seconds;
        clap_beattime bar_start;
        int32_t bar_number;
        uint16_t tsig_num;
        uint16_t tsig_denom;
    };
    typedef clap_event_transport clap_event_transport_t;

    // For recognising note events only; an effect does not use them.
    struct clap_event_note
    {
        clap_event_header_t header;
        int32_t note_id;
        int16_t port_index;
        int16_t channel;
        int16_t key;
        double velocity;
    };
    typedef clap_event_note clap_event_note_t;

    // A read-only list the host owns for one call: get(i) is valid for i below size(), and the
    // events come in time order.
    struct clap_input_events
    {
        void* ctx;
        uint32_t (*size) (const clap_input_events* list);
        const clap_event_header_t* (*get) (const clap_input_events* list, uint32_t index);
    };
    typedef clap_input_events clap_input_events_t;

    // try_push copies the event into the host's list and returns false when the host refuses it.
    struct clap_output_events
    {
        void* ctx;
        bool (*try_push) (const clap_output_events* list, const clap_event_header_t* event);
    };
    typedef clap_output_events clap_output_events_t;

    //==========================================================================================
    // Processing
    struct clap_audio_buffer
    {
        // Either data32 or data64 is set, each an array of channel_count channel pointers; bit n
        // of constant_mask set means channel n holds one value throughout the block.
        float** data32;
        double** data64;
        uint32_t channel_count;
        uint32_t latency;
        uint64_t constant_mask;
    };
    typedef clap_audio_buffer clap_audio_buffer_t;

    struct clap_process
    {
        // A sample counter that keeps increasing across blocks, or -1 where the host has none.
        int64_t steady_time;
        uint32_t frames_count;
        // transport may be null, for example when rendering offline.
        const clap_event_transport_t* transport;
        // Arrays with one buffer per port, audio_inputs_count and audio_outputs_count long;
        // ClapEntry.cpp declares one port each way.
        const clap_audio_buffer_t* audio_inputs;
        clap_audio_buffer_t* audio_outputs;
        uint32_t audio_inputs_count;
        uint32_t audio_outputs_count;
        const clap_input_events_t* in_events;
        const clap_output_events_t* out_events;
    };
    typedef clap_process clap_process_t;

    //==========================================================================================
    // Extensions: audio ports
    static constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
    static constexpr const char CLAP_PORT_MONO[] = "mono";
    static constexpr const char CLAP_PORT_STEREO[] = "stereo";

    enum : uint32_t
    {
        // IS_MAIN marks a port as the main one; the 64-bit flags say the port can take, or
        // prefers, data64.
        CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
        CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
        CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
        CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3
    };

    // in_place_pair names the port on the other side that may share this port's buffer, or
    // CLAP_INVALID_ID for none; ClapEntry.cpp gives 0, the id of its single port.
    struct clap_audio_port_info
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];
        uint32_t flags;
        uint32_t channel_count;
        const char* port_type;
        clap_id in_place_pair;
    };
    typedef clap_audio_port_info clap_audio_port_info_t;

    struct clap_plugin_audio_ports
    {
        // is_input picks the direction, so the same two functions answer for inputs and for
        // outputs.
        uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
        bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
    };
    typedef clap_plugin_audio_ports clap_plugin_audio_ports_t;

    struct clap_host_audio_ports
    {
        bool (*is_rescan_flag_supported) (const clap_host_t* host, uint32_t flag);
        void (*rescan) (const clap_host_t* host, uint32_t flags);
    };
    typedef clap_host_audio_ports clap_host_audio_ports_t;

    //==========================================================================================
    // Parameters
    static constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

    enum : uint32_t
    {
        // IS_STEPPED restricts values to whole numbers; IS_BYPASS marks a parameter that switches
        // processing off; REQUIRES_PROCESS asks the host to call process or flush for a change to
        // take effect.
        CLAP_PARAM_IS_STEPPED = 1u << 0,
        CLAP_PARAM_IS_PERIODIC = 1u << 1,
        CLAP_PARAM_IS_HIDDEN = 1u << 2,
        CLAP_PARAM_IS_READONLY = 1u << 3,
        CLAP_PARAM_IS_BYPASS = 1u << 4,
        CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
        CLAP_PARAM_IS_MODULATABLE = 1u << 10,
        CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
        CLAP_PARAM_IS_ENUM = 1u << 16
    };

    enum : uint32_t
    {
        // Passed to the host's rescan to say what changed; RESCAN_ALL is only allowed while the
        // plug-in is deactivated.
        CLAP_PARAM_RESCAN_VALUES = 1u << 0,
        CLAP_PARAM_RESCAN_TEXT = 1u << 1,
        CLAP_PARAM_RESCAN_INFO = 1u << 2,
        CLAP_PARAM_RESCAN_ALL = 1u << 3
    };

    enum : uint32_t
    {
        CLAP_PARAM_CLEAR_ALL = 1u << 0,
        CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
        CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2
    };

    // id must stay the same across versions because saved automation refers to it; min, max and
    // default are plain values, and name and module are null-terminated within their fixed sizes.
    struct clap_param_info
    {
        clap_id id;
        uint32_t flags;
        void* cookie;
        char name[CLAP_NAME_SIZE];
        char module[CLAP_PATH_SIZE];
        double min_value;
        double max_value;
        double default_value;
    };
    typedef clap_param_info clap_param_info_t;

    struct clap_plugin_params
    {
        // count and get_info take an index from 0 to count - 1; every other function takes an id,
        // as ClapEntry.cpp's describe and valueOf show.
        uint32_t (*count) (const clap_plugin_t* plugin);
        bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
        bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
        // Writes a null-terminated text into out_buffer; the capacity counts the null.
        bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                               uint32_t out_buffer_capacity);
        bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                               double* out_value);
        // Lets the host deliver parameter events while process is not being called; the plug-in
        // may answer with events on out.
        void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
    };
    typedef clap_plugin_params clap_plugin_params_t;

    struct clap_host_params
    {
        void (*rescan) (const clap_host_t* host, uint32_t flags);
        void (*clear) (const clap_host_t* host, clap_id param_id, uint32_t flags);
        void (*request_flush) (const clap_host_t* host);
    };
    typedef clap_host_params clap_host_params_t;

    //==========================================================================================
    // State
    static constexpr const char CLAP_EXT_STATE[] = "clap.state";

    // read may return fewer bytes than asked, so a loader loops until it gets 0.
    struct clap_istream
    {
        void* ctx;
        int64_t (*read) (const clap_istream* stream, void* buffer, uint64_t size); // 0: end, -1: error
    };
    typedef clap_istream clap_istream_t;

    // write may accept fewer bytes than size; the caller repeats with the rest.
    struct clap_ostream
    {
        void* ctx;
        int64_t (*write) (const clap_ostream* stream, const void* buffer, uint64_t size); // -1: error
    };
    typedef clap_ostream clap_ostream_t;

    struct clap_plugin_state
    {
        bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
        bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
    };
    typedef clap_plugin_state clap_plugin_state_t;

    struct clap_host_state
    {
        // Tells the host the saved state has changed without a parameter event.
        void (*mark_dirty) (const clap_host_t* host);
    };
    typedef clap_host_state clap_host_state_t;

    //==========================================================================================
    // GUI
    static constexpr const char CLAP_EXT_GUI[] = "clap.gui";
    // ClapEntry.cpp prefers x11 and accepts only it in set_parent.
    static constexpr const char CLAP_WINDOW_API_X11[] = "x11";
    static constexpr const char CLAP_WINDOW_API_WAYLAND[] = "wayland";
    static constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
    static constexpr const char CLAP_WINDOW_API_COCOA[] = "cocoa";

    // An X11 window id, an integer rather than a pointer.
    typedef unsigned long clap_xwnd;

    // api says which union member is set, so a reader compares it before touching x11 or a
    // pointer.
    struct clap_window
    {
        const char* api;
        union
        {
            void* cocoa;
            void* uikit;
            clap_xwnd x11;
            void* win32;
            void* ptr;
        };
    };
    typedef clap_window clap_window_t;

    // All false and zero, as ClapEntry.cpp writes them, says the window can be resized neither
    // way.
    struct clap_gui_resize_hints
    {
        bool can_resize_horizontally;
        bool can_resize_vertically;
        bool preserve_aspect_ratio;
        uint32_t aspect_ratio_width;
        uint32_t aspect_ratio_height;
    };
    typedef clap_gui_resize_hints clap_gui_resize_hints_t;

    // A host calls create, then set_parent for an embedded window, then show; destroy ends it.
    // adjust_size may change a proposed size to the nearest one the plug-in accepts, in pixels.
    struct clap_plugin_gui
    {
        bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
        bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
        bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
        void (*destroy) (const clap_plugin_t* plugin);
        bool (*set_scale) (const clap_plugin_t* plugin, double scale);
        bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
        bool (*can_resize) (const clap_plugin_t* plugin);
        bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
        bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
        bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
        bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
        bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
        void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
        bool (*show) (const clap_plugin_t* plugin);
        bool (*hide) (const clap_plugin_t* plugin);
    };
    typedef clap_plugin_gui clap_plugin_gui_t;

    // closed tells the host a floating window was closed; was_destroyed says whether the plug-in
    // also destroyed it.
    struct clap_host_gui
    {
        void (*resize_hints_changed) (const clap_host_t* host);
        bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
        bool (*request_show) (const clap_host_t* host);
        bool (*request_hide) (const clap_host_t* host);
        void (*closed) (const clap_host_t* host, bool was_destroyed);
    };
    typedef clap_host_gui clap_host_gui_t;

    //==========================================================================================
    // Latency, tail, render mode
    static constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
    static constexpr const char CLAP_EXT_TAIL[] = "clap.tail";
    static constexpr const char CLAP_EXT_RENDER[] = "clap.render";

    struct clap_plugin_latency
    {
        // How many samples the output lags behind the input; ClapEntry.cpp reports 0.
        uint32_t (*get) (const clap_plugin_t* plugin);
    };
    typedef clap_plugin_latency clap_plugin_latency_t;

    struct clap_host_latency
    {
        void (*changed) (const clap_host_t* host);
    };
    typedef clap_host_latency clap_host_latency_t;

    struct clap_plugin_tail
    {
        // How many samples of output follow after the input goes silent.
        uint32_t (*get) (const clap_plugin_t* plugin);
    };
    typedef clap_plugin_tail clap_plugin_tail_t;

    struct clap_host_tail
    {
        void (*changed) (const clap_host_t* host);
    };
    typedef clap_host_tail clap_host_tail_t;

    enum : int32_t
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1
    };

    struct clap_plugin_render
    {
        bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        bool (*set) (const clap_plugin_t* plugin, int32_t mode);
    };
    typedef clap_plugin_render clap_plugin_render_t;

    //==========================================================================================
    // Host services: thread check, timers, file descriptors, log
    static constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
    static constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
    static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
    static constexpr const char CLAP_EXT_LOG[] = "clap.log";

    // Either pointer may be null; onHostsMainThread in ClapEntry.cpp then takes the caller to be
    // on the main thread.
    struct clap_host_thread_check
    {
        bool (*is_main_thread) (const clap_host_t* host);
        bool (*is_audio_thread) (const clap_host_t* host);
    };
    typedef clap_host_thread_check clap_host_thread_check_t;

    struct clap_plugin_timer_support
    {
        // Called with an id the host handed out from register_timer; ClapEntry.cpp checks that its
        // window owns the id before serving events.
        void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
    };
    typedef clap_plugin_timer_support clap_plugin_timer_support_t;

    struct clap_host_timer_support
    {
        // period_ms is the interval; the new timer's id is written to *timer_id on success.
        bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
        bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
    };
    typedef clap_host_timer_support clap_host_timer_support_t;

    enum : uint32_t
    {
        // A bitmask for register_fd, modify_fd and on_fd: READ | ERROR is 5.
        CLAP_POSIX_FD_READ = 1u << 0,
        CLAP_POSIX_FD_WRITE = 1u << 1,
        CLAP_POSIX_FD_ERROR = 1u << 2
    };

    struct clap_plugin_posix_fd_support
    {
        void (*on_fd) (const clap_plugin_t* plugin, int fd, uint32_t flags);
    };
    typedef clap_plugin_posix_fd_support clap_plugin_posix_fd_support_t;

    struct clap_host_posix_fd_support
    {
        bool (*register_fd) (const clap_host_t* host, int fd, uint32_t flags);
        bool (*modify_fd) (const clap_host_t* host, int fd, uint32_t flags);
        bool (*unregister_fd) (const clap_host_t* host, int fd);
    };
    typedef clap_host_posix_fd_support clap_host_posix_fd_support_t;

    enum : int32_t
    {
        CLAP_LOG_DEBUG = 0,
        CLAP_LOG_INFO = 1,
        CLAP_LOG_WARNING = 2,
        CLAP_LOG_ERROR = 3,
        CLAP_LOG_FATAL = 4,
        CLAP_LOG_HOST_MISBEHAVING = 5,
        CLAP_LOG_PLUGIN_MISBEHAVING = 6
    };

    struct clap_host_log
    {
        void (*log) (const clap_host_t* host, int32_t severity, const char* msg);
    };
    typedef clap_host_log clap_host_log_t;
} // extern "C"

//==============================================================================================
// The published sizes and alignments (x86-64, SysV).
namespace glimmerbox::clap_layout
{
// True only when both size and alignment match, so one assertion checks both: clap_version is
// three uint32_t, 12 bytes aligned to 4.
template <typename T, std::size_t size, std::size_t align>
constexpr bool hasLayout = sizeof (T) == size && alignof (T) == align;

static_assert (hasLayout<clap_version, 12, 4>);
static_assert (hasLayout<clap_plugin_entry, 40, 8>);
static_assert (hasLayout<clap_plugin_factory, 24, 8>);
// A 12-byte version padded to 16, then nine pointers: 16 + 72 = 88.
static_assert (hasLayout<clap_plugin_descriptor, 88, 8>);
// Two data pointers and ten function pointers: 12 × 8 = 96.
static_assert (hasLayout<clap_plugin, 96, 8>);
static_assert (hasLayout<clap_host, 88, 8>);
// steady_time at 0, frames_count at 8, padding to 16, three pointers to 40, two counts to 48, two
// pointers to 64.
static_assert (hasLayout<clap_process, 64, 8>);
static_assert (hasLayout<clap_audio_buffer, 32, 8>);
static_assert (hasLayout<clap_event_header, 16, 4>);
// Header 16, param_id at 16, padding to the cookie at 24, note_id at 32, three int16_t at 36 to
// 42, padding to the value at 48, 56 in all.
static_assert (hasLayout<clap_event_param_value, 56, 8>);
static_assert (hasLayout<clap_event_param_mod, 56, 8>);
static_assert (hasLayout<clap_event_param_gesture, 20, 4>);
// Header 16, flags at 16, padding to 24, eight 8-byte members to 88, bar_start to 96, bar_number
// to 100, two uint16_t to 104.
static_assert (hasLayout<clap_event_transport, 104, 8>);
static_assert (hasLayout<clap_event_note, 40, 8>);
static_assert (hasLayout<clap_input_events, 24, 8>);
static_assert (hasLayout<clap_output_events, 16, 8>);
static_assert (hasLayout<clap_istream, 16, 8>);
static_assert (hasLayout<clap_ostream, 16, 8>);
// id 4 plus name 256 puts flags at 260; channel_count ends at 268, padding aligns port_type to
// 272, in_place_pair sits at 280, and the struct pads to 288.
static_assert (hasLayout<clap_audio_port_info, 288, 8>);
// id and flags fill 8, cookie to 16, name to 272, module to 1296, three doubles to 1320.
static_assert (hasLayout<clap_param_info, 1320, 8>);
static_assert (hasLayout<clap_window, 16, 8>);
// Three bools, one padding byte, two uint32_t: 12 bytes aligned to 4.
static_assert (hasLayout<clap_gui_resize_hints, 12, 4>);
static_assert (hasLayout<clap_plugin_audio_ports, 16, 8>);
static_assert (hasLayout<clap_host_audio_ports, 16, 8>);
static_assert (hasLayout<clap_plugin_params, 48, 8>);
static_assert (hasLayout<clap_host_params, 24, 8>);
static_assert (hasLayout<clap_plugin_state, 16, 8>);
static_assert (hasLayout<clap_host_state, 8, 8>);
// Fifteen function pointers: 15 × 8 = 120, the last, hide, at 112.
static_assert (hasLayout<clap_plugin_gui, 120, 8>);
static_assert (hasLayout<clap_host_gui, 40, 8>);
static_assert (hasLayout<clap_plugin_latency, 8, 8>);
static_assert (hasLayout<clap_host_latency, 8, 8>);
static_assert (hasLayout<clap_plugin_tail, 8, 8>);
static_assert (hasLayout<clap_host_tail, 8, 8>);
static_assert (hasLayout<clap_plugin_render, 16, 8>);
static_assert (hasLayout<clap_host_thread_check, 16, 8>);
static_assert (hasLayout<clap_plugin_timer_support, 8, 8>);
static_assert (hasLayout<clap_host_timer_support, 16, 8>);
static_assert (hasLayout<clap_plugin_posix_fd_support, 8, 8>);
static_assert (hasLayout<clap_host_posix_fd_support, 24, 8>);
static_assert (hasLayout<clap_host_log, 8, 8>);

// The offsets a host and a plug-in most often disagree on when a member is misplaced.
static_assert (offsetof (clap_plugin_entry, init) == 16 && offsetof (clap_plugin_entry, get_factory) == 32);
static_assert (offsetof (clap_plugin_descriptor, id) == 16 && offsetof (clap_plugin_descriptor, features) == 80);
// process is the tenth pointer, 9 × 8 = 72, and on_main_thread the twelfth, at 88.
static_assert (offsetof (clap_plugin, process) == 72 && offsetof (clap_plugin, on_main_thread) == 88);
// The version padded to 16, host_data and four strings up to 56, then four function pointers from
// 56 to 88.
static_assert (offsetof (clap_host, get_extension) == 56 && offsetof (clap_host, request_callback) == 80);
static_assert (offsetof (clap_process, transport) == 16 && offsetof (clap_process, out_events) == 56);
static_assert (offsetof (clap_process, audio_inputs_count) == 40);
static_assert (offsetof (clap_event_param_value, param_id) == 16 && offsetof (clap_event_param_value, cookie) == 24);
static_assert (offsetof (clap_event_param_value, note_id) == 32 && offsetof (clap_event_param_value, key) == 40);
static_assert (offsetof (clap_event_param_value, value) == 48);
static_assert (offsetof (clap_event_transport, tempo) == 40 && offsetof (clap_event_transport, bar_number) == 96);
static_assert (offsetof (clap_audio_port_info, flags) == 260 && offsetof (clap_audio_port_info, port_type) == 272);
static_assert (offsetof (clap_audio_port_info, in_place_pair) == 280);
static_assert (offsetof (clap_param_info, name) == 16 && offsetof (clap_param_info, module) == 272);
static_assert (offsetof (clap_param_info, min_value) == 1296 && offsetof (clap_param_info, default_value) == 1312);
// x11 follows the 8-byte api pointer inside the union.
static_assert (offsetof (clap_window, x11) == 8 && offsetof (clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert (offsetof (clap_plugin_gui, set_scale) == 32 && offsetof (clap_plugin_gui, hide) == 112);
static_assert (offsetof (clap_plugin_params, flush) == 40);
} // namespace glimmerbox::clap_layout
