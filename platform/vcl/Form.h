#pragma once

#include "platform/vcl/Controls.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {
class Connection;
}

namespace vcl {

class FormWindow;

/** A form of the VCL stand-in: a client area of a colour holding controls in paint order (the DIB container
    of the form), painted on a software canvas. It is shown as a child X11 window of a host's window on a
    connection of its own, pumped by pump() (the editor's idle); headless, paintTo() renders it for tests and
    the input entry points take synthetic mouse input. Interface thread only. */
class TForm {
public:
    TForm(int clientWidth, int clientHeight);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    /** Makes a control of this form, on top of the ones made before. */
    template <class Control>
    Control& make() {
        auto made = std::make_unique<Control>();
        Control& control = *made;
        control.form = this;
        controls.push_back(std::move(made));
        return control;
    }

    /** Opens the form's connection and shows the form at (0, 0) of parent (an X11 window id); false when
        the display or the window cannot be had. */
    bool showIn(std::uintptr_t parent);
    /** Destroys the window and closes the connection. */
    void hide();
    bool isShown() const;
    /** The form's window id; 0 when not shown. */
    std::uintptr_t windowId() const;
    /** Handles the window's events and paints what is invalid. */
    void pump();

    /** Marks an area (the whole form when empty) to paint at the next pump. */
    void invalidate(const Rect& area = {});
    void paintTo(Canvas& canvas);
    Image render();

    // Input in the form's pixels.
    void mouseDown(TMouseButton button, TShiftState shift, Point at);
    void mouseMove(TShiftState shift, Point at);
    void mouseUp(TMouseButton button, TShiftState shift, Point at);
    /** The topmost visible control under a point; null when none. */
    TControl* controlAt(Point at) const;

    int ClientWidth;
    int ClientHeight;
    Colour Color = 0xC0C0C0; // clSilver
    std::string Caption;

protected:
    /** After every paint of the form (FormPaint). */
    virtual void formPaint() {}

private:
    friend class FormWindow;
    std::vector<std::unique_ptr<TControl>> controls;
    TControl* pressed = nullptr;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<FormWindow> window;
};

} // namespace vcl
