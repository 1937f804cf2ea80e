// Which channel layouts the processor accepts: the same set in and out, mono or stereo.

#include "TestHelpers.h"

namespace
{
using Set = juce::AudioChannelSet;

// One row of the table: the single main input bus, the single main output bus, and whether the
// processor should take that pair.
struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    bool accepted;
};

// Builds a layout with exactly one input and one output bus, so each row tests only the main
// buses; adding buses is covered separately by ExtraBusesAreRefused.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    return layout;
}

// Row 0 must stay stereo to stereo, because the tests below rebuild it as the processor's default
// layout.
const LayoutCase layoutCases[] = {
    { "stereo to stereo", Set::stereo(), Set::stereo(), true },
    { "mono to mono", Set::mono(), Set::mono(), true },
    { "mono to stereo", Set::mono(), Set::stereo(), false },
    { "stereo to mono", Set::stereo(), Set::mono(), false },
    { "no input, stereo out", Set::disabled(), Set::stereo(), false },
    { "no input, mono out", Set::disabled(), Set::mono(), false },
    { "stereo in, no output", Set::stereo(), Set::disabled(), false },
    { "nothing at all", Set::disabled(), Set::disabled(), false },
    { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
    { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
    { "LCR to LCR", Set::createLCR(), Set::createLCR(), false },
    { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    { "two discrete channels", Set::discreteChannels (2), Set::discreteChannels (2), false },
};
} // namespace

TEST (Layouts, AcceptsOnlyMatchingMonoOrStereo)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor for each row, so a layout accepted by one row never becomes the
        // starting layout of the next.
        GlimmerboxAudioProcessor p;
        const auto layout = makeLayout (c);

        // All three entry points must agree: the processor's own predicate, the framework's check,
        // and the setter that applies the layout.
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (p.setBusesLayout (layout), c.accepted);

        // A refused layout leaves the stereo default in place.
        const auto expected = c.accepted ? layout : makeLayout (layoutCases[0]);
        // On refusal the expected layout falls back to row 0, the layout the processor starts
        // with.
        EXPECT_EQ (p.getBusesLayout(), expected);
        // Channel totals follow the layout in force: mono to mono expects 1 and 1, and any refused
        // row expects 2 and 2.
        EXPECT_EQ (p.getTotalNumInputChannels(), expected.getMainInputChannels());
        EXPECT_EQ (p.getTotalNumOutputChannels(), expected.getMainOutputChannels());
    }
}

TEST (Layouts, ExtraBusesAreRefused)
{
    GlimmerboxAudioProcessor p;
    // One input bus and one output bus to begin with.
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);

    auto layout = makeLayout (layoutCases[0]);
    // A second stereo input bus makes the layout differ only in its bus count.
    layout.inputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
    EXPECT_FALSE (p.setBusesLayout (layout));
    // A refused setter must leave the bus count at one.
    EXPECT_EQ (p.getBusCount (true), 1);
}

TEST (Layouts, StartsStereo)
{
    GlimmerboxAudioProcessor p;
    EXPECT_EQ (p.getBusesLayout(), makeLayout (layoutCases[0]));
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}
