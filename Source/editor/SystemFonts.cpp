#include "SystemFonts.h"

#include "Localisation.h"

#include <juce_graphics/juce_graphics.h>

#if JUCE_LINUX || JUCE_BSD
#include <fontconfig/fontconfig.h>

#include <memory>
#endif

namespace SystemFonts
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
struct PatternDeleter
{
    void operator() (FcPattern* pattern) const { FcPatternDestroy (pattern); }
};

struct FontSetDeleter
{
    void operator() (FcFontSet* fonts) const { FcFontSetDestroy (fonts); }
};

const FcChar8* toFc (const char* text) { return reinterpret_cast<const FcChar8*> (text); }

// fontconfig sorts every font, also those without the language, so ask each font itself.
bool covers (const FcPattern& font, const char* language)
{
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet (&font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang (languages, toFc (language)) == FcLangEqual;
}

void addFamilyNames (const FcPattern& font, juce::StringArray& families)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString (&font, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        families.addIfNotAlreadyThere (juce::String::fromUTF8 (reinterpret_cast<const char*> (family)));
}
} // namespace

juce::StringArray findFamiliesCovering (const juce::String& fontLanguage)
{
    juce::StringArray families;
    const std::unique_ptr<FcPattern, PatternDeleter> pattern (FcPatternCreate());

    if (fontLanguage.isEmpty() || pattern == nullptr ||
        ! FcPatternAddString (pattern.get(), FC_LANG, toFc (fontLanguage.toRawUTF8())))
        return families;

    // The same preferences as any other program asking for a sans-serif face in this language.
    // A null configuration is fontconfig's current one, loaded on first use and shared with the host.
    if (! FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern))
        return families;

    FcDefaultSubstitute (pattern.get());

    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts (
        FcFontSort (nullptr, pattern.get(), FcFalse, nullptr, &result));

    if (fonts == nullptr)
        return families;

    for (int i = 0; i < fonts->nfont; ++i)
        if (covers (*fonts->fonts[i], fontLanguage.toRawUTF8()))
            addFamilyNames (*fonts->fonts[i], families);

    return families;
}

juce::String getDialogTypefaceName (const juce::String& firstPreferredLanguage)
{
    // Leaves the framework's font list unread for the languages that keep its own typeface.
    if (Localisation::getTypefaceName (firstPreferredLanguage).isEmpty())
        return {};

    return Localisation::chooseInstalledTypeface (firstPreferredLanguage, juce::Font::findAllTypefaceNames(),
                                                  findFamiliesCovering);
}
#else
juce::StringArray findFamiliesCovering (const juce::String&) { return {}; }

juce::String getDialogTypefaceName (const juce::String& firstPreferredLanguage)
{
    return Localisation::getTypefaceName (firstPreferredLanguage);
}
#endif
} // namespace SystemFonts
