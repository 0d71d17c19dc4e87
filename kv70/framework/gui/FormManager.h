#pragma once

#include <cstdint>
#include <memory>

#include "kv70/framework/gui/HintDisplay.h"
#include "kv70/toolkit/Forms/FormManager.h"

namespace Vesk {
class ResourceManager;
}

namespace Qaln::GUI {

class HintOwner;

/** The form manager of a product editor window: installs the framework's main form with a resource manager of
    its own and shows at most one hint at a time, the one of the HintOwner that asked last, in its own hint
    display on the overlay form. Owned by the editor window; editor window's thread. */
class FormManager : public Vesk::FormManager {
public:
    static constexpr std::int32_t kPictureMap = 1;
    static constexpr std::int32_t kFontMap = 1;
    /** A first hint's rectangle relative to the mouse: below it, 200 wide and 12 high. */
    static constexpr std::int32_t kHintDrop = 20;
    static constexpr std::int32_t kFirstHintWidth = 200;
    static constexpr std::int32_t kFirstHintHeight = 12;
    static constexpr std::int32_t kSmallestHint = 12;
    static constexpr std::int32_t kLargestHint = 300;
    /** A hint that narrows by up to this many pixels keeps its rectangle, so that it does not flicker. */
    static constexpr std::int32_t kKeptNarrowing = 10;
    static constexpr std::int32_t kRightPadding = 5;

    FormManager();
    ~FormManager() override;

    /** Installs the main form once the window opens: its resources are loaded here; nothing for null. */
    void setMainForm(Vesk::Form* form);

    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** With the main form's resource manager in the frame while the control is put on the overlay. */
    bool showOverlay(Vesk::Control* control) override;
    void hideHint() override;
    void hideOwnHint() override;
    HintDisplay* useOwnHintDisplay() override;

    /** Nothing for an inactive owner; a new owner hides the hint shown for the previous one. */
    void setHintOwner(HintOwner* candidate, bool showNow);
    void clearHintOwner(HintOwner* candidate);
    /** Shows or refreshes the current owner's hint near the last mouse position. */
    void updateHint();

    Vesk::Form* getMainForm() const { return mainForm; }
    HintOwner* getHintOwner() const { return hintOwner; }
    HintDisplay* getDisplayInUse() const { return displayInUse; }
    HintDisplay& getOwnHintDisplay() { return ownDisplay; }
    Zh::Zbl::Point getMousePosition() const { return mousePosition; }

private:
    /** The owner's control in window coordinates; empty without a form. */
    Zh::Zbl::Rect ownerRectInWindow() const;

    Vesk::Form* mainForm = nullptr;
    std::unique_ptr<Vesk::ResourceManager> resources;
    HintOwner* hintOwner = nullptr;
    HintDisplay* displayInUse = nullptr;
    HintDisplay ownDisplay;
    Zh::Zbl::Point mousePosition;
};

} // namespace Qaln::GUI
