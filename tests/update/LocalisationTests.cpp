// The interface language and typeface from the locale variables, and the dialog texts.

#include "Localisation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using Localisation::Language;

struct LocaleCase
{
    const char* name;
    std::map<std::string, std::string> environment;
    const char* firstLanguage;
    Language language;
    const char* typeface; // empty: the framework's own stays
};

std::ostream& operator<< (std::ostream& stream, const LocaleCase& c) { return stream << c.name; }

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

class LocaleTable : public testing::TestWithParam<LocaleCase>
{
};

TEST_P (LocaleTable, GivesLanguageAndTypeface)
{
    const auto& c = GetParam();
    const auto lookup = [&c] (const char* name)
    {
        const auto found = c.environment.find (name);
        return found != c.environment.end() ? juce::String (found->second) : juce::String();
    };

    const auto languages = Localisation::getPreferredLanguages (lookup);
    const auto first = languages[0];

    EXPECT_EQ (first, juce::String (c.firstLanguage));
    EXPECT_EQ (Localisation::getInterfaceLanguage (first), c.language);
    EXPECT_EQ (Localisation::getTypefaceName (first), juce::String (c.typeface));
}

INSTANTIATE_TEST_SUITE_P (Locales, LocaleTable, testing::ValuesIn (localeCases),
                          [] (const testing::TestParamInfo<LocaleCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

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
// The exact texts, byte for byte (UTF-8).
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

TEST (AboutTexts, English)
{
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
    EXPECT_EQ (juce::String (Localisation::aboutButtonText), juce::String ("  OK  "));
}

TEST (AboutTexts, Japanese)
{
    const auto texts = Localisation::getAboutTexts (Language::japanese);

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
