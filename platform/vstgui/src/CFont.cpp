#include "platform/vstgui/CFont.h"

#include "platform/x11/Font.h"

namespace {

constexpr const char* kSansFamily = "sans-serif";
constexpr CCoord kDefaultSize = 12;
constexpr int kNormalWeight = 400;
constexpr int kBoldWeight = 700;

} // namespace

CFontDesc::CFontDesc(const char* fontName, CCoord fontSize, long fontStyle)
    : name(fontName != nullptr && fontName[0] != '\0' ? fontName : kSansFamily),
      size(fontSize > 0 ? fontSize : kDefaultSize), style(fontStyle) {}

CFontDesc::~CFontDesc() = default;

void CFontDesc::setName(const char* newName) {
    name = newName != nullptr && newName[0] != '\0' ? newName : kSansFamily;
    font.reset();
    isLookedUp = false;
}

void CFontDesc::setSize(CCoord newSize) {
    size = newSize > 0 ? newSize : kDefaultSize;
    font.reset();
    isLookedUp = false;
}

void CFontDesc::setStyle(long newStyle) {
    style = newStyle;
    font.reset();
    isLookedUp = false;
}

const platform::x11::Font* CFontDesc::getPlatformFont() const {
    if (!isLookedUp) {
        isLookedUp = true;
        font = platform::x11::Font::find(name, size, (style & kBoldFace) != 0 ? kBoldWeight : kNormalWeight,
                                         (style & kItalicFace) != 0);
    }
    return font.get();
}

int CFontDesc::getAscent() const {
    const platform::x11::Font* face = getPlatformFont();
    return face != nullptr ? face->ascent() : 0;
}

int CFontDesc::getDescent() const {
    const platform::x11::Font* face = getPlatformFont();
    return face != nullptr ? face->descent() : 0;
}

int CFontDesc::getStringWidth(const char* text) const {
    const platform::x11::Font* face = getPlatformFont();
    if (face == nullptr || text == nullptr) return 0;
    int width = 0;
    for (const char* at = text; *at != '\0'; ++at)
        width += face->glyph(static_cast<unsigned char>(*at)).advance;
    return width;
}

namespace {

CFontDesc* sharedFont(const char* name, CCoord size) {
    // Never deleted: views of any editor may hold them until the process ends.
    auto* font = new CFontDesc(name, size);
    font->remember();
    return font;
}

} // namespace

const CFontRef kSystemFont = sharedFont(kSansFamily, 12);
const CFontRef kNormalFontVeryBig = sharedFont(kSansFamily, 18);
const CFontRef kNormalFontBig = sharedFont(kSansFamily, 14);
const CFontRef kNormalFont = sharedFont(kSansFamily, 12);
const CFontRef kNormalFontSmall = sharedFont(kSansFamily, 11);
const CFontRef kNormalFontSmaller = sharedFont(kSansFamily, 10);
const CFontRef kNormalFontVerySmall = sharedFont(kSansFamily, 9);
const CFontRef kSymbolFont = sharedFont("Symbol", 13);
