#pragma once

#include "GlimmerboxImages.h"

#include <juce_graphics/juce_graphics.h>

// The window's images and where the picture places them. The arrays embedded from Resources/ keep
// the product's resource names, temp1 .. temp6 (cmake/EmbedImages.cmake says which file each
// holds); this is the one place in the code that names them, and the rest of the editor asks for an
// image by what it shows.
namespace EditorArt
{
// Fixed positions of the composed picture.
constexpr int enableFaceX = 22, enableFaceY = 11;
constexpr int logoX = 539, logoY = 12;
constexpr int faderTop = 88, faderHeight = 265;
// The thumb's travel is the fader's height less this margin (the ends of the track in the
// background), and at the top of its travel (gain 1) the thumb's centre is this far down the window.
constexpr int faderTravelMargin = 70;
constexpr float faderThumbTopCentre = 95.0f;
// One fader and readout per band gain, lowest band on the left.
constexpr int faderX[] = { 140, 330, 520 };
constexpr int readoutX[] = { 163, 353, 543 };
constexpr int readoutY = 339;
constexpr int readoutCells = 5;
constexpr int badgeX = 770, badgeY = 6, badgeSize = 24;

// An embedded image, decoded once and then served from the framework's image cache.
inline juce::Image embedded (const void* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

inline juce::Image background() { return embedded (GlimmerboxImages::temp1, GlimmerboxImages::temp1Size); }
inline juce::Image decimalPoint() { return embedded (GlimmerboxImages::temp2, GlimmerboxImages::temp2Size); }
inline juce::Image enableFaces() { return embedded (GlimmerboxImages::temp3, GlimmerboxImages::temp3Size); }
inline juce::Image logo() { return embedded (GlimmerboxImages::temp4, GlimmerboxImages::temp4Size); }
inline juce::Image digitStrip() { return embedded (GlimmerboxImages::temp5, GlimmerboxImages::temp5Size); }
inline juce::Image faderThumb() { return embedded (GlimmerboxImages::temp6, GlimmerboxImages::temp6Size); }
} // namespace EditorArt
