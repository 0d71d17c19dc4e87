/*
 * Shows one frame of an image strip on a button according to its value, and lets the user pick
 * another from a popup grid that shows the whole strip. A left press makes the grid visible, which
 * places it by the button and captures the mouse. A left release away from the button, or a left
 * press outside the grid, hides it and is passed on to the button's mouseUp, so the open press
 * ends there. Frame count and size come from setFrameCount, and code that divides by them depends
 * on hasFrames. Mouse handlers hold a weak liveness token, because the calls they make may destroy
 * the control.
 */
#include "dravenlit/gui/ImageSelectButton.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>

namespace gui {

namespace {

constexpr int kOpaque = 255;

// frameSize must not be 0, so callers check hasFrames first. The fraction is dropped: coordinate
// 45 with frames of 20 gives 2.
int frameIndexOf(float coordinate, int frameSize) {
    return static_cast<int>(std::trunc(coordinate / static_cast<float>(frameSize)));
}

// Adds in 64 bits and stops at INT_MAX, so a minimum near the top of the int range cannot
// overflow. A minimum of 10 and index 3 give 13.
int chosenValue(int minimum, int index) {
    return static_cast<int>(std::min<long long>(static_cast<long long>(minimum) + index, INT_MAX));
}

bool contains(const BasicRect<float>& r, BasicPoint<float> p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// The grid.

ImageSelectButton::ImageMenu::ImageMenu(UserInterface& owningInterface, ImageSelectButton& owner)
    : Control(owningInterface), button(owner) {
    pointerFlags.set(1);
    visible.set(false);
    parent.set(owningInterface.rootControl());
}

ImageSelectButton::ImageMenu::~ImageMenu() {
    releaseBindings();
}

// Turning visible on is what opens the grid: whoever sets it gets the placement and the mouse
// capture too.
void ImageSelectButton::ImageMenu::propertyChanged(AbstractProperty& property) {
    Control::propertyChanged(property);
    if (&property == &visible && visible.get()) placeAndOpen();
}

// Sizes the grid to the whole strip plus its margins, then places it. A strip of 40 by 100 with
// margins of 5 and no extra width gives 50 by 110.
void ImageSelectButton::ImageMenu::placeAndOpen() {
    // Without a frame the grid would divide by nothing: it does not open.
    if (!button.hasFrames()) {
        visible.set(false);
        return;
    }
    const BasicRect<float>& margin = button.menuMargin.get();
    const BasicRect<float>& strip = button.image->pointBounds();
    const float width = std::trunc(strip.width() + margin.left + margin.right +
                                   static_cast<float>(button.menuExtraWidth.get()));
    const float height = std::trunc(strip.height() + margin.top + margin.bottom);
    const BasicPoint<float> buttonTopLeft = button.localToWindow({0.0f, 0.0f});
    float top = buttonTopLeft.y + button.bounds().height();
    RootControl* windowRoot = userInterface().rootControl();
    // A grid that would pass the bottom of the root's content goes above the button, overlapping
    // it by the bottom margin. With the button at y 300 and 20 high, a grid 110 high, a margin of
    // 5 and a content bottom of 400, 430 is too low, so top becomes 195 and the grid ends at 305.
    if (windowRoot != nullptr && top + height > windowRoot->contentBounds().bottom)
        top = buttonTopLeft.y - height + margin.bottom;
    setFrame(buttonTopLeft.x, top, width, height);
    invalidateRect(bounds());
    if (windowRoot != nullptr) {
        if (parent.get() != windowRoot) parent.set(windowRoot);
        // The child count is read after any change of parent, so it already includes the grid.
        moveChild(*windowRoot, *this, static_cast<int>(windowRoot->children().size()));
    }
    captureMouse();
}

// Gives -1 without frames, outside the grid and past the last frame, so an index must be tested
// before it is used.
int ImageSelectButton::ImageMenu::indexAt(BasicPoint<float> point) const {
    if (!button.hasFrames()) return -1;
    if (!contains(bounds(), point)) return -1;
    const int index = button.orientation.get() == Orientation::vertical ? frameIndexOf(point.y, button.height)
                                                                        : frameIndexOf(point.x, button.width);
    return index < button.frames ? index : -1;
}

void ImageSelectButton::ImageMenu::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Control::mouseMove(point, flags);
    if (alive.expired()) return;
    const int index = indexAt(point);
    if (index == hovered) return;
    hovered = index;
    // frameToolTips is indexed by frame and needs an entry for each of them. An index of -1 clears
    // the text.
    if (button.frameToolTips != nullptr)
        userInterface().setToolTip(index >= 0 ? button.frameToolTips[static_cast<std::size_t>(index)] : "");
    invalidateRect(bounds());
}

void ImageSelectButton::ImageMenu::mouseDown(int pressed, BasicPoint<float> point, int flags) {
    if (pressed == kLeftButton && !contains(bounds(), point)) {
        const std::weak_ptr<const void> alive = liveness();
        // Hidden before the button hears of the release, because the button's mouseUp takes its
        // image out of the pressed position only when the grid is no longer visible.
        visible.set(false);
        // The button's press, still open since the grid opened, ends with this click.
        button.mouseUp(kLeftButton, button.windowToLocal(localToWindow(point)), flags);
        if (alive.expired()) return;
    }
    Control::mouseDown(pressed, point, flags);
}

// The choice is made on release, so pressing the button, dragging to a frame and letting go works
// in one movement, while a release on the button leaves the grid open for a second click.
void ImageSelectButton::ImageMenu::mouseUp(int released, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    if (released == kLeftButton) {
        const BasicPoint<float> onButton = button.windowToLocal(localToWindow(point));
        const bool onTheButton = contains(button.bounds(), onButton);
        // A release on the button only opened the grid: it stays for the choice.
        if (!onTheButton) {
            // A press outside has already closed the grid: its release chooses nothing.
            const int index = visible.get() ? indexAt(point) : -1;
            // An index of -1 sets no value, yet the grid still closes below. Setting the value may
            // destroy the grid, hence the check before a member is touched again.
            if (index >= 0) button.setValueAbsolutely(chosenValue(button.minimum.get(), index));
            if (alive.expired()) return;
            visible.set(false);
            button.mouseUp(kLeftButton, onButton, flags);
            if (alive.expired()) return;
            // The movement that follows must not reopen a popup under the pointer.
            userInterface().setPopupDismissState(2);
        }
        // A grid that stays open takes the capture again once the mouse is free, so that a later
        // press outside still reaches it.
        if (visible.get() && mouseState() == MouseState::free) captureMouse();
    }
    Control::mouseUp(released, point, flags);
}

void ImageSelectButton::ImageMenu::draw(Canvas& canvas) {
    if (button.menuBackground != nullptr) {
        const BasicRect<float>& p = button.menuBackground->pointBounds();
        canvas.drawStretchedBitmap(*button.menuBackground, {0.0f, 0.0f, p.width(), p.height()}, bounds(),
                                   kOpaque, 0.0f);
    }
    if (!button.hasFrames()) return;
    const BasicRect<float>& margin = button.menuMargin.get();
    const bool vertical = button.orientation.get() == Orientation::vertical;
    const int chosen = button.frameOfValue();
    for (int i = 0; i < button.frames; ++i) {
        const BasicPoint<float> origin =
            vertical ? BasicPoint<float>{margin.left, margin.top + static_cast<float>(i * button.height)}
                     : BasicPoint<float>{margin.left + static_cast<float>(i * button.width), margin.top};
        // The frame under the pointer and that of the current value are both highlighted and
        // opaque; the others use unselectedOpacity.
        const bool lit = i == hovered || i == chosen;
        button.drawFrame(canvas, i, origin, lit, lit ? kOpaque : button.unselectedOpacity.get());
    }
}

// The button.

ImageSelectButton::ImageSelectButton(UserInterface& owningInterface, Style* look)
    : Button(owningInterface, look), dragTracker(owningInterface),
      menu(new ImageMenu(owningInterface, *this)), menuAlive(menu->liveness()) {
    dragTracker.steps.set(rangeSteps());
}

// The grid is a child of the root control and can be gone before the button, so menuAlive is asked
// before it is deleted here.
ImageSelectButton::~ImageSelectButton() {
    releaseBindings();
    releaseImages();
    if (ownsMenuBackground) delete menuBackground;
    menuBackground = nullptr;
    if (!menuAlive.expired()) delete menu;
    menu = nullptr;
}

void ImageSelectButton::releaseImages() {
    if (!ownsImages) return;
    // One bitmap may serve as several of the images: each is deleted once.
    Bitmap* owned[] = {image, imageHighlight, mixedImage, mixedHighlight};
    for (std::size_t i = 0; i < std::size(owned); ++i) {
        // The search covers the entries before i and returns owned + i when this pointer is new.
        // For A, A, null, B the second A is found at 0 and skipped, and deleting null does
        // nothing.
        if (std::find(owned, owned + i, owned[i]) == owned + i) delete owned[i];
    }
    image = imageHighlight = mixedImage = mixedHighlight = nullptr;
    ownsImages = false;
}

void ImageSelectButton::setImages(Bitmap* strip, Bitmap* stripHighlight, int count, Bitmap* mixedLook,
                                  Bitmap* mixedLookHighlight) {
    if (ownsImages) {
        // An owned image handed in again stays: it is the button's still.
        for (Bitmap** kept : {&image, &imageHighlight, &mixedImage, &mixedHighlight}) {
            // A pointer set to null here escapes releaseImages, which would otherwise delete a
            // bitmap about to be used again.
            if (*kept == strip || *kept == stripHighlight || *kept == mixedLook ||
                *kept == mixedLookHighlight)
                *kept = nullptr;
        }
    }
    releaseImages();
    image = strip;
    imageHighlight = stripHighlight;
    mixedImage = mixedLook;
    mixedHighlight = mixedLookHighlight;
    setFrameCount(count);
}

void ImageSelectButton::setFrameCount(int n) {
    frames = n;
    width = height = 0;
    // A count of 0 (or less) never divides; a strip narrower than its count leaves frames of 0 points, which
    // hasFrames refuses like no frames at all.
    if (image != nullptr && n > 0) {
        const BasicRect<float>& p = image->pointBounds();
        if (orientation.get() == Orientation::vertical) {
            width = static_cast<int>(std::trunc(p.width()));
            // Frames have whole sizes: a strip 100 high gives 20 each for 5 frames, but 33 for 3,
            // with 1 point left over.
            height = static_cast<int>(std::trunc(p.height() / static_cast<float>(n)));
        } else {
            width = static_cast<int>(std::trunc(p.width() / static_cast<float>(n)));
            height = static_cast<int>(std::trunc(p.height()));
        }
    }
    invalidateRect(bounds());
}

// Wraps the distance from the minimum into 0 to frames - 1; frames must not be 0. With minimum 0
// and 4 frames, value 6 shows frame 2.
int ImageSelectButton::frameOfValue() const {
    const long long shown = (static_cast<long long>(value.get()) - minimum.get()) % frames;
    // The remainder keeps the sign of the left side, so -1 with 4 frames is lifted to 3.
    return static_cast<int>(shown < 0 ? shown + frames : shown);
}

void ImageSelectButton::drawFrame(Canvas& canvas, int index, BasicPoint<float> origin, bool isHighlighted,
                                  int alpha) {
    if (!hasFrames()) return;
    const Bitmap& source = isHighlighted && imageHighlight != nullptr ? *imageHighlight : *image;
    const int shown = (index % frames + frames) % frames;
    const BasicPoint<float> from = orientation.get() == Orientation::vertical
                                       ? BasicPoint<float>{0.0f, static_cast<float>(shown * height)}
                                       : BasicPoint<float>{static_cast<float>(shown * width), 0.0f};
    const BasicRect<float> to{origin.x, origin.y, origin.x + static_cast<float>(width),
                              origin.y + static_cast<float>(height)};
    canvas.drawBitmap(source, to, from, alpha);
}

void ImageSelectButton::paint(Canvas& canvas, int overlayState) {
    Button::paint(canvas, overlayState);
    if (!hasFrames()) return;
    const float level = static_cast<float>(rollover().level());
    const float u = static_cast<float>(unselectedOpacity.get());
    // The normal frame fades out while the highlighted one fades in over it.
    const float faded = std::trunc((255.0f - u) * level / 255.0f + u) * (1.0f - level / 255.0f);
    // With an unselectedOpacity of 100, level 0 gives 100, level 128 gives 177 * 0.498 = 88, and
    // level 255 gives 0.
    const int normal = std::clamp(static_cast<int>(std::trunc(faded)), 0, kOpaque);
    const int lit = std::clamp(rollover().level(), 0, kOpaque);
    const BasicRect<float>& b = bounds();
    const BasicPoint<float> origin{(b.right - static_cast<float>(width)) / 2.0f + pressOffset +
                                       imageInset.get(),
                                   (b.bottom - static_cast<float>(height)) / 2.0f + pressOffset};
    // A mixed value shows its own picture instead of a frame, from the origin worked out for a
    // frame even if its size differs.
    if (mixed.get() && mixedImage != nullptr) {
        const BasicRect<float>& p = mixedImage->pointBounds();
        canvas.drawBitmap(*mixedImage, {origin.x, origin.y, origin.x + p.width(), origin.y + p.height()}, {},
                          normal);
        if (mixedHighlight != nullptr) {
            const BasicRect<float>& h = mixedHighlight->pointBounds();
            canvas.drawBitmap(*mixedHighlight,
                              {origin.x, origin.y, origin.x + h.width(), origin.y + h.height()}, {}, lit);
        }
        return;
    }
    const int index = frameOfValue();
    drawFrame(canvas, index, origin, false, normal);
    drawFrame(canvas, index, origin, true, lit);
}

void ImageSelectButton::mouseDown(int pressed, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseDown(pressed, point, flags);
    ImageMenu* grid = imageMenu();
    if (alive.expired() || pressed != kLeftButton || grid == nullptr || grid->visible.get() || !hasFrames())
        return;
    pressOffset = 1.0f;
    // This leads to placeAndOpen, so from here the grid holds the mouse and hands the release back
    // to the button.
    grid->visible.set(true);
}

void ImageSelectButton::mouseUp(int released, BasicPoint<float> point, int flags) {
    const ImageMenu* grid = imageMenu();
    if (grid == nullptr || !grid->visible.get()) pressOffset = 0.0f;
    Button::mouseUp(released, point, flags);
}

bool ImageSelectButton::scrolled(ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float> speed,
                                 BasicPoint<float> pixels) {
    const int steps = dragTracker.scrollSteps(phase, -speed.y, -pixels.y, flags);
    // The target is kept inside the range and only the difference is sent on: at value 8 with a
    // maximum of 10, 5 steps give target 10 and a change of 2.
    const long long target =
        std::clamp(static_cast<long long>(value.get()) + steps, static_cast<long long>(minimum.get()),
                   static_cast<long long>(maximum.get()));
    wheelGesture(phase, static_cast<int>(std::clamp<long long>(target - value.get(), INT_MIN, INT_MAX)));
    return true;
}

void ImageSelectButton::valuePropertyChanged(AbstractProperty& property) {
    Button::valuePropertyChanged(property);
    if (&property == &minimum || &property == &maximum) dragTracker.steps.set(rangeSteps());
    // The frame depends on value minus minimum, so a change of the maximum alone needs no repaint
    // here.
    if (&property == &value || &property == &minimum) invalidateRect(bounds());
}

} // namespace gui
