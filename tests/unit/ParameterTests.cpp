// The four host parameters and the processor's fixed properties.

#include "TestHelpers.h"

#include <cmath>

using namespace glimmerbox_test;

namespace
{
// IDs of the three gains, in the order they follow dbEnable in getParameters(); the gain test also
// expects them as the display names.
const char* const gainIds[] = { "dbPhase1", "dbPhase2", "dbPhase3" };

// Gives the ID of a parameter that carries one, or a marker text otherwise, so that a parameter of
// another type fails the comparison instead of crashing the test.
juce::String idOf (juce::AudioProcessorParameter* param)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param);
    return withId != nullptr ? withId->paramID : juce::String ("<no id>");
}
} // namespace

TEST (Parameters, FourInFixedOrderWithTheirTypes)
{
    GlimmerboxAudioProcessor p;
    const auto& params = p.getParameters();
    // ASSERT rather than EXPECT, since the indexing below would read past the array if there were
    // fewer than four.
    ASSERT_EQ (params.size(), 4);

    EXPECT_EQ (idOf (params[0]), "dbEnable");
    // Comparing pointers checks that the helper returns the very object the host sees at index 0.
    EXPECT_EQ (params[0], &enableOf (p));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[0]), nullptr);

    // Gains are numbered from 1, so gainOf (p, 1) must sit at host index 1.
    juce::AudioParameterFloat* gains[] = { &gainOf (p, 1), &gainOf (p, 2), &gainOf (p, 3) };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (idOf (params[i + 1]), gainIds[i]);
        EXPECT_EQ (params[i + 1], gains[i]);
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (params[i + 1]), nullptr);
    }
}

TEST (Parameters, EnableIsAnOnByDefaultSwitch)
{
    GlimmerboxAudioProcessor p;
    juce::AudioProcessorParameter* enable = &enableOf (p); // as a host sees it

    EXPECT_EQ (enable->getName (100), "Enable");
    EXPECT_TRUE (enableOf (p).get());
    EXPECT_EQ (enable->getDefaultValue(), 1.0f);
    EXPECT_EQ (enable->getCurrentValueAsText(), "On");
    EXPECT_EQ (enable->getText (1.0f, 100), "On");
    EXPECT_EQ (enable->getText (0.0f, 100), "Off");
    // A boolean with two steps, so a host shows it as a switch.
    EXPECT_TRUE (enable->isBoolean());
    EXPECT_EQ (enable->getNumSteps(), 2);
}

TEST (Parameters, GainsShareOneRangeAndShowTwoDecimals)
{
    GlimmerboxAudioProcessor p;
    juce::AudioParameterFloat* gains[] = { &gainOf (p, 1), &gainOf (p, 2), &gainOf (p, 3) };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (gainIds[i]);
        auto* gain = gains[i];
        juce::AudioProcessorParameter* hostView = gain;

        EXPECT_EQ (gain->getName (100), gainIds[i]);
        EXPECT_EQ (gain->range.start, 0.0f);
        EXPECT_EQ (gain->range.end, 1.0f);
        // An interval of 0.001 with no skew gives 1001 stored values, steps 0 to 1000, and makes
        // the normalised value equal the stored one.
        EXPECT_EQ (gain->range.interval, 0.001f);
        EXPECT_EQ (gain->range.skew, 1.0f);
        EXPECT_EQ (gain->get(), 0.0f);
        EXPECT_EQ (hostView->getDefaultValue(), 0.0f);
        // Displayed with two decimals, so the default 0 reads as "0.00".
        EXPECT_EQ (hostView->getCurrentValueAsText(), "0.00");
    }
}

// Normalised value set by the host -> stored value (as a step of the 0.001 grid) and its text.
struct GainSetCase
{
    // Value handed to setValueNotifyingHost; it may lie outside 0 to 1.
    float normalised;
    // Index on the 0.001 grid, turned into the expected float by gainStep.
    int expectedStep;
    const char* expectedText;
};

class GainSetting : public ::testing::TestWithParam<GainSetCase>
{
};

TEST_P (GainSetting, SnapsToTheGridAndClamps)
{
    const auto c = GetParam();
    GlimmerboxAudioProcessor p;
    juce::AudioParameterFloat* gains[] = { &gainOf (p, 1), &gainOf (p, 2), &gainOf (p, 3) };

    for (auto* gain : gains)
    {
        gain->setValueNotifyingHost (c.normalised);
        // A bitwise comparison, so the stored float must be exactly gainStep of the step and not
        // merely close to it.
        EXPECT_EQ (bitsOf (gain->get()), bitsOf (gainStep (c.expectedStep))) << gain->paramID;
        // Because the range is 0 to 1, the normalised value read back must equal the stored one.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (gain)->getValue(), gainStep (c.expectedStep))
            << gain->paramID;
        EXPECT_EQ (gain->getCurrentValueAsText(), c.expectedText) << gain->paramID;
    }
}

// Traces: 0.12345 snaps to step 123 and shows "0.12"; 0.0004 rounds down to step 0 and 0.0006 up
// to step 1, which still shows "0.00"; 0.999 is step 999 yet prints "1.00"; 1.7 and -0.2 clamp to
// steps 1000 and 0.
INSTANTIATE_TEST_SUITE_P (Parameters, GainSetting,
                          ::testing::Values (GainSetCase{ 0.12345f, 123, "0.12" },
                                             GainSetCase{ 0.1236f, 124,
                                                          "0.12" }, // finer than the text: the step still counts
                                             GainSetCase{ 0.0004f, 0, "0.00" }, GainSetCase{ 0.0006f, 1, "0.00" },
                                             GainSetCase{ 0.75f, 750, "0.75" }, GainSetCase{ 0.999f, 999, "1.00" },
                                             GainSetCase{ 1.0f, 1000, "1.00" }, GainSetCase{ 1.7f, 1000, "1.00" },
                                             GainSetCase{ -0.2f, 0, "0.00" }));

TEST (Parameters, StoredGainIsTheFloatProductOfTheStep)
{
    GlimmerboxAudioProcessor p;
    // 0.75 lands on step 750 of the second gain.
    gainOf (p, 2).setValueNotifyingHost (0.75f);

    // 0.001f * 750 is not the float nearest 0.75; saved projects depend on exactly this value.
    EXPECT_EQ (static_cast<double> (gainOf (p, 2).get()), 0.7500000596046448);
    EXPECT_NE (gainOf (p, 2).get(), 0.75f);
}

struct TextCase
{
    // Text as a host would pass it.
    const char* text;
    // Normalised value that getValueForText must return for that text.
    float expected;
};

class EnableTextParsing : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (EnableTextParsing, ReadsHostText)
{
    GlimmerboxAudioProcessor p;
    // Called through the base class, as a host calls it.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (&enableOf (p))->getValueForText (GetParam().text),
               GetParam().expected)
        << GetParam().text;
}

// Word forms in any case count, and any nonzero number such as "2" reads as on, just as "1" does;
// "0" reads as off.
INSTANTIATE_TEST_SUITE_P (Parameters, EnableTextParsing,
                          ::testing::Values (TextCase{ "yes", 1.0f }, TextCase{ "YES", 1.0f }, TextCase{ "on", 1.0f },
                                             TextCase{ "On", 1.0f }, TextCase{ "true", 1.0f }, TextCase{ "TRUE", 1.0f },
                                             TextCase{ "2", 1.0f }, TextCase{ "1", 1.0f }, TextCase{ "off", 0.0f },
                                             TextCase{ "OFF", 0.0f }, TextCase{ "no", 0.0f }, TextCase{ "No", 0.0f },
                                             TextCase{ "false", 0.0f }, TextCase{ "False", 0.0f },
                                             TextCase{ "0", 0.0f }));

class GainTextParsing : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (GainTextParsing, ReadsTheLeadingNumber)
{
    GlimmerboxAudioProcessor p;
    // EXPECT_FLOAT_EQ allows a few units in the last place, since a value parsed from text need
    // not be bitwise equal to the literal.
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (&gainOf (p, 1))->getValueForText (GetParam().text),
                     GetParam().expected)
        << GetParam().text;
}

// The number is read up to the first character that cannot continue it, so "0.25 dB" gives 0.25;
// "abc" gives 0, and "2" and "-1" clamp to the two ends of the range.
INSTANTIATE_TEST_SUITE_P (Parameters, GainTextParsing,
                          ::testing::Values (TextCase{ "0.5", 0.5f }, TextCase{ "0.25 dB", 0.25f },
                                             TextCase{ "0.12", 0.12f }, TextCase{ "abc", 0.0f }, TextCase{ "2", 1.0f },
                                             TextCase{ "-1", 0.0f }));

TEST (Parameters, EnableSwitchesAtHalfAndStoresOnlyOffOrOn)
{
    struct Case
    {
        float normalised;
        bool on;
    };
    // The switch turns on at 0.5 itself; 0.49 stays off, and NaN must read as off.
    const Case cases[] = { { 0.0f, false }, { 0.3f, false }, { 0.49f, false }, { 0.5f, true },
                           { 0.7f, true },  { 0.85f, true }, { 1.0f, true },   { std::nanf (""), false } };

    for (const auto& c : cases)
    {
        GlimmerboxAudioProcessor p;
        // Start from the opposite state, so that both directions of the switch are covered.
        enableOf (p).setValueNotifyingHost (c.on ? 0.0f : 1.0f);
        enableOf (p).setValueNotifyingHost (c.normalised);
        EXPECT_EQ (enableOf (p).get(), c.on) << c.normalised;
        EXPECT_EQ (enableOf (p).getCurrentValueAsText(), c.on ? "On" : "Off") << c.normalised;

        // The host reads back the value a saved chunk holds ("1" or "0").
        const auto& asHostSeesIt = static_cast<const juce::AudioProcessorParameter&> (enableOf (p));
        EXPECT_EQ (asHostSeesIt.getValue(), c.on ? 1.0f : 0.0f) << c.normalised;
    }
}

TEST (Processor, FixedProperties)
{
    GlimmerboxAudioProcessor p;

    EXPECT_EQ (p.getName(), "Glimmerbox");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST (Processor, OneProgramThatCannotBeChangedOrRenamed)
{
    GlimmerboxAudioProcessor p;
    // Non-default values, so a program change that reset any parameter would show up as a
    // different chunk.
    setGains (p, 0.25f, 0.5f, 0.75f);
    enableOf (p).setValueNotifyingHost (0.0f);

    juce::MemoryBlock before;
    p.getStateInformation (before);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    p.setCurrentProgram (0);
    // Both the only valid index and an out-of-range one; neither may alter the state.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Bright");

    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    juce::MemoryBlock after;
    p.getStateInformation (after);
    // Comparing the whole chunk covers all four parameters at once.
    EXPECT_EQ (before, after);
}
