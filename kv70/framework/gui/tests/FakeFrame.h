/*
 * Stands in for a frame so that form code runs with no window behind it: focus, mouse, cursor and
 * repaint calls do nothing, and the one thing that a caller can set and read back is the client
 * size.
 */
#pragma once

#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Frame.h"

namespace Qaln::GUI::testing {

/** A frame without a native window for the headless form tests: only the client size is kept. */
class FakeFrame : public Vesk::Frame {
public:
    explicit FakeFrame(Vesk::FormManager* manager) : Frame(nullptr, manager, false) {}
    Zh::Rwo::EventTarget* getEventTarget() override { return nullptr; }
    Zh::Rwo::WindowBase* getWindow() override { return nullptr; }
    // Answers false even though getWindow() returns null, so code that asks here is told that a
    // window exists.
    bool isWindowMissing() override { return false; }
    void takeKeyboardFocus() override {}
    bool releaseKeyboardFocus() override { return true; }
    void captureMouse() override {}
    void releaseMouse() override {}
    Zh::Zbl::Point getClientSize() override { return client; }
    void setClientSize(Zh::Zbl::Point size) override { client = size; }
    void pointToScreen(Zh::Zbl::Point&) override {}
    void repaint() override {}
    void repaintRect(const Zh::Zbl::Rect&) override {}
    void setCursor(Zh::Rwo::CursorHandle) override {}
    void resetCursor() override {}
    Zh::Zbl::Point client;
};

} // namespace Qaln::GUI::testing
