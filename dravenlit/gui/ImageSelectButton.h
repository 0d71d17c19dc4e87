#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/ValueDragTracker.h"

#include <memory>
#include <string>

namespace gui {

class Bitmap;
class Canvas;

/** A button that shows its value as one frame of an image strip and chooses it from a grid of every frame
    that opens over the window (below the button, or above it near the window's bottom): a press opens the
    grid, and releasing on a frame, or clicking one, chooses it. The wheel steps the value. It owns its grid,
    and its images when told so. Interface thread of its window. */
class ImageSelectButton : public Button {
public:
    /** The grid of frames; a child of the window's root control, hidden until the button opens it. */
    class ImageMenu : public Control {
    public:
        ImageMenu(UserInterface& owningInterface, ImageSelectButton& owner);
        ~ImageMenu() override;

        void propertyChanged(AbstractProperty& property) override;
        void mouseDown(int button, BasicPoint<float> point, int flags) override;
        void mouseMove(BasicPoint<float> point, int flags) override;
        void mouseUp(int button, BasicPoint<float> point, int flags) override;
        void draw(Canvas& canvas) override;

        /** The frame under a point of the grid, -1 for none. */
        int indexAt(BasicPoint<float> point) const;
        int hoverIndex() const { return hovered; }

    private:
        void placeAndOpen();

        ImageSelectButton& button;
        int hovered = -1;
    };

    ImageSelectButton(UserInterface& owningInterface, Style* look);
    ~ImageSelectButton() override;

    using Button::paint;
    void paint(Canvas& canvas, int overlayState) override;
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    void valuePropertyChanged(AbstractProperty& property) override;
    /** Frame index (modulo the frame count) with its top-left at origin, from the highlighted strip when
        asked (the strip without one); nothing without frames. alpha 0-255. */
    virtual void drawFrame(Canvas& canvas, int index, BasicPoint<float> origin, bool isHighlighted,
                           int alpha);

    /** Releases the owned images first; the two mixed images may be null. Not owned unless ownsImages is set
        afterwards. */
    void setImages(Bitmap* strip, Bitmap* stripHighlight, int count, Bitmap* mixedLook,
                   Bitmap* mixedLookHighlight);
    /** Cuts the strip into n frames along the orientation. */
    void setFrameCount(int n);
    /** Deletes the images when the button owns them. */
    void releaseImages();

    /** Frames can be drawn and chosen: a strip, at least one frame, each at least one point in both
        directions. Without them nothing is drawn or chosen and the grid does not open. */
    bool hasFrames() const { return frames > 0 && width > 0 && height > 0 && image != nullptr; }
    int frameCount() const { return frames; }
    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    /** Null once something else deleted it (a rebuild deleting the root's children). */
    ImageMenu* imageMenu() const { return menuAlive.expired() ? nullptr : menu; }
    ValueDragTracker& tracker() { return dragTracker; }

    Property<BasicRect<float>> menuMargin{nullptr, BasicRect<float>{}};
    Property<int> menuExtraWidth{nullptr, 0};
    Property<int> unselectedOpacity{nullptr, 255};
    Property<Orientation> orientation{nullptr, Orientation::horizontal};

    /** Stretched over the grid when set. */
    Bitmap* menuBackground = nullptr;
    /** frameCount texts shown as the tool tip of the hovered frame, or null. Not owned. */
    const std::string* frameToolTips = nullptr;
    bool ownsImages = false;
    bool ownsMenuBackground = false;

private:
    friend class ImageMenu;

    /** (value - minimum) modulo the frame count; only with frames. */
    int frameOfValue() const;

    Bitmap* image = nullptr;
    Bitmap* imageHighlight = nullptr;
    Bitmap* mixedImage = nullptr;
    Bitmap* mixedHighlight = nullptr;
    int frames = 0;
    int width = 0;
    int height = 0;
    float pressOffset = 0.0f;
    ValueDragTracker dragTracker;
    ImageMenu* menu;
    std::weak_ptr<const void> menuAlive;
};

} // namespace gui
