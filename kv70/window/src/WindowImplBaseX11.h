#pragma once

#include "kv70/window/Window.h"

namespace Zh::Rwo::DETAIL {

/** The native part over an X window id of the layer's connection: what a wrapped foreign window (the host's
    editor window) needs. The windows the layer creates itself build on it. */
class WindowImplBaseX11 : public WindowImpl {
public:
    using WindowImpl::WindowImpl;

    bool isVisible() override;
    void* acquireDeviceContext() override { return nullptr; }
    void releaseDeviceContext(void*) override {}
    void setTitle(const char16_t*) override {}
    void setMenu(const HMenuBar&) override {}
    void setIcon(std::uintptr_t) override {}
    void setCursor(CursorHandle cursor) override;
    void resetCursor() override;
    void show(bool) override {}
    void bringToTop() override {}
    /** A wrapped window belongs to somebody else: it is never destroyed from here. */
    bool destroyWindow() override { return false; }
    bool invalidate() override { return handle != 0; }
    void invalidateRect(const Zbl::Rect&) override {}
    bool update() override { return handle != 0; }
    void getRect(Zbl::Rect& rect, bool client) override;
    void setRect(const Zbl::Rect& rect, bool client) override;
    bool getPlacement(WindowPlacement&) override { return false; }
    bool setPlacement(const WindowPlacement&) override { return false; }
    void clientToScreenRect(Zbl::Rect& rect) override;
    void clientToScreen(Zbl::Point& point) override;
    void captureMouse() override {}
    bool releaseMouse() override { return false; }
    void setFocus() override;
    bool isNative() override { return true; }
    void notifyChanged() override {}
    void setModified(bool) override {}
    void setHandle(NativeHandle value) override { handle = value; }
    NativeHandle getHandle() const override { return handle; }

protected:
    NativeHandle handle = 0;
};

} // namespace Zh::Rwo::DETAIL
