/*
 * Draws a ring whose arc starts at the Gain knob's position and extends by this knob's own
 * distance from its middle, with a live level laid over it. A value that leaves its default fades
 * activeAlpha up, which blends the plain pointer out and the markers in; animate() polls the level
 * source and asks for a repaint when the level moves. draw() puts the picture together from images
 * that turned() and sector() keep between frames, so both caches have to be dropped whenever the
 * source bitmaps change.
 */
#include "products/kel-m/interface/DynamicRangeKnob.h"

#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "products/kel-m/interface/GainQKnob.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr float kLevelChange = 1.1920929e-7f;
constexpr int kFullAlpha = 255;
constexpr int kLeftRight = 1;

// Turns count clockwise from the top: 0 lands straight above the centre, 0.25 to its right. The
// cosine is subtracted because y grows downwards.
gui::BasicPoint<float> along(gui::BasicPoint<float> centre, float turns, float reach) {
    const double a = static_cast<double>(turns) * 2.0 * std::numbers::pi;
    return {centre.x + static_cast<float>(std::sin(a) * reach),
            centre.y - static_cast<float>(std::cos(a) * reach)};
}

} // namespace

gui::Knob::Style& DynamicRangeKnob::makeStyle(gui::UserInterface& ui) {
    // The user interface deletes its styles at teardown.
    auto* style = new gui::Knob::Style(ui);
    const std::string prefix = kImagePrefix;
    style->setImages(prefix + "BackNormal.png", prefix + "OverlayNormal.png", prefix + "BackActive.png", {},
                     {}, {});
    return *style;
}

DynamicRangeKnob::DynamicRangeKnob(gui::UserInterface& userInterface, gui::Animator* windowAnimator,
                                   GenericPluginInterface* window)
    : gui::Knob(userInterface, makeStyle(userInterface)), interface(window), animatorPtr(windowAnimator) {
    for (auto& b : images)
        b = userInterface.createBitmap();
    const std::string prefix = kImagePrefix;
    images[kRangeMarker]->loadImage(prefix + "MarkerRange.png");
    images[kGainMarker]->loadImage(prefix + "MarkerGain.png");
    images[kRangeArc]->loadImage(prefix + "LevelBack.png");
    images[kLevelArc]->loadImage(prefix + "Level.png");
    makeMirrors();
    animator.set(windowAnimator);
    if (animatorPtr != nullptr) {
        // The handle lets the destructor tell whether the animator still exists; the raw pointer
        // alone could not, and would be used after the animator's end.
        animatorAlive = animatorPtr->liveness();
        animatorPtr->startAnimation(this, this, this);
    }
    if (window != nullptr) window->attachValueControl(*this);
}

DynamicRangeKnob::~DynamicRangeKnob() {
    if (animatorPtr != nullptr && !animatorAlive.expired()) animatorPtr->removeAnimation(this);
}

// Pairs three consecutive slots from kRangeMarker with three from kMirroredRangeMarker, so both
// groups must keep the same order in the enum. It reads the loaded images and therefore runs after
// loading, and again when the backing scale changes.
void DynamicRangeKnob::makeMirrors() {
    for (int i = 0; i < 3; ++i) {
        const gui::Bitmap& source = *images[static_cast<std::size_t>(kRangeMarker + i)];
        gui::Bitmap& mirror = *images[static_cast<std::size_t>(kMirroredRangeMarker + i)];
        mirror.setSize(source.pointBounds().width(), source.pointBounds().height());
        mirror.copyMirrored(source, kLeftRight);
    }
}

int DynamicRangeKnob::alphaAt(gui::BasicPoint<float> point) const {
    const float w = bounds().width(), h = bounds().height();
    const float dx = point.x - w / 2.0f, dy = point.y - h / 2.0f;
    // The hit area is a disc with half the width as radius, rim included: at a width of 60, a
    // point 30 from the centre gives 900 <= 900 and counts as inside.
    return dx * dx + dy * dy <= w * w / 4.0f ? kFullAlpha : 0;
}

void DynamicRangeKnob::valuePropertyChanged(AbstractProperty& property) {
    // The base recomputes the pointer and sets the drag steps to maximum - minimum.
    gui::Knob::valuePropertyChanged(property);
    if (&property != &value && &property != &defaultValue) return;
    const bool now = value.get() != defaultValue.get();
    // Only a crossing between default and non-default starts a fade; a drag from one non-default
    // value to another leaves the running fade alone.
    if (now == active) return;
    active = now;
    gui::animateInt(animatorPtr, activeAlpha, active ? kFullAlpha : 0, this, 0, 1);
    invalidateRect(bounds());
}

void DynamicRangeKnob::backingScaleChanged() {
    gui::Knob::backingScaleChanged();
    makeMirrors();
    // These are the keys by which turned() and sector() recognise a finished copy. Kept, they
    // would let an unchanged angle go on returning a copy made before the scale change.
    rotationCache.fill({});
    arcCache.fill({});
}

void DynamicRangeKnob::animate() {
    if (levelSource == nullptr) return;
    const float level = levelSource->level(0);
    if (std::fabs(level - dynamicLevel) <= kLevelChange) return;
    dynamicLevel = level;
    invalidateRect(bounds());
}

float DynamicRangeKnob::angleOfPosition(float position) const {
    return rotationForValue(static_cast<float>(valueFromPosition(position)));
}

int DynamicRangeKnob::overlayAlpha(int rolloverLevel, int activeAlphaLevel) {
    const int a = (kOverlayRestAlpha + rolloverLevel * kOverlayHoverGain / 255) & 0xFF;
    // Rounded division by 255 without dividing by it. With a = 200 and an active alpha of 127, m
    // is 200 * 128 + 128 = 25728, and (25728 + 100) / 256 gives 100; an active alpha of 255 gives
    // 0.
    const int m = a * (255 - activeAlphaLevel) + 128;
    return (m + m / 256) / 256;
}

// Returns where the arc starts, as a position from 0 to 1, and its angle. Without a Gain knob that
// is the middle; a disabled ring set to show its default takes the Gain knob's default instead and
// turns the range display off.
float DynamicRangeKnob::referencePosition(bool& showsRange, float& angle) const {
    showsRange = true;
    if (gainKnob == nullptr) {
        angle = angleOfPosition(0.5f);
        return 0.5f;
    }
    int shown = gainKnob->value.get();
    if (!enabled.get() && showDefaultWhenDisabled.get()) {
        showsRange = false;
        shown = gainKnob->defaultValue.get();
    }
    // The ring follows the Gain knob's own pointer, whatever its curve.
    angle = gainKnob->rotationForValue(static_cast<float>(shown));
    const double span = static_cast<double>(gainKnob->maximum.get()) - gainKnob->minimum.get();
    const auto fraction = static_cast<float>((shown - gainKnob->minimum.get()) / span);
    return gainKnob->fractionToPosition ? gainKnob->fractionToPosition(fraction) : fraction;
}

const gui::Bitmap& DynamicRangeKnob::turned(Image slot, const gui::Bitmap& source, float angle,
                                            bool mirrored) {
    Turned& cached = rotationCache[static_cast<std::size_t>(slot - kTurnedOverlay)];
    gui::Bitmap& copy = *images[static_cast<std::size_t>(slot)];
    // The key holds the angle and the mirroring but not the source, so a slot must be given the
    // same source for the same mirroring. The returned bitmap is the slot itself and is
    // overwritten by the next call for that slot with another key.
    if (cached.angle == angle && cached.mirrored == mirrored) return copy;
    cached = {angle, mirrored};
    copy.setSize(source.pointBounds().width(), source.pointBounds().height());
    copy.drawRotated(source, static_cast<float>(static_cast<double>(angle) * 2.0 * std::numbers::pi));
    ++turnedCopies;
    return copy;
}

const gui::Bitmap& DynamicRangeKnob::sector(Image slot, float from, float to) {
    Sector& cached = arcCache[static_cast<std::size_t>(slot - kRangeMask)];
    gui::Bitmap& mask = *images[static_cast<std::size_t>(slot)];
    if (cached.from == from && cached.to == to) return mask;
    cached = {from, to};
    mask.setSize(bounds().width(), bounds().height());
    mask.clear();
    const gui::BasicPoint<float> centre{bounds().width() / 2.0f, bounds().height() / 2.0f};
    const float reach = kMaskReach * bounds().height();
    // The triangle covers the wedge only while the angles are less than half a turn apart, and its
    // outer edge nears the centre as they spread: at 120 degrees it passes at half the reach.
    // Equal angles give an empty mask.
    mask.fillTriangle(centre, along(centre, from, reach), along(centre, to, reach), gui::Color{0, 0, 0, 255});
    ++masksMade;
    return mask;
}

void DynamicRangeKnob::draw(gui::Canvas& canvas) {
    // The ring's own pointer would stand at the range, which has no angle of its own: the ring draws its
    // background here and its pointer at the gain below.
    int bodyOpacity = kFullAlpha;
    const gui::Bitmap& body = rollover().blendImages(*style().body, *style().bodyHighlight, bodyOpacity);
    canvas.drawBitmap(body, {0.0f, 0.0f, body.pointBounds().width(), body.pointBounds().height()},
                      {0.0f, 0.0f}, bodyOpacity);
    const gui::BasicRect<float> whole{0.0f, 0.0f, bounds().width(), bounds().height()};

    bool showsRange = true;
    float rAngle = 0.0f;
    const float r = referencePosition(showsRange, rAngle);
    if (showsRange && activeAlpha > 0) {
        // The own middle means no range: with r = 0.6, a normalized value of 0.5 leaves e at 0.6
        // and 0.75 moves it to 0.85. The clamp stops the arc at the ends of the travel.
        const float e = std::clamp(r + normalizedValue() - 0.5f, 0.0f, 1.0f);
        const float eAngle = angleOfPosition(e);
        const bool below = e < r;
        const gui::Bitmap& arc =
            turned(kTurnedRangeArc, *images[below ? kMirroredRangeArc : kRangeArc], eAngle, below);
        canvas.drawBitmapWithMask(arc, whole, {0.0f, 0.0f}, sector(kRangeMask, rAngle, eAngle), {0.0f, 0.0f},
                                  kFullAlpha);
        if (levelSource != nullptr) {
            const float l = std::clamp((r * kLevelTravelDb + dynamicLevel) / kLevelTravelDb, 0.0f, 1.0f);
            canvas.drawBitmapWithMask(*images[kLevelArc], whole, {0.0f, 0.0f},
                                      sector(kLevelMask, rAngle, angleOfPosition(l)), {0.0f, 0.0f},
                                      kFullAlpha);
        }
        const gui::Bitmap& rangeMarker =
            turned(kTurnedRangeMarker, *images[below ? kMirroredRangeMarker : kRangeMarker], eAngle, below);
        // The exact opposite of the test for the range marker, so one of the two markers is
        // mirrored and the other is not, even when r equals e.
        const bool gainMirrored = r <= e;
        const gui::Bitmap& gainMarker =
            turned(kTurnedGainMarker, *images[gainMirrored ? kMirroredGainMarker : kGainMarker], rAngle,
                   gainMirrored);
        canvas.drawBitmapWithMask(rangeMarker, whole, {0.0f, 0.0f}, *images[kRangeArc], {0.0f, 0.0f},
                                  activeAlpha);
        canvas.drawBitmapWithMask(gainMarker, whole, {0.0f, 0.0f}, *images[kRangeArc], {0.0f, 0.0f},
                                  activeAlpha);
    }
    // A disabled ring that shows its origin shows it as a ring without range would: the plain pointer, which
    // the knob's own drawing would otherwise have put at the origin.
    const int hidden = showsRange ? activeAlpha : 0;
    if (hidden < kFullAlpha) {
        const gui::Bitmap& overlay = turned(kTurnedOverlay, *style().pointer, rAngle, false);
        canvas.drawBitmap(overlay, whole, {0.0f, 0.0f}, overlayAlpha(rollover().level(), hidden));
    }
}
