// How long one composition of the window picture (drawBG) takes. Links the plug-in's shared code
// and creates the editor directly; needs no display. Prints figures only.
//
//     glimmerbox_editor_draw_bench [COMPOSITIONS]

#include "editor/PluginEditor.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    const int compositions = argc > 1 ? std::atoi (argv[1]) : 2000;
    if (compositions < 10)
    {
        std::fprintf (stderr, "usage: %s [COMPOSITIONS >= 10]\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    GlimmerboxAudioProcessor processor;
    const float gains[] = { 0.2f, 0.5f, 0.8f };
    for (std::size_t band = 0; band < glimmerbox::bandGains.size(); ++band)
        processor.parameter (glimmerbox::bandGains[band]).setValueNotifyingHost (gains[band]);
    GlimmerboxAudioProcessorEditor editor (processor);
    editor.timerCallback(); // the controls take the gains

    for (int i = 0; i < 50; ++i)
        editor.drawBG();

    // Batches of ten; the median batch is robust against the odd scheduler hiccup.
    using Clock = std::chrono::steady_clock;
    std::vector<double> batchMicroseconds;
    const auto start = Clock::now();
    for (int done = 0; done + 10 <= compositions; done += 10)
    {
        const auto batchStart = Clock::now();
        for (int i = 0; i < 10; ++i)
            editor.drawBG();
        batchMicroseconds.push_back (std::chrono::duration<double, std::micro> (Clock::now() - batchStart).count() /
                                     10.0);
    }
    const double total = std::chrono::duration<double, std::micro> (Clock::now() - start).count();

    std::sort (batchMicroseconds.begin(), batchMicroseconds.end());
    const auto count = static_cast<double> (batchMicroseconds.size() * 10);
    std::printf ("drawBG: %.0f compositions, mean %.1f us, median %.1f us, fastest batch %.1f us per composition\n",
                 count, total / count, batchMicroseconds[batchMicroseconds.size() / 2], batchMicroseconds.front());
    return 0;
}
