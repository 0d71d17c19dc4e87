#pragma once

#include "platform/vstgui/CDrawContext.h"

#include <cstdint>
#include <vector>

class CBitmap;
class CFrame;

/** A picture of its own to draw into away from the frame, then copied to a context (the frame's, mostly).
    Pixels 0x00RRGGBB, opaque. Made and used on the interface thread. */
class COffscreenContext : public CDrawContext {
public:
    /** A picture of width x height (at least 1 x 1) filled with backgroundColor. frame may be null. */
    COffscreenContext(CFrame* frame, long width, long height, const CColor backgroundColor = kBlackCColor);
    /** A picture of the bitmap's size starting as the bitmap; drawInBitmap: drawing lands in the bitmap
       itself (which is opaque from then on). */
    COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool drawInBitmap = false);
    ~COffscreenContext() override;

    /** The picture from srcOffset, of destRect's size, into destRect of context (clipped as any blit). */
    void copyFrom(CDrawContext* context, CRect destRect, CPoint srcOffset = CPoint());
    /** srcRect of the picture into context at destOffset. */
    void copyTo(CDrawContext* context, CRect& srcRect, CPoint destOffset = CPoint());

    CFrame* getFrame() const { return frame; }

private:
    CFrame* frame = nullptr;
    std::vector<std::uint32_t> picture;
    CBitmap* bitmap = nullptr; // drawn in, holding a reference
};
