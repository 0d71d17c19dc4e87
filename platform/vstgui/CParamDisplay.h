#pragma once

#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFont.h"

/** A control that shows a text in a rectangle: its font, font, back, frame and shadow colours, alignment and
    style bits (kNoFrame, kShadowText, k3DIn, k3DOut, kNoDrawStyle, kNoTextStyle). A transparent display (or a
    back colour of alpha 0) draws no background; a frame colour of alpha 0 or kNoFrame no frame. The base
    shows its value as "%2.2f" or through the string converter. Interface thread. */
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, const long style = 0);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;

    /** The display holds a reference to the font (null: kNormalFont). */
    virtual void setFont(CFontRef font);
    CFontRef getFont() const { return font; }
    virtual void setFontColor(CColor color) {
        fontColor = color;
        setDirty();
    }
    CColor getFontColor() const { return fontColor; }
    virtual void setBackColor(CColor color) {
        backColor = color;
        setDirty();
    }
    CColor getBackColor() const { return backColor; }
    virtual void setFrameColor(CColor color) {
        frameColor = color;
        setDirty();
    }
    CColor getFrameColor() const { return frameColor; }
    virtual void setShadowColor(CColor color) {
        shadowColor = color;
        setDirty();
    }
    CColor getShadowColor() const { return shadowColor; }
    virtual void setHoriAlign(CHoriTxtAlign align) {
        horiAlign = align;
        setDirty();
    }
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    virtual void setStyle(long newStyle) {
        style = newStyle;
        setDirty();
    }
    long getStyle() const { return style; }
    /** VSTGUI's other name for the view's transparency. */
    void setTextTransparency(bool isTransparent) { setTransparency(isTransparent); }

    using StringConvert = void (*)(float value, char* text);
    /** Writes the shown text of a value (at most 255 characters and the terminator); null: "%2.2f". */
    void setStringConvert(StringConvert convert) { stringConvert = convert; }

protected:
    /** The background, frame and text as the style says, text aligned in the view and clipped to it. */
    void drawText(CDrawContext* context, const char* text);

    CFontRef font = nullptr;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CColor shadowColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    long style = 0;
    StringConvert stringConvert = nullptr;
};
