#pragma once

#include "platform/vstgui/CFrame.h"

class CControl;

/** The editor's frame: draws a white one-pixel outline round the control waiting for MIDI learn. */
class LearnFrame : public CFrame {
public:
    using CFrame::CFrame;

    /** Marks the control highlighted so far and the new one (null: none) for redrawing. */
    void setHighlighted(CControl* control);
    CControl* getHighlighted() const { return highlighted; }

    void drawFrame(CDrawContext* context, const CRect& area) override;

private:
    CControl* highlighted = nullptr;
};
