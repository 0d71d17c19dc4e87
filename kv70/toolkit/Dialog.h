#pragma once

#include <cstdint>

#include "kv70/toolkit/Frame.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/ChildWindow.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"

namespace Vesk {

/** A modal window-layer dialog that shows its forms in an embedded child window sharing its form manager.
    Created, run and destroyed by its owner; interface thread only. */
class Dialog : public Zh::Rwo::Dialog, public ManagerContainer {
public:
    /** The dialog frame's sizing-border bit, and the extra flag that keeps the frame as given. */
    static constexpr std::uint32_t kResizableBorder = 0x2;
    static constexpr std::uint32_t kFrameAsGiven = 0x1;

    explicit Dialog(ManagerContainer* parentFrame = nullptr, FormManager* manager = nullptr,
                    bool owned = true);
    ~Dialog() override;

    Zh::Rwo::EventTarget* getEventTarget() override { return this; }
    Zh::Rwo::WindowBase* getWindow() override { return this; }
    void setFormManager(FormManager* manager, bool owned) override;
    void setResourceManager(ResourceManager* manager) override;
    bool handleEvent(std::int32_t eventId, void* payload) override;

    /** Without a size, the largest visible form size; a single resizable form that the manager fits gives a
        sizing border unless the frame is kept as given. Answers the window layer's run. */
    bool open(const Zh::Rwo::WindowParams& params);

    Vesk::Window<Zh::Rwo::ChildWindow>& getChildWindow() { return child; }

private:
    Vesk::Window<Zh::Rwo::ChildWindow> child;
};

} // namespace Vesk
