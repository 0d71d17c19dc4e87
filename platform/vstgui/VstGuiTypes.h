#pragma once

// The small value types of the VSTGUI stand-in: points, rectangles and colours in frame pixels, the mouse
// buttons and modifiers that mouse handlers receive, and what a mouse handler answers.
#include <cstdint>

struct CPoint {
    int x = 0;
    int y = 0;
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
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool pointInside(const CPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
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

inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
/** The colour key of bitmaps that draw with transparency. */
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

/** Mouse buttons and modifiers, as one bit set. kApple is the command key: Super (either Windows key) here. */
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

/** What views, bitmaps and frames share: a count of holders; forget() of the last deletes. */
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    void remember() { ++references; }
    void forget() {
        if (--references == 0) delete this;
    }
    int getNbReference() const { return references; }

private:
    int references = 1;
};
