#pragma once

#include "platform/vstgui/VstGuiTypes.h"

#include <string>

namespace platform::x11 {
class Font;
}

enum CTxtFace : long { kNormalFace = 0, kBoldFace = 1 << 1, kItalicFace = 1 << 2, kUnderlineFace = 1 << 3 };

/** A font by family name, pixel size and face bits, found through fontconfig and rendered with FreeType on
    first use (the window layer's Font). A family that cannot be found falls back to fontconfig's nearest;
    a font that cannot be rendered at all draws no text and measures 0. Reference counted; interface thread.
 */
class CFontDesc : public CReferenceCounter {
public:
    /** size: the character height in pixels (0: 12). */
    explicit CFontDesc(const char* name = nullptr, CCoord size = 0, long style = kNormalFace);
    ~CFontDesc() override;

    const char* getName() const { return name.c_str(); }
    CCoord getSize() const { return size; }
    long getStyle() const { return style; }
    void setName(const char* newName);
    void setSize(CCoord newSize);
    void setStyle(long newStyle);

    /** The calling thread's rendered face; null when none can be found. */
    const platform::x11::Font* getPlatformFont() const;
    /** Pixels above and below the baseline. */
    int getAscent() const;
    int getDescent() const;
    /** The pen's advance over text (Latin-1 bytes). */
    int getStringWidth(const char* text) const;

private:
    std::string name;
    CCoord size;
    long style;
};

using CFontRef = CFontDesc*;

/** The stand-in's shared fonts, sans serif at VSTGUI's pixel sizes (system 12, very big 18, big 14, normal
   12, small 11, smaller 10, very small 9; the symbol font 13); they live as long as the process. */
extern const CFontRef kSystemFont;
extern const CFontRef kNormalFontVeryBig;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;
extern const CFontRef kNormalFontSmall;
extern const CFontRef kNormalFontSmaller;
extern const CFontRef kNormalFontVerySmall;
extern const CFontRef kSymbolFont;
