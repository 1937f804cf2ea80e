/*
 * Builds the picture the plug-in window should show from its art files and a WindowState, then
 * checks screen captures against such pictures. composeWindow draws layers in order: background,
 * enable face, logo, fader thumbs, readout glyphs; Layers stops it early to give reference
 * pictures. comparePictures counts pixels whose largest RGB difference exceeds a tolerance.
 * readReadout and firstRowShowingThumb read a capture back by comparing it, cell by cell or row by
 * row, with such a reference.
 */
#include "WindowPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glimmerbox_editor_test
{
namespace
{
constexpr int digitWidth = 20;
constexpr int digitHeight = 33;

// An unreadable or absent file gives an invalid 0×0 image, which isComplete then rejects through
// its size checks.
juce::Image loadArt (const char* name)
{
    const auto file = juce::File (GLIMMERBOX_RESOURCES_DIR).getChildFile (name);
    return juce::ImageFileFormat::loadFrom (file);
}

juce::Colour pixelAt (const juce::Image::BitmapData& data, int x, int y) { return data.getPixelColour (x, y); }
} // namespace

WindowArt::WindowArt() :
    background (loadArt ("background.png")), point (loadArt ("decimal-point.png")),
    enableFaces (loadArt ("enable-faces.png")), logo (loadArt ("logo.png")), digits (loadArt ("digit-strip.png")),
    thumb (loadArt ("fader-thumb.png"))
{
}

// The digit strip stacks ten 20×33 digits vertically, 0 at the top. The enable strip stacks two
// 54×54 faces, off above on.
bool WindowArt::isComplete() const
{
    return background.getBounds() == juce::Rectangle<int> (windowWidth, windowHeight) &&
           point.getBounds() == juce::Rectangle<int> (11, digitHeight) &&
           enableFaces.getBounds() == juce::Rectangle<int> (54, 108) &&
           logo.getBounds() == juce::Rectangle<int> (253, 54) &&
           digits.getBounds() == juce::Rectangle<int> (digitWidth, 10 * digitHeight) &&
           thumb.getBounds() == juce::Rectangle<int> (140, 67);
}

juce::Image WindowArt::enableFace (bool on) const { return crop (enableFaces, { 0, on ? 54 : 0, 54, 54 }); }

juce::Image WindowArt::digit (int d) const { return crop (digits, { 0, digitHeight * d, digitWidth, digitHeight }); }

// Returns the first row holding any pixel that is not fully transparent, or -1 for a fully
// transparent thumb.
int WindowArt::thumbFirstVisibleRow() const
{
    const juce::Image::BitmapData data (thumb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < thumb.getHeight(); ++y)
        for (int x = 0; x < thumb.getWidth(); ++x)
            if (pixelAt (data, x, y).getAlpha() != 0)
                return y;
    return -1;
}

// The gain is first rounded to 0.001 steps, then mapped so that 1 lands at row 83 and 0 at row
// 278. For 0.5: 195 × 0.5 + 83 = 180.5, truncated to 180.
int thumbTop (float gain)
{
    const double shown = std::floor (static_cast<double> (gain) / 0.001 + 0.5) * 0.001;
    return static_cast<int> (195.0 * (1.0 - shown) + 83.0);
}

// Percent with one decimal: 0.5 gives "50.0", 0.123 gives "12.3".
std::string readoutText (float gain)
{
    char text[32] = {};
    std::snprintf (text, sizeof (text), "%.1f", static_cast<double> (gain) * 100.0);
    // A point even if someone set a locale with a decimal comma.
    std::replace (text, text + sizeof (text), ',', '.');
    return text;
}

// Lays glyphs out from the right: the fraction digit at left+71, the 11 px point at left+60, then
// the integer digits leftwards from left+40 in 20 px steps. "50.0" gives '0'@71, '.'@60, '0'@40,
// '5'@20. Text without exactly one decimal gives no glyphs.
std::vector<Glyph> readoutGlyphs (const std::string& text, int left)
{
    std::vector<Glyph> glyphs;
    const auto point = text.find ('.');
    if (point == std::string::npos || point + 2 != text.size())
        return glyphs;

    glyphs.push_back ({ left + 71, text[point + 1] });
    glyphs.push_back ({ left + 60, '.' });
    for (size_t i = 0; i < point; ++i)
        glyphs.push_back ({ left + 40 - digitWidth * static_cast<int> (i), text[point - 1 - i] });
    return glyphs;
}

juce::Image composeWindow (const WindowArt& art, const WindowState& state, Layers layers)
{
    // The image starts fully transparent, and each later layer is drawn over the earlier ones.
    juce::Image window (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (window);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    g.drawImageAt (art.background, 0, 0);
    g.drawImageAt (art.enableFace (state.enabled), enableFaceArea.getX(), enableFaceArea.getY());
    g.drawImageAt (art.logo, logoArea.getX(), logoArea.getY());

    // Here the picture holds only the background, enable face and logo; withoutReadouts stops
    // after the thumbs.
    if (layers == Layers::withoutThumbsOrReadouts)
        return window;

    for (int i = 0; i < 3; ++i)
        g.drawImageAt (art.thumb, faderLeft[i], thumbTop (state.gains[static_cast<size_t> (i)]));

    if (layers == Layers::withoutReadouts)
        return window;

    for (int i = 0; i < 3; ++i)
        for (const auto& glyph : readoutGlyphs (readoutText (state.gains[static_cast<size_t> (i)]), readoutLeft[i]))
            g.drawImageAt (glyph.character == '.' ? art.point : art.digit (glyph.character - '0'), glyph.x, readoutTop);

    return window;
}

//==============================================================================
PictureDifference comparePictures (const juce::Image& actual, const juce::Image& expected, juce::Rectangle<int> area,
                                   int tolerance)
{
    PictureDifference difference;
    // Only pixels inside both images and the requested area are compared, so nothing outside that
    // overlap counts as different.
    area = area.getIntersection (actual.getBounds()).getIntersection (expected.getBounds());

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pa = pixelAt (a, x, y);
            const auto pe = pixelAt (e, x, y);
            // Alpha is ignored. A pixel is counted when its worst colour channel differs by more
            // than the tolerance, e.g. red 200 against 195 counts only below tolerance 5.
            const int channel =
                std::max ({ std::abs (pa.getRed() - pe.getRed()), std::abs (pa.getGreen() - pe.getGreen()),
                            std::abs (pa.getBlue() - pe.getBlue()) });
            if (channel > tolerance)
            {
                // The post-increment is still 0 on the first differing pixel, so only its position
                // is kept.
                if (difference.differentPixels++ == 0)
                    difference.firstDifference = { x, y };
                difference.largestChannelDifference = std::max (difference.largestChannelDifference, channel);
            }
        }

    return difference;
}

PictureDifference comparePictures (const juce::Image& actual, const juce::Image& expected, int tolerance)
{
    return comparePictures (actual, expected, expected.getBounds(), tolerance);
}

// Each cell is tested by drawing a candidate glyph onto a copy of the reference and requiring that
// cell of the capture to match exactly. A null glyph tests for the reference left unchanged,
// meaning an empty cell.
std::string readReadout (const juce::Image& actual, const juce::Image& reference, const WindowArt& art, int left)
{
    const auto cellShows = [&] (int x, const juce::Image* glyph)
    {
        const juce::Rectangle<int> cell{ x, readoutTop, glyph != nullptr ? glyph->getWidth() : digitWidth,
                                         digitHeight };
        auto expected = reference.createCopy();
        if (glyph != nullptr)
        {
            juce::Graphics g (expected);
            g.drawImageAt (*glyph, x, readoutTop);
        }
        return comparePictures (actual, expected, cell).differentPixels == 0;
    };

    const auto readDigit = [&] (int x, bool mayBeEmpty) -> char
    {
        for (int d = 0; d < 10; ++d)
        {
            const auto glyph = art.digit (d);
            if (cellShows (x, &glyph))
                return static_cast<char> ('0' + d);
        }
        if (mayBeEmpty && cellShows (x, nullptr))
            return ' ';
        return '?';
    };

    std::string text;
    // The three integer cells may be blank (' '), while the fraction cell must hold a digit; an
    // unmatched cell reads '?'. A shown 50.0 reads " 50.0".
    text += readDigit (left, true);
    text += readDigit (left + 20, true);
    text += readDigit (left + 40, true);
    text += cellShows (left + 60, &art.point) ? '.' : '?';
    text += readDigit (left + 71, false);

    // Leading empty cells are alignment, not content.
    return text.substr (std::min (text.find_first_not_of (' '), text.size()));
}

// Scans the fader's full-height column one row at a time from the top. It returns the first row
// where the capture departs from the reference, or -1 if none does.
int firstRowShowingThumb (const juce::Image& actual, const juce::Image& reference, int faderIndex)
{
    const auto column = faderArea[faderIndex].withY (0).withHeight (windowHeight);
    for (int y = 0; y < windowHeight; ++y)
        if (comparePictures (actual, reference, column.withY (y).withHeight (1)).differentPixels > 0)
            return y;
    return -1;
}

bool showsRed (const juce::Image& actual, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData data (actual, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (actual.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto colour = pixelAt (data, x, y);
            // A single pixel with red of at least 160 and green and blue of at most 90 is enough.
            if (colour.getRed() >= 160 && colour.getGreen() <= 90 && colour.getBlue() <= 90)
                return true;
        }
    return false;
}

juce::Image crop (const juce::Image& image, juce::Rectangle<int> area)
{
    // createCopy gives the crop its own pixels instead of a view into the source strip.
    return image.getClippedImage (area).createCopy();
}
} // namespace glimmerbox_editor_test
