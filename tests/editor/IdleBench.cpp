// What an open, untouched plug-in window costs: the built binary is loaded as a host loads it, its
// editor opened, and the process's CPU time measured while the host's message loop runs (giving
// the editor its idle calls). For comparison, the same host loop with no window open. Prints
// figures only. Run through run-under-xvfb.sh:
//
//     run-under-xvfb.sh glimmerbox_editor_idle_bench [SECONDS]

#include "EditorHost.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace glimmerbox_editor_test;

namespace
{
double processCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

// Percent of one core the whole process used while the host loop ran for `seconds`.
double cpuPercentWhilePumping (double seconds)
{
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = processCpuSeconds();
    pumpMessages (static_cast<int> (seconds * 1000.0));
    const auto cpu = processCpuSeconds() - cpuStart;
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) * 1.0e-3;
    return 100.0 * cpu / wall;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    if (! (seconds > 0.0))
    {
        std::fprintf (stderr, "usage: %s [SECONDS]\n", argv[0]);
        return 2;
    }

    X11Screen::prepareProcess();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    X11Screen screen;
    if (! screen.isOpen() || ! screen.waitForWindowManager (10000))
    {
        std::fprintf (stderr, "needs an X display with XTEST and a window manager: run through run-under-xvfb.sh\n");
        return 1;
    }

    juce::String error;
    auto instance = loadPlugin (error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    const double withoutWindow = cpuPercentWhilePumping (seconds / 2.0);

    double withWindow = 0.0;
    {
        EditorWindow window (*instance, screen);
        if (window.getEditor() == nullptr || ! window.waitUntilOpen())
        {
            std::fprintf (stderr, "the plug-in's window did not open\n");
            return 1;
        }
        pumpMessages (1000); // first paint and the first ticks
        withWindow = cpuPercentWhilePumping (seconds);
    }

    std::printf ("editor open and idle for %.1f s: %.2f %% of one core (whole host process)\n", seconds, withWindow);
    std::printf ("host loop with no editor open (%.1f s): %.2f %% of one core\n", seconds / 2.0, withoutWindow);
    return 0;
}
