#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/ResourceManager.h"

namespace Zh::Rwo {
struct KeyEvent;
struct WheelEvent;
} // namespace Zh::Rwo

namespace Vesk {

/** Payload of a selector's report (100001); on the sender's stack for the call. */
struct SelectorReport {
    std::int32_t cause = 0; // 1000 button, 1002 move, 1003 wheel, 1100 key
    void* event = nullptr;
    std::int32_t stepIndex = 0;
    float value = 0.0f; // as getValue answers it
};

/** The toolkit's knob and slider: a normalised value in [0, 1] shown as one frame of a picture strip (a knob)
    or as a handle moved along a track (a slider), changed by relative, absolute or angle drags, the wheel,
    keys and resets. getValue maps it to [minimum, maximum] in step-count steps. Owned by its form; kinds
    "Selector" and "selector.dll"; interface thread only. */
class SelectorControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 12;
    static constexpr std::int32_t kButtonCause = 1000;
    static constexpr std::int32_t kMoveCause = 1002;
    static constexpr std::int32_t kWheelCause = 1003;
    static constexpr std::int32_t kKeyCause = 1100;
    /** The wheel gesture's timer and how many of its events after the last notch end the gesture. */
    static constexpr std::int32_t kWheelTimer = 0;
    static constexpr std::int32_t kWheelEndEvents = 25;
    enum DragMode : std::int32_t { kRelativeDrag = 0, kAbsoluteDrag = 1, kAngleDrag = 2 };
    enum ResetMode : std::int32_t {
        kResetToZero = 0,
        kNoReset = 1,
        kResetOnDoubleClick = 2,
        kResetWithCtrl = 3,
        kResetOnRightButton = 4
    };
    static const char* kindName() { return "Selector"; }
    static const char* secondKindName() { return "selector.dll"; }
    static Control* create() { return new SelectorControl; }

    SelectorControl() = default;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** Transparent when the background is and, as a knob, the strip is too. */
    bool isTransparent() const override;
    bool getOpaqueRegion(Zh::Zbl::Region& region) const override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** The common record, then versions 7 to 12; below 7, a version-9 mode code outside 0 to 4, a drag or
        reset mode out of range and a range or scale not a number are refused; above 12 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 12. */
    bool write(Zh::Zbl::Stream& stream) override;

    virtual float getDefaultValue() const { return defaultValue; }
    /** minimum + step index x (maximum - minimum) / step count, within the range; without steps the value
        unsnapped. */
    virtual float getValue() const;
    virtual std::int32_t getStepIndex() const;
    /** index / step count within [0, 1], applied when it moves the value by more than 0.0001. */
    virtual void setStepIndex(std::int32_t index);
    /** The relative drag: start anchors it at the point and answers the value unchanged. */
    virtual float dragValue(std::int32_t x, std::int32_t y, bool start, float scale);
    virtual void handleWheel(Zh::Rwo::WheelEvent& wheel);

    /** (x - minimum) / (maximum - minimum) when that moves the value by more than 0.0001; not clamped. */
    void setValue(float x);
    void setStepCount(std::int32_t count);
    /** The value change of a drag over the whole control. */
    void setStepSize(float number) { dragScale = number; }
    /** The factor of the drag scale while Shift is held. */
    void setStepScale(float number) { fineFactor = number; }
    /** Clamped to [minimum, maximum]. */
    void setDefaultValue(float x);
    /** The framework's name of setDefaultValue. */
    void setClampedValue(float x) { setDefaultValue(x); }
    /** Redraws what a value change moved: the whole knob, or the band the handle crossed. */
    void refreshPosition();
    /** A change sizes the control to the picture and redraws. */
    void setPicture(std::int32_t pictureId);
    void setRange(float minimumValue, float maximumValue) {
        minimum = minimumValue;
        maximum = maximumValue;
    }
    void setStripMode(bool on) { stripMode = on; }
    void setVertical(bool on) { vertical = on; }
    /** Keys reach a selector that has the highlight, which a press then gives it. */
    void setKeyboardEnabled(bool on) {
        keyboardEnabled = on;
        setHighlightable(on);
    }
    void setDisabledFrame(bool on) { disabledFrame = on; }
    void setDragMode(std::int32_t number) { dragMode = number; }
    void setMargin(std::int32_t number) { margin = number; }
    void setAngleOffset(Zh::Zbl::Point offset) { angleOffset = offset; }
    void setEndless(bool on) { endless = on; }
    void setResetMode(std::int32_t number) { resetMode = number; }

    /** The normalised value. */
    float getNormalisedValue() const { return value; }
    float getMinimum() const { return minimum; }
    float getMaximum() const { return maximum; }
    std::int32_t getStepCount() const { return stepCount; }
    float getStepSize() const { return dragScale; }
    float getStepScale() const { return fineFactor; }
    bool isStripMode() const { return stripMode; }
    bool isVertical() const { return vertical; }
    bool isKeyboardEnabled() const { return keyboardEnabled; }
    bool hasDisabledFrame() const { return disabledFrame; }
    std::int32_t getDragMode() const { return dragMode; }
    std::int32_t getMargin() const { return margin; }
    Zh::Zbl::Point getAngleOffset() const { return angleOffset; }
    bool isEndless() const { return endless; }
    std::int32_t getResetMode() const { return resetMode; }
    std::int32_t getPictureId() const { return picture.id; }
    Zh::Rwo::Picture* getLoadedPicture() const { return picture.object; }
    DETAIL::PanelItem& getBackground() { return background; }
    /** Where the slider's handle stands now, in form coordinates. */
    Zh::Zbl::Rect handleRect() const;

protected:
    /** The value the drag mode gives for a point; start begins the drag. */
    float dragModeValue(std::int32_t x, std::int32_t y, bool start, float scale);
    float absoluteValue(std::int32_t x, std::int32_t y) const;
    float angleValue(std::int32_t x, std::int32_t y) const;
    void report(std::int32_t cause, void* event);
    /** A wheel notch's part of its gesture: the first notch begins the interaction (and, with ownTimer, starts
        the wheel timer), every notch restarts the countdown to its end. */
    void continueWheelGesture(bool ownTimer);
    /** The reset of a mouse button event, when its mode has one; whether it reset. */
    bool resetByMouse(const Zh::Rwo::MouseEvent& mouse);
    bool handleKey(Zh::Rwo::KeyEvent& key);
    void sizeToPicture();

private:
    /** Sets an unnormalised value as one interaction of the cause, reporting it. */
    void setAsInteraction(float x, std::int32_t cause, void* event);
    std::int32_t frameCount() const;

    DETAIL::PanelItem background;
    PictureRef picture;
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::int32_t stepCount = 1;
    bool stripMode = false;
    bool vertical = true;
    bool keyboardEnabled = false;
    bool disabledFrame = false;
    Zh::Zbl::Point lastHandle;
    Zh::Zbl::Rect lastRedraw;
    bool wheelTimerRunning = false;
    std::int32_t wheelCountdown = -1;
    std::int32_t dragMode = kRelativeDrag;
    float dragScale = 1.0f;
    std::int32_t margin = 8;
    Zh::Zbl::Point angleOffset{2, 2};
    bool endless = false;
    float fineFactor = 0.2f;
    std::int32_t resetMode = kResetToZero;
    float defaultValue = 0.0f;
    std::int32_t dragAnchor = 0;
    std::int32_t lastCoordinate = 0;
    float anchorValue = 0.0f;
};

} // namespace Vesk
