#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The drawing routines that Lum Vale's editor, views and windows share, and its embedded images (decoded
    once, kept for the process). Message thread only. */
namespace lumvale::drawing {

/** The vertical grey gradient with the texture tiled over it at 0.4. */
void paintBackground(juce::Graphics& g, int width, int height);
/** The bevelled rim and the well of a view; further drawing of this paint is clipped to the well. */
void paintRecessedPanel(juce::Graphics& g, int width, int height);
/** A first-order pattern of directivity p (0 omni, 1 cardioid, 2 figure-of-eight) over a 26 dB range. */
void paintPolarPattern(juce::Graphics& g, float x, float y, float size, float directivity, float rotation,
                       float thickness);
/** The pattern's 31 points (the last on the first), as paintPolarPattern joins them. */
juce::Path polarPatternPath(float x, float y, float size, float directivity, float rotation, float thickness);

const juce::Image& texture();
const juce::Image& productLogo();
const juce::Image& makerLogo();
const juce::Image& linkStrip();

} // namespace lumvale::drawing
