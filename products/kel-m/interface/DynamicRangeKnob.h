#pragma once

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Knob.h"

#include <array>
#include <memory>

class GainQKnob;
class GenericPluginInterface;
class LevelSource;

/** The ring around the band panel's Gain knob that sets the focused band's dynamic range. It draws the range
    as an arc from the Gain knob's pointer to the range's end, the band's present dynamic gain as a second arc
    inside it, and markers at both ends; with no range it shows a plain pointer at the gain instead. The
    turned pictures and the arc masks are cached by what they show and remade only when that changes. The
    animator calls it on every frame for the live gain. Owned by the window's control tree; interface thread.
*/
class DynamicRangeKnob : public gui::Knob, public gui::AnimatedObject {
public:
    enum Image : int {
        kRangeMarker = 0,
        kGainMarker,
        kRangeArc,
        kLevelArc,
        kMirroredRangeMarker,
        kMirroredGainMarker,
        kMirroredRangeArc,
        kTurnedOverlay,
        kTurnedRangeMarker,
        kTurnedGainMarker,
        kTurnedRangeArc,
        kRangeMask,
        kLevelMask,
        kImageCount
    };
    static constexpr const char* kImagePrefix = "KnobDynamic";
    /** The dynamic gain that turns the level arc over the knob's whole travel. */
    static constexpr float kLevelTravelDb = 60.0f;
    /** The sector masks reach this many knob heights out from the centre. */
    static constexpr float kMaskReach = 4.0f;
    /** The plain pointer's opacity at rest and at full rollover. */
    static constexpr int kOverlayRestAlpha = 160;
    static constexpr int kOverlayHoverGain = 95;

    /** Loads the ring's pictures (prefix "KnobDynamic"); throws what gui::Bitmap::loadImage throws. animator
       may be null (changes then apply at once and nothing calls animate); window may be null (tests). */
    DynamicRangeKnob(gui::UserInterface& userInterface, gui::Animator* windowAnimator,
                     GenericPluginInterface* window);
    ~DynamicRangeKnob() override;

    int alphaAt(gui::BasicPoint<float> point) const override;
    void valuePropertyChanged(AbstractProperty& property) override;
    void backingScaleChanged() override;
    void draw(gui::Canvas& canvas) override;
    void animate() override;

    /** The ring's value differs from its origin: the range shows. */
    bool isActive() const { return active; }
    int activeAlphaLevel() const { return activeAlpha; }
    /** The angle (turns, clockwise from up) at which this knob shows the value for a position (0..1). */
    float angleOfPosition(float position) const;
    /** How often a turned copy or an arc mask was made: a frame that shows what the last one showed makes
        none. */
    int turnedCopyCount() const { return turnedCopies; }
    int maskCount() const { return masksMade; }
    const gui::Bitmap& image(Image which) const { return *images[static_cast<std::size_t>(which)]; }
    /** The overlay's opacity for a rollover level (0..255) and activeAlpha, in the 8-bit steps of the design.
     */
    static int overlayAlpha(int rolloverLevel, int activeAlphaLevel);

    float dynamicLevel = 0.0f;
    /** The focused band's present dynamic gain (level 0, dB); not owned, may be null. */
    LevelSource* levelSource = nullptr;
    /** The Gain knob the ring surrounds; not owned, set by the window. */
    GainQKnob* gainKnob = nullptr;
    GenericPluginInterface* interface;

private:
    struct Turned {
        float angle = -1.0f;
        bool mirrored = false;
    };
    struct Sector {
        float from = -1.0f;
        float to = -1.0f;
    };
    static gui::Knob::Style& makeStyle(gui::UserInterface& ui);
    void makeMirrors();
    /** The turned copy in slot, made again only when angle or mirror flag changed. */
    const gui::Bitmap& turned(Image slot, const gui::Bitmap& source, float angle, bool mirrored);
    const gui::Bitmap& sector(Image slot, float from, float to);
    /** The Gain knob's position (0..1) the ring starts from, and the angle its pointer shows it at. */
    float referencePosition(bool& showsRange, float& angle) const;

    gui::Animator* animatorPtr;
    std::weak_ptr<const void> animatorAlive;
    std::array<std::unique_ptr<gui::Bitmap>, kImageCount> images;
    std::array<Turned, 4> rotationCache{};
    std::array<Sector, 2> arcCache{};
    bool active = false;
    int activeAlpha = 0;
    int turnedCopies = 0;
    int masksMade = 0;
};
