/*
 * Draws the product's widgets (rotary knobs, buttons, alert boxes, scrollbars, popup menus, combo
 * boxes) and chooses their typefaces. One shared object serves them: its constructor writes a
 * colour table into the look and feel, and most drawing code reads those colours back through
 * findColour, so a colour set on a single widget still wins where the widget is asked. Text goes
 * through two cached Tahoma faces loaded from disk, with a family picked by fontconfig standing in
 * when the regular one is absent. Drawing follows the painter's order, so shadows come before
 * bodies and borders mostly come last.
 */
#include "products/lum-vale/CDrimmJUILookAndFeel.h"

#include <algorithm>
#include <cmath>

#include <fontconfig/fontconfig.h>

namespace {

juce::Colour grey(float level) { return juce::Colour::greyLevel(level); }

juce::Typeface::Ptr loadFace(const char* path) {
    // A missing or unreadable file gives a null pointer, which callers test before they use the
    // face.
    const juce::File file(path);
    juce::MemoryBlock data;
    if (file.existsAsFile() && file.loadFileAsData(data))
        return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    return {};
}

/** Wine's Tahoma when fonts-wine put it there (outside fontconfig's folders, so JUCE's own list lacks it);
    each face is loaded once. */
juce::Typeface::Ptr tahoma() {
    // The static remembers a failed load as well: a null result is kept and the file is not looked
    // for again while the library stays loaded.
    static const juce::Typeface::Ptr face = loadFace("/usr/share/wine/fonts/tahoma.ttf");
    return face;
}

juce::Typeface::Ptr tahomaBold() {
    static const juce::Typeface::Ptr face = loadFace("/usr/share/wine/fonts/tahomabd.ttf");
    return face;
}

/** The family fontconfig chooses for "Tahoma" where Wine's is not installed. */
juce::String tahomaStandIn() {
    // This name is what remains if parsing, matching or reading the family fails at any step
    // below.
    juce::String family = "DejaVu Sans";
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Tahoma"))) {
        // FcFontMatch expects a pattern that has been through both substitutions, the
        // configuration's rules first and then the defaults for whatever is still unset. The null
        // argument selects fontconfig's current configuration.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* name = nullptr;
            // The returned name points into the match pattern's own storage, so it is copied into
            // the juce::String before the pattern is destroyed.
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
                family = juce::String::fromUTF8(reinterpret_cast<const char*>(name));
            FcPatternDestroy(match);
        }
        // The parsed pattern is owned here and is released whether or not a match was found.
        FcPatternDestroy(pattern);
    }
    return family;
}

/** A 3 x 3 pattern tiled over w x h, for the scrollbar thumbs' grips. */
juce::Image gripImage(int width, int height) {
    // The base colour is fixed rather than taken from a scrollbar, which lets one image serve
    // every bar.
    const juce::Colour base(CDrimmJUILookAndFeel::kDarkGrey);
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each tile has one light pixel at (0, 1), two dark ones at (1, 1) and (0, 2), and the
            // darkest at (1, 2); the rest is base colour. A 12 x 6 image therefore shows 4 x 2
            // raised dots.
            const int px = x % 3, py = y % 3;
            juce::Colour c = base;
            if (px == 0 && py == 1)
                c = base.brighter(0.3f);
            else if ((px == 1 && py == 1) || (px == 0 && py == 2))
                c = base.darker(1.0f);
            else if (px == 1 && py == 2)
                c = base.darker(2.33f);
            image.setPixelAt(x, y, c);
        }
    return image;
}

} // namespace

CDrimmJUILookAndFeel& CDrimmJUILookAndFeel::instance() {
    // Built on the first call, which is also when the constructor first tries to load the regular
    // face.
    static CDrimmJUILookAndFeel lookAndFeel;
    return lookAndFeel;
}

juce::Font CDrimmJUILookAndFeel::font() {
    // The height is set explicitly because a Font made from a typeface alone takes JUCE's default
    // height. Without the face, the font is requested by name and resolved later.
    if (auto face = tahoma())
        return juce::Font(face).withHeight(kFontHeight);
    return juce::Font("Tahoma", kFontHeight, juce::Font::plain);
}

CDrimmJUILookAndFeel::CDrimmJUILookAndFeel() {
    // The base class puts this name in place of the generic sans-serif one, so it matters when
    // getTypefaceForFont below has no loaded face to return and falls through.
    setDefaultSansSerifTypefaceName(tahoma() != nullptr ? juce::String("Tahoma") : tahomaStandIn());
    const juce::Colour white = juce::Colours::white, black = juce::Colours::black;
    const juce::Colour none = juce::Colours::transparentBlack;
    // The keys are JUCE ColourIds written as numbers, and the values are ARGB with alpha first:
    // 0x99c0c0c0 has alpha 153 of 255, or 60 %. Ids that are not listed keep the colour the base
    // class gave them.
    const std::pair<int, juce::Colour> colourTable[] = {
        {0x1000100, juce::Colour(kMidGrey)},    {0x1000101, juce::Colour(kDarkGrey)},
        {0x1000102, white},                     {0x1000103, juce::Colour(kSand)},
        {0x1000d00, juce::Colour(kMidGrey)},    {0x1000c00, black},
        {0x1000a00, white},                     {0x1000b00, juce::Colour(kDarkGrey)},
        {0x1000e00, juce::Colour(0x99c0c0c0)},  {0x1000200, white},
        {0x1000201, black},                     {0x1000202, juce::Colour(0xffbebebe)},
        {0x1000203, black},                     {0x1000205, black},
        {0x1000206, juce::Colour(kMidGrey)},    {0x1000207, juce::Colour(0x38000000)},
        {0x1000204, juce::Colour(0xffbebebe)},  {0x1000280, none},
        {0x1000281, black},                     {0x1000282, none},
        {0x1000700, juce::Colour(0xff6d6d67)},  {0x1000600, juce::Colour(0xffcfcfcc)},
        {0x1000601, juce::Colour(0xffcfcfcc)},  {0x1000900, juce::Colour(0xff7d7d77)},
        {0x1000800, juce::Colour(0xffcfcfcc)},  {0x1001800, juce::Colour(kLightGrey)},
        {0x1000400, juce::Colour(kDarkGrey)},   {0x1000300, juce::Colour(kDarkGrey)},
        {0x1000401, white},                     {0x1001300, juce::Colour(kMidGrey)},
        {0x1001310, juce::Colour(0x7f000000)},  {0x1001700, black},
        {0x1001311, juce::Colour(kDarkGrey)},   {0x1001312, juce::Colour(kWell)},
        {0x1001900, juce::Colour(kDarkGrey)},   {0x1001a00, juce::Colour(0x99c0c0c0)},
        {0x1000501, juce::Colour(kWell)},
    };
    for (const auto& [id, colour] : colourTable)
        setColour(id, colour);
}

CDrimmJUILookAndFeel::~CDrimmJUILookAndFeel() = default;

juce::Typeface::Ptr CDrimmJUILookAndFeel::getTypefaceForFont(const juce::Font& requested) {
    const juce::String name = requested.getTypefaceName();
    // The conditional applies to the whole bold test: a bold request gets the bold face if it
    // loaded, otherwise the regular one. If the chosen face is null, or another family is
    // requested, the base class decides.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == "Tahoma")
        if (auto face = requested.isBold() && tahomaBold() != nullptr ? tahomaBold() : tahoma())
            return face;
    return juce::LookAndFeel_V2::getTypefaceForFont(requested);
}

void CDrimmJUILookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float position, float startAngle, float endAngle,
                                            juce::Slider& slider) {
    // The halves are integer divisions, and the 2 pixels taken off leave room for the one-pixel
    // highlight and shadow offsets. A 50 x 50 area gives r = 23 and q = 20.7.
    const float r = static_cast<float>(std::min(width / 2, height / 2) - 2);
    const float q = 0.9f * r;
    const float centreX = static_cast<float>(x) + 0.5f * static_cast<float>(width);
    const float centreY = static_cast<float>(y) + 0.5f * static_cast<float>(height);
    // Position runs from 0 to 1 between the two angles. Angle 0 points straight up, because the
    // bar below is drawn towards negative y, and larger angles turn clockwise.
    const float angle = startAngle + position * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    const bool hovered = enabled && (slider.isMouseOverOrDragging());
    // Replaces both the knob and the rim colour when the slider is disabled, whatever the slider's
    // own colours are.
    const juce::Colour disabled(0x80808080);
    juce::Colour knob = slider.findColour(juce::Slider::rotarySliderFillColourId);
    if (hovered)
        knob = knob.darker(0.3f);
    if (!enabled)
        knob = disabled;
    const juce::Colour rim = enabled ? slider.findColour(juce::Slider::rotarySliderOutlineColourId) : disabled;

    // Light at the top and dark at the bottom makes the disc look lit from above.
    const juce::ColourGradient body(knob.brighter(0.8f), 0.0f, centreY - r, knob.darker(0.9f), 0.0f, centreY + r,
                                    false);
    // The gradient is laid out in component coordinates and not rotated with the pointer, so the
    // light stays above at any angle. Below the centre the last colour simply continues.
    const juce::ColourGradient pointerFill(rim.brighter(0.3f), 0.0f, centreY - q, rim.darker(0.1f), 0.0f, centreY,
                                           false);
    // Radius of the ring's centre line. Half the stroke, 0.16 q, lies outside it, so the outer
    // edge is at 0.84 q - 1 + 0.16 q = q - 1, always inside the disc. For q = 20.7 that is a =
    // 16.4 and an edge at 19.7.
    const float a = 0.84f * q - 1.0f;
    juce::Path ring;
    ring.addEllipse(-a, -a, 2.0f * a, 2.0f * a);
    juce::Path pointer;
    juce::PathStrokeType(0.32f * q).createStrokedPath(pointer, ring);
    // The bar runs from the centre to the ring's centre line, so its end merges into the ring's
    // stroke.
    juce::Path bar;
    bar.startNewSubPath(0.0f, 0.0f);
    bar.lineTo(0.0f, -a);
    juce::Path barStroke;
    juce::PathStrokeType(0.32f * q).createStrokedPath(barStroke, bar);
    pointer.addPath(barStroke);
    // Ring and bar are built around the origin so that the rotation turns them about the knob's
    // centre; the move to the real centre has to come second.
    pointer.applyTransform(juce::AffineTransform::rotation(angle).translated(centreX, centreY));

    juce::Path disc;
    disc.addEllipse(centreX - r, centreY - r, 2.0f * r, 2.0f * r);
    // The disc is painted three times: light and shifted up-left, dark and shifted down-right,
    // then the body on top. Only one-pixel crescents of the first two remain visible, which gives
    // the raised edge.
    g.setColour(grey(0.7f));
    g.fillPath(disc, juce::AffineTransform::translation(-1.0f, -1.0f));
    g.setColour(grey(0.3f));
    g.fillPath(disc, juce::AffineTransform::translation(1.0f, 1.0f));
    g.setGradientFill(body);
    g.fillPath(disc);
    // The pointer gets the same three passes, and must follow the body or it would be covered.
    g.setColour(grey(0.7f));
    g.fillPath(pointer, juce::AffineTransform::translation(-1.0f, -1.0f));
    g.setColour(grey(0.3f));
    g.fillPath(pointer, juce::AffineTransform::translation(1.0f, 1.0f));
    g.setGradientFill(pointerFill);
    g.fillPath(pointer);
}

void CDrimmJUILookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& base, bool hovered, bool pressed) {
    const float width = static_cast<float>(button.getWidth());
    const float height = static_cast<float>(button.getHeight());
    // Serves as both outer margin and corner radius, taken from the shorter side. An 80 x 24
    // button gives min(round(1.8), round(6)) = 2.
    const float k = std::min(std::round(0.075f * height), std::round(0.075f * width));
    float thickness = hovered || pressed ? 1.2f : 0.7f;
    if (!button.isEnabled())
        thickness = 0.4f;
    // A side joined to a neighbour gets 0.1 instead of the margin, which rounds to 0 below, so
    // joined buttons meet without a gap.
    const float left = button.isConnectedOnLeft() ? 0.1f : k;
    const float right = button.isConnectedOnRight() ? 0.1f : k;
    const float top = button.isConnectedOnTop() ? 0.1f : k;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : k;
    auto whole = [](float v) { return std::floor(v + 0.5f); };
    // For 80 x 24 with k = 2 the body is x = 2, w = 76. Connected on the left it becomes x = 0 and
    // w = round(77.9) = 78, leaving the right edge at 78 in both cases.
    const float x = whole(left), y = whole(top), w = whole(width - left - right), h = whole(height - top - bottom);

    juce::Colour c = base.withMultipliedSaturation(button.hasKeyboardFocus(true) ? 1.3f : 0.9f);
    // contrasting() moves the colour away from its own brightness, so the feedback is visible on
    // light and dark buttons alike. Pressed takes precedence over hovered.
    if (pressed)
        c = c.contrasting(0.2f);
    else if (hovered)
        c = c.contrasting(0.1f);
    if (!button.isEnabled())
        c = c.withMultipliedAlpha(0.5f);

    juce::Path outline;
    outline.addRoundedRectangle(x, y, w, h, k);
    if (!pressed) {
        // Both ends are dark, with light stops at 0.01 and 0.99 just inside them, so thin bright
        // lines run along the top and bottom edges while the middle stays close to the base
        // colour.
        juce::ColourGradient gradient(c.darker(0.2f), 0.0f, y, c.darker(0.2f), 0.0f, y + h, false);
        gradient.addColour(0.01, c.brighter(0.3f));
        gradient.addColour(0.2, c);
        gradient.addColour(0.6, c);
        gradient.addColour(0.99, c.brighter(0.2f));
        g.setGradientFill(gradient);
    } else {
        g.setGradientFill(juce::ColourGradient(c.darker(0.4f), 0.0f, y, c.darker(0.8f), 0.0f, y + h, false));
    }
    g.fillPath(outline);

    // A glossy strip over the upper part. Its gradient reaches zero alpha at 0.4 h, slightly above
    // the strip's lower edge at 0.4 h + 0.1 k, so no hard line shows there.
    juce::Path shine;
    shine.addRoundedRectangle(x + 0.4f * k, y + 0.1f * k, w - 0.8f * k, 0.4f * h, 0.4f * k);
    const float first = pressed ? 0.4f : 0.5f, second = pressed ? 0.8f : 1.0f;
    g.setGradientFill(juce::ColourGradient(c.brighter(first).withMultipliedAlpha(0.5f), 0.0f, y + 0.06f * h,
                                           c.brighter(second).withAlpha(0.0f), 0.0f, y + 0.4f * h, false));
    g.fillPath(shine);

    const juce::Colour edge = c.darker(0.4f);
    // The outline is made more opaque than the body, capped at 1: an opaque base on a disabled
    // button has alpha 0.5, and its edge gets 0.75.
    g.setColour(edge.withAlpha(std::min(1.0f, edge.getFloatAlpha() * 1.5f)));
    g.strokePath(outline, juce::PathStrokeType(thickness, pressed ? juce::PathStrokeType::beveled
                                                                  : juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
    // The bevel is darker on the top and left, so the pressed button looks sunken. The casts lose
    // nothing because the coordinates were already rounded to whole numbers.
    if (pressed) {
        const juce::Colour bottomRight = c.withAlpha(std::min(1.0f, c.getFloatAlpha() * 1.5f));
        juce::LookAndFeel_V2::drawBevel(g, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                        static_cast<int>(h), 1, c.darker(0.4f).withMultipliedAlpha(0.5f),
                                        bottomRight, true, false);
    }
}

// The height argument is ignored, so button text has the same size on buttons of any height.
juce::Font CDrimmJUILookAndFeel::getTextButtonFont(juce::TextButton&, int) { return font(); }

void CDrimmJUILookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool) {
    const juce::Font textFont = getTextButtonFont(button, button.getHeight());
    g.setFont(textFont);
    juce::Colour colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                                      : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);
    // For an 80 x 24 button this is min(4, 7) = 4, leaving 16 pixels of height for the text.
    const int yIndent = std::min(4, juce::roundToInt(0.3f * static_cast<float>(button.getHeight())));
    const int cornerSize = std::min(button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt(textFont.getHeight() * 0.6f);
    // With a corner size of 12 the indent is 2 + 12 / 2 = 8 on a free side and 2 + 12 / 4 = 5 on a
    // connected one, unless 60 % of the font height is smaller.
    const int leftIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    g.drawFittedText(button.getButtonText(), leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent,
                     button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void CDrimmJUILookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout) {
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    // The icon is 130 pixels for alerts at least 110 high and height + 20 below that. Extra
    // components or more than two buttons also limit it to the text height + 50, so a 60-pixel
    // text area gives 110.
    int iconSize = alert.getHeight() >= 110 ? 130 : alert.getHeight() + 20;
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = std::min(iconSize, textArea.getHeight() + 50);
    const float s = static_cast<float>(iconSize);
    // A tenth of the icon lies beyond the window's top left corner: at s = 130 it spans -13 to
    // 117, and the part outside is clipped.
    const juce::Rectangle<float> icon(-s / 10.0f, -s / 10.0f, s, s);
    juce::String character;
    juce::Colour colour;
    // Only the warning's "x" is raised, by 8 % of the icon size, since a lowercase x sits low in
    // its line.
    float lift = 0.0f;
    switch (alert.getAlertType()) {
    case juce::MessageBoxIconType::QuestionIcon:
        character = "?";
        colour = juce::Colour(kDarkYellow).withAlpha(0.8f);
        break;
    case juce::MessageBoxIconType::WarningIcon:
        character = "x";
        colour = juce::Colour(kDeepRed).withAlpha(0.8f);
        lift = 0.08f * s;
        break;
    case juce::MessageBoxIconType::InfoIcon:
        character = "i";
        colour = juce::Colour(kDarkYellow).withAlpha(0.8f);
        break;
    // The character stays empty, which skips the icon below and also the text indent.
    case juce::MessageBoxIconType::NoIcon:
        break;
    }
    if (character.isNotEmpty()) {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText(font().withHeight(0.9f * s).boldened(), character, icon.getX(), icon.getY() - lift,
                             icon.getWidth(), icon.getHeight(), juce::Justification::centred, 1, 0.7f);
        juce::Path letter;
        glyphs.createPath(letter);
        juce::Path disc;
        disc.addEllipse(icon);
        // Even-odd filling turns the letter into a hole in the disc, through which the alert's
        // background shows. It has to be one path with the disc for this to work.
        disc.setUsingNonZeroWinding(false);
        disc.addPath(letter);
        g.setColour(colour);
        g.fillPath(disc);
        g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
        g.drawEllipse(icon, 1.0f);
    }
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    const int indent = character.isNotEmpty() ? 80 : 0;
    textLayout.draw(g, textArea.withTrimmedLeft(indent).toFloat());
    // Drawn last because the icon overlaps the top and left edges and would otherwise cover the
    // border.
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRect(0, 0, alert.getWidth(), alert.getHeight(), 1);
}

void CDrimmJUILookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                               int direction, bool vertical, bool hovered, bool pressed) {
    const juce::Colour thumb = bar.findColour(juce::ScrollBar::thumbColourId);
    // Light top and left with dark bottom and right looks raised; swapping the two while pressed
    // makes it look sunken.
    juce::Colour light = thumb.brighter(0.3f), dark = thumb.darker(2.5f);
    if (pressed)
        std::swap(light, dark);
    g.fillAll(thumb);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Lines one pixel thick are centred on half coordinates so that each covers exactly one row or
    // column instead of blurring over two.
    g.setColour(light);
    g.drawLine(0.0f, 0.5f, fw, 0.5f);
    g.drawLine(0.5f, 0.0f, 0.5f, fh);
    g.setColour(dark);
    g.drawLine(0.0f, fh - 0.5f, fw, fh - 0.5f);
    g.drawLine(fw - 0.5f, 0.0f, fw - 0.5f, fh);
    // Two pixels are taken off across the bar, so in a vertical bar 16 wide the arrow is laid out
    // over 14 and its tip lies at x = 7.
    const float w = vertical ? fw - 2.0f : fw, h = vertical ? fh : fh - 2.0f;
    juce::Path arrow;
    // Directions 0 to 3 point up, right, down and left. Any other value keeps the bevel already
    // drawn but gets no arrow.
    switch (direction) {
    case 0: arrow.addTriangle(0.5f * w, 0.3f * h, 0.2f * w, 0.6f * h, 0.8f * w, 0.6f * h); break;
    case 1: arrow.addTriangle(0.7f * w, 0.5f * h, 0.4f * w, 0.2f * h, 0.4f * w, 0.8f * h); break;
    case 2: arrow.addTriangle(0.5f * w, 0.6f * h, 0.2f * w, 0.4f * h, 0.8f * w, 0.4f * h); break;
    case 3: arrow.addTriangle(0.3f * w, 0.5f * h, 0.6f * w, 0.2f * h, 0.6f * w, 0.8f * h); break;
    default: return;
    }
    if (pressed)
        arrow.applyTransform(juce::AffineTransform::translation(1.0f, 1.0f));
    g.setColour(hovered ? juce::Colours::black.brighter(0.3f).withAlpha(0.7f) : juce::Colours::black);
    g.fillPath(arrow);
}

void CDrimmJUILookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                         int height, bool vertical, int thumbStart, int thumbSize, bool hovered,
                                         bool pressed) {
    g.fillAll(bar.findColour(juce::ScrollBar::backgroundColourId));
    // With no thumb to show, only the track is painted.
    if (thumbSize <= 0)
        return;
    const juce::Colour thumb = bar.findColour(juce::ScrollBar::thumbColourId);
    // thumbStart and thumbSize are measured along the bar, so they are y and height in a vertical
    // bar but x and width in a horizontal one.
    const juce::Rectangle<int> area = vertical ? juce::Rectangle<int>(x, thumbStart, width, thumbSize)
                                               : juce::Rectangle<int>(thumbStart, y, thumbSize, height);
    g.setColour(thumb.withAlpha(hovered || pressed ? 0.95f : 0.7f));
    g.fillRect(area);
    if (!pressed) {
        g.setColour(thumb.brighter(0.3f));
        g.fillRect(area.getX(), area.getY(), area.getWidth(), 1);
        g.fillRect(area.getX(), area.getY(), 1, area.getHeight());
        // The dark edges come after the light ones and so take the two corner pixels they share,
        // top right and bottom left.
        g.setColour(thumb.darker(2.5f));
        g.fillRect(area.getX(), area.getBottom() - 1, area.getWidth(), 1);
        g.fillRect(area.getRight() - 1, area.getY(), 1, area.getHeight());
    } else {
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.drawRect(area, 1);
    }
    // The grip is 12 pixels long, so a thumb of 17 still keeps 2 pixels before it and 3 after it.
    // Shorter thumbs stay plain.
    if (thumbSize >= 17) {
        // Both images are built once, at the first thumb long enough to need them, and reused for
        // later paints.
        static const juce::Image horizontal = gripImage(12, 6);
        static const juce::Image verticalGrip = gripImage(6, 12);
        if (vertical)
            g.drawImageAt(verticalGrip, area.getX() + (area.getWidth() - 6) / 2,
                          area.getY() + (area.getHeight() - 12) / 2);
        else
            g.drawImageAt(horizontal, area.getX() + (area.getWidth() - 12) / 2,
                          area.getY() + (area.getHeight() - 6) / 2);
    }
}

int CDrimmJUILookAndFeel::getScrollbarButtonSize(juce::ScrollBar& bar) {
    // Equal to the bar's thickness, which makes the end buttons square.
    return bar.isVertical() ? bar.getWidth() : bar.getHeight();
}

juce::Path CDrimmJUILookAndFeel::getTickShape(float height) {
    juce::Path tick;
    tick.startNewSubPath(0.0f, height / 2.0f);
    tick.lineTo(0.33f * height, height);
    tick.lineTo(height, 0.0f);
    juce::Path stroked;
    // Returns the outline of the stroked tick rather than its centre line, so callers fill it
    // instead of stroking it. The stroke reaches slightly beyond the height given.
    juce::PathStrokeType(1.0f).createStrokedPath(stroked, tick);
    return stroked;
}

void CDrimmJUILookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    // withAlpha replaces the alpha instead of scaling it, so the border shows at 60 % even when
    // the label outline colour is fully transparent.
    g.setColour(findColour(juce::Label::outlineColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height, 1);
}

void CDrimmJUILookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                             bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                             const juce::String& text, const juce::String& shortcut,
                                             const juce::Drawable* icon, const juce::Colour* textColour) {
    // Only the size of the area is used; the item is drawn from the graphics origin, which has to
    // be the item's top left corner.
    const int width = area.getWidth(), height = area.getHeight();
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    if (separator) {
        g.setColour(juce::Colours::black);
        g.drawLine(5.5f, fh / 2.0f, fw - 5.5f, fh / 2.0f, 1.0f);
        return;
    }
    // A colour supplied for the item replaces the default, but highlighting overrides both.
    juce::Colour colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    if (highlighted) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(1, 1, width - 2, height - 2);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    const float opacity = active ? 1.0f : 0.3f;
    const juce::Font menuFont = getPopupMenuFont();
    // Width of the icon and tick column, where the text starts. An item 20 high gives 5 * 20 / 4 =
    // 25, with a 21-pixel box for the icon.
    const int border = 5 * height / 4;
    if (icon != nullptr) {
        icon->drawWithin(g, juce::Rectangle<float>(2.0f, 1.0f, static_cast<float>(border - 4), fh - 2.0f),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, opacity);
    } else if (ticked) {
        // Reached only without an icon, so an item that has an icon shows no tick. The transform
        // scales the tick into its box with its proportions kept.
        const float ascent = menuFont.getAscent();
        const float size = std::min(ascent, static_cast<float>(border - 4));
        juce::Path tick = getTickShape(size);
        g.setColour(juce::Colours::black.withMultipliedAlpha(opacity));
        g.fillPath(tick, tick.getTransformToScaleToFit(
                             juce::Rectangle<float>(2.0f, fh / 2.0f - ascent / 2.0f,
                                                    static_cast<float>(border - 4), ascent),
                             true));
    }
    g.setFont(menuFont);
    g.setColour(colour.withMultipliedAlpha(opacity));
    // The text stays on one line and may be squeezed to 70 % of its width before it is shortened.
    g.drawFittedText(text, border, 0, width - border - 4, height, juce::Justification::centredLeft, 1, 0.7f);
    if (shortcut.isNotEmpty()) {
        g.setFont(menuFont.withHeight(menuFont.getHeight() * 0.75f).withHorizontalScale(0.95f));
        // The shortcut shares the text's row, right-aligned and ending 8 pixels from the edge.
        g.drawText(shortcut, border, 0, width - border - 8, height, juce::Justification::centredRight, true);
    }
    if (hasSubMenu) {
        // For an item 200 x 20 with an ascent of 10, a = 6 and the arrow runs from x = 188 to its
        // tip at 191.6.
        const float a = 0.6f * menuFont.getAscent();
        const float x = fw - 0.6f * fh;
        juce::Path arrow;
        arrow.addTriangle(x, fh / 2.0f - a / 2.0f, x, fh / 2.0f + a / 2.0f, x + 0.6f * a, fh / 2.0f);
        if (highlighted) {
            g.setColour(findColour(juce::PopupMenu::textColourId));
            g.fillPath(arrow);
            g.setColour(juce::Colours::black);
            g.strokePath(arrow, juce::PathStrokeType(1.0f));
        } else {
            g.setColour(juce::Colours::black);
            g.fillPath(arrow);
        }
    }
}

void CDrimmJUILookAndFeel::drawPopupMenuUpDownArrow(juce::Graphics& g, int width, int height, bool up) {
    const juce::Colour background = findColour(juce::PopupMenu::backgroundColourId);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // The background is solid from the arrow's outer end to the middle and then fades out, towards
    // the bottom for the up arrow and towards the top for the down arrow, so menu items seem to
    // slide under it.
    g.setGradientFill(juce::ColourGradient(background, 0.0f, fh * 0.5f, background.withAlpha(0.0f), 0.0f,
                                           up ? fh : 0.0f, false));
    g.fillRect(1, 1, width - 2, height - 2);
    // Swapping the base and tip heights flips the triangle: the tip is at 0.3 of the height when
    // pointing up and at 0.6 when pointing down.
    const float y1 = up ? 0.6f * fh : 0.3f * fh, y2 = up ? 0.3f * fh : 0.6f * fh;
    juce::Path arrow;
    arrow.addTriangle(fw / 2.0f - 0.3f * fh, y1, fw / 2.0f + 0.3f * fh, y1, fw / 2.0f, y2);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillPath(arrow);
}

void CDrimmJUILookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                        int buttonW, int buttonH, juce::ComboBox& box) {
    const juce::Colour background = box.findColour(juce::ComboBox::backgroundColourId);
    g.fillAll(box.hasKeyboardFocus(true) ? background.brighter(0.1f) : background);
    // A disabled box shows only its background, with neither outline nor arrow.
    if (!box.isEnabled())
        return;
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRect(0, 0, width, height, 1);
    const float x = static_cast<float>(buttonX), y = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW), bh = static_cast<float>(buttonH);
    juce::Path arrow;
    // Points down, with corners given as fractions of the button area, so it scales with that
    // area.
    arrow.addTriangle(x + 0.5f * bw, y + 0.7f * bh, x + 0.8f * bw, y + 0.3f * bh, x + 0.2f * bw, y + 0.3f * bh);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrow);
}

void CDrimmJUILookAndFeel::layoutFilenameComponent(juce::FilenameComponent& component, juce::ComboBox* box,
                                                   juce::Button* browse) {
    // The height must be set before the width is fitted, because the fit works from the button's
    // current height. A browse button that is not a TextButton keeps the width of 80.
    browse->setSize(80, component.getHeight());
    if (auto* text = dynamic_cast<juce::TextButton*>(browse))
        text->changeWidthToFitText();
    // Placing by the right edge needs the final width, and the box below needs the button's final
    // x. In a component 300 wide with an 80-pixel button, x is 220 and the box is 215 wide,
    // leaving a gap of 5.
    browse->setTopRightPosition(component.getWidth(), 0);
    box->setBounds(0, 1, browse->getX() - 5, component.getHeight() - 2);
}
