#pragma once

#include "platform/vstgui/CParamDisplay.h"

#include <string>

/** A text in a rectangle, drawn as a CParamDisplay draws its value's (font, colours, alignment, style). It
    takes no input. Interface thread. */
class CTextLabel : public CParamDisplay {
public:
    explicit CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
                        const long style = 0);

    /** Null: no text. */
    void setText(const char* newText);
    const char* getText() const { return text.c_str(); }
    void draw(CDrawContext* context) override;

private:
    std::string text;
};
