#pragma once

#include <cstdint>
#include <string>

#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/TextItem.h"

namespace Vesk {

/** Payload of a switch's report (100001); on the sender's stack for the call. */
struct SwitchReport {
    std::int32_t cause = 0; // kMouseCause or kRepeatCause
    void* event = nullptr;  // the mouse event, or the timer payload
    std::int32_t state = 0; // after the change
};

/** The toolkit's button: a background picture strip (or colour) with an optional caption, holding an integer
    state. By its style it toggles, pushes while held, repeats while held, reports every button event,
    reports a click on release, or opens a web address. Owned by its form; kinds "Switch" and "switch.dll";
    interface thread only. */
class SwitchControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 11;
    static constexpr std::int32_t kMouseCause = 1000;
    static constexpr std::int32_t kRepeatCause = 2;
    /** The timer of the repeating style. */
    static constexpr std::int32_t kRepeatTimer = 0;
    enum Style : std::int32_t {
        kToggleStyle = 0,
        kMomentaryStyle = 1,
        kRepeatingStyle = 2,
        kEveryEventStyle = 3,
        kOnReleaseStyle = 4,
        kWebAddressStyle = 5
    };
    static const char* kindName() { return "Switch"; }
    static const char* secondKindName() { return "switch.dll"; }
    static Control* create() { return new SwitchControl; }

    SwitchControl();

    bool handleEvent(std::int32_t eventId, void* payload) override;
    bool isTransparent() const override { return item.isTransparent(); }
    /** A change resets the pressed and hover counts and the armed flag, and redraws. */
    void setEnabled(bool value) override;
    /** Hiding clears the pressed and hover counts and the armed flag. */
    void setVisible(bool value) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** The common record, then versions 5 to 11; below 5 (and a style outside 0 to 5) is refused, 12 and
        above is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 11. */
    bool write(Zh::Zbl::Stream& stream) override;
    /** Whether a press whose mouse capture fails completes its click at once. */
    virtual bool completesClickWithoutCapture() const { return true; }

    /** Redraws only on a change. */
    void setState(std::int32_t value);
    /** Raises or lowers (not below 0) the pressed count; the menu buttons show their open menu with it. */
    void setPressed(bool value);
    void setToggles(bool value) { toggles = value; }
    void setBackgroundType(std::int32_t type);
    void setBackgroundColour(std::uint32_t colour);
    void setBackgroundPicture(std::int32_t pictureId);
    void setTextFont(std::int32_t fontId);
    void setText(const Zh::Zbl::String& value);
    void setHoverLook(bool value) { hoverLook = value; }
    void setPressedLook(bool value) { pressedLook = value; }
    void setDisabledFrame(bool value) { disabledFrame = value; }
    void setLeftButtonOnly(bool value) { leftButtonOnly = value; }
    void setDoubleClickActsAsClick(bool value) { doubleClickAsClick = value; }
    void setSilent(bool value) { silent = value; }
    void setStyle(std::int32_t value) { style = value; }
    void setRepeatDelay(std::int32_t value) { repeatDelay = value; }
    void setRepeatInterval(std::int32_t value) { repeatInterval = value; }
    void setPressedOffset(Zh::Zbl::Point value) { pressedOffset = value; }
    void setWebAddress(const std::string& value) { webAddress = value; }

    std::int32_t getState() const { return state; }
    std::int32_t getStyle() const { return style; }
    std::int32_t getStatesPerLook() const { return statesPerLook; }
    std::int32_t getPressedCount() const { return pressedCount; }
    bool isArmed() const { return armed; }
    bool getToggles() const { return toggles; }
    bool hasHoverLook() const { return hoverLook; }
    bool hasPressedLook() const { return pressedLook; }
    bool hasDisabledFrame() const { return disabledFrame; }
    bool isLeftButtonOnly() const { return leftButtonOnly; }
    std::uint32_t getBackgroundColour() const { return item.getColour(); }
    std::int32_t getBackgroundPictureId() const { return item.picture.id; }
    Zh::Rwo::Picture* getBackgroundPicture() const { return item.picture.object; }
    std::int32_t getTextFontId() const { return item.font.id; }
    const std::string& getWebAddress() const { return webAddress; }
    /** The background and caption: margins, alignment and text. */
    DETAIL::TextPanelItem& getItem() { return item; }
    /** The frame of the background that the control draws now. */
    std::int32_t currentFrame() const;

protected:
    /** A press of the mouse (or a double click taken as one). */
    bool press(Zh::Rwo::MouseEvent& mouse);
    /** The end of a click: a release, a press whose capture failed, or the lost capture (no event). */
    bool completeClick(Zh::Rwo::MouseEvent* mouse);
    /** Unless silent: a report to the listeners; whether one handled it. */
    bool report(std::int32_t cause, void* event);
    /** Sizes the control to one frame of a picture background and counts the states per look. */
    void layout();

private:
    void resetGesture();
    void flipState() { state = state == 0 ? 1 : 0; }
    void openWebAddress();

    DETAIL::TextPanelItem item;
    bool hoverLook = false;
    bool pressedLook = false;
    bool disabledFrame = false;
    bool toggles = true;
    bool leftButtonOnly = true;
    bool doubleClickAsClick = true;
    bool silent = false;
    std::string webAddress;
    std::int32_t style = kToggleStyle;
    std::int32_t repeatDelay = 1;
    std::int32_t repeatInterval = 0;
    Zh::Zbl::Point pressedOffset{1, 1};
    std::int32_t state = 0;
    std::int32_t statesPerLook = 1;
    std::int32_t pressedCount = 0;
    std::int32_t hoverCount = 0;
    std::int32_t repeatCountdown = 0;
    bool armed = false;
};

} // namespace Vesk
