#pragma once

#include "platform/vstgui/CTextEdit.h"
#include "products/pelm-eq/PelmValueText.h"

namespace pelm {

class PelmEditorBase;

/** A parameter's value as text that can be typed over: the formatter's text of the current value; a typed
    text that reads as a number sets the value (in the parameter's units, clamped to its range), any other
    brings the previous text back. The wheel steps the value by a tenth of its unit (one index of an indexed
    parameter). Owned by the frame; interface thread. */
class PelmValueEdit : public CTextEdit {
public:
    PelmValueEdit(PelmEditorBase& editor, long tag, const CRect& size, ValueFormatter formatter,
                  CHoriTxtAlign alignment, int fontSize, CColor textColour, const char* fontName,
                  CColor backColour, CBitmap* backgroundBitmap);

    /** The value, and the text of it unless the field is being typed in. */
    void setValue(float newValue) override;
    void takeFocus() override;
    void looseFocus() override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;

    void setParser(ValueParser textParser) { parser = textParser; }
    double getWheelStep() const { return wheelStep; }
    /** The font a size in points is shown in: very big from 18 down to very small below 9. */
    static CFontRef fontForSize(int fontSize);

private:
    void showValue();

    PelmEditorBase& owner;
    ValueFormatter formatter;
    ValueParser parser = nullptr;
    PelmValueEditFlow flow;
    double wheelStep = 0.01;
};

} // namespace pelm
