/*
 * Turns the locale environment variables into language tags. From the first tag it picks the
 * interface language, the dialog typeface and the fontconfig language to search by, then builds
 * the dialog texts in that language. getSystemPreferredLanguages binds getenv to the lookup that
 * getPreferredLanguages reads, so the environment is read afresh at each call and a caller can
 * pass its own lookup instead. chooseInstalledTypeface needs the caller's installed families and a
 * finder to fall back on.
 */
#include "Localisation.h"

#include <cstdlib>

namespace Localisation
{
namespace
{
const char* const productName = "Glimmerbox";
const char* const makerName = "OSTRA-AUDIO";
const char* const rightsNotice = "Copyright (C) 2026 OSTRA-AUDIO. Licensed under the GNU GPL v3 or later.";

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Exact, case-sensitive matches: "C.UTF-8" reaches here as "C" and names no language, while "c"
// would pass as a tag.
bool namesNoLanguage (const juce::String& tag) { return tag.isEmpty() || tag == "C" || tag == "POSIX"; }

juce::StringArray getSystemPreferredLanguages()
{
    return getPreferredLanguages (
        [] (const char* name)
        {
            // An unset variable reads as empty, so unset and empty are treated alike below.
            const char* value = std::getenv (name);
            return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
        });
}
} // namespace

const char* const aboutButtonText = "  OK  ";

juce::String toLanguageTag (const juce::String& localeName)
{
    // language[_territory][.codeset][@modifier]
    const auto tag = localeName.trim()
                         .upToFirstOccurrenceOf (".", false, false)
                         .upToFirstOccurrenceOf ("@", false, false)
                         .replaceCharacter ('_', '-');

    // For " en_GB.UTF-8@euro " the steps give "en_GB.UTF-8@euro", then "en_GB", then "en_GB"
    // again, then "en-GB".
    return namesNoLanguage (tag) ? juce::String() : tag;
}

juce::StringArray getPreferredLanguages (const EnvironmentLookup& lookup)
{
    juce::StringArray languages;

    // Drops entries that name no language and keeps only the first place of a repeated tag:
    // LANGUAGE "en_GB" with LANG "en_GB.UTF-8" yields one "en-GB", but "ja" and "ja-JP" stay as
    // two.
    const auto add = [&languages] (const juce::String& localeName)
    {
        const auto tag = toLanguageTag (localeName);
        if (tag.isNotEmpty())
            languages.addIfNotAlreadyThere (tag);
    };

    for (const auto& entry : juce::StringArray::fromTokens (lookup ("LANGUAGE"), ":", {}))
        add (entry);

    // LC_ALL overrides LC_MESSAGES, which overrides LANG: only the first one set counts.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = lookup (name);
        // An empty value falls through to the next name; a set one ends the search even when it
        // names no language, so LC_ALL "C" with LANG "ja_JP" adds nothing here.
        if (value.isNotEmpty())
        {
            add (value);
            break;
        }
    }

    return languages;
}

juce::StringArray getPreferredLanguages() { return getSystemPreferredLanguages(); }

// Index 0 of an empty array is an empty string, which every chooser below treats as English with
// the framework's typeface.
juce::String getFirstPreferredLanguage() { return getPreferredLanguages()[0]; }

Language getInterfaceLanguage (const juce::String& firstPreferredLanguage)
{
    return firstPreferredLanguage.startsWith ("ja") ? Language::japanese : Language::english;
}

Language getInterfaceLanguage() { return getInterfaceLanguage (getFirstPreferredLanguage()); }

juce::String getTypefaceName (const juce::String& firstPreferredLanguage)
{
    if (firstPreferredLanguage.startsWith ("zh"))
        return "PingFang SC";

    if (firstPreferredLanguage.startsWith ("ja"))
        return "Arial Unicode MS";

    return {};
}

juce::String getFontLanguage (const juce::String& firstPreferredLanguage)
{
    if (firstPreferredLanguage.startsWith ("ja"))
        return "ja";

    if (firstPreferredLanguage.startsWith ("zh"))
    {
        // Chinese users read the English texts, so any Chinese face will do; prefer the script they use.
        const auto subtags = juce::StringArray::fromTokens (firstPreferredLanguage, "-", {});
        // Subtags compare case-sensitively: "zh-Hant-CN" and "zh-TW" give "zh-tw", while "zh-CN"
        // or "zh-SG" give "zh-cn".
        for (const char* traditional : { "Hant", "TW", "HK", "MO" })
            if (subtags.contains (traditional))
                return "zh-tw";

        return "zh-cn";
    }

    return {};
}

juce::String chooseInstalledTypeface (const juce::String& firstPreferredLanguage,
                                      const juce::StringArray& installedFamilies, const FontFinder& findFamilies)
{
    const auto named = getTypefaceName (firstPreferredLanguage);

    // The framework looks families up by their exact name.
    if (named.isEmpty() || installedFamilies.contains (named))
        return named;

    // Reached only for "ja" and "zh" first languages, where getFontLanguage is never empty; the
    // finder's order decides among installed matches.
    for (const auto& family : findFamilies (getFontLanguage (firstPreferredLanguage)))
        if (installedFamilies.contains (family))
            return family;

    return {};
}

AboutTexts getAboutTexts (Language language)
{
    const bool japanese = language == Language::japanese;

    const juce::String credits[] = {
        (japanese ? utf8 (u8"サウンドデザイン : ") : juce::String ("Sound design : ")) + makerName,
        (japanese ? utf8 (u8"UIデザイン : ") : juce::String ("UI Design : ")) + makerName,
        japanese ? utf8 (u8"開発 : OSTRA-AUDIO (オストラオーディオ)") : juce::String ("Development : ") + makerName,
        (japanese ? utf8 (u8"販売 : ") : juce::String ("Distribute : ")) + makerName,
    };

    juce::String body;
    // Version line, blank line, the four credits, blank line, then the notice with no trailing
    // newline.
    body << "Version:" << JucePlugin_VersionString << "\n";
    body << "\n";
    for (const auto& line : credits)
        body << line << "\n";
    body << "\n";
    body << rightsNotice;

    return { japanese ? juce::String (productName) + utf8 (u8"について") : juce::String ("About ") + productName,
             body };
}

UpdatePromptTexts getUpdatePromptTexts (Language language)
{
    if (language == Language::japanese)
        return { utf8 (u8"新しいバージョンの") + productName + utf8 (u8"がリリースされています"),
                 utf8 (u8"Webサイトから新しいバージョンを入手しますか？ "), utf8 (u8"はい"), utf8 (u8"いいえ") };

    return { juce::String ("New ") + productName + " is released", "Do you want to get the new version ? ",
             "Yes, open the webpage", "No, check later" };
}
} // namespace Localisation
