#pragma once

#include "platform/vstgui/CViewContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

class AEffGUIEditor;
class CDrawContext;

namespace platform::x11 {
class Connection;
}

/** The root view of an editor: a child window of the host's X11 window on the window layer, with a pixel
    buffer of its own that the views draw into and that goes to the screen through XPutImage (MIT-SHM where
    the server has it). Views marked dirty are redrawn at idle(), which also turns the window's event pump:
    mouse input reaches the views from there. Without a parent window (0) it draws into its buffer only.
    Made, driven and deleted on the interface thread. */
class CFrame : public CViewContainer {
public:
    /** parentWindow: the host's X11 window id (0: no window). The frame opens its own connection to $DISPLAY;
        where none opens, it draws into its buffer only. */
    CFrame(const CRect& size, std::uintptr_t parentWindow, AEffGUIEditor* editor);
    ~CFrame() override;

    AEffGUIEditor* getEditor() const { return editor; }
    /** The frame's own X11 window; 0 without one. */
    std::uintptr_t getWindowId() const;

    /** Turns the event pump, then redraws every dirty view and shows what changed. */
    void idle();
    /** Draws the whole frame into its buffer (and shows it when there is a window). */
    void redraw();

    /** Draws area into the context: the views, then what a subclass adds on top. */
    virtual void drawFrame(CDrawContext* context, const CRect& area);

    /** The view that keys go to (a text field while it edits); null: none. The one losing it hears
        looseFocus, the one taking it takeFocus is the caller's to call. With a window, the window takes the
        keyboard while a focus view is set, and gives it back to the window that had it (the host's) after. */
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }

    /** A view leaves the frame: it no longer holds the focus, the mouse or modal presses. */
    void viewRemoved(CView* view);

    /** The frame's connection to the X server; null without a window. */
    platform::x11::Connection* getConnection() const { return connection.get(); }

    /** While a modal view is set, every mouse press and wheel goes to it. false: another view holds it. */
    bool setModalView(CView* view) {
        if (view != nullptr && modalView != nullptr && modalView != view) return false;
        modalView = view;
        return true;
    }
    CView* getModalView() const { return modalView; }

    /** The frame's pixels (0x00RRGGBB), width x height, rows top first. */
    const std::vector<std::uint32_t>& getPixels() const { return pixels; }

    // Input, as the window hears it (and as headless tests give it).
    void mouseDown(CPoint where, long buttons);
    void mouseMoved(CPoint where, long buttons);
    void mouseUp(CPoint where, long buttons);
    /** distance: notches, away from the user positive. To the modal view, else the view under where; true
        when a view used it. */
    bool mouseWheel(CPoint where, float distance, long buttons);
    /** Where the pointer was last seen over the frame (the host's wheel goes there). */
    CPoint getMouseLocation() const { return mouseLocation; }
    /** The modifier keys (CButton bits) held now, as the X server tells; 0 without a window. */
    long getCurrentModifiers() const;
    /** A key for the focus view, else for the view under the pointer (from the window, or the host's
        effEditKeyDown): 1 used, -1 not. */
    long keyDown(VstKeyCode& keyCode);
    /** The pointer left the frame: the view it was over hears its exit. */
    void mouseLeft();
    /** The innermost view the pointer is over (entered, not yet exited); null: none. */
    CView* getHoverView() const { return hoverView; }

    /** Areas drawn but not yet shown are collected here by dirty views and the window's exposes. */
    void invalidateArea(const CRect& area);

private:
    class Window;
    void collectDirty(CViewContainer& container, CRect& area);
    void paintArea(const CRect& area);
    /** With no button held: the view under where hears its entry, the one left its exit. */
    void updateHover(CPoint where, long buttons);

    AEffGUIEditor* editor;
    std::vector<std::uint32_t> pixels;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<Window> window;
    CView* modalView = nullptr;
    CPoint mouseLocation;
    CView* mouseView = nullptr;
    CView* focusView = nullptr;
    CView* hoverView = nullptr;
    std::uintptr_t keyboardBefore = 0; // the window that had the keyboard before the focus view took it
    CRect pendingArea;
};
