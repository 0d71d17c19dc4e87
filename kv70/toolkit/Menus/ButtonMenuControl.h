#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Menus/PopupMenu.h"

namespace Vesk {

/** Reports of the button menu: a click about to open the menu, and the choice passed on. */
inline constexpr std::int32_t kButtonMenuOpeningNotice = 100101;
inline constexpr std::int32_t kButtonMenuChoiceNotice = 100001;

/** Payload of 100101: the click about to open the menu; on the sender's stack. */
struct ButtonMenuOpening {
    std::int32_t cause = 1000;
    void* event = nullptr;
    PopupMenu* menu = nullptr;
};

/** Payload of the button menu's report 100001: the menu's report and the switch's state after the choice. */
struct ButtonMenuReport {
    std::int32_t cause = 100001;
    void* menuPayload = nullptr;
    std::int32_t state = 0;
};

/** A button that opens its self-drawn menu on a press (style 0) or a release (style 4) and shows the caption
    of the menu's chosen entry; it passes the choice on as its state. Kind "ButtonMenu". Owned by its form;
    owns its menu. Interface thread only. */
class ButtonMenuControl : public SwitchControl, public ControlListener {
public:
    static constexpr std::uint32_t kNewestVersion = 2;
    /** Where placement 2 opens the menu: at the button's top-left corner. */
    static constexpr std::int32_t kDefaultPlacement = 0;
    static const char* kindName() { return "ButtonMenu"; }
    static Control* create() { return new ButtonMenuControl; }

    ButtonMenuControl();
    ~ButtonMenuControl() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    /** The switch record, then versions 0 to 2 and the menu's record; 3 and above is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 2. */
    bool write(Zh::Zbl::Stream& stream) override;
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    /** 0 at the button's top-left corner, 1 at its bottom-left corner, 2 the default (0). */
    void setPlacement(std::int32_t value) { placement = value; }
    void setCaptionFollowsSelection(bool value) { captionFollows = value; }
    std::int32_t getPlacement() const { return placement; }
    bool captionFollowsSelection() const { return captionFollows; }
    bool isRegistered() const { return registered; }
    PopupMenu& getMenu() { return menu; }

private:
    void updateCaption();
    void openMenu();

    std::int32_t placement = 2;
    bool captionFollows = true;
    PopupMenu menu;
    std::int32_t busy = 0;
    bool registered = false;
};

} // namespace Vesk
