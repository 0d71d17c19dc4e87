#pragma once

#include <cstdint>
#include <memory>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/src/WindowImplBaseX11.h"

namespace Zh::Rwo::DETAIL {

/** The header of a dialog's template, built from its WindowParams: the style bits, the place and size in
    dialog units, and the title. */
struct DialogTemplate {
    static constexpr std::uint32_t kPopup = 0x80000000;
    static constexpr std::uint32_t kCaption = 0x00C00000;
    static constexpr std::uint32_t kSystemMenu = 0x00080000;
    static constexpr std::uint32_t kThickFrame = 0x00040000;
    static constexpr std::uint32_t kModalFrame = 0x80;
    static constexpr std::uint32_t kCentre = 0x0800;

    std::uint32_t style = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cx = 100;
    std::int32_t cy = 100;
    Zbl::String title;
};

/** The dialog base units, in pixels. */
inline constexpr std::int32_t kDialogBaseWidth = 8;
inline constexpr std::int32_t kDialogBaseHeight = 16;

/** The template of a dialog. The window manager draws the frame outside the X window, so a window size
    (no client flag) counts as the client size: no frame is added here. */
DialogTemplate dialogTemplateOf(const WindowParams& params);
/** Dialog units in pixels. */
Zbl::Point dialogUnitsToPixels(const Zbl::Point& units);

/** The native part of a modal dialog: a top-level X window on the layer's connection, transient for the
    top-level window it belongs to and modal over the layer's other windows while it runs. It is deleted once
    runModal is over (the owner with it when the owner asked so). Interface thread only. */
class DialogImplX11 : public DialogImpl {
public:
    explicit DialogImplX11(WindowBase* window);
    ~DialogImplX11() override;

    /** Shows the dialog and turns the connection until it is ended or its window is gone. False (and
        nothing shown) while another dialog of this thread is being started, off the interface thread,
        without a display, or when no top-level window can own it; a window that cannot be made also deletes
        this native part. */
    bool runModal(const WindowParams& params) override;
    void endDialog(std::int32_t result) override;
    bool hasEnded() const { return ended; }

    bool isVisible() override { return base.isVisible(); }
    void* acquireDeviceContext() override { return nullptr; }
    void releaseDeviceContext(void*) override {}
    void setTitle(const char16_t* title) override;
    void setMenu(const HMenuBar&) override {}
    void setIcon(std::uintptr_t) override {}
    void setCursor(CursorHandle cursor) override { base.setCursor(cursor); }
    void resetCursor() override { base.resetCursor(); }
    // A dialog's window is shown, raised and destroyed by its modal run only.
    void show(bool) override {}
    void bringToTop() override {}
    bool destroyWindow() override { return false; }
    void getNormalRect(Zbl::Rect& rect, bool) override { rect = {}; }
    void setNormalRect(const Zbl::Rect&, bool) override {}
    bool invalidate() override;
    void invalidateRect(const Zbl::Rect& rect) override;
    bool update() override;
    void getRect(Zbl::Rect& rect, bool client) override;
    void setRect(const Zbl::Rect& rect, bool client) override;
    bool getPlacement(WindowPlacement&) override { return false; }
    bool setPlacement(const WindowPlacement&) override { return false; }
    void clientToScreenRect(Zbl::Rect& rect) override { base.clientToScreenRect(rect); }
    void clientToScreen(Zbl::Point& point) override { base.clientToScreen(point); }
    void captureMouse() override {}
    bool releaseMouse() override { return false; }
    void setFocus() override { base.setFocus(); }
    bool isNative() override { return true; }
    void notifyChanged() override {}
    void setModified(bool) override {}
    void setHandle(NativeHandle value) override { base.setHandle(value); }
    NativeHandle getHandle() const override { return base.getHandle(); }

    /** The dialog of this thread being started; null while none. */
    static DialogImplX11* pending();

private:
    class NativeWindow;
    friend class NativeWindow;

    template <typename Call> void runHandler(Call&& call);
    void onRequest(std::int32_t eventId);
    void onGone();

    /** The operations on the X window id (the owner's parent stays unknown to it). */
    WindowImplBaseX11 base{nullptr};
    std::unique_ptr<NativeWindow> native;
    bool ended = false;
    std::int32_t result = 0;
};

/** For Dialog::runModal: the native part of a dialog. */
DialogImpl* makeDialogImpl(WindowBase& dialog);

} // namespace Zh::Rwo::DETAIL
