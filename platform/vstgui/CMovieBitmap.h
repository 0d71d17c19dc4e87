#pragma once

#include "platform/vstgui/CControl.h"

/** A picture that shows one frame of a film strip (subPixmaps frames of heightOfOneImage pixels, stacked),
    the frame nearest value x (frames - 1), values limited to 0 .. 1. It takes no input. Interface thread. */
class CMovieBitmap : public CControl {
public:
    CMovieBitmap(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                 CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    int getNumSubPixmaps() const { return subPixmaps; }
    /** The strip frame the value shows. */
    int frameOfValue() const;

private:
    int subPixmaps;
    CCoord heightOfOneImage;
    CPoint offset;
};
