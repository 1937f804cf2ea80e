#pragma once

// The message loop of the window tests, run on the test's own thread, and the interface language
// the next window is made in.

#include "formats/FrameworkCompat.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace UpdateTests
{
// Runs the message loop for `milliseconds`.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! FrameworkCompat::dispatchNextMessage (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Runs the message loop until `condition` holds or `timeoutMs` has passed; returns the last answer.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        if (! FrameworkCompat::dispatchNextMessage (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The language the plug-in reads from the environment, whatever the caller's locale says.
inline void setLanguage (const char* language)
{
    ::setenv ("LANGUAGE", language, 1);
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        ::unsetenv (name);
}
} // namespace UpdateTests
