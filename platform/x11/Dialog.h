#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Window.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class Control;
class Font;

/** A dialog resource: sizes and places in dialog units, which the dialog's font maps to pixels as Windows
    does (x * average character width / 4, y * character height / 8). */
struct DialogTemplate {
    enum class Kind { staticText, picture, groupBox, pushButton, checkBox };
    struct Item {
        Kind kind = Kind::staticText;
        int id = -1;              // -1: a control nobody addresses
        std::string text;
        Rect frame;               // dialog units
        bool isVisible = true;
        Image picture;            // Kind::picture
    };

    std::string title;
    Size size;                    // dialog units
    std::string fontFamily = "MS Shell Dlg";
    int fontPoints = 8;
    bool isChild = false;         // a child of its parent (else a top-level window owned by it)
    bool isCentred = false;       // top-level: centred on the screen
    bool isTopmost = false;
    bool hasCaption = true;
    Colour background = 0xF0F0F0;
    std::vector<Item> items;
};

/** A dialog made from a template: a window with its controls, in the manner of CreateDialog and DialogBox.
    onInit runs once the controls exist (WM_INITDIALOG); a control's click reaches onCommand. Modeless
    dialogs live as long as the object; runModal() is DialogBox's modal loop on the connection. */
class Dialog : public Window {
public:
    /** parent 0: a top-level dialog. */
    Dialog(Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent);
    ~Dialog() override;

    /** The template's dialog units in pixels, for the template's font. */
    Point toPixels(Point dialogUnits) const;
    const Font* font() const { return dialogFont.get(); }

    Control* control(int controlId) const;
    void showControl(int controlId, bool isShown);
    /** A check box's check (false for other controls). */
    bool isChecked(int controlId) const;
    void setChecked(int controlId, bool isChecked);
    void setControlText(int controlId, const std::string& text);
    /** Pixels in the dialog. */
    void moveControl(int controlId, Point topLeft);

    /** Shows the dialog and turns the connection's modal loop until end(); answers end()'s result, or
        nullopt when the window went away without it. */
    std::optional<int> runModal();
    /** Ends the modal loop (EndDialog) and hides the dialog. */
    void end(int result);
    bool hasEnded() const { return endResult.has_value(); }

protected:
    /** WM_INITDIALOG: the controls exist, the dialog is not yet shown by runModal. */
    virtual void onInit() {}
    void onPaint(Canvas& canvas) override;
    void onClose() override;   // ends a modal dialog with 2 (IDCANCEL), else destroys

private:
    void build(const DialogTemplate& dialogTemplate);

    std::unique_ptr<Font> dialogFont;
    std::map<int, std::unique_ptr<Control>> controls;
    std::vector<std::unique_ptr<Control>> unnamedControls;
    std::optional<int> endResult;
    bool isInitialised = false;
    Colour background;
};

} // namespace platform::x11
