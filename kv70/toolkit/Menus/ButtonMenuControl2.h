#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Detail/MenuEntry.h"
#include "kv70/toolkit/Menus/EasyPopupMenuControl.h"

namespace Vesk {

class FormManager;

/** Reports of the second menu button. */
inline constexpr std::int32_t kMenuAboutToOpenNotice = 100101;
inline constexpr std::int32_t kMenuOpenedLevelNotice = 100102;
inline constexpr std::int32_t kMenuClosedLevelNotice = 100103;
inline constexpr std::int32_t kMenuSelectedNotice = 100001;

/** Payload of 100101: the press that is about to open the menu; on the sender's stack. */
struct MenuButtonPress {
    std::int32_t cause = 1000;
    void* event = nullptr;
    Control* menu = nullptr;
};

/** A switch that opens a tree menu in the window's overlay form, below or at the button, and can show the
    chosen entry's text as its caption; the framework's preset menu is one. Kind "ButtonMenuControl2". Owned
    by its form; owns its menu. Interface thread only. */
class ButtonMenuControl2 : public SwitchControl, public ControlListener {
public:
    static constexpr std::uint32_t kNewestVersion = 2;
    enum Placement : std::int32_t { kAtTopLeft = 0, kBelow = 1, kDefaultPlacement = 2 };
    static const char* kindName() { return "ButtonMenuControl2"; }
    static Control* create() { return new ButtonMenuControl2; }

    ButtonMenuControl2();
    ~ButtonMenuControl2() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    /** The switch record, then versions 0 to 2 with the menu's entries; a menu version above 1 is fatal; a
        broken record is refused with the entries unchanged. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 2 and menu version 1. */
    bool write(Zh::Zbl::Stream& stream) override;
    bool completesClickWithoutCapture() const override { return false; }
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    /** The root entry at the index becomes the chosen entry (none out of range); found, the caption follows.
     */
    void selectEntry(std::int32_t index);

    void setPlacement(std::int32_t value) { placement = value; }
    void setOffset(Zh::Zbl::Point value) { offset = value; }
    void setShowChoice(bool value) { showChoice = value; }
    std::int32_t getPlacement() const { return placement; }
    Zh::Zbl::Point getOffset() const { return offset; }
    bool showsChoice() const { return showChoice; }
    bool isRegistered() const { return registered; }
    EasyPopupMenuControl& getMenu() { return menu; }
    DETAIL::MenuEntry* getChosenEntry() const { return menu.getChosenEntry(); }
    const DETAIL::MenuPath& getLastPath() const { return lastPath; }

private:
    void updateCaption();
    FormManager* formManager() const;

    std::int32_t placement = kDefaultPlacement;
    Zh::Zbl::Point offset;
    bool registered = false;
    bool showChoice = false;
    EasyPopupMenuControl menu;
    DETAIL::MenuPath lastPath;
    std::int32_t busy = 0;
};

} // namespace Vesk
