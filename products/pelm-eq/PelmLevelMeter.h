#pragma once

#include "platform/vstgui/CControl.h"
#include "products/pelm-eq/PelmMeterBallistics.h"

#include <cstdint>

namespace pelm {

class PelmEditorBase;

/** A level meter: the unlit bitmap (its background) with the lit one over the bar's length, which rises at
    once and falls at its fall speed (PelmMeterBallistics). Fed by the editor's idle; redrawn once a tick.
    Untagged; owned by the frame; interface thread. */
class PelmLevelMeter : public CControl {
public:
    using TickSource = std::int64_t (*)();

    PelmLevelMeter(PelmEditorBase& editor, const CRect& size, CBitmap* litBitmap, CBitmap* emptyBitmap);
    ~PelmLevelMeter() override;

    /** Linear, 1.0 full scale; clamped to 0...1. */
    void setLevel(float level);
    void draw(CDrawContext* context) override;
    /** Dirty only when marked: a new level within a tick waits for the next. */
    bool isDirty() const override { return dirty; }

    const PelmMeterBallistics& getBallistics() const { return ballistics; }
    /** The bar's extent at the last draw: its length (horizontal) or the top's distance below the top edge. */
    int getShownExtent() const { return shown; }
    /** The clock of every meter (pelmTicksNow; null restores it); a test's seam. */
    static void setTickSource(TickSource source);

private:
    static std::int64_t ticksNow();

    CBitmap* lit;
    PelmMeterBallistics ballistics;
    int shown = 0;
};

} // namespace pelm
