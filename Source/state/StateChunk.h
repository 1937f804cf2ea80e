#pragma once

// state/: what the plug-in saves and how its parameters store what a host sets: the saved chunk
// (here) and the switch that stores exactly 0 or 1 (EnableParameter.h). It depends on the parameter
// table and the framework's core and processor modules only, on nothing of dsp/, editor/, update/
// or formats/ (the build gives it no way to).

#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The values a saved chunk carries, one per parameter in the table's order, as the parameters hold
// them: a switch (on at half way up) and the band gains.
using StateValues = glimmerbox::PerParameter<float>;

// The saved chunk is the framework's binary XML form: the magic "VC2!", a little-endian 32-bit text
// length, single-line UTF-8 XML and a zero byte. The XML is one element (the table's
// stateChunkElement) with one attribute per parameter, named (chunkAttribute) and ordered by the
// table: a switch as "1" or "0", any other value widened to double in the framework's number form.
// Projects saved by every earlier release hold these bytes.
juce::MemoryBlock writeStateChunk (const StateValues& values);

// Reads a chunk. Nothing for a chunk that is too short, has another magic, a length that is not
// positive, text (cut to the bytes present and to its first zero byte) that is not well-formed
// UTF-8 XML, or another element (the tag is matched ignoring case). An attribute that is missing
// keeps its value from `current`; one that is not a finite number reads as 0, and a finite one too
// large for a float as 1 (positive) or 0. Values are not clamped: the parameters do that.
std::optional<StateValues> readStateChunk (const void* data, std::size_t sizeInBytes, const StateValues& current);
