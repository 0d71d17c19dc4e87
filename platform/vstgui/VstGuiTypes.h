#pragma once

// The small value types of the VSTGUI stand-in: points, rectangles and colours in frame pixels, the mouse
// buttons and modifiers that mouse handlers receive, and what a mouse handler answers.
#include <atomic>
#include <cstdint>

/** A coordinate in frame pixels. */
using CCoord = int;

struct CPoint {
    int x = 0;
    int y = 0;
    CPoint& offset(int dx, int dy) {
        x += dx;
        y += dy;
        return *this;
    }
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

/** Frame pixels, right and bottom exclusive, y downwards. */
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    int getWidth() const { return width(); }
    int getHeight() const { return height(); }
    void setWidth(int newWidth) { right = left + newWidth; }
    void setHeight(int newHeight) { bottom = top + newHeight; }
    /** Moves the top-left corner to (x, y), keeping the size. */
    CRect& moveTo(int x, int y) { return offset(x - left, y - top); }
    /** Shrinks by dx on the left and right and dy on the top and bottom (grows when negative). */
    CRect& inset(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    CRect& offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    /** The common part; empty (all zero) when the two do not meet. */
    CRect intersected(const CRect& other) const;
    /** The smallest rectangle holding both; an empty one adds nothing. */
    CRect united(const CRect& other) const;
    friend bool operator==(const CRect&, const CRect&) = default;
};

/** 8-bit channels; alpha 255 is opaque. */
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const CColor&, const CColor&) = default;
};

constexpr CColor MakeCColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                            std::uint8_t alpha = 255) {
    return {red, green, blue, alpha};
}

inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
/** The colour key of bitmaps that draw with transparency. */
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

/** Mouse buttons and modifiers, as one bit set. kApple is the command key: Super (either Windows key) here.
 */
enum CButton : long {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
};
inline constexpr long kModifierButtons = kShift | kControl | kAlt | kApple;

enum CMouseEventResult {
    kMouseEventNotHandled = 0,
    /** The view takes the moves and the release that follow. */
    kMouseEventHandled,
    /** The press did all there was to do. */
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

/** The style bits of the text views (CParamDisplay and its kin), each its own bit. */
enum CControlStyle : long {
    kShadowText = 1 << 2,
    kNoTextStyle = 1 << 5,
    kNoDrawStyle = 1 << 6,
    k3DIn = 1 << 11,
    k3DOut = 1 << 12,
    kPopupStyle = 1 << 13,
    /** An option menu ticks its current entry. */
    kCheckStyle = 1 << 14,
    /** An option menu ticks what checkEntry ticked. */
    kMultipleCheckStyle = 1 << 15,
    kNoFrame = 1 << 16,
};

/** What notify() answers. */
enum CMessageResult { kMessageUnknown = 0, kMessageNotified };

/** What views, bitmaps, fonts and frames share: a count of holders; forget() of the last deletes. The count
   is atomic: the shared fonts are held by the views of every editor, whichever thread runs it. */
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    void forget() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int getNbReference() const { return references.load(std::memory_order_relaxed); }

private:
    std::atomic<int> references{1};
};

/** A reference-counted object that hears messages by name (a timer's "timer fired"). */
class CBaseObject : public CReferenceCounter {
public:
    virtual CMessageResult notify(CBaseObject* /*sender*/, const char* /*message*/) {
        return kMessageUnknown;
    }
};
