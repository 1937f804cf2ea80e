// Feeds arbitrary bytes to the saved-state reader. Whatever arrives, the reader must not crash,
// hang or leak, and what it accepts must be finite (a damaged project must never be able to
// poison the audio path) and must write back out as a chunk that reads back to the same values.
#include "state/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
bool isFinite (const StateValues& values)
{
    return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// A switch is written as "1" or "0" and reads back as exactly that; every other value in full.
bool readsBackAsWritten (const StateValues& reread, const StateValues& written)
{
    for (std::size_t i = 0; i < glimmerbox::parameterCount; ++i)
    {
        const float expected = glimmerbox::parameterTable[i].isSwitch ? (written[i] >= 0.5f ? 1.0f : 0.0f) : written[i];
        if (std::memcmp (&reread[i], &expected, sizeof (float)) != 0)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Where an attribute is missing the reader keeps these, so they must survive too.
    const StateValues current{ 0.0f, 0.25f, 0.5f, 0.75f };

    const auto values = readStateChunk (data, size, current);
    if (! values.has_value())
        return 0;

    if (! isFinite (*values))
        std::abort();

    // Values the reader would keep where an attribute were missing: none may show through.
    const auto written = writeStateChunk (*values);
    const auto reread = readStateChunk (written.getData(), written.getSize(), StateValues{ 0.5f, 9.0f, 9.0f, 9.0f });
    if (! reread.has_value() || ! readsBackAsWritten (*reread, *values))
        std::abort();

    return 0;
}
