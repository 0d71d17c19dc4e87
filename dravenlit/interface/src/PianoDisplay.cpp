/*
 * Draws a piano keyboard along a logarithmic frequency axis and lights up one note on it. The keys
 * are painted ahead of time into a bitmap, so that draw merely copies it through a mask and lays
 * the highlight on top. The key sizes are shared state: keyWidth works them out from the axis and
 * has to run before keyRect or renderKeyboard, as resized and propertyChanged do. The highlight
 * has its own bitmap, filled again on the next draw after highlightFilled is cleared.
 */
#include "dravenlit/interface/PianoDisplay.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/UserInterface.h"

#include <cmath>

namespace {

constexpr float kDarkerLightness = 0.6f;

/** Note and octave with the remainder taken downwards, so that notes below 0 still land on their keys. */
int semitoneOf(int note) {
    // In C++ -1 % 12 is -1; adding 12 and taking the remainder again gives 11, the top key of the
    // octave below.
    return ((note % 12) + 12) % 12;
}
int octaveOf(int note) {
    // Taking the semitone off first makes the division exact. For note -1 this is -12 / 12 = -1,
    // where -1 / 12 would give 0.
    return (note - semitoneOf(note)) / 12;
}

} // namespace

PianoDisplay::PianoDisplay(gui::UserInterface& userInterface)
    : FrequencyDisplay(userInterface), highlight(userInterface.createBitmap()),
      keyboard(userInterface.createBitmap()), mask(userInterface.createBitmap()) {}

PianoDisplay::~PianoDisplay() = default;

bool PianoDisplay::isBlackKey(int note) {
    switch (semitoneOf(note)) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
    }
}

float PianoDisplay::snapToDevice(float v) const {
    const float scale = backingScale();
    // Moves to a whole device pixel, going up from a fraction of a quarter pixel. At scale 2, 10.2
    // becomes 20.4, then 21, so 10.5; 10.1 becomes 20.2, then 20, so 10.0.
    return std::floor(scale * v + 0.75f) / scale;
}

// Refreshes all the shared geometry, not just the width it returns. The range is held as log2 of
// frequency, so one octave above 440 Hz gives 1 * 12 + 69 = note 81. Without an axis the widths
// become 0.
float PianoDisplay::keyWidth() {
    lowestVisible = (minimumFrequency.get() - kLog2Of440) * 12.0f + 69.0f;
    highestVisible = (maximumFrequency.get() - kLog2Of440) * 12.0f + 69.0f;
    octave = hasAxis() ? axisLength() / (maximumFrequency.get() - minimumFrequency.get()) : 0.0f;
    blackWidth = octave / 12.0f;
    whiteWidth = octave / 7.0f;
    return blackWidth;
}

gui::BasicRect<float> PianoDisplay::keyRect(int note) const {
    const int s = semitoneOf(note);
    const int o = octaveOf(note);
    const float origin =
        log2ToX(static_cast<float>(o * 12 - 69) / 12.0f + kLog2Of440);
    const bool black = isBlackKey(note);
    // Black keys sit on their twelfth of the octave, white keys on even sevenths. The extra 1
    // above semitone 4 makes up for the two white keys that have no black key between them:
    // semitone 4 gives 4/14 and semitone 5 gives 6/14, one seventh apart.
    const float fraction = black ? static_cast<float>(s) / 12.0f : static_cast<float>(s + (s > 4 ? 1 : 0)) / 14.0f;
    // The shift by half a semitone centres a black key on its own frequency, before its width is
    // cut to whole points.
    const float left = origin - octave / 24.0f + octave * fraction;
    const float w = std::trunc(black ? blackWidth : whiteWidth);
    const float bottom = std::trunc(black ? blackKeyHeight.get() * height() : height());
    return {left, 0.0f, left + w, bottom};
}

void PianoDisplay::renderKeyboard() {
    gui::Bitmap& bitmap = *keyboard;
    bitmap.setSize(width(), height());
    // Cleared before the early return, so that no old keys remain when there is no axis.
    bitmap.clear();
    if (!hasAxis() || height() <= 0.0f) return;
    gui::Canvas& canvas = bitmap.getCanvas();
    gui::HSLColor darker = gui::HSLColor::fromColor(whiteKeyColor.get());
    darker.lightness *= kDarkerLightness;
    const float lowLeft = keyRect(lowestNote.get()).left;
    const float highRight = keyRect(highestNote.get()).right;
    canvas.fillRect({0.0f, 0.0f, lowLeft, height()}, darker.toColor());
    canvas.fillRect({highRight, 0.0f, width(), height()}, darker.toColor());
    canvas.fillRect({lowLeft, 0.0f, highRight, height()}, whiteKeyColor.get());
    // One note more on either side, so that keys cut by the edge of the view are drawn too.
    const int first = static_cast<int>(lowestVisible - 1.0f);
    const int last = static_cast<int>(highestVisible + 1.0f);
    for (int note = first; note <= last; ++note) {
        const gui::BasicRect<float> key = keyRect(note);
        if (isBlackKey(note)) {
            // Going upwards in pitch matters: a black key paints over the upper part of the
            // separator drawn for the white key just before it.
            canvas.fillRect(key, blackKeyColor.get());
        } else {
            const float x = snapToDevice(key.right);
            canvas.fillRect({x, key.top, x + 0.75f, key.bottom}, separatorColor.get());
        }
    }
}

void PianoDisplay::renderMask(gui::Bitmap& bitmap) {
    if (height() <= 0.0f) return;
    bitmap.setSize(width(), height());
    bitmap.clear();
    bitmap.getCanvas().fillRect(bitmap.pointBounds(), gui::Color{0, 0, 0, 255});
}

void PianoDisplay::drawHighlight(gui::Canvas& canvas) {
    if (!hasAxis()) return;
    if (!highlightFilled) {
        // Sized for a white key of full height, which is enough for any part, since black keys are
        // narrower.
        highlight->setSize(whiteWidth, height());
        highlight->clear();
        highlight->getCanvas().fillRect(highlight->pointBounds(), highlightColor.get());
        highlightFilled = true;
    }
    const auto drawPart = [&](const gui::BasicRect<float>& part) {
        if (part.right <= part.left || part.bottom <= part.top) return;
        // The mask offset equals the part's position, so the mask stays aligned with the control.
        canvas.drawBitmapWithMask(*highlight, part, {0.0f, 0.0f}, *mask, {part.left, part.top}, 255);
    };
    const int n = highlightedNote.get();
    const gui::BasicRect<float> key = keyRect(n);
    const float pixel = 1.0f / backingScale();
    if (isBlackKey(n)) {
        drawPart({key.left + pixel, key.top, key.right - pixel, key.bottom - pixel});
        return;
    }
    // A white key shows as an upside-down T: the stem between the black neighbours, the full-width foot.
    const int below = isBlackKey(n - 1) ? n - 2 : n - 1;
    // Starts just right of the 0.75 wide separator that renderKeyboard drew at the end of the
    // white key below.
    const float c = snapToDevice(keyRect(below).right) + 0.75f;
    const bool blackBefore = isBlackKey(n - 1);
    const bool blackAfter = isBlackKey(n + 1);
    float footTop = key.top;
    if (blackBefore || blackAfter) {
        const gui::BasicRect<float> previous = keyRect(n - 1);
        const gui::BasicRect<float> next = keyRect(n + 1);
        // For note 60 the key before is white, so the stem starts at c, and it ends where black
        // key 61 begins. The foot then starts at the bottom of key 61.
        const float left = previous.right > c ? previous.right : c;
        const float right = next.left < key.right && next.left > key.left ? next.left : key.right;
        footTop = blackBefore ? previous.bottom : next.bottom;
        drawPart({left, key.top, right, footTop});
    }
    drawPart({c, footTop, key.right, key.bottom});
}

void PianoDisplay::draw(gui::Canvas& canvas) {
    if (!hasAxis()) return;
    canvas.drawBitmapWithMask(*keyboard, bounds(), {0.0f, 0.0f}, *mask, {0.0f, 0.0f}, 255);
    if (highlightedNote.get() != kNoHighlight) drawHighlight(canvas);
}

void PianoDisplay::propertyChanged(AbstractProperty& property) {
    FrequencyDisplay::propertyChanged(property);
    if (isRangeProperty(property) || &property == &whiteKeyColor || &property == &blackKeyColor ||
        &property == &separatorColor || &property == &blackKeyHeight) {
        keyWidth();
        renderKeyboard();
        highlightFilled = false;
        repaint();
    } else if (&property == &highlightColor) {
        highlightFilled = false;
        repaint();
    } else if (&property == &lowestNote || &property == &highestNote || &property == &highlightedNote) {
        repaint();
    }
}

void PianoDisplay::resized() {
    gui::Control::resized();
    keyWidth();
    renderKeyboard();
    renderMask(*mask);
    highlightFilled = false;
    repaint();
}

void PianoDisplay::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    // The separators are snapped to device pixels, so their places depend on the scale.
    renderKeyboard();
    renderMask(*mask);
}
