#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerbox_host
{
// One JUCE message manager for the whole process, as a host application has. The plug-in runs
// its own JUCE copy with its own message thread next to it.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace glimmerbox_host
