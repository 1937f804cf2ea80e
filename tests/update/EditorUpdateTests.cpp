// The badge, the update prompt and the about window through a real editor on a virtual display
// (run under tests/editor/run-under-xvfb.sh), and the lifetime of the check's thread.
//
// Clicks are delivered in-process (Button::triggerClick, AlertWindow::keyPressed for Escape):
// the alert windows are placed by the window manager, so pointer input through xdotool would only
// add guesswork about where their buttons are.

#include "formats/FrameworkCompat.h"
#include "editor/PluginEditor.h"
#include "PluginProcessor.h"
#include "MessagePump.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace UpdateTests;

juce::StringArray buttonTexts (juce::Component& window)
{
    juce::StringArray texts;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}

void pressButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button->triggerClick();
    ADD_FAILURE() << "no button " << text;
}

// The dialog is on screen waiting for an answer, as an ordinary window: a modal one would let a
// host that closes the plug-in's window delete the editor late.
bool isOpenDialog (const GlimmerboxAudioProcessorEditor& editor, juce::AlertWindow* window)
{
    return window != nullptr && window->isVisible() && editor.getOpenDialog() == window &&
           ! window->isCurrentlyModal() && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

// A processor and its editor on the desktop, asking the given site.
struct OpenEditor
{
    explicit OpenEditor (const juce::String& site, bool visible = true)
    {
        processor = std::make_unique<GlimmerboxAudioProcessor>();
        editor = std::make_unique<GlimmerboxAudioProcessorEditor> (*processor, site);
        editor->setVisible (visible);
        editor->addToDesktop (0);
    }

    ~OpenEditor()
    {
        editor.reset();
        processor.reset();
    }

    bool waitForCheck() const
    {
        return pumpUntil (
            [this]
            {
                const auto* check = editor->getUpdateCheck();
                return check != nullptr && check->hasFinished();
            },
            20000);
    }

    std::unique_ptr<GlimmerboxAudioProcessor> processor;
    std::unique_ptr<GlimmerboxAudioProcessorEditor> editor;
};

class EditorUpdateFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en_GB");
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        pumpMessages (50);
        juceInitialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

//==============================================================================
TEST_F (EditorUpdateFlow, BadgeShowsAtTheTickAfterTheAnswer)
{
    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl() + "/slow/300");

    EXPECT_FALSE (open.editor->getNotificationButton().isVisible());
    ASSERT_TRUE (open.waitForCheck());
    ASSERT_TRUE (open.editor->getUpdateCheck()->isUpdateAvailable());

    const auto answered = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return open.editor->getNotificationButton().isVisible(); }, 2000));
    // One 50 ms tick, with slack for a loaded machine or a sanitizer build.
    EXPECT_LT (juce::Time::getMillisecondCounter() - answered, 500u);
}

// Hosts build an editor only to ask for its size: an editor asks the site once it is on screen.
TEST_F (EditorUpdateFlow, EditorAsksOnlyOnceShowing)
{
    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl(), false);

    pumpMessages (300);
    EXPECT_EQ (open.editor->getUpdateCheck(), nullptr) << "an editor that was never shown asked the site";

    open.editor->setVisible (true);
    ASSERT_NE (open.editor->getUpdateCheck(), nullptr);
    const auto* check = open.editor->getUpdateCheck();
    ASSERT_TRUE (open.waitForCheck());
    EXPECT_TRUE (check->isUpdateAvailable());

    // Later ticks while showing ask no more.
    pumpMessages (200);
    EXPECT_EQ (open.editor->getUpdateCheck(), check);
}

TEST_F (EditorUpdateFlow, HiddenEditorShowsTheBadgeOnlyOnceShowingAgain)
{
    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl() + "/slow/300");
    ASSERT_NE (open.editor->getUpdateCheck(), nullptr);
    open.editor->setVisible (false);

    ASSERT_TRUE (open.waitForCheck());
    ASSERT_TRUE (open.editor->getUpdateCheck()->isUpdateAvailable());
    pumpMessages (200);
    EXPECT_FALSE (open.editor->getNotificationButton().isVisible());

    open.editor->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return open.editor->getNotificationButton().isVisible(); }, 2000));
}

TEST_F (EditorUpdateFlow, NoUpdateClickOpensTheAboutWindowDirectly)
{
    PhpServer server ("1.0.5");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl());
    ASSERT_TRUE (open.waitForCheck());

    open.editor->getLogoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return isOpenDialog (*open.editor, open.editor->getAboutWindow()); }, 2000));
    auto* about = open.editor->getAboutWindow();
    EXPECT_EQ (about->getName(), juce::String ("About Glimmerbox"));
    EXPECT_EQ (about->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (buttonTexts (*about), juce::StringArray ({ "  OK  " }));
    EXPECT_EQ (open.editor->getUpdatePrompt(), nullptr);
    EXPECT_FALSE (open.editor->getNotificationButton().isVisible());

    // OK only hides the window; the next click replaces it.
    pressButton (*about, "  OK  ");
    ASSERT_TRUE (pumpUntil ([&] { return ! about->isVisible(); }, 2000));
    EXPECT_EQ (open.editor->getAboutWindow(), about);
    EXPECT_EQ (open.editor->getOpenDialog(), nullptr);

    juce::Component::SafePointer<juce::AlertWindow> first (about);
    setLanguage ("ja_JP");
    open.editor->getLogoButton().triggerClick();
    ASSERT_TRUE (pumpUntil (
        [&] { return first == nullptr && isOpenDialog (*open.editor, open.editor->getAboutWindow()); }, 2000));
    EXPECT_EQ (open.editor->getAboutWindow()->getName(), juce::String::fromUTF8 (u8"Glimmerboxについて"));
}

struct PromptCase
{
    const char* name;
    const char* language;
    const char* title;
    const char* yes;
    const char* no;
    const char* aboutTitle;
};

std::ostream& operator<< (std::ostream& stream, const PromptCase& c) { return stream << c.name; }

class EditorUpdatePrompt : public EditorUpdateFlow, public testing::WithParamInterface<PromptCase>
{
};

const PromptCase promptCases[] = {
    { "English", "en_GB", "New Glimmerbox is released", "Yes, open the webpage", "No, check later",
      "About Glimmerbox" },
    { "Japanese", "ja_JP", u8"新しいバージョンのGlimmerboxがリリースされています", u8"はい", u8"いいえ",
      u8"Glimmerboxについて" },
};

TEST_P (EditorUpdatePrompt, AnswersLeadToTheSiteOrTheAboutWindow)
{
    const auto& c = GetParam();
    const auto text = [] (const char* s) { return juce::String::fromUTF8 (s); };

    // A stand-in browser, first on PATH, that records what it is asked to open.
    TemporaryDirectory bin;
    const auto opened = bin.getFile().getChildFile ("opened.txt");
    const auto browser = bin.getFile().getChildFile ("xdg-open");
    ASSERT_TRUE (browser.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n",
                                          false, false, "\n"));
    ASSERT_TRUE (browser.setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFile().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl());
    ASSERT_TRUE (open.waitForCheck());
    ASSERT_TRUE (pumpUntil ([&] { return open.editor->getNotificationButton().isVisible(); }, 2000));

    const auto clickAndGetPrompt = [&] (juce::Button& button) -> juce::AlertWindow*
    {
        setLanguage (c.language);
        button.triggerClick();
        if (! pumpUntil ([&] { return isOpenDialog (*open.editor, open.editor->getUpdatePrompt()); }, 2000))
            return nullptr;
        return open.editor->getUpdatePrompt();
    };

    // The badge: the prompt in the language of the click, with the warning icon.
    auto* prompt = clickAndGetPrompt (open.editor->getNotificationButton());
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), text (c.title));
    EXPECT_EQ (prompt->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (buttonTexts (*prompt), juce::StringArray (text (c.yes), text (c.no)));

    // "Yes": the site's root page in the browser, no about window.
    pressButton (*prompt, text (c.yes));
    ASSERT_TRUE (pumpUntil ([&] { return opened.existsAsFile(); }, 5000));
    pumpMessages (100);
    EXPECT_EQ (opened.loadFileAsString(), server.getBaseUrl() + "/\n");
    EXPECT_FALSE (prompt->isVisible());
    EXPECT_EQ (open.editor->getAboutWindow(), nullptr);
    EXPECT_TRUE (open.editor->getNotificationButton().isVisible());

    // The logo, then "No": a new prompt, the earlier one destroyed; then the about window with the
    // texts of the click, even though the language changes before the answer.
    juce::Component::SafePointer<juce::AlertWindow> firstPrompt (prompt);
    prompt = clickAndGetPrompt (open.editor->getLogoButton());
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (firstPrompt, nullptr);
    setLanguage (std::string (c.language) == "ja_JP" ? "en_GB" : "ja_JP");
    pressButton (*prompt, text (c.no));
    ASSERT_TRUE (pumpUntil ([&] { return isOpenDialog (*open.editor, open.editor->getAboutWindow()); }, 2000));
    EXPECT_EQ (open.editor->getAboutWindow()->getName(), text (c.aboutTitle));
    EXPECT_FALSE (prompt->isVisible());

    // Escape on a new prompt: the about window again, a new one.
    pressButton (*open.editor->getAboutWindow(), "  OK  ");
    juce::Component::SafePointer<juce::AlertWindow> firstAbout (open.editor->getAboutWindow());
    prompt = clickAndGetPrompt (open.editor->getNotificationButton());
    ASSERT_NE (prompt, nullptr);
    // Component's keyPressed is public; the alert window's override handles Escape.
    EXPECT_TRUE (static_cast<juce::Component*> (prompt)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil (
        [&] { return firstAbout == nullptr && isOpenDialog (*open.editor, open.editor->getAboutWindow()); }, 2000));
    EXPECT_EQ (open.editor->getAboutWindow()->getName(), text (c.aboutTitle));

    // Only the one "Yes" reached the browser.
    EXPECT_EQ (opened.loadFileAsString(), server.getBaseUrl() + "/\n");
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}

INSTANTIATE_TEST_SUITE_P (Languages, EditorUpdatePrompt, testing::ValuesIn (promptCases),
                          [] (const testing::TestParamInfo<PromptCase>& caseInfo)
                          { return std::string (caseInfo.param.name); });

//==============================================================================
class EditorUpdateLifetime : public EditorUpdateFlow
{
};

// The editor closes while its request hangs: closing does not wait, the thread keeps going, and
// the processor's deletion (the last instance) aborts and joins it.
TEST_F (EditorUpdateLifetime, LastInstanceJoinsAHangingCheck)
{
    SilentServer server;
    ASSERT_TRUE (server.isListening());

    // Whatever JUCE starts on its first window is there before the count.
    {
        OpenEditor warmUp ("http://127.0.0.1:" + juce::String (findFreePort()));
        warmUp.waitForCheck();
    }
    pumpMessages (50);
    const int threadsBefore = countThreads();

    auto open = std::make_unique<OpenEditor> (server.getBaseUrl());
    pumpMessages (300);
    const UpdateCheck* check = open->editor->getUpdateCheck();
    ASSERT_NE (check, nullptr);
    EXPECT_FALSE (check->hasFinished());

    const auto closing = juce::Time::getMillisecondCounter();
    open->editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 500u) << "closing the editor waited for the network";
    EXPECT_GT (countThreads(), threadsBefore) << "the request was expected to be still in flight";

    open->processor.reset();
    EXPECT_EQ (countThreads(), threadsBefore);
    open.reset();
}

// An open prompt closes with its editor, and its completion finds nothing to touch.
TEST_F (EditorUpdateLifetime, PromptOpenWhenTheEditorCloses)
{
    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());
    OpenEditor open (server.getBaseUrl());
    ASSERT_TRUE (open.waitForCheck());
    ASSERT_TRUE (pumpUntil ([&] { return open.editor->getNotificationButton().isVisible(); }, 2000));

    open.editor->getLogoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return isOpenDialog (*open.editor, open.editor->getUpdatePrompt()); }, 2000));
    juce::Component::SafePointer<juce::AlertWindow> prompt (open.editor->getUpdatePrompt());

    open.editor.reset();
    EXPECT_EQ (prompt, nullptr) << "the prompt outlived its editor";
    pumpMessages (200);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

// A host deletes the instance with the about window open and the pointer over the picture. The
// framework's VST2 wrapper on Linux then deletes the editor from its own holder window and hands
// the message loop back to the plug-in's thread before the host's thread has finished destroying
// that holder: the pointer must no longer be on the holder by then, or that thread's pending mouse
// update reaches it there while it is freed. The holder here stands in for the wrapper's, and the
// processor says so as the VST2 format's does.
TEST_F (EditorUpdateLifetime, PointerLeavesTheHolderWindowWithTheEditor)
{
    struct ProcessorWhoseHostWindowOutlivesTheEditor : GlimmerboxAudioProcessor
    {
        bool editorRemovesEmptyHostWindow() const noexcept override { return true; }
    };
    auto processor = std::make_unique<ProcessorWhoseHostWindowOutlivesTheEditor>();

    juce::Component holder;
    auto editor = std::make_unique<GlimmerboxAudioProcessorEditor> (*processor, "http://127.0.0.1:" +
                                                                                    juce::String (findFreePort()));
    holder.setOpaque (true);
    holder.addAndMakeVisible (*editor);
    holder.setSize (editor->getWidth(), editor->getHeight());
    holder.addToDesktop (0);
    holder.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return holder.isShowing(); }, 2000));

    editor->getLogoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return isOpenDialog (*editor, editor->getAboutWindow()); }, 2000));

    // Under the open dialog the picture takes no clicks: the holder is what the pointer is on.
    auto* peer = holder.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 100.0f, 300.0f }, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    ASSERT_EQ (mouse.getComponentUnderMouse(), &holder);

    // As the wrapper deletes its editor: out of the holder first, then deleted; no message between.
    holder.removeChildComponent (editor.get());
    editor.reset();
    EXPECT_NE (mouse.getComponentUnderMouse(), &holder) << "the pointer is still on the editor's empty holder window";
}

// Many windows opened and closed against a slow server: every thread is joined at the end, and
// the sanitizer builds report no leak.
TEST_F (EditorUpdateLifetime, OpenAndClose100TimesAgainstASlowServer)
{
    PhpServer server ("1.0.6");
    ASSERT_TRUE (server.isRunning());

    {
        OpenEditor warmUp ("http://127.0.0.1:" + juce::String (findFreePort()));
        warmUp.waitForCheck();
    }
    pumpMessages (50);
    const int threadsBefore = countThreads();

    auto processor = std::make_unique<GlimmerboxAudioProcessor>();
    for (int i = 0; i < 100; ++i)
    {
        auto editor = std::make_unique<GlimmerboxAudioProcessorEditor> (*processor, server.getBaseUrl() + "/slow/500");
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (10);
    }

    EXPECT_GT (processor->getUpdateChecker().getNumThreads(), 0);
    processor.reset();
    EXPECT_EQ (countThreads(), threadsBefore);
}
} // namespace
