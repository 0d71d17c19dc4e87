/*
 * Draws a level bar by laying part of a lit bitmap's area over an empty one. setLevel feeds the
 * ballistics and asks for a redraw; draw then lets them move the bar, so it falls only as drawing
 * goes on.
 */
#include "products/pelm-eq/PelmLevelMeter.h"

#include "platform/vstgui/CBitmap.h"
#include "products/pelm-eq/PelmEditorBase.h"

#include <atomic>

namespace pelm {

namespace {

// Shared by all meters; null selects the steady clock. Relaxed order is enough, as only the
// pointer itself is passed.
std::atomic<PelmLevelMeter::TickSource> tickSource{nullptr};

} // namespace

PelmLevelMeter::PelmLevelMeter(PelmEditorBase& editor, const CRect& meterSize, CBitmap* litBitmap,
                               CBitmap* emptyBitmap)
    : CControl(meterSize, &editor, -1, emptyBitmap), lit(litBitmap),
      ballistics(meterSize.width(), meterSize.height()) {
    if (lit != nullptr) lit->remember();
    shown = ballistics.isHorizontal() ? 0 : meterSize.height();
    setTransparency(true);
    setMouseEnabled(false);
    editor.bindControl(this, 0);
}

PelmLevelMeter::~PelmLevelMeter() {
    if (lit != nullptr) lit->forget();
}

void PelmLevelMeter::setTickSource(TickSource source) {
    tickSource.store(source, std::memory_order_relaxed);
}

std::int64_t PelmLevelMeter::ticksNow() {
    const TickSource source = tickSource.load(std::memory_order_relaxed);
    return source != nullptr ? source() : pelmTicksNow();
}

void PelmLevelMeter::setLevel(float level) {
    // Several levels within one tick ask for a single redraw.
    if (ballistics.setLevel(level, ticksNow())) setDirty();
    value = static_cast<float>(ballistics.level());
}

void PelmLevelMeter::draw(CDrawContext* context) {
    if (background != nullptr) background->draw(context, size);
    shown = ballistics.draw(ticksNow());
    if (lit != nullptr) {
        // shown counts from the left, or from the top when vertical: at height 60, shown 15 lights
        // the lower 45 pixels.
        const CRect bar = ballistics.isHorizontal() ? CRect{size.left, size.top, size.left + shown, size.bottom}
                                                    : CRect{size.left, size.top + shown, size.right, size.bottom};
        if (!bar.isEmpty()) lit->draw(context, bar);
    }
    setDirty(false);
}

} // namespace pelm
