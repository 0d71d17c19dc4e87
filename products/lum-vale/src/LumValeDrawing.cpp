// The editor's images, built into the library from resources/ (written by tools/make_images.py).
#include "products/lum-vale/LumValeDrawing.h"

#include <cmath>

// The # operator quotes its argument unexpanded, so the second level is needed to replace
// LUMVALE_RESOURCES by its path before it is quoted.
#define LUMVALE_STRINGIFY2(x) #x
#define LUMVALE_STRINGIFY(x) LUMVALE_STRINGIFY2(x)
// The assembler copies the file's bytes into read-only data between two labels, so symbolEnd minus
// symbol is the size. extern "C" keeps the names unmangled, as they must match the labels, and
// .previous returns to the section that was being emitted.
#define LUMVALE_IMAGE(symbol, file)                                                                             \
    __asm__(".section .rodata\n.balign 16\n" #symbol ":\n.incbin \"" LUMVALE_STRINGIFY(LUMVALE_RESOURCES) "/" file \
            "\"\n" #symbol "End:\n.previous\n");                                                                \
    extern "C" const unsigned char symbol[];                                                                    \
    extern "C" const unsigned char symbol##End[];

LUMVALE_IMAGE(lumvaleTexture, "Texture.jpg")
LUMVALE_IMAGE(lumvaleProductLogo, "ProductLogo.png")
LUMVALE_IMAGE(lumvaleMakerLogo, "MakerLogo.png")
LUMVALE_IMAGE(lumvaleLinkButton, "LinkButton.png")

namespace lumvale::drawing {
namespace {

juce::Image decode(const unsigned char* begin, const unsigned char* end) {
    return juce::ImageCache::getFromMemory(begin, static_cast<int>(end - begin));
}

} // namespace

const juce::Image& texture() {
    // Decoded on the first call; the static keeps the image, so the returned reference stays valid
    // between paints.
    static const juce::Image image = decode(lumvaleTexture, lumvaleTextureEnd);
    return image;
}
const juce::Image& productLogo() {
    static const juce::Image image = decode(lumvaleProductLogo, lumvaleProductLogoEnd);
    return image;
}
const juce::Image& makerLogo() {
    static const juce::Image image = decode(lumvaleMakerLogo, lumvaleMakerLogoEnd);
    return image;
}
const juce::Image& linkStrip() {
    static const juce::Image image = decode(lumvaleLinkButton, lumvaleLinkButtonEnd);
    return image;
}

void paintBackground(juce::Graphics& g, int width, int height) {
    g.setGradientFill(juce::ColourGradient(juce::Colour::greyLevel(0.8f), 0.0f, 0.0f,
                                           juce::Colour::greyLevel(0.4f), 0.0f, static_cast<float>(height), false));
    g.fillAll();
    // The texture goes over the gradient at 40% opacity, so the shading from light at the top to
    // dark below still shows through.
    g.setTiledImageFill(texture(), 0, 0, 0.4f);
    g.fillRect(0, 0, width, height);
}

void paintRecessedPanel(juce::Graphics& g, int width, int height) {
    const juce::Rectangle<float> panel(1.0f, 1.0f, static_cast<float>(width - 2), static_cast<float>(height - 2));
    g.setColour(juce::Colour::greyLevel(0.65f));
    // Light one pixel down and right, dark one pixel up and left, then the face over both: what
    // stays visible is a thin rim that looks sunken.
    g.fillRoundedRectangle(panel.translated(1.0f, 1.0f), 4.0f);
    g.setColour(juce::Colour::greyLevel(0.2f));
    g.fillRoundedRectangle(panel.translated(-1.0f, -1.0f), 4.0f);
    g.setColour(juce::Colour::greyLevel(0.35f));
    g.fillRoundedRectangle(panel, 4.0f);
    const juce::Rectangle<float> well = panel.reduced(3.0f);
    g.setColour(juce::Colour(0xff101010));
    g.fillRoundedRectangle(well, 2.0f);
    // The clip stays in force after the return, so what the caller paints next is held within the
    // well's bounds.
    g.reduceClipRegion(well.getSmallestIntegerContainer());
}

// Angle 0 points up and grows clockwise. Directivity 0 gives a circle, 1 a cardioid and 2 a figure
// of eight; the last of the 31 points repeats the first and closes the line.
juce::Path polarPatternPath(float x, float y, float size, float directivity, float rotation, float thickness) {
    const float cx = std::round(x), cy = std::round(y);
    juce::Path line;
    for (int i = 0; i <= 30; ++i) {
        const float a = static_cast<float>(i) * juce::MathConstants<float>::twoPi / 30.0f;
        const float s = std::sin(a / 2.0f);
        const float gain = std::max(std::fabs(1.0f - directivity * s * s), 0.05f);
        // The radius follows decibels: the floor of 0.05 is -26.02 dB and lands on the centre,
        // while gain 1 gives 26.0206 * 0.0384311, or one full size.
        const float r = size * (20.0f * std::log10(gain) + 26.0206f) * 0.0384311f;
        const juce::Point<float> p(cx + r * std::sin(a + rotation), cy - r * std::cos(a + rotation));
        if (i == 0)
            line.startNewSubPath(p);
        else
            line.lineTo(p);
    }
    juce::Path stroked;
    juce::PathStrokeType(thickness).createStrokedPath(stroked, line);
    return stroked;
}

void paintPolarPattern(juce::Graphics& g, float x, float y, float size, float directivity, float rotation,
                       float thickness) {
    g.fillPath(polarPatternPath(x, y, size, directivity, rotation, thickness));
}

} // namespace lumvale::drawing
