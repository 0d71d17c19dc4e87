#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::Rwo {
class Picture;
}

namespace Vesk {

class Control;
class FontManager;
class FormContainer;
class PictureManager;
class ResourceManager;

/** A rectangle of user interface read from an "FRM" resource: a background, a size (fixed, or resizable above
    a minimum) and its controls sorted by layer. It routes its container's events to the controls, collects
    what must be redrawn and draws itself with per-layer occlusion. Owns its controls; neither its resource
    manager nor its container. Interface thread only. */
class Form : public Zh::Rwo::EventTarget {
public:
    static constexpr std::uint32_t kNewestVersion = 6;
    static constexpr std::int32_t kLayerRegionCount = 7;
    enum LayerMode : std::int32_t { kNoOcclusion = 0, kLayerOcclusion = 2 };

    Form();
    ~Form() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** Reads the "FRM" resource of the id and loads the resources; false without the resource or when the
        read failed part way (the controls read so far stay). */
    virtual bool load(std::int32_t formId);
    virtual void setSize(Zh::Zbl::Point size);
    virtual void setVisible(bool shown);
    virtual Zh::Zbl::Point getSize() const { return size; }
    /** What containers size a form with. */
    virtual void resize(Zh::Zbl::Point value) { setSize(value); }
    virtual Zh::Zbl::Point getDefaultSize() const { return defaultSize; }
    virtual void setDefaultSize(Zh::Zbl::Point value) { defaultSize = value; }
    virtual bool isTransparent() const { return backgroundTransparent; }
    virtual bool getOpaqueRegion(Zh::Zbl::Region& region);
    virtual void setResourceManager(ResourceManager* manager) { resourceManager = manager; }
    /** The sub-form controls among its controls take the new container as the parent of theirs. */
    virtual void setContainer(FormContainer* value);
    virtual void loadResources();
    virtual void unloadResources();
    virtual void invalidateAll() { invalidAll = true; }
    virtual void invalidateRegion(const Zh::Zbl::Region& region);
    virtual void invalidateRect(const Zh::Zbl::Rect& rect);
    /** The area to redraw; false when there is none. The invalid region stays until clearInvalidRegion. */
    virtual bool collectInvalidRegion(Zh::Zbl::Region& region, std::int32_t unused);
    virtual void clearInvalidRegion();
    virtual void addControl(Control* control);
    virtual void bringControlToFront(Control* control);
    /** Hands the control back to the caller. */
    virtual Control* removeControl(std::int32_t controlId);
    virtual void deleteControl(std::int32_t controlId);
    virtual void removeAllControls();
    virtual void onControlLayerChanged(Control* control);
    virtual void onControlEnabledChanged(Control* control);
    virtual void onControlVisibilityChanged(Control* control);
    virtual void setHighlight(Control* control, bool on);
    virtual bool setKeyboardTarget(Zh::Rwo::EventTarget* target, bool on);
    virtual bool setKeyboardTargetClearingHighlight(Zh::Rwo::EventTarget* target, bool on);
    virtual void setCursor(Control* control, Zh::Rwo::CursorHandle cursor);
    virtual void resetCursor();
    virtual void notifyLayoutChanged();
    /** Background and controls, each control clipped by the opaque controls of the layers above it. */
    virtual bool draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);
    /** The "FRM" record, versions 1 to 6; above 6 is fatal. False when the record does not fit its bytes or
        an entry fails; the controls read before stay. */
    virtual bool read(Zh::Zbl::Stream& stream);
    /** Version 6 with the controls whose id is 0 or more. */
    virtual bool write(Zh::Zbl::Stream& stream);
    virtual void pointToScreen(Zh::Zbl::Point& point);
    virtual void pointToWindow(Zh::Zbl::Point& point);
    virtual void rectToScreen(Zh::Zbl::Rect& rect);
    virtual void rectToWindow(Zh::Zbl::Rect& rect);
    /** The topmost enabled control under the point with a binding there (its id in bindingId), searching
        inner containers of controls without one. */
    virtual Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId);
    virtual Control* findControlByBinding(std::int32_t bindingId);
    virtual void reservedHook(std::int32_t) {}
    virtual bool routeMouseEvent(std::int32_t eventId, void* payload);
    virtual void applyAnchoring(Zh::Zbl::Point oldSize);
    virtual void drawBackgroundRect(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& rect,
                                    const Zh::Zbl::Rect& clip);
    virtual void drawBackground(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);

    Control* findControl(std::int32_t controlId) const;
    PictureManager* getPictureManager() const;
    FontManager* getFontManager() const;
    void setResizable(bool on, Zh::Zbl::Point minimum);
    void setBackgroundType(std::int32_t type);
    void setBackgroundPicture(std::int32_t pictureId);
    void setItemPictureRef(DETAIL::PanelItem& item, std::int32_t pictureId);
    void setLayerMode(std::int32_t mode);
    void markLayersDirty();
    void moveControls(Zh::Zbl::Point offset);

    // Routing, used by the controls.
    void captureMouse(Control* control);
    void releaseMouse();
    void addTimer(Control* control, std::int32_t timerId, std::int32_t interval);
    void removeTimer(Control* control, std::int32_t timerId);
    void tickTimers(void* payload);
    void updateLayerRegions();
    /** Drops a control that is not both visible and enabled from its routing roles. */
    void dropControlRoles(Control* control);

    void setName(const Zh::Zbl::String& value) { name = value; }
    void setColourDepth(std::uint8_t value) { colourDepth = value; }
    const Zh::Zbl::String& getName() const { return name; }
    std::int32_t getResourceId() const { return resourceId; }
    Zh::Zbl::Point getMinimumSize() const { return minimumSize; }
    bool isResizable() const { return resizable; }
    bool isLoaded() const { return loaded; }
    bool isShown() const { return shown; }
    std::uint8_t getColourDepth() const { return colourDepth; }
    std::int32_t getLayerMode() const { return layerMode; }
    const DETAIL::PanelItem& getBackground() const { return background; }
    DETAIL::PanelItem& getBackground() { return background; }
    ResourceManager* getResourceManager() const { return resourceManager; }
    FormContainer* getContainer() const { return container; }
    const std::vector<Control*>& getControls() const { return controls; }
    Control* getCaptureControl() const { return captureControl; }
    Control* getHoverControl() const { return hoverControl; }
    Control* getCursorControl() const { return cursorControl; }
    const Zh::Zbl::Region& getLayerRegion(std::int32_t layer) const { return layerRegions[layer]; }

protected:
    /** Whether the whole form is marked for redrawing. */
    bool isInvalidAll() const { return invalidAll; }

private:
    struct ControlTimer {
        Control* control;
        std::int32_t id;
        std::int32_t interval;
        std::int32_t remaining;
    };

    void insertByLayer(Control* control);
    bool readControlEntry(Zh::Zbl::Stream& stream, std::uint32_t version);
    /** Takes the control out of every role and the list; answers it, or none when no control has the id. */
    Control* detachControl(std::int32_t controlId);
    void removeTimersOf(const Control* control);
    bool ownsKeyboardTarget() const;
    void forgetRoles();
    /** Offers the event to the controls from the topmost down while accept says so, surviving changes of the
        list made by the handlers; answers whether one handled it (stopping there when stopAtFirst). */
    template <class Accept>
    bool walkControls(std::int32_t eventId, void* payload, bool stopAtFirst, Accept accept);

    bool loaded = false;
    std::int32_t resourceId = -1;
    Zh::Zbl::String name;
    Zh::Zbl::Point size{300, 200};
    Zh::Zbl::Point minimumSize;
    Zh::Zbl::Point defaultSize;
    DETAIL::PanelItem background;
    bool shown = false;
    bool resizable = false;
    bool backgroundTransparent = false;
    std::uint8_t colourDepth = 0;
    ResourceManager* resourceManager = nullptr;
    FormContainer* container = nullptr;
    std::vector<Control*> controls;
    Control* captureControl = nullptr;
    Control* hoverControl = nullptr;
    Control* hoverCandidate = nullptr;
    Control* cursorControl = nullptr;
    std::int32_t layerMode = kLayerOcclusion;
    Zh::Zbl::Region layerRegions[kLayerRegionCount];
    bool layersDirty = true;
    bool invalidAll = true;
    Zh::Zbl::Region invalidRegion;
    std::vector<ControlTimer> timers;
    bool listChanged = false;
};

/** Makes a form of a registered class. */
using FormFactory = Form* (*)();

// The process-wide registry of form classes by exact name, first entry winning; filled at start-up, emptied
// at exit.
void registerFormClass(const char* name, FormFactory factory);
Form* createRegisteredForm(const std::string& name);
void clearFormClasses();

} // namespace Vesk
