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
