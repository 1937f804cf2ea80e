#pragma once

// What the plug-in window must show, composed independently from the art in Resources/ and the
// window's fixed layout, plus readers that tell what a captured window actually shows.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>

namespace glimmerbox_editor_test
{
constexpr int windowWidth = 800;
constexpr int windowHeight = 420;

constexpr int faderLeft[] = { 140, 330, 520 };
constexpr int readoutLeft[] = { 163, 353, 543 };
constexpr int readoutTop = 339;
const juce::Rectangle<int> enableFaceArea{ 22, 11, 54, 54 };
const juce::Rectangle<int> logoArea{ 539, 12, 253, 54 };
const juce::Rectangle<int> badgeArea{ 770, 6, 24, 24 };
const juce::Rectangle<int> faderArea[] = { { 140, 88, 140, 265 }, { 330, 88, 140, 265 }, { 520, 88, 140, 265 } };

// The six window images, read from the PNG files in Resources/.
struct WindowArt
{
    WindowArt();
    bool isComplete() const;

    juce::Image background;  // background.png, 800x420
    juce::Image point;       // decimal-point.png, 11x33
    juce::Image enableFaces; // enable-faces.png, off face on top, on face below
    juce::Image logo;        // logo.png
    juce::Image digits;      // digit-strip.png, 20x33 per digit, 0 at the top
    juce::Image thumb;       // fader-thumb.png, 140x67

    juce::Image enableFace (bool on) const;
    juce::Image digit (int d) const;
    // The first thumb row that is not fully transparent.
    int thumbFirstVisibleRow() const;
};

// What the host has set: the enable switch and the three gains (0..1).
struct WindowState
{
    bool enabled = true;
    std::array<float, 3> gains{};
};

// Top row of a fader's thumb: the fader shows the gain on its 0.001 grid, and the thumb travels
// 195 px from row 278 (0) to row 83 (1), rounding towards the top row of the slot's scale.
int thumbTop (float gain);

// The readout of a gain: the percentage with one decimal, as "%.1f" prints it.
std::string readoutText (float gain);

// Where each character of a readout goes: right-aligned, the tenths digit at +71, the point
// (11 px wide) at +60, whole digits at +40, +20 and +0.
struct Glyph
{
    int x;
    char character;
};
std::vector<Glyph> readoutGlyphs (const std::string& text, int left);

enum class Layers
{
    withoutThumbsOrReadouts,
    withoutReadouts,
    everything
};

// The whole window for a state, in the order the window draws it: background, enable face,
// logo, thumbs, readouts.
juce::Image composeWindow (const WindowArt&, const WindowState&, Layers = Layers::everything);

//==============================================================================
// Pixels of `actual` in `area` that differ from `expected` by more than `tolerance` in any
// channel (alpha ignored).
struct PictureDifference
{
    int differentPixels = 0;
    int largestChannelDifference = 0;
    juce::Point<int> firstDifference{ -1, -1 };
};
PictureDifference comparePictures (const juce::Image& actual, const juce::Image& expected, juce::Rectangle<int> area,
                                   int tolerance = 0);
PictureDifference comparePictures (const juce::Image& actual, const juce::Image& expected, int tolerance = 0);

// The text a captured readout shows, read glyph by glyph against `reference` (the same window
// without readouts): ' ' for an empty cell, '?' for a cell that shows no known glyph.
std::string readReadout (const juce::Image& actual, const juce::Image& reference, const WindowArt&, int left);

// The first row, scanning down a fader's columns, where `actual` differs from `reference` (the
// same window without thumbs or readouts); -1 if none does.
int firstRowShowingThumb (const juce::Image& actual, const juce::Image& reference, int faderIndex);

// Whether any pixel in an area is clearly red (the update badge's colour).
bool showsRed (const juce::Image& actual, juce::Rectangle<int> area);

// A copy of an area of an image.
juce::Image crop (const juce::Image&, juce::Rectangle<int>);
} // namespace glimmerbox_editor_test
