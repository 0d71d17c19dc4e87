/*
 * Gives controls their common handling of repaints, presses and clicks, and the picture, dial and
 * label their painting and input. Setters store the new state and mark the area on the form, which
 * calls paint later; a field written directly marks nothing. Mouse positions are in the control's
 * own pixels, while painting uses the form's.
 */
#include "platform/vcl/Controls.h"

#include "platform/vcl/Form.h"

#include <algorithm>
#include <cmath>

namespace vcl {

void TControl::setBounds(int left, int top, int width, int height) {
    // Marks the old area, which must be painted over; the call at the end marks the new one.
    invalidate();
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    invalidate();
}

void TControl::setVisible(bool isVisible) {
    if (Visible == isVisible) return;
    Visible = isVisible;
    invalidate();
}

void TControl::invalidate() {
    // The form takes an empty area as the whole of itself, so a control without size must not pass
    // its bounds.
    if (form != nullptr && Width > 0 && Height > 0) form->invalidate(bounds());
}

void TControl::mouseDown(TMouseButton button, TShiftState shift, Point at) {
    isPressed = button == TMouseButton::mbLeft;
    if (OnMouseDown) OnMouseDown(*this, button, shift, at.x, at.y);
}

void TControl::mouseMove(TShiftState /*shift*/, Point /*at*/) {}

void TControl::mouseUp(TMouseButton button, TShiftState /*shift*/, Point at) {
    const bool wasPressed = isPressed;
    // Cleared before OnClick runs, so that the handler finds the control released.
    isPressed = false;
    // A click needs the left press and a release inside: a width of 80 accepts x from 0 to 79.
    if (button == TMouseButton::mbLeft && wasPressed && at.x >= 0 && at.y >= 0 && at.x < Width &&
        at.y < Height && OnClick)
        OnClick(*this);
}

void TDIBImage::paint(Canvas& canvas) {
    // The control's own picture goes before the list's.
    if (!picture.pixels.empty()) {
        drawPicture(canvas, picture, {Left, Top}, pictureTransparentColour, Opacity, bounds());
        return;
    }
    const TDIBImageList::Item* item = imageList != nullptr ? imageList->item(imageIndex) : nullptr;
    if (item == nullptr) return;
    drawPicture(canvas, item->picture, {Left, Top}, item->transparentColour, Opacity, bounds());
}

void TDIBImage::setOpacity(int opacity) {
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == Opacity) return;
    Opacity = opacity;
    invalidate();
}

Point TDIBDial::pointerCentre() const {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    // With the defaults, position 50 of 100 gives 210 + 150 = 360 degrees, straight up.
    const double angle = (startAngle + angleRange * Position / std::max(1, Max)) * kDegree;
    const double cx = Left + Width / 2.0, cy = Top + Height / 2.0;
    // Sine goes to x and the negated cosine to y because angles run clockwise from the top. At 210
    // degrees and radius 20 the pointer is 10 left of the centre and 17 below it.
    return {static_cast<int>(std::lround(cx + pointerRadius * std::sin(angle))),
            static_cast<int>(std::lround(cy - pointerRadius * std::cos(angle)))};
}

void TDIBDial::paint(Canvas& canvas) {
    if (imageList == nullptr) return;
    if (const auto* knob = imageList->item(knobIndex))
        drawPicture(canvas, knob->picture, {Left, Top}, knob->transparentColour, 255, bounds());
    if (const auto* pointer = imageList->item(pointerIndex)) {
        const Point c = pointerCentre();
        drawPicture(canvas, pointer->picture, {c.x - pointer->picture.width / 2, c.y - pointer->picture.height / 2},
                    pointer->transparentColour, 255, bounds());
    }
}

void TDIBDial::setPosition(int position) {
    position = std::clamp(position, 0, Max);
    // Also ends the recursion when an OnChange handler sets the same position again.
    if (position == Position) return;
    Position = position;
    invalidate();
    if (OnChange) OnChange(*this);
}

void TDIBDial::setMax(int max) {
    // At least 1, so that the clamp in setPosition has a valid range.
    Max = std::max(1, max);
    Position = std::min(Position, Max);
    invalidate();
}

void TDIBDial::mouseDown(TMouseButton button, TShiftState shift, Point at) {
    // The handler may set the resolution and the position first: the drag starts from what it leaves.
    TControl::mouseDown(button, shift, at);
    isDragging = button == TMouseButton::mbLeft;
    dragStartY = at.y;
    dragStartPosition = Position;
}

void TDIBDial::mouseMove(TShiftState /*shift*/, Point at) {
    // Counted from the press, not from the last move: from 90 of 100, 30 pixels up stops at 100,
    // and returning to 5 up gives 95.
    if (isDragging) setPosition(dragStartPosition + (dragStartY - at.y));
}

void TDIBDial::mouseUp(TMouseButton button, TShiftState shift, Point at) {
    isDragging = false;
    TControl::mouseUp(button, shift, at);
}

void TLabel::paint(Canvas& canvas) {
    const Rect area = bounds();
    const Rect saved = canvas.clip();
    Rect cut{std::max(area.left, saved.left), std::max(area.top, saved.top), std::min(area.right, saved.right),
             std::min(area.bottom, saved.bottom)};
    if (cut.isEmpty()) return;
    canvas.setClip(cut);
    if (background) canvas.fill(area, *background);
    // Text is placed by its baseline, hence the ascent. Without a font just the background
    // appears.
    if (const auto* font = fontOf(fontName, fontHeight))
        canvas.text(*font, {Left, Top + font->ascent()}, Caption, fontColour);
    canvas.setClip(saved);
}

void TLabel::setCaption(const std::string& caption) {
    if (caption == Caption) return;
    // Marked before AutoSize changes the width, or a shorter caption would leave the end of the
    // old one standing.
    invalidate();
    Caption = caption;
    if (AutoSize)
        if (const auto* font = fontOf(fontName, fontHeight)) {
            Width = font->textWidth(Caption) + 1;
            Height = font->height();
        }
    invalidate();
}

} // namespace vcl
