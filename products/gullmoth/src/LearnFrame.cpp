/*
 * Draws a thin white outline round one chosen control, on top of what the base frame has drawn.
 */
#include "products/gullmoth/LearnFrame.h"

#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CDrawContext.h"

void LearnFrame::setHighlighted(CControl* control) {
    // Old and new control are both redrawn, so the old outline disappears; passing null only
    // removes it.
    if (highlighted != nullptr) highlighted->setDirty(true);
    highlighted = control;
    if (highlighted != nullptr) highlighted->setDirty(true);
}

void LearnFrame::drawFrame(CDrawContext* context, const CRect& area) {
    CFrame::drawFrame(context, area);
    if (highlighted == nullptr) return;
    // Saved so that later drawing finds the context unchanged.
    const int lineWidth = context->getLineWidth();
    const CColor frameColor = context->getFrameColor();
    context->setLineWidth(1);
    context->setFrameColor(kWhiteCColor);
    context->drawRect(highlighted->getViewSize(), kDrawStroked);
    context->setLineWidth(lineWidth);
    context->setFrameColor(frameColor);
}
