#include "StateChunk.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

namespace
{
constexpr juce::uint32 stateChunkMagic = 0x21324356; // "VC2!"
constexpr std::size_t stateChunkHeaderSize = 8;

const char* const stateTag = glimmerbox::stateChunkElement;

// Strict UTF-8 check. The framework's text decoder trusts lead bytes and can step past the end of
// a buffer that ends inside a multi-byte sequence, so a damaged chunk is vetted here first.
bool isValidUtf8 (const unsigned char* text, size_t length) noexcept
{
    size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 codePoint = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            codePoint = lead & 0x07u;
        }
        else
        {
            return false;
        }

        if (extra >= length - i)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char continuation = text[i + k];
            if ((continuation & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (continuation & 0x3fu);
        }

        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

// The framework's XML parser never finishes on a processing instruction followed by text inside
// an element ("<a><?x?>text</a>"), which would freeze the host while it loads a project. The
// plug-in never writes one, so such a chunk is refused like any unreadable one.
bool hasProcessingInstructionInContent (std::string_view text) noexcept
{
    size_t position = 0;
    for (;;)
    {
        position = text.find_first_not_of (" \t\r\n", position);
        if (position == std::string_view::npos)
            return false;

        if (text.compare (position, 2, "<?") == 0 || text.compare (position, 4, "<!--") == 0)
        {
            const bool comment = text[position + 1] == '!';
            const auto end = text.find (comment ? "-->" : "?>", position + 2);
            if (end == std::string_view::npos)
                return false;
            position = end + (comment ? 3 : 2);
            continue;
        }

        return text.find ("<?", position) != std::string_view::npos;
    }
}

// The document element of the chunk's XML, or nothing. The text is cut to the bytes actually
// present and to its first zero byte.
std::unique_ptr<juce::XmlElement> parseChunkXml (const void* data, std::size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateChunkHeaderSize ||
        juce::ByteOrder::littleEndianInt (data) != stateChunkMagic)
        return {};

    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const unsigned char*> (data) + stateChunkHeaderSize;
    auto length = juce::jmin (static_cast<std::size_t> (declaredLength), sizeInBytes - stateChunkHeaderSize);
    if (const auto* end = static_cast<const unsigned char*> (std::memchr (text, 0, length)))
        length = static_cast<std::size_t> (end - text);

    if (! isValidUtf8 (text, length))
        return {};

    // The framework's parser takes text cut off inside the root element (an unclosed attribute
    // value, a missing "/>") for a complete element, which would apply half a chunk. A complete
    // document always ends with '>'.
    auto end = length;
    while (end > 0 && juce::CharacterFunctions::isWhitespace (static_cast<char> (text[end - 1])))
        --end;
    if (end == 0 || text[end - 1] != '>')
        return {};

    const std::string_view view (reinterpret_cast<const char*> (text), length);
    if (hasProcessingInstructionInContent (view))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (length)));
}

// The leading floating-point number of a text, 0 when it has none. The framework's own reader
// overflows a signed integer on a long exponent ("0.1e80696046448"); strtod in the C locale
// reads the same numbers safely, whatever locale the host has set. Hexadecimal forms, which the
// framework does not read, stay at their leading "0".
double parseLeadingNumber (const juce::String& text)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    const auto utf8 = text.trimStart().toStdString();
    const size_t digits = ! utf8.empty() && (utf8[0] == '+' || utf8[0] == '-') ? 1 : 0;
    if (utf8.size() > digits + 1 && utf8[digits] == '0' && (utf8[digits + 1] == 'x' || utf8[digits + 1] == 'X'))
        return 0.0;

    return cLocale != static_cast<locale_t> (nullptr) ? strtod_l (utf8.c_str(), nullptr, cLocale) : 0.0;
}

// A number read from a saved chunk. Text that is not a number gives 0; so do "nan" and "inf",
// which must never reach the audio path. A finite value too large for a float saturates instead
// of turning into infinity.
float readNumber (const juce::XmlElement& xml, const char* attribute, float currentValue)
{
    if (! xml.hasAttribute (attribute))
        return currentValue;

    const double value = parseLeadingNumber (xml.getStringAttribute (attribute));
    if (! std::isfinite (value))
        return 0.0f;

    const auto narrowed = static_cast<float> (value);
    if (! std::isfinite (narrowed))
        return value > 0.0 ? 1.0f : 0.0f;

    return narrowed;
}
} // namespace

juce::MemoryBlock writeStateChunk (const StateValues& values)
{
    juce::XmlElement xml (stateTag);
    for (std::size_t i = 0; i < glimmerbox::parameterCount; ++i)
    {
        const auto& row = glimmerbox::parameterTable[i];
        if (row.isSwitch)
            xml.setAttribute (row.chunkAttribute, values[i] >= 0.5f ? 1 : 0);
        else
            xml.setAttribute (row.chunkAttribute, static_cast<double> (values[i]));
    }

    juce::MemoryBlock chunk;
    {
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (static_cast<int> (stateChunkMagic));
        out.writeInt (0); // the text length, known once the text is written
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    const auto textLength = static_cast<juce::uint32> (chunk.getSize() - stateChunkHeaderSize - 1);
    const juce::uint32 littleEndianLength = juce::ByteOrder::swapIfBigEndian (textLength);
    chunk.copyFrom (&littleEndianLength, 4, sizeof (littleEndianLength));
    return chunk;
}

std::optional<StateValues> readStateChunk (const void* data, std::size_t sizeInBytes, const StateValues& current)
{
    const auto xml = parseChunkXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTag))
        return std::nullopt;

    StateValues values{};
    for (std::size_t i = 0; i < glimmerbox::parameterCount; ++i)
        values[i] = readNumber (*xml, glimmerbox::parameterTable[i].chunkAttribute, current[i]);
    return values;
}
