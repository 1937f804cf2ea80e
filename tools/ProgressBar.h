#pragma once

// A one-line progress bar on the terminal, drawn on stderr only when stderr is a terminal and only
// once a job has run for a second, so short renders and redirected output stay clean. The report's
// lines are whole lines on standard output, flushed one by one (see Console.h).

#include <chrono>
#include <string>

namespace glimmerbox::render
{
class ProgressBar
{
public:
    explicit ProgressBar (std::string label);
    ~ProgressBar();

    // False keeps every bar off (--quiet).
    static void setAllowed (bool allowed);

    // fraction: 0..1 of the work done (of the current span).
    void update (double fraction);
    // Makes update() fractions cover only [from, from + width] of the bar, for one part of a
    // longer job (one file of a batch).
    void setSpan (double from, double width);
    // Removes the bar from the terminal.
    void finish();

private:
    void draw (double fraction);

    using Clock = std::chrono::steady_clock;

    std::string label;
    bool enabled;
    bool drawn = false;
    double spanStart = 0.0;
    double spanWidth = 1.0;
    Clock::time_point start;
    Clock::time_point lastDraw;
};
} // namespace glimmerbox::render
