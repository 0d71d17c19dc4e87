/*
 * Shows a text that takes no mouse input; a null text becomes an empty one, and each new text
 * marks the label for redrawing.
 */
#include "platform/vstgui/CTextLabel.h"

CTextLabel::CTextLabel(const CRect& labelSize, const char* labelText, CBitmap* bitmap, const long labelStyle)
    : CParamDisplay(labelSize, bitmap, labelStyle) {
    setText(labelText);
    setMouseEnabled(false);
}

void CTextLabel::setText(const char* newText) {
    text = newText != nullptr ? newText : "";
    setDirty();
}

void CTextLabel::draw(CDrawContext* context) {
    drawText(context, text.c_str());
    setDirty(false);
}
