/*
 * Draws a one-line text bar on stderr. update maps a fraction through the current span, stays
 * silent for the first second, then redraws at most every 100 ms; finish erases the line.
 * barsAllowed is read only in the constructor, so setAllowed must be called before a bar is made
 * to affect it.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace glimmerbox::render
{
namespace
{
constexpr auto quietPeriod = std::chrono::seconds (1);
constexpr auto redrawInterval = std::chrono::milliseconds (100);
constexpr int barWidth = 40;
bool barsAllowed = true;
} // namespace

void ProgressBar::setAllowed (bool allowed) { barsAllowed = allowed; }

// enabled is fixed here; a later setAllowed call does not change a bar that already exists.
ProgressBar::ProgressBar (std::string labelText) :
    label (std::move (labelText)), enabled (barsAllowed && isatty (STDERR_FILENO) != 0), start (Clock::now()),
    lastDraw (start)
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto now = Clock::now();
    if (now - start < quietPeriod || (drawn && now - lastDraw < redrawInterval))
        return;

    lastDraw = now;
    // With setSpan (0.5, 0.25), an update of 0.4 draws 0.5 + 0.25 × 0.4 = 0.6, i.e. 24 of 40 marks
    // and 60%.
    draw (std::clamp (spanStart + spanWidth * std::clamp (fraction, 0.0, 1.0), 0.0, 1.0));
}

void ProgressBar::setSpan (double from, double width)
{
    spanStart = from;
    spanWidth = width;
}

void ProgressBar::draw (double fraction)
{
    // Truncates, so 0.999 shows 39 marks and 99%; only exactly 1.0 fills the bar.
    const int filled = static_cast<int> (fraction * barWidth);
    std::string bar (static_cast<std::size_t> (filled), '#');
    bar.resize (barWidth, '.');

    std::fprintf (stderr, "\r%s [%s] %3d%%", label.c_str(), bar.c_str(), static_cast<int> (fraction * 100.0));
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (! drawn)
        return;

    // A carriage return followed by the "erase to end of line" escape clears the bar and leaves
    // the cursor at the line's start for the next output.
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    drawn = false;
}
} // namespace glimmerbox::render
