#pragma once

// parameters/: every parameter of the plug-in, once. The processor creates its parameters from this
// table, the window binds its controls by index, the saved chunk takes its attribute names from it,
// the LV2 description its ports, and the render tool its names. Plain C++, no framework: the host
// side, the tests and the build's own tools read it too.
//
// The order is the parameters' index in every format (VST2 index, VST3 list order, LV2 port
// order); projects saved by earlier releases rely on it, so new parameters go at the end.

#include <array>
#include <cstddef>
#include <cstdint>

namespace glimmerbox
{
// How a host shows a value.
enum class HostText
{
    onOff,      // "On" / "Off"
    twoDecimals // "0.00" to "1.00"
};

struct ParameterRow
{
    const char* id;             // the hosts' parameter ID (VST3's is its hash)
    const char* name;           // the name hosts show
    const char* chunkAttribute; // its attribute in the saved chunk
    float minimum;
    float maximum;
    float step; // 0 for a switch, whose values are only minimum and maximum
    float defaultValue;
    bool isSwitch; // stored as exactly minimum or maximum, on from half way up
    HostText text;
    const char* lv2Symbol; // the LV2 control port's symbol
    std::uint32_t lv2Port; // and its index
};

enum class Parameter : std::size_t
{
    enable,
    phase1, // the lowest of the three bands
    phase2,
    phase3, // the highest
};

inline constexpr std::array<ParameterRow, 4> parameterTable{ {
    { "dbEnable", "Enable", "dbEnable", 0.0f, 1.0f, 0.0f, 1.0f, true, HostText::onOff, "dbEnable", 4 },
    { "dbPhase1", "dbPhase1", "dbParam1", 0.0f, 1.0f, 0.001f, 0.0f, false, HostText::twoDecimals, "dbPhase1", 5 },
    { "dbPhase2", "dbPhase2", "dbParam2", 0.0f, 1.0f, 0.001f, 0.0f, false, HostText::twoDecimals, "dbPhase2", 6 },
    { "dbPhase3", "dbPhase3", "dbParam3", 0.0f, 1.0f, 0.001f, 0.0f, false, HostText::twoDecimals, "dbPhase3", 7 },
} };

inline constexpr std::size_t parameterCount = parameterTable.size();

// The saved chunk's one element, which carries each parameter as its chunkAttribute.
inline constexpr const char* stateChunkElement = "MYPLUGINSETTINGS";

// The band gains in band order, lowest first: what the enhancer's three gains are.
inline constexpr std::array<Parameter, 3> bandGains{ Parameter::phase1, Parameter::phase2, Parameter::phase3 };

constexpr std::size_t indexOf (Parameter parameter) noexcept { return static_cast<std::size_t> (parameter); }

constexpr const ParameterRow& rowOf (Parameter parameter) noexcept { return parameterTable[indexOf (parameter)]; }

// A value in the same array order as the table, one per parameter.
template <typename Value>
using PerParameter = std::array<Value, parameterCount>;

static_assert (indexOf (Parameter::phase3) + 1 == parameterCount, "one enumerator per row of the table");
} // namespace glimmerbox
