// Feeds arbitrary bytes to the saved-state reader. Whatever arrives, the reader must not crash,
// hang or leak, and what it accepts must be finite (a damaged project must never be able to
// poison the audio path) and must write back out as a chunk that reads back to the same values.
#include "state/StateChunk.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
bool isFinite (const StateValues& values)
{
    return std::isfinite (values.enable) && std::isfinite (values.gains[0]) && std::isfinite (values.gains[1]) &&
           std::isfinite (values.gains[2]);
}

bool sameGains (const StateValues& a, const StateValues& b)
{
    return std::memcmp (a.gains.data(), b.gains.data(), sizeof (a.gains)) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Where an attribute is missing the reader keeps these, so they must survive too.
    const StateValues current{ 0.0f, { 0.25f, 0.5f, 0.75f } };

    const auto values = readStateChunk (data, size, current);
    if (! values.has_value())
        return 0;

    if (! isFinite (*values))
        std::abort();

    // The switch is written as "1" or "0"; the gains in full.
    const auto written = writeStateChunk (*values);
    const auto reread =
        readStateChunk (written.getData(), written.getSize(), StateValues{ 0.5f, { 9.0f, 9.0f, 9.0f } });
    if (! reread.has_value() || ! sameGains (*reread, *values) ||
        ! std::equal_to<>() (reread->enable, values->enable >= 0.5f ? 1.0f : 0.0f))
        std::abort();

    return 0;
}
