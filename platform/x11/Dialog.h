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
    does (x * average character width / 4, y * character height / 8, each rounded as MulDiv rounds; an
    item's place and its size are mapped each on its own). */
struct DialogTemplate {
    enum class Kind { staticText, picture, groupBox, pushButton, checkBox };
    struct Item {
        Kind kind = Kind::staticText;
        int id = -1; // -1: a control nobody addresses
        std::string text;
        Rect frame; // dialog units
        bool isVisible = true;
        Image picture; // Kind::picture
    };

    std::string title;
    Size size; // dialog units
    std::string fontFamily = "MS Shell Dlg";
    int fontPoints = 8;
    bool isChild = false;   // a child of its parent (else a top-level window owned by it)
    bool isCentred = false; // top-level: centred on the screen
    bool isTopmost = false;
    bool hasCaption = true;
    Colour background = 0xF0F0F0;
    std::vector<Item> items;
};

/** A dialog made from a template: a window with its controls, in the manner of CreateDialog and DialogBox.
    onInit runs once the controls exist (WM_INITDIALOG); a control's click reaches onCommand; Return and
    Escape over the dialog reach onCommand as ids 1 (IDOK) and 2 (IDCANCEL). Modeless dialogs live as long
    as the object; runModal() is DialogBox's modal loop on the connection. Made, used and destroyed on the
    connection's thread.
    The dialog is made hidden: a child dialog at (0, 0) of its parent window; a top-level one owned by the
    parent (0: none), with a dialog frame, centred on the screen when the template says so, else at (0, 0).
    A modeless dialog's owner calls initialise() and then show(true); runModal() does both itself. When the
    template's font cannot be found, no text is drawn and dialog units map as for MS Shell Dlg 8 pt (6 x 13).
 */
class Dialog : public Window {
public:
    /** parent 0: a top-level dialog. */
    Dialog(Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent);
    ~Dialog() override;

    /** Runs onInit once (later calls do nothing). Separate from the constructor, since onInit is a
        subclass's and runs only once the object is whole. */
    void initialise();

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

    /** Initialises the dialog when it was not, shows it (unless onInit ended it) and turns the connection's
        modal loop until end(); answers end()'s result, or nullopt when the window or the connection went
        away without it. The object must outlive the loop. */
    std::optional<int> runModal();
    /** Ends the modal loop (EndDialog) and hides the dialog. */
    void end(int result);
    bool hasEnded() const { return endResult.has_value(); }

protected:
    /** WM_INITDIALOG: the controls exist, the dialog is not yet shown by runModal. */
    virtual void onInit() {}
    void onPaint(Canvas& canvas) override;
    void onClose() override; // ends a modal dialog with 2 (IDCANCEL), else destroys

private:
    Dialog(Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent,
           std::unique_ptr<Font> font);
    void build(const DialogTemplate& dialogTemplate);
    void onKeyDown(unsigned keySym, unsigned character) override;

    std::unique_ptr<Font> dialogFont;
    std::map<int, std::unique_ptr<Control>> controls;
    std::vector<std::unique_ptr<Control>> unnamedControls;
    std::optional<int> endResult;
    bool isInitialised = false;
    bool isModal = false;
    Colour background;
};

} // namespace platform::x11
