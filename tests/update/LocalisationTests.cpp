// The interface language and typeface from the locale variables, and the dialog texts.

#include "editor/Localisation.h"
#include "editor/SystemFonts.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using Localisation::Language;

// One row: the locale variables that are set, the first preferred language tag expected from them,
// and the interface language and typeface expected for that tag.
struct LocaleCase
{
    const char* name;
    std::map<std::string, std::string> environment;
    const char* firstLanguage;
    Language language;
    const char* typeface; // empty: the framework's own stays
};

std::ostream& operator<< (std::ostream& stream, const LocaleCase& c) { return stream << c.name; }

// The rows show the rules. A non-empty LANGUAGE list comes first, with empty and "C" entries
// skipped. Otherwise the first non-empty of LC_ALL, LC_MESSAGES and LANG is used. The encoding and
// @modifier are dropped, underscores become hyphens, and "C", "C.UTF-8" and "POSIX" give no
// language. Only lower-case "ja" is Japanese; Chinese tags keep English texts but get PingFang SC.
const LocaleCase localeCases[] = {
    { "LangJapanese", { { "LANG", "ja_JP.UTF-8" } }, "ja-JP", Language::japanese, "Arial Unicode MS" },
    { "LanguageBareJa",
      { { "LANGUAGE", "ja" }, { "LANG", "en_US.UTF-8" } },
      "ja",
      Language::japanese,
      "Arial Unicode MS" },
    { "LanguageListFirstWins",
      { { "LANGUAGE", "fr_FR:ja_JP" }, { "LANG", "ja_JP.UTF-8" } },
      "fr-FR",
      Language::english,
      "" },
    { "LanguageEmptyEntriesSkipped", { { "LANGUAGE", "::ja_JP:" } }, "ja-JP", Language::japanese, "Arial Unicode MS" },
    { "LanguageCSkipped", { { "LANGUAGE", "C:zh_TW" } }, "zh-TW", Language::english, "PingFang SC" },
    { "EmptyLanguageFallsThrough",
      { { "LANGUAGE", "" }, { "LC_MESSAGES", "ja_JP.eucJP" } },
      "ja-JP",
      Language::japanese,
      "Arial Unicode MS" },
    { "LcAllOverridesOthers",
      { { "LC_ALL", "en_GB.UTF-8@euro" }, { "LC_MESSAGES", "ja_JP" }, { "LANG", "ja_JP" } },
      "en-GB",
      Language::english,
      "" },
    { "LcMessagesOverridesLang",
      { { "LC_MESSAGES", "fr_FR.UTF-8" }, { "LANG", "ja_JP.UTF-8" } },
      "fr-FR",
      Language::english,
      "" },
    { "EmptyLcAllSkipped",
      { { "LC_ALL", "" }, { "LANG", "zh_CN.GB18030" } },
      "zh-CN",
      Language::english,
      "PingFang SC" },
    { "ScriptSubtagHans", { { "LANGUAGE", "zh-Hans" } }, "zh-Hans", Language::english, "PingFang SC" },
    { "ScriptSubtagHantTerritory", { { "LANGUAGE", "zh_Hant_TW" } }, "zh-Hant-TW", Language::english, "PingFang SC" },
    { "TagFormHantTerritory", { { "LANG", "zh-Hant-TW" } }, "zh-Hant-TW", Language::english, "PingFang SC" },
    { "CLocaleMeansNone", { { "LANG", "C" } }, "", Language::english, "" },
    { "CUtf8MeansNone", { { "LC_ALL", "C.UTF-8" }, { "LANG", "ja_JP.UTF-8" } }, "", Language::english, "" },
    { "PosixMeansNone", { { "LC_ALL", "POSIX" } }, "", Language::english, "" },
    { "NothingSet", {}, "", Language::english, "" },
    // Case-sensitive: an upper-case "JA" is not Japanese.
    { "UpperCaseIsNotJapanese", { { "LANG", "JA_JP" } }, "JA-JP", Language::english, "" },
};

// Empty; it exists only so TEST_P has a fixture that takes a LocaleCase.
class LocaleTable : public testing::TestWithParam<LocaleCase>
{
};

TEST_P (LocaleTable, GivesLanguageAndTypeface)
{
    const auto& c = GetParam();
    // Replaces the real environment. An unset variable yields an empty string, so the code under
    // test cannot tell unset from empty.
    const auto lookup = [&c] (const char* name)
    {
        const auto found = c.environment.find (name);
        return found != c.environment.end() ? juce::String (found->second) : juce::String();
    };

    const auto languages = Localisation::getPreferredLanguages (lookup);
    // A juce::StringArray gives an empty string for an index out of range, so the rows that expect
    // no language compare "" here.
    const auto first = languages[0];

    EXPECT_EQ (first, juce::String (c.firstLanguage));
    EXPECT_EQ (Localisation::getInterfaceLanguage (first), c.language);
    EXPECT_EQ (Localisation::getTypefaceName (first), juce::String (c.typeface));
}

INSTANTIATE_TEST_SUITE_P (Locales, LocaleTable, testing::ValuesIn (localeCases),
                          [] (const testing::TestParamInfo<LocaleCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

// LANGUAGE "de_DE:fr" gives de-DE and fr, and LANG ja_JP.UTF-8 then adds ja-JP at the end.
TEST (PreferredLanguages, ListsLanguageEntriesThenTheMessagesLocale)
{
    const std::map<std::string, std::string> environment{ { "LANGUAGE", "de_DE:fr" }, { "LANG", "ja_JP.UTF-8" } };
    const auto languages = Localisation::getPreferredLanguages (
        [&environment] (const char* name)
        {
            const auto found = environment.find (name);
            return found != environment.end() ? juce::String (found->second) : juce::String();
        });

    EXPECT_EQ (languages, juce::StringArray ({ "de-DE", "fr", "ja-JP" }));
}

//==============================================================================
// The dialog typeface among the installed families. The framework draws nothing for a family it
// does not have, so a named face that is missing gives way to an installed one for the language.
struct TypefaceCase
{
    const char* name;
    const char* firstLanguage;
    // Family names as the framework lists them; a choice outside this list is never valid.
    juce::StringArray installed;
    // Also tells the test whether the finder may be called at all.
    const char* fontLanguage;     // what the font finder is asked for; empty: not asked
    juce::StringArray candidates; // the finder's answer for that language, best first
    const char* typeface;         // empty: the framework's own stays
};

std::ostream& operator<< (std::ostream& stream, const TypefaceCase& c) { return stream << c.name; }

// A named face that is installed is kept and the finder is not asked. Otherwise the finder is
// asked once with ja → "ja", zh-CN and bare zh → "zh-cn", and zh-Hant-TW and zh-HK → "zh-tw". The
// first candidate that is exactly in the installed list wins: for
// MissingJapaneseGivesTheBestInstalledMatch, Noto Sans CJK JP is not installed and IPAPGothic is,
// so IPAPGothic wins over the also installed IPAGothic. English and no language leave the finder
// unasked.
const TypefaceCase typefaceCases[] = {
    { "NamedJapaneseInstalledIsKept",
      "ja-JP",
      { "Arial Unicode MS", "DejaVu Sans", "IPAGothic" },
      "",
      {},
      "Arial Unicode MS" },
    { "MissingJapaneseGivesTheBestInstalledMatch",
      "ja-JP",
      { "DejaVu Sans", "IPAGothic", "IPAPGothic" },
      "ja",
      // A collection the framework does not read comes first; the finder's order decides after it.
      { "Noto Sans CJK JP", "IPAPGothic", "IPAGothic" },
      "IPAPGothic" },
    { "BareJa", "ja", { "DejaVu Sans", "IPAGothic" }, "ja", { "IPAGothic" }, "IPAGothic" },
    { "NoJapaneseFontKeepsTheFrameworks", "ja-JP", { "DejaVu Sans" }, "ja", {}, "" },
    { "OnlyUnreadableJapaneseFonts", "ja-JP", { "DejaVu Sans" }, "ja", { "Noto Sans CJK JP" }, "" },
    // The framework matches family names exactly.
    { "FamilyNamesAreCaseSensitive", "ja-JP", { "arial unicode ms", "IPAGothic" }, "ja", { "IPAGothic" }, "IPAGothic" },
    { "NamedChineseInstalledIsKept", "zh-Hans", { "PingFang SC", "DejaVu Sans" }, "", {}, "PingFang SC" },
    { "MissingSimplifiedChinese",
      "zh-CN",
      { "DejaVu Sans", "AR PL UMing CN" },
      "zh-cn",
      { "Noto Sans CJK SC", "AR PL UMing CN" },
      "AR PL UMing CN" },
    { "MissingTraditionalChinese",
      "zh-Hant-TW",
      { "DejaVu Sans", "AR PL UMing TW" },
      "zh-tw",
      { "AR PL UMing TW" },
      "AR PL UMing TW" },
    { "HongKongAsksForTraditional", "zh-HK", { "DejaVu Sans" }, "zh-tw", {}, "" },
    { "BareZhAsksForSimplified", "zh", { "DejaVu Sans" }, "zh-cn", {}, "" },
    { "EnglishKeepsTheFrameworks", "en-GB", { "DejaVu Sans", "IPAGothic" }, "", {}, "" },
    { "NoLanguageKeepsTheFrameworks", "", { "DejaVu Sans" }, "", {}, "" },
};

class TypefaceChoice : public testing::TestWithParam<TypefaceCase>
{
};

TEST_P (TypefaceChoice, KeepsTheNamedFaceOrFindsAnInstalledOne)
{
    const auto& c = GetParam();
    juce::StringArray asked;
    // Records every request and answers only the language the row expects, with an empty list for
    // any other, so a wrong mapping shows up in the result too.
    const auto finder = [&] (const juce::String& fontLanguage)
    {
        asked.add (fontLanguage);
        return fontLanguage == c.fontLanguage ? c.candidates : juce::StringArray();
    };

    EXPECT_EQ (Localisation::chooseInstalledTypeface (c.firstLanguage, c.installed, finder), juce::String (c.typeface));
    // An empty fontLanguage means the finder must not be called; otherwise it must be called
    // exactly once, with that language.
    EXPECT_EQ (asked, *c.fontLanguage != 0 ? juce::StringArray (c.fontLanguage) : juce::StringArray());
}

INSTANTIATE_TEST_SUITE_P (Typefaces, TypefaceChoice, testing::ValuesIn (typefaceCases),
                          [] (const testing::TestParamInfo<TypefaceCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

// This machine's fonts through fontconfig: the test set-up installs a Japanese font (IPA Gothic).
TEST (SystemFonts, ListsOnlyFontsCoveringTheLanguage)
{
    // Goes to the machine's fontconfig, not a table, so this depends on the fonts the set-up
    // installed.
    const auto japanese = SystemFonts::findFamiliesCovering ("ja");
    EXPECT_TRUE (japanese.contains ("IPAGothic")) << japanese.joinIntoString (", ");
    // fontconfig ranks every font; those without Japanese are left out.
    EXPECT_FALSE (japanese.contains ("DejaVu Sans")) << japanese.joinIntoString (", ");

    // An empty language yields no families rather than every font.
    EXPECT_TRUE (SystemFonts::findFamiliesCovering ("").isEmpty());
}

TEST (SystemFonts, JapaneseDialogTypefaceIsOneTheFrameworkHas)
{
    // The framework must be running for findAllTypefaceNames to list anything.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto installed = juce::Font::findAllTypefaceNames();

    const auto japanese = SystemFonts::getDialogTypefaceName ("ja-JP");
    EXPECT_TRUE (installed.contains (japanese)) << japanese;
    // The Japanese choice must be both drawable by the framework and a family that covers
    // Japanese.
    EXPECT_TRUE (SystemFonts::findFamiliesCovering ("ja").contains (japanese)) << japanese;

    // Chinese users read English texts: any typeface the framework has, or its own.
    const auto chinese = SystemFonts::getDialogTypefaceName ("zh-Hant-TW");
    EXPECT_TRUE (chinese.isEmpty() || installed.contains (chinese)) << chinese;

    // English asks for no typeface, so the framework's own stays.
    EXPECT_EQ (SystemFonts::getDialogTypefaceName ("en-GB"), juce::String());
}

//==============================================================================
// The exact texts, byte for byte (UTF-8).
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

TEST (AboutTexts, English)
{
    // Compared whole against the exact strings, so any change to a line or its spacing fails.
    const auto texts = Localisation::getAboutTexts (Language::english);

    EXPECT_EQ (texts.title, juce::String ("About Glimmerbox"));
    EXPECT_EQ (texts.body, juce::String ("Version:1.0.5\n"
                                         "\n"
                                         "Sound design : OSTRA-AUDIO\n"
                                         "UI Design : OSTRA-AUDIO\n"
                                         "Development : OSTRA-AUDIO\n"
                                         "Distribute : OSTRA-AUDIO\n"
                                         "\n"
                                         "Copyright (C) 2026 OSTRA-AUDIO. Licensed under the GNU GPL v3 or later."));
    // The spaces around OK are part of the text and are compared too.
    EXPECT_EQ (juce::String (Localisation::aboutButtonText), juce::String ("  OK  "));
}

TEST (AboutTexts, Japanese)
{
    const auto texts = Localisation::getAboutTexts (Language::japanese);

    // utf8 decodes the u8 literals as UTF-8, so the comparison is byte for byte.
    EXPECT_EQ (texts.title, utf8 (u8"Glimmerboxについて"));
    EXPECT_EQ (texts.body, utf8 (u8"Version:1.0.5\n"
                                 u8"\n"
                                 u8"サウンドデザイン : OSTRA-AUDIO\n"
                                 u8"UIデザイン : OSTRA-AUDIO\n"
                                 u8"開発 : OSTRA-AUDIO (オストラオーディオ)\n"
                                 u8"販売 : OSTRA-AUDIO\n"
                                 u8"\n"
                                 u8"Copyright (C) 2026 OSTRA-AUDIO. Licensed under the GNU GPL v3 or later."));
}

// The English message keeps its space before "?" and its trailing space, and the Japanese message
// keeps its trailing space after the full-width question mark.
TEST (UpdatePromptTexts, BothLanguages)
{
    const auto english = Localisation::getUpdatePromptTexts (Language::english);
    EXPECT_EQ (english.title, juce::String ("New Glimmerbox is released"));
    EXPECT_EQ (english.message, juce::String ("Do you want to get the new version ? "));
    EXPECT_EQ (english.openButton, juce::String ("Yes, open the webpage"));
    EXPECT_EQ (english.laterButton, juce::String ("No, check later"));

    const auto japanese = Localisation::getUpdatePromptTexts (Language::japanese);
    EXPECT_EQ (japanese.title, utf8 (u8"新しいバージョンのGlimmerboxがリリースされています"));
    EXPECT_EQ (japanese.message, utf8 (u8"Webサイトから新しいバージョンを入手しますか？ "));
    EXPECT_EQ (japanese.openButton, utf8 (u8"はい"));
    EXPECT_EQ (japanese.laterButton, utf8 (u8"いいえ"));
}
} // namespace
