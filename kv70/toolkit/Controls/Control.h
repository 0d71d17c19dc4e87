#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Zh::Zbl {
class Region;
class Stream;
} // namespace Zh::Zbl
namespace Zh::Rwo {
class Picture;
}

namespace Vesk {

class Control;
class Form;
class FormContainer;

namespace DETAIL {
class PanelItem;
class TextItem;
class TextPanelItem;
class SelectableTextPanelItem;
} // namespace DETAIL

/** Toolkit events that forms and controls receive (beside the window layer's). */
inline constexpr std::int32_t kMouseCaptureLostEvent = 100001;
inline constexpr std::int32_t kKeyboardInputEndedEvent = 100002;
inline constexpr std::int32_t kHintQueryEvent = 100003;
inline constexpr std::int32_t kHighlightMovedEvent = 100004;

/** Notifications a control sends its listeners. */
inline constexpr std::int32_t kValueCommittedNotice = 100001;
inline constexpr std::int32_t kHighlightChangedNotice = 100002;
inline constexpr std::int32_t kHintQueriedNotice = 100003;
inline constexpr std::int32_t kInteractionBeganNotice = 100004;
inline constexpr std::int32_t kInteractionEndedNotice = 100005;

/** Payload of the hint query (100003): the point in form coordinates and the answer. */
struct HintQuery {
    Zh::Zbl::Point point;
    Zh::Zbl::String answer;
    bool answered = false;
    bool translate = false;
};

/** Payload of the highlight move (100004): the control that now has the highlight, or none. */
struct HighlightMoved {
    Control* highlighted = nullptr;
};

/** Payloads of the notifications 100002 (highlight changed), 100003 (hint queried) and 100004/100005
    (interaction began or ended); on the sender's stack for the call. */
struct HighlightChangedNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint8_t highlighted = 0;
};
struct HintQueriedNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
    Control* control = nullptr;
};
struct InteractionNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
};

/** What hears of a control's events: the framework's forms and components. Not owned by the control. */
class ControlListener {
public:
    virtual ~ControlListener() = default;
    /** True when handled. */
    virtual bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) = 0;
};

/** The base of every control a form holds: an event target with an id, a rectangle in form coordinates, a
    drawing layer, anchoring, a hint, enabled, visible and highlight flags, an optional binding and listeners.
    Owned by its form; attached to it (and reaching its pictures and fonts through it) while the form's
    resources are loaded. Interface thread only. */
class Control : public Zh::Rwo::EventTarget {
public:
    static constexpr std::uint32_t kNewestVersion = 7;
    static constexpr std::int32_t kDefaultLayer = 3;
    static constexpr std::int32_t kTopLayer = 7;
    /** Where setLayer puts a layer outside 0 to 7. */
    static constexpr std::int32_t kClampedLayer = 6;
    static constexpr std::uint32_t kAllInvalid = 0xFFFF;

    Control() = default;
    ~Control() override = default;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    virtual void setId(std::int32_t value) { id = value; }
    /** A layer outside 0 to 7 becomes 6; a change re-sorts the control in its form. */
    virtual void setLayer(std::int32_t value);
    virtual void bringToFront();
    /** Attached: the uncovered part of the old rectangle is redrawn and the form's layers rebuilt. */
    virtual void setRect(const Zh::Zbl::Rect& value);
    virtual bool isTransparent() const { return transparent; }
    /** False for a transparent control; else its rectangle. */
    virtual bool getOpaqueRegion(Zh::Zbl::Region& region) const;
    virtual void setEnabled(bool value);
    virtual void setVisible(bool value);
    virtual bool hasBinding() const { return getBindingId(0) >= 0; }
    /** The binding id for index 0, -1 for any other. */
    virtual std::int32_t getBindingId(std::int32_t index) const { return index == 0 ? bindingId : -1; }
    virtual std::int32_t getBindingIdAt(std::int32_t x, std::int32_t y) const;
    virtual bool isBoundTo(std::int32_t value) const { return hasBinding() && getBindingId(0) == value; }
    /** -1 while the state is not 0 resets the state and redraws. */
    virtual void setBindingId(std::int32_t value);
    virtual void setBindingState(std::int32_t index, std::int32_t state);
    virtual std::int32_t getBindingState(std::int32_t index) const;
    /** ORs the bits in (0 meaning 0xFFFF) and answers the bits used. */
    virtual std::uint32_t invalidate(std::uint32_t bits);
    /** The area to redraw for the bits: the rectangle with any bit set; false with none. */
    virtual bool getRegion(Zh::Zbl::Region& region, std::uint32_t bits) const;
    virtual void validate() { invalidBits = 0; }
    virtual void loadResources(Form* owner) { form = owner; }
    virtual void unloadResources() { form = nullptr; }
    virtual void layoutChanged() {}
    /** The picture's clip is already the area being drawn. */
    virtual void draw(Zh::Rwo::Picture& picture);
    /** Draws each rectangle of the region with the picture's origin and clip restored after each, also when
        draw throws; then the binding overlay when it is switched on. */
    virtual void drawRegion(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);
    virtual void endEditing() {}
    virtual void addListener(ControlListener* listener) { listeners.push_back(listener); }
    virtual void removeListener(ControlListener* listener);
    /** The common control record, versions 1 to 7; above 7 is fatal. */
    virtual bool read(Zh::Zbl::Stream& stream);
    /** Always version 7. */
    virtual bool write(Zh::Zbl::Stream& stream);
    virtual void reservedHook(std::int32_t) {}
    /** The form container inside the control (a sub-form's), or none. */
    virtual FormContainer* innerContainer() const { return nullptr; }
    /** True when any listener answered true; with stopAtFirst at the first one that does. */
    virtual bool notifyListeners(std::int32_t eventId, void* payload, bool stopAtFirst);
    virtual bool queryHint(std::int32_t a, std::int32_t b);
    virtual void drawOverlay(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);

    // What goes through the form: nothing happens, or false, 0 or none is answered, while detached.
    void setHighlighted(bool value);
    std::uint32_t takeInvalidBits();
    /** Event 2 every interval + 1 form ticks. */
    void startTimer(std::int32_t timerId, std::int32_t interval);
    void stopTimer(std::int32_t timerId);
    void captureMouse();
    void releaseMouse();
    bool hasMouseCapture() const;
    void setCursor(Zh::Rwo::CursorHandle cursor);
    void resetCursor();
    void localToScreen(Zh::Zbl::Point& point) const;
    void localToWindow(Zh::Zbl::Point& point) const;
    void rectToWindow(Zh::Zbl::Rect& rect) const;
    void windowToLocal(Zh::Zbl::Point& point) const;
    bool requestKeyboard();
    void endTextInput();
    Zh::Rwo::Picture* getPicture(std::int32_t pictureId);
    void releasePicture(std::int32_t pictureId);
    bool loadPanelItem(DETAIL::PanelItem& item);
    bool loadTextItem(DETAIL::TextItem& item);
    bool loadTextPanelItem(DETAIL::TextPanelItem& item);
    bool loadSelectableTextPanelItem(DETAIL::SelectableTextPanelItem& item);
    void unloadPanelItem(DETAIL::PanelItem& item);
    void unloadTextItem(DETAIL::TextItem& item);
    void unloadTextPanelItem(DETAIL::TextPanelItem& item);
    void unloadSelectableTextPanelItem(DETAIL::SelectableTextPanelItem& item);
    void setItemPictureRef(DETAIL::PanelItem& item, std::int32_t pictureId);
    void setItemFontRef(DETAIL::TextItem& item, std::int32_t fontId);
    /** The step from depth 0 to 1 notifies 100004. */
    void beginInteraction(std::int32_t a, std::int32_t b);
    /** Nothing at depth 0; reaching 0 notifies 100005. */
    void endInteraction(std::int32_t a, std::int32_t b);
    void cancelInteraction(std::int32_t a, std::int32_t b);
    /** The process-wide switch of the binding overlay. */
    static void setControlOverlayHook(bool on);
    static bool isControlOverlayOn();

    void setHint(const Zh::Zbl::String& value) { hint = value; }
    void setTransparent(bool value) { transparent = value; }
    void setAnchoring(std::int32_t value) { anchoring = value; }
    void setHighlightable(bool value) { highlightable = value; }
    void setKindName(const std::string& value) { kindName = value; }
    void setClassName(const std::string& value) { className = value; }
    const std::string& getKindName() const { return kindName; }
    const std::string& getClassName() const { return className; }
    const Zh::Zbl::Rect& getRect() const { return rect; }
    std::int32_t getId() const { return id; }
    const Zh::Zbl::String& getHint() const { return hint; }
    std::int32_t getLayer() const { return layer; }
    std::int32_t getAnchoring() const { return anchoring; }
    bool isHighlightable() const { return highlightable; }
    bool isHighlighted() const { return highlighted; }
    std::uint32_t getInvalidBits() const { return invalidBits; }
    bool isEnabled() const { return enabled; }
    bool isVisible() const { return visible; }
    std::int32_t getInteractionDepth() const { return interactionDepth; }
    Form* getForm() const { return form; }

private:
    /** The overlay routine: the rectangle in the binding state's translucent colour. */
    void paintOverlay(Zh::Rwo::Picture& picture) const;

    std::string kindName;
    std::string className;
    Zh::Zbl::Rect rect;
    std::int32_t id = 0;
    Zh::Zbl::String hint;
    std::int32_t layer = kDefaultLayer;
    bool transparent = true;
    std::int32_t anchoring = 0;
    bool highlightable = false;
    bool highlighted = false;
    std::uint32_t invalidBits = 0;
    bool enabled = false;
    bool visible = false;
    std::int32_t bindingId = -1;
    std::int32_t bindingState = 0;
    std::int32_t interactionDepth = 0;
    Form* form = nullptr;
    std::vector<ControlListener*> listeners;
};

} // namespace Vesk
