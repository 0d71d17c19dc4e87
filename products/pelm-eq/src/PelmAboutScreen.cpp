/*
 * Shows a panel with the product's name, version and contact lines over the editor on one click
 * and takes it away on the next. While open, the view is the frame's modal view and covers the
 * display area; closed, it shrinks back to the click area and draws nothing.
 */
#include "products/pelm-eq/PelmAboutScreen.h"

#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "products/pelm-eq/PelmEditorBase.h"
#include "products/pelm-eq/PelmEqEffect.h"

#include <cstdio>

namespace pelm {

namespace {

constexpr CColor kPanelFrame{127, 127, 127, 255};
constexpr int kRowsTop = 6;
constexpr int kRows = 4;

} // namespace

PelmAboutScreen::PelmAboutScreen(PelmEditorBase& editor, const CRect& clickRect, const CRect& displayRect)
    : CSplashScreen(clickRect, &editor, -1, nullptr, displayRect), owner(editor), clickArea(clickRect),
      displayArea(displayRect), savedClickArea(clickRect) {
    setTransparency(true);
    // Tag -1 belongs to no parameter, so binding just adds the view to the frame.
    editor.bindControl(this, 0);
}

void PelmAboutScreen::setValue(float newValue) {
    // Opening and closing belong to the click, which asks the frame first.
    value = newValue != 0.0f ? 1.0f : 0.0f;
}

CMouseEventResult PelmAboutScreen::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if (!mouseEnabled) return kMouseEventNotHandled;
    // A click with a modifier goes to the listener first, and a nonzero answer ends it there.
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
    if (isOpen())
        closePanel();
    else
        openPanel();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PelmAboutScreen::openPanel() {
    // If the frame refuses the modal view, the panel stays closed with its value and size
    // untouched.
    if (frame == nullptr || !frame->setModalView(this)) return;
    value = 1.0f;
    savedClickArea = size;
    setViewSize(displayArea);
    if (listener != nullptr) listener->valueChanged(nullptr, this);
    setDirty();
}

void PelmAboutScreen::closePanel() {
    value = 0.0f;
    setViewSize(savedClickArea);
    if (listener != nullptr) listener->valueChanged(nullptr, this);
    if (frame != nullptr) {
        // The view is already back to its small size, so the area the panel covered has to be
        // invalidated through the frame.
        frame->invalidateArea(displayArea);
        frame->setModalView(nullptr);
    }
}

void PelmAboutScreen::draw(CDrawContext* context) {
    setDirty(false);
    if (!isOpen() || context == nullptr) return;
    const CColor fill = context->getFillColor();
    const CColor pen = context->getFrameColor();
    context->setFillColor(kBlackCColor);
    context->fillRect(displayArea);
    context->setFrameColor(kPanelFrame);
    context->drawRect(displayArea);
    context->setFontColor(kWhiteCColor);
    // A panel 100 pixels high gives rows of (100 - 12) / 4 = 22 pixels, starting at 6, 28, 50 and
    // 72.
    const int row = (displayArea.height() - 2 * kRowsTop) / kRows;
    char version[64];
    // The version is packed a byte to a part: 0x010203 reads as 1.2.3.
    std::snprintf(version, sizeof version, "Version:  %d.%d.%d", (PelmEqEffect::kVendorVersion >> 16) & 0xFF,
                  (PelmEqEffect::kVendorVersion >> 8) & 0xFF, PelmEqEffect::kVendorVersion & 0xFF);
    const char* const lines[kRows] = {kProductName, version, kWebAddress, kMailAddress};
    for (int i = 0; i < kRows; ++i) {
        const int top = displayArea.top + kRowsTop + i * row;
        if (i == 0)
            context->setFont(kNormalFontVeryBig, 0, kBoldFace);
        else
            context->setFont(kNormalFont);
        context->drawString(lines[i], CRect{displayArea.left, top, displayArea.right, top + row}, false,
                            kCenterText);
    }
    context->setFillColor(fill);
    context->setFrameColor(pen);
}

} // namespace pelm
