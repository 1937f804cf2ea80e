#include "StateChunk.h"

#include <cstring>
#include <string_view>

namespace
{
constexpr juce::uint32 stateChunkMagic = 0x21324356; // "VC2!"
constexpr int stateChunkHeaderSize = 8;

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
} // namespace

// The framework's binary XML chunk: "VC2!", a 32-bit length, the XML text, a zero byte. The text is
// cut to the bytes actually present and to its first zero byte; anything that is not well-formed
// UTF-8 XML gives nothing.
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateChunkHeaderSize ||
        juce::ByteOrder::littleEndianInt (data) != stateChunkMagic)
        return {};

    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const unsigned char*> (data) + stateChunkHeaderSize;
    auto length = static_cast<size_t> (juce::jmin (declaredLength, sizeInBytes - stateChunkHeaderSize));
    if (const auto* end = static_cast<const unsigned char*> (std::memchr (text, 0, length)))
        length = static_cast<size_t> (end - text);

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
