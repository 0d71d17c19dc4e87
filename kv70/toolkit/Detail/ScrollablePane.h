#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Detail/PanelItem.h"

namespace Zh::Zbl {
class Region;
class Stream;
} // namespace Zh::Zbl
namespace Zh::Rwo {
class Picture;
}

namespace Vesk {
class ResourceManager;
}

namespace Vesk::DETAIL {

/** The toolkit's scroll bars: from its owner's outer rectangle and a content size it lays out a viewport, a
    horizontal and a vertical bar (track, thumb, arrows) and a corner, keeps the scroll offset (0 or negative)
    and turns presses, drags, the wheel and ticks into scrolling. Lives inside its owner (a control or a
    form), which supplies the capture, the timer, invalidation and the content size. Interface thread only. */
class ScrollablePane {
public:
    enum Item : std::int32_t {
        kHorizontalThumb,
        kHorizontalTrack,
        kVerticalThumb,
        kVerticalTrack,
        kLeftArrow,
        kRightArrow,
        kUpArrow,
        kDownArrow,
        kCorner,
        kSecondLeftArrow,
        kSecondRightArrow,
        kSecondUpArrow,
        kSecondDownArrow,
        kItemCount
    };
    enum State : std::int32_t {
        kIdle,
        kDragHorizontal,
        kDragVertical,
        kLineLeft,
        kLineRight,
        kLineUp,
        kLineDown,
        kPageLeft,
        kPageRight,
        kPageUp,
        kPageDown,
        kPlusLeft,
        kPlusRight,
        kPlusUp,
        kPlusDown
    };
    static constexpr std::int32_t kRecordItems = 9;
    static constexpr std::int32_t kRepeatDelay = 10;
    static constexpr std::int32_t kHitLength = 16;
    static constexpr std::uint32_t kForeground = 0xFF516861;

    /** Bound to the owner's rectangle, which it follows. */
    explicit ScrollablePane(const Zh::Zbl::Rect& outer);
    ScrollablePane(const ScrollablePane&) = delete;
    ScrollablePane& operator=(const ScrollablePane&) = delete;
    virtual ~ScrollablePane() = default;

    virtual void setOuterMarginTop(std::int32_t value);
    virtual void setOuterMarginBottom(std::int32_t value);
    virtual void setOuterMarginLeft(std::int32_t value);
    virtual void setOuterMarginRight(std::int32_t value);
    virtual void setOuterMargins(std::int32_t value);
    virtual void scrollTo(std::int32_t x, std::int32_t y, bool unclamped);
    virtual void captureMouse() = 0;
    virtual bool isCapturing() const = 0;
    virtual void releaseMouse() = 0;
    virtual void repeatStarted(std::int32_t timerId, std::int32_t interval) = 0;
    virtual void repeatEnded(std::int32_t timerId) = 0;
    virtual Zh::Zbl::Point getContentSize() const = 0;
    virtual std::int32_t lineStepY() const { return 10; }
    virtual std::int32_t lineStepX() const { return 10; }
    virtual void layout();
    virtual void layoutThumbs();
    virtual void invalidate() = 0;
    virtual void setItemPicture(PanelItem& item, std::int32_t pictureId) = 0;
    virtual void drawBar(Zh::Rwo::Picture& picture, bool vertical);
    virtual void drawArrows(Zh::Rwo::Picture& picture, bool vertical);
    virtual void drawCorner(Zh::Rwo::Picture& picture);
    virtual bool fineDragX(double) { return false; }
    virtual bool fineDragY(double) { return false; }
    virtual void leftPlusReleased() {}
    virtual void rightPlusReleased() {}
    virtual void upPlusReleased() {}
    virtual void downPlusReleased() {}
    virtual void fineDragEnded() {}
    virtual Zh::Zbl::Point currentStep() const { return step; }
    virtual void actionStarted(std::int32_t) {}
    virtual void released() {}
    virtual void loadResources(ResourceManager* manager);
    virtual void unloadResources(ResourceManager* manager);

    void setViewportInset(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void setBarMargins(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void setArrowSpacing(std::int32_t value) { arrowSpacing = value; }
    void setArrowStyle(std::int32_t value) { arrowStyle = value; }
    void setVerticalMode(std::int32_t value) { verticalMode = value; }
    void setHorizontalMode(std::int32_t value) { horizontalMode = value; }
    void setCornerMode(std::int32_t value) { cornerMode = value; }
    void setBarThickness(std::int32_t value) { thickness = value; }
    void setThumbInset(Zh::Zbl::Point value) { thumbInset = value; }
    void setForegroundColour(std::uint32_t colour);
    void setItemLook(Item item, std::int32_t type, std::uint32_t colour);
    /** The pane record: false, reading nothing more, for a version other than 1; false, keeping the sizes and
        modes, when one is negative or beyond reason. */
    bool read(Zh::Zbl::Stream& stream);
    bool write(Zh::Zbl::Stream& stream);
    /** Mouse and timer events in the owner's coordinates; whether the pane took it. */
    bool handleEvent(std::int32_t eventId, void* payload);
    void drawBars(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);
    /** The look of the process-wide template pane, a pane in its default state. */
    void applyTemplate();

    const Zh::Zbl::Rect& getViewport() const { return viewport; }
    /** Sides 0 left, 1 top, 2 right, 3 bottom. */
    std::int32_t getOuterMargin(std::int32_t side) const { return outerMargin[side]; }
    std::int32_t getViewportInset(std::int32_t side) const { return viewportInset[side]; }
    Zh::Zbl::Point getOffset() const { return offset; }
    const Zh::Zbl::Rect& getItemRect(Item item) const { return rects[item]; }
    bool isVerticalShown() const { return verticalShown; }
    bool isHorizontalShown() const { return horizontalShown; }
    std::int32_t getState() const { return state; }
    std::int32_t getRepeatCountdown() const { return countdown; }
    std::int32_t getMinimumThumb(bool vertical) const { return vertical ? minimumThumbY : minimumThumbX; }
    void setMinimumThumb(std::int32_t value) { minimumThumbX = minimumThumbY = value; }
    PanelItem& getItem(Item item) { return items[item]; }

private:
    void layoutBar(bool vertical, const Zh::Zbl::Rect& strip);
    void layoutThumb(bool vertical);
    bool hitThumb(Item thumb, bool vertical, Zh::Zbl::Point point) const;
    void start(std::int32_t newState, Zh::Zbl::Point point, std::uint32_t modifiers);
    void stepOnce();
    bool thumbReachedPress() const;
    bool release();
    void clampOffset();

    const Zh::Zbl::Rect& outer;
    PanelItem items[kItemCount];
    Zh::Zbl::Rect rects[kItemCount];
    std::int32_t thickness = 12;
    std::int32_t barMargin[4] = {3, 3, 3, 3};
    std::int32_t arrowSpacing = 3;
    Zh::Zbl::Point thumbInset{2, 2};
    std::int32_t arrowStyle = 0;
    std::int32_t verticalMode = 1;
    std::int32_t horizontalMode = 1;
    std::int32_t cornerMode = 1;
    std::int32_t outerMargin[4] = {0, 0, 0, 0};
    std::int32_t viewportInset[4] = {0, 0, 0, 0};
    std::int32_t minimumThumbX = 4;
    std::int32_t minimumThumbY = 4;
    Zh::Zbl::Rect viewport;
    Zh::Zbl::Point offset;
    bool verticalShown = false;
    bool horizontalShown = false;
    std::int32_t state = kIdle;
    Zh::Zbl::Point step;
    Zh::Zbl::Point pressPoint;
    Zh::Zbl::Point pressOffset;
    bool fineDrag = false;
    bool shiftHeld = false;
    std::int32_t countdown = 0;
};

} // namespace Vesk::DETAIL
