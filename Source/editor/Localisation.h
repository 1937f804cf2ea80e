#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The interface language (English or Japanese), the dialog typeface and every user-visible text of
// the dialogs. The user's preferred languages are read from the system each time they are asked for.
namespace Localisation
{
enum class Language
{
    english,
    japanese
};

// Reads one environment variable; an unset variable reads as empty.
using EnvironmentLookup = std::function<juce::String (const char* name)>;

// The preferred languages that the standard locale variables describe, most preferred first, as
// language tags: the entries of LANGUAGE (a colon-separated list), then the locale in effect
// for messages, i.e. the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
// "ja_JP.UTF-8" becomes "ja-JP" and "en_GB.UTF-8@euro" becomes "en-GB"; "C" and "POSIX" name
// no language.
juce::StringArray getPreferredLanguages (const EnvironmentLookup&);

// One locale name or tag as a language tag, or empty if it names no language.
juce::String toLanguageTag (const juce::String& localeName);

// The system's preferred languages, most preferred first (may be empty).
juce::StringArray getPreferredLanguages();

// The first preferred language, or empty if the system reports none.
juce::String getFirstPreferredLanguage();

// Japanese for a first language beginning with "ja" (case-sensitive), English otherwise.
Language getInterfaceLanguage (const juce::String& firstPreferredLanguage);
Language getInterfaceLanguage();

// The default sans-serif typeface for the dialogs, or empty to leave the framework's own.
juce::String getTypefaceName (const juce::String& firstPreferredLanguage);

// fontconfig's name for the writing system that the dialog typeface should cover: "ja" for a
// Japanese first language, "zh-tw" or "zh-cn" for a Chinese one, empty for every other language.
juce::String getFontLanguage (const juce::String& firstPreferredLanguage);

// The families of the installed fonts that cover a fontconfig language, best match first.
using FontFinder = std::function<juce::StringArray (const juce::String& fontLanguage)>;

// The dialog typeface among the installed families: the one getTypefaceName names where it is
// installed, otherwise the first family from the finder that is installed too, otherwise empty (the
// framework's own). The framework neither substitutes a missing typeface nor falls back per glyph:
// a name that is not installed draws no text at all.
juce::String chooseInstalledTypeface (const juce::String& firstPreferredLanguage,
                                      const juce::StringArray& installedFamilies, const FontFinder& findFamilies);

struct AboutTexts
{
    juce::String title;
    juce::String body;
};

AboutTexts getAboutTexts (Language);

extern const char* const aboutButtonText;

struct UpdatePromptTexts
{
    juce::String title;
    juce::String message;
    juce::String openButton;
    juce::String laterButton;
};

UpdatePromptTexts getUpdatePromptTexts (Language);
} // namespace Localisation
