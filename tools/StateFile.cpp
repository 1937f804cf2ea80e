/*
 * Turns a saved state chunk into PluginSettings and rejects anything that is not exactly the
 * expected shape. chunkText checks the binary framing and returns a view of the XML text inside
 * the chunk. ElementReader parses that text as one element into a tag and an attribute map, and
 * reports the first problem as a message rather than throwing. parseSettingsChunk turns such a
 * message into a CommandError naming `what`, checks the tag, then reads the switch and each band
 * gain through readNumber. Every failure throws, so a caller never receives partly filled
 * settings.
 */
#include "StateFile.h"

#include "CommandError.h"
#include "RenderOptions.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace glimmerbox::render
{
namespace
{
constexpr const char* settingsTag = stateChunkElement;
constexpr const char* enableAttributeName = rowOf (Parameter::enable).chunkAttribute;
// Four bytes of "VC2!" followed by the four-byte little-endian length; the XML text starts right
// after them.
constexpr std::size_t chunkHeaderBytes = 8;

// A small strict reader for the one element the plug-in writes: an optional XML declaration, then
// <TAG name="value" ... /> (or <TAG ...></TAG>) and nothing else. Strict on purpose: no child
// elements, entities or processing instructions, so a damaged file cannot pass for a valid one.
class ElementReader
{
public:
    // Keeps only a view, so the characters must outlive the reader. parseSettingsChunk meets this
    // because the view points into the chunk it was given by reference.
    explicit ElementReader (std::string_view xmlText) : text (xmlText) {}

    // Fills tag and attributes; returns an error or an empty string.
    std::string read (std::string& tag, std::map<std::string, std::string>& attributes)
    {
        skipSpace();
        // The declaration is skipped without being checked, up to the first "?>".
        if (startsWith ("<?xml"))
        {
            const auto end = text.find ("?>", position);
            if (end == std::string_view::npos)
                return "its XML declaration is not closed";
            position = end + 2;
            skipSpace();
        }

        if (! consume ("<"))
            return "it holds no XML element";
        // The name must follow "<" directly: "< TAG" gives an empty name and is rejected.
        tag = readName();
        if (tag.empty())
            return "its XML element has no name";

        // Each pass ends the element or reads one name="value" pair. The loop stops only by a
        // break or by returning an error.
        for (;;)
        {
            // Records whether whitespace came before the next token. An attribute glued to the
            // previous value, as in a="1"b="2", fails the check below.
            const bool spaced = skipSpace();
            // "/>" is tested before ">", so the slash of a self-closing tag is never read as the
            // start of an attribute name.
            if (consume ("/>"))
                break;
            if (consume (">"))
            {
                skipSpace();
                // Only whitespace may come between ">" and the matching close tag. `<S a="1">
                // </S>` passes, while `<S a="1">x</S>` or a child element fails.
                if (! consume ("</" + tag + ">"))
                    return "its <" + tag + "> element holds more than attributes or is not closed";
                break;
            }

            const auto name = readName();
            if (name.empty() || ! spaced)
                return "its XML is malformed at byte " + std::to_string (position);
            skipSpace();
            if (! consume ("="))
                return "attribute " + name + " has no value";
            skipSpace();

            // Either quote character is accepted. The value runs to the next quote of the same
            // kind, so 'a"b' reads as a"b.
            const char quote = position < text.size() ? text[position] : '\0';
            if (quote != '"' && quote != '\'')
                return "attribute " + name + " has no quoted value";
            const auto end = text.find (quote, position + 1);
            if (end == std::string_view::npos)
                return "the value of attribute " + name + " is not closed";
            const auto value = std::string (text.substr (position + 1, end - position - 1));
            // Entity references are not decoded, so a value holding "&" is refused instead of
            // being passed on as literal text.
            if (value.find_first_of ("<&") != std::string::npos)
                return "the value of attribute " + name + " holds markup";
            // emplace leaves the first value in place when a name repeats, so the repeat is
            // detected here and reported.
            if (! attributes.emplace (name, value).second)
                return "attribute " + name + " appears twice";
            position = end + 1;
        }

        skipSpace();
        // Whitespace after the element is allowed, but any other byte makes the whole text
        // invalid.
        if (position != text.size())
            return "there is more after its XML element";
        return {};
    }

private:
    bool skipSpace()
    {
        const auto start = position;
        while (position < text.size() && std::strchr (" \t\r\n", text[position]) != nullptr)
            ++position;
        // True when at least one space, tab, CR or LF was skipped.
        return position != start;
    }

    // substr clamps at the end of the text, so near the end a shorter slice is compared and the
    // result is false, with no error raised.
    bool startsWith (std::string_view prefix) const { return text.substr (position, prefix.size()) == prefix; }

    bool consume (std::string_view prefix)
    {
        if (! startsWith (prefix))
            return false;
        position += prefix.size();
        return true;
    }

    std::string readName()
    {
        const auto start = position;
        // Letters, digits, '_', '-' and ':' only. It stops at the first other byte and may return
        // an empty name, which each caller treats as an error.
        while (position < text.size() && (std::isalnum (static_cast<unsigned char> (text[position])) ||
                                          text[position] == '_' || text[position] == '-' || text[position] == ':'))
            ++position;
        return std::string (text.substr (start, position - start));
    }

    std::string_view text;
    std::size_t position = 0;
};

// The XML text of the chunk; throws if the framing is damaged.
std::string_view chunkText (const juce::MemoryBlock& chunk, const std::string& what)
{
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const auto size = chunk.getSize();
    // The size is checked first, so the four-byte comparison never reads past a short chunk.
    if (size < chunkHeaderBytes || std::memcmp (bytes, "VC2!", 4) != 0)
        throw CommandError (what + " is not a state chunk of this plug-in (it does not start with VC2!)");

    // The length counts the XML text; a zero byte follows it.
    const auto length = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    // The frame must be exactly header, text and one zero byte. For example, a length of 50
    // requires a 59-byte chunk. A zero length is refused even when the size matches.
    if (length == 0 || chunkHeaderBytes + length + 1 != size)
        throw CommandError (
            what + " is damaged: its header announces " + std::to_string (length) + " bytes of XML, the file holds " +
            std::to_string (size > chunkHeaderBytes ? size - chunkHeaderBytes - 1 : 0) + " (cut short or padded?)");

    const std::string_view text (bytes + chunkHeaderBytes, length);
    // The last byte must be the terminator, and no zero may occur inside the counted text.
    if (bytes[size - 1] != '\0' || text.find ('\0') != std::string_view::npos)
        throw CommandError (what + " is damaged: its XML text is not a single zero-terminated string");
    // The cast to int is needed by the validation call. A text this long is already bounded by the
    // chunk size that was checked above.
    if (! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())))
        throw CommandError (what + " is damaged: its XML text is not valid UTF-8");
    return text;
}

double readNumber (const std::map<std::string, std::string>& attributes, const char* name, const std::string& what)
{
    const auto found = attributes.find (name);
    if (found == attributes.end())
        throw CommandError (what + " has no " + name + " setting");

    // The plain decimal form the plug-in writes, within the parameter's range.
    const auto value = parseGain (found->second);
    // Any text that parseGain does not accept is reported with the raw attribute value quoted.
    if (! value)
        throw CommandError (what + ": " + name + " = '" + found->second + "' is not a number from 0 to 1");
    return *value;
}
} // namespace

PluginSettings parseSettingsChunk (const juce::MemoryBlock& chunk, const std::string& what)
{
    std::string tag;
    std::map<std::string, std::string> attributes;
    // chunkText may throw before the reader runs, so framing errors come before XML errors.
    const auto problem = ElementReader (chunkText (chunk, what)).read (tag, attributes);
    if (! problem.empty())
        throw CommandError (what + " is damaged: " + problem);
    if (tag != settingsTag)
        throw CommandError (what + " holds <" + tag + ">, not this plug-in's <" + settingsTag + "> settings");

    PluginSettings settings;
    const double enable = readNumber (attributes, enableAttributeName, what);
    // The comparison is exact: "1" or "1.0" switches on, "0" switches off, and a value such as 0.5
    // is refused below.
    const bool on = std::equal_to<>() (enable, 1.0);
    if (! on && ! std::equal_to<>() (enable, 0.0))
        throw CommandError (what + ": " + enableAttributeName + " = '" + attributes.at (enableAttributeName) +
                            "' is neither 0 nor 1");
    settings.enabled = on;

    // Bands are read lowest first. The first missing or invalid gain throws, and attributes that
    // are never looked up are ignored.
    for (std::size_t band = 0; band < settings.gains.size(); ++band)
        settings.gains[band] = readNumber (attributes, gainAttributeName (band), what);
    return settings;
}
} // namespace glimmerbox::render
