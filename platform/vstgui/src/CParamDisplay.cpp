/*
 * Shows a value as text over an optional background and edge. draw makes the text, through
 * stringConvert if one is set and otherwise with two decimals, and hands it to drawText, which
 * paints from back to front: bitmap or fill, edge, shadow, text. drawText puts back the fill
 * colour, frame colour and line width it changes, but leaves the font and font colour as it set
 * them.
 */
#include "platform/vstgui/CParamDisplay.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <cstdio>

namespace {

constexpr CColor kLightEdge{255, 255, 255, 255};
constexpr CColor kDarkEdge{0, 0, 0, 255};

} // namespace

CParamDisplay::CParamDisplay(const CRect& displaySize, CBitmap* bitmap, const long displayStyle)
    : CControl(displaySize, nullptr, -1, bitmap), style(displayStyle) {
    setFont(kNormalFont);
}

CParamDisplay::~CParamDisplay() {
    if (font != nullptr) font->forget();
}

void CParamDisplay::setFont(CFontRef newFont) {
    CFontRef chosen = newFont != nullptr ? newFont : kNormalFont;
    // The new font is remembered before the old one is forgotten, so setting the same font again
    // can't drop its last reference.
    chosen->remember();
    if (font != nullptr) font->forget();
    font = chosen;
    setDirty();
}

void CParamDisplay::draw(CDrawContext* context) {
    // stringConvert is told no length, so a converter must keep within these 256 bytes.
    char text[256] = {};
    if (stringConvert != nullptr)
        stringConvert(value, text);
    else
        std::snprintf(text, sizeof text, "%2.2f", static_cast<double>(value));
    text[sizeof text - 1] = '\0';
    drawText(context, text);
    setDirty(false);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text) {
    if (context == nullptr || (style & kNoDrawStyle) != 0) return;
    // A bitmap takes the place of the fill and is drawn even when the control is transparent; fill
    // and edges are not.
    if (background != nullptr) {
        background->draw(context, size);
    } else if (!transparent && backColor.alpha != 0) {
        const CColor fill = context->getFillColor();
        context->setFillColor(backColor);
        context->fillRect(size);
        context->setFillColor(fill);
    }
    if (!transparent && (style & (k3DIn | k3DOut)) != 0) {
        const CColor penColor = context->getFrameColor();
        const bool isSunken = (style & k3DIn) != 0;
        // Sunken means dark on the left and top and light on the right and bottom; raised swaps
        // them. With both styles set, k3DIn wins.
        context->setFrameColor(isSunken ? kDarkEdge : kLightEdge);
        context->drawLine({size.left, size.bottom - 1}, {size.left, size.top});
        context->drawLine({size.left, size.top}, {size.right - 1, size.top});
        context->setFrameColor(isSunken ? kLightEdge : kDarkEdge);
        context->drawLine({size.right - 1, size.top}, {size.right - 1, size.bottom - 1});
        context->drawLine({size.right - 1, size.bottom - 1}, {size.left, size.bottom - 1});
        context->setFrameColor(penColor);
    } else if (!transparent && (style & kNoFrame) == 0 && frameColor.alpha != 0) {
        const CColor penColor = context->getFrameColor();
        const int lineWidth = context->getLineWidth();
        context->setFrameColor(frameColor);
        context->setLineWidth(1);
        context->drawRect(size);
        context->setFrameColor(penColor);
        context->setLineWidth(lineWidth);
    }
    if ((style & kNoTextStyle) != 0 || text == nullptr || text[0] == '\0') return;
    context->setFont(font);
    if ((style & kShadowText) != 0) {
        // The shadow goes first, one pixel right and down, so that the text lies over it.
        CRect shadow = size;
        shadow.offset(1, 1);
        context->setFontColor(shadowColor);
        context->drawString(text, shadow, false, horiAlign);
    }
    context->setFontColor(fontColor);
    context->drawString(text, size, false, horiAlign);
}
