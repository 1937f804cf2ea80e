#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the framework's binary XML state chunk: the magic "VC2!", a little-endian 32-bit text
// length, the UTF-8 XML text and a zero byte. Returns the document element, or nothing for a
// chunk that is too short, has another magic or a length that is not positive, or whose text
// (cut to the bytes present and to its first zero byte) is not well-formed UTF-8 XML.
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);
