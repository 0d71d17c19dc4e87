#pragma once

#include <cstdint>

#include "kv70/framework/gui/HintSelector.h"
#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"

namespace Vesk {
class Form;
class LabelControl;
} // namespace Vesk

namespace Qaln::GUI {

/** The framework's knob or slider: a toolkit selector bound to one component parameter through its poller.
    It follows the parameter on every form tick, writes it when the user moves it, reports the edit gestures
    to the host, shows the parameter's value text in a linked label (back to an idle text after a timeout),
    shows "name: value" as its hint while dragged, moves in whole steps past a pixel threshold when stepped,
    and resets to the parameter's default on a double click. Made by its form from the kind
    "SelectorControlQaln", bound by the product's form; editor window's thread. */
class SelectorControlQaln : public HintSelector, public Vesk::ControlListener, public ParameterPoller {
public:
    /** The control's own timer, every form tick while loaded. */
    static constexpr std::int32_t kTickTimer = 13088;
    static constexpr std::int32_t kWheelGestureMs = 1000;
    static constexpr std::int32_t kDisplayTimeoutMs = 500;
    /** A vertical selector's drag covers the whole range over this many pixels. */
    static constexpr std::int32_t kVerticalDragPixels = 128;
    static constexpr std::int32_t kNoResetOnDoubleClick = 2;
    static const char* kindName() { return "SelectorControlQaln"; }
    static Vesk::Control* create() { return new SelectorControlQaln; }

    SelectorControlQaln();
    ~SelectorControlQaln() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Vesk::Form* owner) override;
    void unloadResources() override;
    /** The parameter's default when bound, else the selector's own. */
    float getDefaultValue() const override;
    float dragValue(std::int32_t x, std::int32_t y, bool start, float scale) override;
    void handleWheel(Zh::Rwo::WheelEvent& wheel) override;

    /** True while the selector holds the mouse capture or has a hint text. */
    bool isActive() override;
    /** While dragged and bound: the parameter's name, ": " and its value text, kept as the hint text. */
    bool getHintText(Zh::Zbl::String& text) override;

    /** Value change 100001 from the selector itself: the parameter takes the value in parameter units. */
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    virtual float defaultValue() const;
    /** The label shows the value from here; its current text becomes the idle text. Not owned. */
    virtual void linkValueDisplay(Vesk::LabelControl* label);
    /** Also hides the value. */
    virtual void setIdleText(const Zh::Zbl::String& text);
    /** Set: the display is hidden at once and shown only with a value. */
    virtual void setHideDisplayWhenIdle(bool on);
    /** Set: the value stays in the display after the timeout. */
    virtual void setKeepDisplayText(bool on);
    /** Stepped drags: positions steps over the range, the fine factor with Shift, pixels per step. */
    virtual void setSteps(std::int32_t positions, float fine, std::int32_t pixels);
    /** The parameter's value text in the display; with timeout it goes back to the idle text later. */
    virtual void showValue(bool withTimeout);
    virtual void hideValue();

    void setHideCursor(bool on) { hidesCursor = on; }
    /** Relative to the control's top-left corner; loading sizes it to the control from its corner. */
    void setHitRect(const Zh::Zbl::Rect& area) { hitRect = area; }
    const Zh::Zbl::Rect& getHitRect() const { return hitRect; }
    Vesk::LabelControl* getValueDisplay() const { return valueDisplay; }
    const Zh::Zbl::String& getIdleText() const { return idleText; }
    bool isStepped() const { return stepped; }
    std::int32_t getPixelsPerStep() const { return pixelsPerStep; }
    bool isWheelGestureRunning() const { return wheelGesture; }
    bool isDisplayCountdownRunning() const { return displayCountdownRunning; }
    bool isHovered() const { return hovered; }

protected:
    void onAttached() override;
    /** Whether a point in form coordinates lies in the hit rectangle. */
    bool hits(std::int32_t x, std::int32_t y) const;
    /** Whether a wheel turn at a point moves the selector, and so begins the host's gesture. */
    virtual bool turnsAt(std::int32_t x, std::int32_t y) const { return hits(x, y); }
    /** The stepped drag from the kept anchor: whole steps past the pixel threshold, kept within [floor,
        ceiling] with the anchor moved, and pinned at 0 or 1 with the anchor kept. */
    float steppedDrag(std::int32_t position, std::int32_t pixels, float step, float floor, float ceiling);
    /** A wheel notch's value: the gesture, the value set, the report and the redraw. */
    void wheelTo(Zh::Rwo::WheelEvent& wheel, float v);
    /** Ticks of the application's timer in a span. */
    static std::int32_t ticksOf(std::int32_t milliseconds);
    /** Puts the pointer at a point of the screen. */
    virtual void movePointer(const Zh::Zbl::Point& screenPoint);

    /** Where the drag stands: the position of its last step and the value there. */
    std::int32_t anchor = 0;
    float anchorValue = 0.0f;
    bool stepped = false;
    std::int32_t pixelsPerStep = 1;

private:
    void tick();
    /** The hidden pointer back where it was hidden, with the normal cursor. */
    void restoreCursor();
    Zh::Zbl::String valueText();

    Zh::Zbl::Point savedMouse;
    bool hidesCursor = false;
    bool cursorHidden = false;
    std::int32_t wheelCountdown = 0;
    std::int32_t wheelCountdownReload;
    bool wheelGesture = false;
    Vesk::LabelControl* valueDisplay = nullptr;
    Zh::Zbl::String idleText;
    std::int32_t displayCountdown = 0;
    std::int32_t displayTimeout;
    bool displayCountdownRunning = false;
    bool hidesDisplayWhenIdle = false;
    bool keepsDisplayText = false;
    bool displayLinked = false;
    /** A press began the host's edit gesture that its release or the lost capture ends. */
    bool dragEditOpen = false;
    Zh::Zbl::Rect hitRect;
    bool hovered = false;
    bool isListening = false;
};

/** A framework selector whose range is split at a point into two halves stepped on their own: a drag never
    steps across the split, the next step continues beyond it. Kind "SelectorControlQalnSplitRange". */
class SelectorControlQalnSplitRange : public SelectorControlQaln {
public:
    static const char* kindName() { return "SelectorControlQalnSplitRange"; }
    static Vesk::Control* create() { return new SelectorControlQalnSplitRange; }

    float getValue() const override;
    std::int32_t getStepIndex() const override;
    float dragValue(std::int32_t x, std::int32_t y, bool start, float scale) override;
    void handleWheel(Zh::Rwo::WheelEvent& wheel) override;
    /** Turns anywhere on the control. */
    bool turnsAt(std::int32_t, std::int32_t) const override { return true; }
    /** The split range sets its steps through setSplitSteps only. */
    void setSteps(std::int32_t, float, std::int32_t) override {}

    /** Positions, fine factors and pixels per step of the lower and upper halves; split in [0, 1]. */
    virtual void setSplitSteps(std::int32_t lowerPositions, std::int32_t upperPositions, float lowerFine,
                               float upperFine, std::int32_t lowerPixels, std::int32_t upperPixels,
                               float split);

    float getSplit() const { return splitPoint; }

private:
    bool isUpperSide(float v, bool towardsLarger) const {
        return v > splitPoint || (v == splitPoint && towardsLarger);
    }

    float splitPoint = 0.0f;
    std::int32_t upperPixelsPerStep = 0;
    float upperDragStep = 0.0f;
    std::int32_t upperStepCount = 0;
    float upperFineFactor = 0.0f;
};

/** Pairs a label with a framework selector of the same form, when both exist: the selector shows its value
    there and no longer asks for a hint. */
void linkValueDisplay(Vesk::Form& form, std::int32_t displayId, std::int32_t selectorId);

} // namespace Qaln::GUI
