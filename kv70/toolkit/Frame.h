#pragma once

#include "kv70/platform/Geometry.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Vesk {

class FormManager;
class ResourceManager;

/** What holds a form manager and the resource manager of its forms: every frame, and the dialogs. The
    resource manager is the parent's when there is one; an owned form manager is deleted with the holder or
    when it is replaced. Interface thread only. */
class ManagerContainer {
public:
    /** Owned without a manager given makes a new one. */
    ManagerContainer(ManagerContainer* parent, FormManager* manager, bool owned);
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;
    virtual ~ManagerContainer();
    /** The window that stands for this holder, as an event target and as a window. */
    virtual Zh::Rwo::EventTarget* getEventTarget() = 0;
    virtual Zh::Rwo::WindowBase* getWindow() = 0;
    virtual void setFormManager(FormManager* manager, bool owned);
    virtual void setResourceManager(ResourceManager* manager) { resourceManager = manager; }

    FormManager* getFormManager() const { return formManager; }
    ResourceManager* getResourceManager() const { return resourceManager; }
    ManagerContainer* getParentContainer() const { return parentContainer; }

protected:
    ManagerContainer* parentContainer;
    FormManager* formManager = nullptr;
    ResourceManager* resourceManager = nullptr;
    bool ownsFormManager = false;
};

/** A native window's services to its form manager; registers itself with the manager. Without a native
    window the operations do nothing and answer false or zero sizes. */
class Frame : public ManagerContainer {
public:
    Frame(ManagerContainer* parent, FormManager* manager, bool owned);
    /** The form manager, which may outlive the frame, forgets it. */
    ~Frame() override;
    void setFormManager(FormManager* manager, bool owned) override;

    virtual bool isWindowMissing() = 0;
    virtual void takeKeyboardFocus() = 0;
    virtual bool releaseKeyboardFocus() = 0;
    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    virtual Zh::Zbl::Point getClientSize() = 0;
    virtual void setClientSize(Zh::Zbl::Point size) = 0;
    virtual void clientToWindow(Zh::Zbl::Point&) {}
    virtual void pointToScreen(Zh::Zbl::Point& point) = 0;
    virtual void repaint() = 0;
    virtual void repaintRect(const Zh::Zbl::Rect& rect) = 0;
    virtual void setCursor(Zh::Rwo::CursorHandle cursor) = 0;
    virtual void resetCursor() = 0;
};

} // namespace Vesk
