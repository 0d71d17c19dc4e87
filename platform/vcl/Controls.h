#pragma once

#include "platform/vcl/Graphics.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

class TForm;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TShiftState {
    bool isShift = false;
    bool isCtrl = false;
};

/** A control of a form, shaped as the VCL's: bounds in the form's pixels, a Tag, visibility, the click and
    mouse-down events. The form owns its controls; the interface thread alone uses them. */
class TControl {
public:
    using ClickEvent = std::function<void(TControl& sender)>;
    using MouseDownEvent =
        std::function<void(TControl& sender, TMouseButton button, TShiftState shift, int x, int y)>;

    virtual ~TControl() = default;

    Rect bounds() const { return Rect{Left, Top, Left + Width, Top + Height}; }
    void setBounds(int left, int top, int width, int height);
    void setVisible(bool isVisible);
    /** Asks the form to repaint the control's area. */
    void invalidate();

    virtual void paint(Canvas& canvas) = 0;
    // Input in the control's own pixels; the form sends the moves and the release of a press to the control
    // that took the press.
    virtual void mouseDown(TMouseButton button, TShiftState shift, Point at);
    virtual void mouseMove(TShiftState shift, Point at);
    virtual void mouseUp(TMouseButton button, TShiftState shift, Point at);

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Tag = 0;
    bool Visible = true;
    /** The hand cursor over the control (crHandPoint). */
    bool isHandCursor = false;
    ClickEvent OnClick;
    MouseDownEvent OnMouseDown;
    TForm* form = nullptr;

protected:
    bool isPressed = false;
};

/** The image list of the DIB Controls: pictures by index, each with its transparent colour. */
class TDIBImageList {
public:
    struct Item {
        std::string displayName;
        Image picture;
        std::optional<Colour> transparentColour;
    };
    void add(std::string displayName, Image picture, std::optional<Colour> transparentColour) {
        items.push_back({std::move(displayName), std::move(picture), transparentColour});
    }
    /** null outside the list. */
    const Item* item(int index) const {
        return index >= 0 && index < static_cast<int>(items.size()) ? &items[static_cast<std::size_t>(index)]
                                                                     : nullptr;
    }
    int count() const { return static_cast<int>(items.size()); }

private:
    std::vector<Item> items;
};

/** A picture of the image list (or a picture of its own) drawn at its place with an opacity, cut to the
    control's size; clicking it raises OnClick. */
class TDIBImage : public TControl {
public:
    void paint(Canvas& canvas) override;
    void setOpacity(int opacity);

    const TDIBImageList* imageList = nullptr;
    int imageIndex = -1;
    /** Drawn instead of the list's picture when not empty. */
    Image picture;
    std::optional<Colour> pictureTransparentColour;
    int Opacity = 255;
};

/** A dial of the DIB Controls: the knob picture with a pointer picture on a circle, turned by dragging the mouse
    up (one pixel per position); positions 0..Max. Angles are in degrees clockwise from the top. */
class TDIBDial : public TControl {
public:
    using ChangeEvent = std::function<void(TDIBDial& sender)>;

    void paint(Canvas& canvas) override;
    void mouseDown(TMouseButton button, TShiftState shift, Point at) override;
    void mouseMove(TShiftState shift, Point at) override;
    void mouseUp(TMouseButton button, TShiftState shift, Point at) override;

    /** Clamps to 0..Max; OnChange runs when the position changed. */
    void setPosition(int position);
    /** Sets the maximum (at least 1) keeping the position inside it, without OnChange. */
    void setMax(int max);
    /** The pointer's centre for the current position, in the form's pixels. */
    Point pointerCentre() const;

    const TDIBImageList* imageList = nullptr;
    int knobIndex = -1;
    int pointerIndex = -1;
    int pointerRadius = 20;
    double startAngle = 210.0;
    double angleRange = 300.0;
    int Position = 0;
    int Max = 100;
    int PageSize = 100;
    int SmallChange = 100;
    ChangeEvent OnChange;

private:
    int dragStartY = 0;
    int dragStartPosition = 0;
    bool isDragging = false;
};

/** A text in one font and colour on an opaque background (or none), left aligned from its place. */
class TLabel : public TControl {
public:
    void paint(Canvas& canvas) override;
    void setCaption(const std::string& caption);

    std::string Caption;
    std::string fontName = "MS Sans Serif";
    int fontHeight = 11; // pixels
    Colour fontColour = 0x000000;
    std::optional<Colour> background; // none: transparent
    /** The width follows the caption (and the height the font). */
    bool AutoSize = false;
};

} // namespace vcl
