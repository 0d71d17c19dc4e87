/*
 * Implements a push button that can also act as a toggle, together with the style object that
 * supplies its images. The mouse handlers move the look between normal, hover and pressed, while a
 * change of the on property arrives through propertyChanged, which updates the state index used
 * for drawing. Painting goes from background to state image to icon or labels, and alphaAt reads
 * the background's alpha at a point. Listeners and menus may delete the button in the middle of a
 * handler, so handlers hold a liveness token and stop once it has expired.
 */
#include "dravenlit/gui/Button.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr int kOpaque = 255;
constexpr float kSameBoundsTolerance = 0.001f;
/** The state image and the label move by this much while a button of ButtonStyle 0 is pressed. */
constexpr float kPressedShift = 1.0f;

// In a style an absent image is a bitmap without size and not a null pointer, so this test stands
// in for a null check.
bool isEmptyImage(const Bitmap& image) {
    return image.width() <= 0 || image.height() <= 0;
}

// Lets paintStateImage recognise a state image that is a sheet of the same size as the background
// sheet; exact float comparison could miss it over a rounding difference.
bool sameBounds(const BasicRect<float>& a, const BasicRect<float>& b) {
    return std::fabs(a.left - b.left) <= kSameBoundsTolerance && std::fabs(a.top - b.top) <= kSameBoundsTolerance &&
           std::fabs(a.right - b.right) <= kSameBoundsTolerance &&
           std::fabs(a.bottom - b.bottom) <= kSameBoundsTolerance;
}

int limitedAlpha(int alpha) {
    return std::clamp(alpha, 0, kOpaque);
}

} // namespace

// The style.

Button::Style::Style(UserInterface& owningInterface) : Component(owningInterface) {
    // Every slot is filled here and later only replaced by another bitmap, so the accessors can
    // dereference without a null test.
    for (std::unique_ptr<Bitmap>& image : images)
        image = owningInterface.createBitmap();
}

Button::Style::~Style() = default;

// Slots 3 and 4 are the off and on images, in the order setImages takes its names. Any index of 0
// or below means off.
Bitmap& Button::Style::stateImage(int index) const {
    return *images[index <= 0 ? 3 : 4];
}

void Button::Style::setImages(const std::string& normal, const std::string& highlight, const std::string& pressed,
                              const std::string& off, const std::string& on) {
    const std::string* names[] = {&normal, &highlight, &pressed, &off, &on};
    // Everything is loaded before anything is replaced: a name that cannot be loaded leaves the look as it was.
    std::array<std::unique_ptr<Bitmap>, 5> loaded;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (names[i]->empty()) continue;
        loaded[i] = userInterface().createBitmap();
        loaded[i]->loadImage(*names[i]);
    }
    // An empty name empties its slot, so a call describes the complete set of images and nothing
    // carries over from the previous one.
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (loaded[i] != nullptr)
            images[i] = std::move(loaded[i]);
        else
            images[i]->setPixelSize(0, 0);
    }
    // The size comes from the normal image, or from the highlight image if there is no normal one.
    // With neither, the earlier width and height stay.
    const Bitmap* sizing = !isEmptyImage(*images[0]) ? images[0].get() : images[1].get();
    if (isEmptyImage(*sizing)) return;
    width.set(sizing->pointBounds().width());
    height.set(sizing->pointBounds().height());
}

// The button.

Button::Button(UserInterface& owningInterface, Style* look)
    : RolloverValueControl(owningInterface), buttonLook(look), holdStopwatch(owningInterface.createStopwatch()) {
    createLabels();
    doubleClickEnabled.set(false);
    // The properties are copied once, so changing them in the style later does not reach existing
    // buttons. The images are not copied: painting reads them through buttonLook, and new ones
    // show at the next draw.
    if (buttonLook != nullptr) {
        const Style& s = *buttonLook;
        setFrame(0.0f, 0.0f, s.width.get(), s.height.get());
        backgroundStyle.set(s.backgroundStyle.get());
        idleOpacity.set(s.idleOpacity.get());
        imageAlignment.set(s.imageAlignment.get());
        imageInset.set(s.imageInset.get());
        imageIdleOpacity.set(s.imageIdleOpacity.get());
        overlayStyle.set(s.overlayStyle.get());
        textAlignment.set(s.textAlignment.get());
        labelIdleOpacity.set(s.labelIdleOpacity.get());
        textXOffset.set(s.textXOffset.get());
        textYOffset.set(s.textYOffset.get());
        contentInset.set(s.contentInset.get());
        // Relies on createLabels above having made at least one part.
        labels.front()->color.set(s.textColor.get());
    } else {
        // Deleted with the user interface, like every style.
        buttonLook = new Style(owningInterface);
    }
    pointerFlags.set(1);
}

Button::~Button() {
    // A button deleted during its own press (by its menu's pick) closes the gesture: the host never keeps an
    // edit open that nothing will end.
    if (isDragging() && !userInterface().isDestroying()) gesture(kGestureEnd, 0);
    iconImage.reset();
    for (std::unique_ptr<Bitmap>& image : stateImages)
        image.reset();
    holdStopwatch.reset();
    labels.clear();
    rollover().stopFade();
}

// Only ever adds parts. When labelCount shrinks, the surplus parts stay in the vector with their
// text and drawing skips them, so raising the count again brings them back.
void Button::createLabels() {
    // New parts take the colour of the part that was last before them.
    const bool inherits = !labels.empty();
    const Color inherited = inherits ? labels.back()->color.get() : Color{};
    while (static_cast<int>(labels.size()) < labelCount.get()) {
        std::unique_ptr<Text> part = userInterface().createText();
        part->lineStyle.set(Text::LineStyle::EndEllipsis);
        if (inherits) part->color.set(inherited);
        // Attached after the part is set up, so those first settings do not call labelChanged.
        part->changedEvent.add(NotifyEvent::bind(*this, &Button::labelChanged));
        labels.push_back(std::move(part));
    }
}

void Button::labelChanged() {
    invalidateRect(bounds());
}

// An index out of range is moved to the nearest part: with two parts, -1 gives the first and 5 the
// second. There must be at least one part.
Text& Button::label(int index) const {
    return *labels[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(labels.size()) - 1))];
}

void Button::propertyChanged(AbstractProperty& property) {
    RolloverValueControl::propertyChanged(property);
    if (&property == &labelCount) {
        createLabels();
        invalidateRect(bounds());
    } else if (&property == &on) {
        const int index = on.get() ? 1 : 0;
        // shownState is what painting uses to choose the state image; comparing with it avoids a
        // redraw when the value has not really changed.
        if (index != shownState) {
            shownState = index;
            invalidateRect(bounds());
        }
    } else if (&property == &backgroundStyle || &property == &imageAlignment || &property == &imageInset ||
               &property == &overlayStyle || &property == &textAlignment || &property == &textInset ||
               &property == &textXOffset || &property == &labelSpacing || &property == &textYOffset) {
        invalidateRect(bounds());
    }
}

void Button::performAction(int action) {
    if (action == kActionPress) clicked();
}

BasicRect<float> Button::contentBounds() const {
    const float inset = contentInset.get();
    const BasicRect<float>& b = bounds();
    const BasicRect<float> content{b.left + inset, b.top + inset, b.right - inset, b.bottom - inset};
    // An inset of more than half the size would turn the rectangle inside out. At 100 by 20, an
    // inset of 5 gives (5, 5, 95, 15), while 12 would put the top at 12 and the bottom at 8, so an
    // empty rectangle is returned.
    return content.isEmpty() ? BasicRect<float>{} : content;
}

// While an icon is set, paintLabel draws it in place of the texts; an empty name brings the texts
// back. The new image is loaded before the old one is dropped, so a load that throws leaves the
// icon as it was.
void Button::setImageName(const std::string& name) {
    if (name.empty()) {
        if (iconImage == nullptr) return;
        iconImage.reset();
        invalidateRect(bounds());
        return;
    }
    std::unique_ptr<Bitmap> loaded = userInterface().createBitmap();
    loaded->loadImage(name);
    iconImage = std::move(loaded);
    invalidateRect(bounds());
}

void Button::setStateImage(int index, const std::string& name) {
    // These slots take precedence over the style's off and on images. Clearing one with an empty
    // name returns to the style's image.
    std::unique_ptr<Bitmap>& slot = stateImages[index <= 0 ? 0 : 1];
    if (name.empty()) {
        if (slot == nullptr) return;
        slot.reset();
        invalidateRect(bounds());
        return;
    }
    std::unique_ptr<Bitmap> loaded = userInterface().createBitmap();
    loaded->loadImage(name);
    slot = std::move(loaded);
    invalidateRect(bounds());
}

// Looks.

void Button::toHover() {
    hovered = true;
    rollover().setHighlighted(true);
    // Only leaving the pressed look is redrawn from here; the change between normal and hover is
    // left to the rollover.
    if (visual == Look::pressed) invalidateRect(bounds());
    visual = Look::hover;
}

void Button::toNormal() {
    hovered = false;
    // A button whose highlighted property is set keeps its highlight after the mouse has left.
    rollover().setHighlighted(highlighted.get());
    if (visual == Look::pressed) invalidateRect(bounds());
    visual = Look::normal;
}

void Button::toPressed() {
    // The pressed look shows at once, not at the end of a fade.
    rollover().stopFade();
    invalidateRect(bounds());
    visual = Look::pressed;
}

// Mouse.

void Button::mouseDown(int button, BasicPoint<float> point, int flags) {
    // The base handler, property listeners and the menu can each delete the button. The token is a
    // local, so it can still be tested when the members are gone, and it has to be tested after
    // each such call before any member is used.
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseDown(button, point, flags);
    if (alive.expired() || button != kLeftButton) return;
    // With double clicks enabled, the second press of a pair is not a press here: pressedFlag
    // stays false and the release that follows toggles nothing. The constructor turns this off, so
    // quick clicks all count.
    if ((flags & kMouseDoubleClick) != 0 && doubleClickEnabled.get()) return;
    pressedFlag = true;
    if (visual != Look::pressed) toPressed();
    // True only for a press that switches an off button on. If the button is already on, this
    // stays false and the release toggles it off in the ordinary way.
    holdToggle = toggles.get() && holdMomentary.get() && !on.get();
    if (holdToggle) {
        on.set(true);
        if (alive.expired()) return;
        holdStopwatch->restart();
        // A press that switched the button on does not go on to open the menu.
        return;
    }
    PopupMenu* menu = popupMenu.get();
    if (menu == nullptr) return;
    // The menu takes the mouse until it returns; the release happens inside it.
    if (RootControl* windowRoot = userInterface().rootControl(); windowRoot != nullptr && !userInterface().isDestroying())
        windowRoot->setMouseCapture(nullptr);
    if (alive.expired()) return;
    // The content rectangle is local to the button, while the menu is placed in window
    // coordinates.
    const BasicRect<float> content = contentBounds();
    const BasicPoint<float> shift = localToWindow({0.0f, 0.0f});
    menu->show(content.offsetBy(shift));
    // The pick may have deleted the button: nothing of it is touched then.
    if (alive.expired()) return;
    // The press ends here, so that no pressed look stays behind.
    mouseUp(kLeftButton, point, flags);
    if (alive.expired()) return;
    // mouseUp was handed the point of the press, which normally lies on the button and leaves the
    // hover look, although the pointer may have moved away while the menu was open.
    if (hoverChild() == nullptr && visual != Look::normal) toNormal();
}

void Button::mouseEntered() {
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseEntered();
    if (alive.expired()) return;
    // During a press the look is decided by mouseMove, so entering and leaving change nothing
    // until the release.
    if (!pressedFlag && visual != Look::hover) toHover();
}

void Button::mouseExited() {
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseExited();
    if (alive.expired()) return;
    if (!pressedFlag && visual != Look::normal) toNormal();
}

void Button::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseMove(point, flags);
    if (alive.expired() || !pressedFlag) return;
    // Dragging off the button drops the pressed look and dragging back restores it.
    // ButtonStyle::pressedOutside keeps the look outside, but mouseUp still goes by hitTest alone.
    if (hitTest(point) || buttonStyle.get() == ButtonStyle::pressedOutside) {
        if (visual != Look::pressed) toPressed();
    } else if (visual != Look::normal) {
        toNormal();
    }
}

void Button::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    // Only a left press makes a press; a stray release (its press went to a menu) toggles nothing.
    if (pressedFlag && button == kLeftButton) {
        // Cleared before on is set, so a listener that calls back into the button finds the press
        // already ended.
        pressedFlag = false;
        // A long hold was momentary and switches off again, even when released outside the button;
        // a short press leaves it on. The last test covers a listener that has switched it off in
        // the meantime.
        if (holdToggle && holdStopwatch->elapsed() > kHoldMomentaryMs && on.get()) {
            on.set(false);
            if (alive.expired()) return;
        }
        if (hitTest(point)) {
            // A hold toggle has already switched on at the press; toggling again here would undo a
            // quick click at once.
            if (toggles.get() && !holdToggle) {
                on.set(!on.get());
                if (alive.expired()) return;
            }
            if (visual != Look::hover) toHover();
        } else if (visual != Look::normal) {
            toNormal();
        }
        if (alive.expired()) return;
    }
    // Runs last, so that the base handles the release with the new value of on in place. Other
    // mouse buttons come straight here.
    RolloverValueControl::mouseUp(button, point, flags);
}

// Drawing.

void Button::draw(Canvas& canvas) {
    paint(canvas, 0);
}

int Button::fadedOpacity(int idle) const {
    const float level = static_cast<float>(rollover().level());
    // Runs linearly from idle at level 0 to opaque at level 255: an idle opacity of 100 gives 100
    // and 255 at the two ends.
    const float faded = level / 255.0f * static_cast<float>(kOpaque - idle) + static_cast<float>(idle);
    return limitedAlpha(static_cast<int>(faded));
}

void Button::fitBackground(Canvas& canvas, const Bitmap& image, int alpha) const {
    if (isEmptyImage(image)) return;
    const BasicRect<float>& b = bounds();
    // In sprite mode the image is a sheet holding the looks of several positions, and the button
    // shows the part that starts at spriteOffset, whatever the background style.
    if (spriteMode) {
        canvas.drawBitmap(image, b, spriteOffset, alpha);
        return;
    }
    const BasicRect<float>& p = image.pointBounds();
    switch (backgroundStyle.get()) {
    case BackgroundStyle::threeSlice:
        canvas.drawStretchedBitmap(image, {0.0f, 0.0f, p.width(), p.height()}, b, alpha, 0.0f);
        return;
    case BackgroundStyle::halves:
        canvas.drawHalvesStretched(image, b, alpha);
        return;
    default: {
        // Drawn at its own size and centred. In a button 100 wide, an image 80 wide starts at 10,
        // and one 120 wide starts at -10 and overhangs equally on both sides.
        const float x = (b.width() - p.width()) / 2.0f;
        const float y = (b.height() - p.height()) / 2.0f;
        canvas.drawBitmap(image, {x, y, x + p.width(), y + p.height()}, {0.0f, 0.0f}, alpha);
        return;
    }
    }
}

// An overlayState of 1 or 2 forces the normal or the highlight background regardless of the mouse;
// 0, which draw() passes, follows the current look and fade.
void Button::paint(Canvas& canvas, int overlayState) {
    const Style& s = *buttonLook;
    if (overlayState == 1) {
        fitBackground(canvas, s.backgroundNormal(), limitedAlpha(idleOpacity.get()));
    } else if (overlayState == 2) {
        fitBackground(canvas, s.backgroundHighlight(), kOpaque);
    } else if (visual == Look::pressed) {
        fitBackground(canvas, s.backgroundPressed(), kOpaque);
    } else if (spriteMode) {
        // Only the button's region of the sheet is blended; the scratch then holds just that region.
        BasicRect<float> region = bounds().offsetBy(spriteOffset);
        int blended = kOpaque;
        const Bitmap& shown = rollover().blendImages(s.backgroundNormal(), s.backgroundHighlight(), blended, &region);
        if (!isEmptyImage(shown)) canvas.drawBitmap(shown, bounds(), region.topLeft(), limitedAlpha(blended));
    } else {
        // Filled in by blendImages with the opacity at which the returned image is to be drawn.
        int blended = kOpaque;
        const Bitmap& shown = rollover().blendImages(s.backgroundNormal(), s.backgroundHighlight(), blended);
        fitBackground(canvas, shown, limitedAlpha(blended));
    }
    // The order matters: the state image covers the background and the label lies on top of both.
    paintStateImage(canvas);
    paintLabel(canvas);
}

void Button::paintStateImage(Canvas& canvas) {
    const std::size_t index = shownState == 0 ? 0 : 1;
    const Bitmap& image = stateImages[index] != nullptr ? *stateImages[index] : buttonLook->stateImage(shownState);
    if (isEmptyImage(image)) return;
    // An onOpacity of -1 means no fixed value; an on button then fades with the rollover like an
    // off one.
    const int alpha = on.get() && onOpacity.get() != -1 ? limitedAlpha(onOpacity.get())
                                                        : fadedOpacity(imageIdleOpacity.get());
    if (overlayStyle.get() != OverlayStyle::aligned) {
        fitBackground(canvas, image, alpha);
        return;
    }
    const float shift =
        visual == Look::pressed && buttonStyle.get() == ButtonStyle::pressedInside ? kPressedShift : 0.0f;
    const BasicRect<float>& p = image.pointBounds();
    const BasicRect<float>& b = bounds();
    if (spriteMode && sameBounds(p, buttonLook->backgroundNormal().pointBounds())) {
        // The shift is subtracted from the source offset because the target rectangle stays put:
        // reading one point further left and up moves the picture one point right and down.
        canvas.drawBitmap(image, b, spriteOffset - BasicPoint<float>{shift, shift}, alpha);
        return;
    }
    float x = 0.0f;
    // For a button 100 wide, an image 20 wide and an inset of 5, x is 5 on the left, 75 on the
    // right and 40 in the centre. The inset plays no part in centring.
    switch (imageAlignment.get()) {
    case Alignment::left: x = imageInset.get(); break;
    case Alignment::right: x = b.right - imageInset.get() - p.width(); break;
    default: x = b.width() / 2.0f - p.width() / 2.0f; break;
    }
    x += shift;
    const float y = b.height() / 2.0f - p.height() / 2.0f + shift;
    canvas.drawBitmap(image, {x, y, x + p.width(), y + p.height()}, {0.0f, 0.0f}, alpha);
}

void Button::paintLabel(Canvas& canvas) {
    const BasicRect<float>& b = bounds();
    float wide = 0.0f;
    float halfHigh = 0.0f;
    float pad = 0.0f;
    const int parts = std::min(labelCount.get(), static_cast<int>(labels.size()));
    if (iconImage != nullptr) {
        wide = iconImage->pointBounds().width();
        halfHigh = iconImage->pointBounds().height() / 2.0f;
    } else {
        bool anyText = false;
        // Only the parts within labelCount are examined; if all of them are empty, nothing is
        // measured or drawn.
        for (int i = 0; i < parts; ++i)
            anyText = anyText || !labels[static_cast<std::size_t>(i)]->text.get().empty();
        if (!anyText) return;
        for (int i = 0; i < parts; ++i) {
            Text& part = *labels[static_cast<std::size_t>(i)];
            // Each part is limited to the width that the parts before it leave.
            part.width.set(b.right - 2.0f * textInset.get() - wide);
            wide += part.measuredWidth();
            if (i > 0) wide += labelSpacing.get();
            // The tallest part decides the height of the line, and all parts share the same y.
            halfHigh = std::max(halfHigh, (part.height() + part.baselineOffset()) / 2.0f);
        }
        pad = textInset.get();
    }
    float y = b.height() / 2.0f + textYOffset.get() - halfHigh;
    float x = 0.0f;
    switch (textAlignment.get()) {
    case Alignment::left: x = std::max(pad + textXOffset.get(), pad); break;
    // The lower limit keeps text that is too wide from starting left of the padding. With a width
    // of 100, no offset and a pad of 4, text 60 wide starts at 20, while 110 would give -5 and
    // starts at 4.
    case Alignment::centre: x = std::max(b.width() / 2.0f + textXOffset.get() - wide / 2.0f, pad); break;
    case Alignment::right: x = std::max(b.right - (pad + wide) + textXOffset.get(), pad); break;
    default: x = b.width() / 2.0f; break;
    }
    if (visual == Look::pressed && buttonStyle.get() == ButtonStyle::pressedInside) {
        x += kPressedShift;
        y += kPressedShift;
    }
    // Kept in a member because drawLabels reads it, so it must be set before that call.
    labelAlpha = fadedOpacity(labelIdleOpacity.get());
    if (iconImage != nullptr) {
        const BasicRect<float>& p = iconImage->pointBounds();
        canvas.drawBitmap(*iconImage, {x, y, x + p.width(), y + p.height()}, {0.0f, 0.0f}, labelAlpha);
        return;
    }
    drawLabels(canvas, {x, y});
}

void Button::drawLabels(Canvas& canvas, BasicPoint<float> origin) {
    const int parts = std::min(labelCount.get(), static_cast<int>(labels.size()));
    float x = origin.x;
    for (int i = 0; i < parts; ++i) {
        Text& part = *labels[static_cast<std::size_t>(i)];
        canvas.drawText(part, {x, origin.y}, labelAlpha);
        // The advance uses the widths measured under the limits that paintLabel has set, so
        // drawLabels has to follow it in the same pass.
        x += part.measuredWidth() + labelSpacing.get();
    }
}

// Hit testing.

int Button::alphaAt(BasicPoint<float> point) const {
    if (hitWholeRect.get()) return kOpaque;
    // The normal background is sampled in every look, so the clickable area does not change when
    // the button is hovered or pressed.
    Bitmap& image = buttonLook->backgroundNormal();
    // Nothing to sample: a style without images takes the mouse nowhere.
    if (isEmptyImage(image)) return 0;
    BasicPoint<float> sample;
    if (spriteMode) {
        sample = point + spriteOffset;
    } else if (backgroundStyle.get() == BackgroundStyle::threeSlice) {
        sample = Canvas::stretchedSourcePoint(point, image, bounds(), 0.0f);
    } else {
        const BasicRect<float>& b = bounds();
        const BasicRect<float>& p = image.pointBounds();
        // Undoes the centring of fitBackground: with a button 100 wide and an image 80 wide, point
        // 10 is image column 0.
        sample = {point.x - b.width() / 2.0f + p.width() / 2.0f, point.y - b.height() / 2.0f + p.height() / 2.0f};
    }
    return image.colorAt(sample).alpha;
}

} // namespace gui
