#include "platform/vstgui/CFont.h"

#include "platform/x11/Font.h"

#include <map>
#include <memory>
#include <tuple>

namespace {

constexpr const char* kSansFamily = "sans-serif";
constexpr CCoord kDefaultSize = 12;
constexpr int kNormalWeight = 400;
constexpr int kBoldWeight = 700;

/** The thread's rendered faces by name, size and the face bits that choose one; null where none was found. */
using FaceKey = std::tuple<std::string, CCoord, bool, bool>;
thread_local std::map<FaceKey, std::unique_ptr<platform::x11::Font>> renderedFaces;

} // namespace

CFontDesc::CFontDesc(const char* fontName, CCoord fontSize, long fontStyle)
    : name(fontName != nullptr && fontName[0] != '\0' ? fontName : kSansFamily),
      size(fontSize > 0 ? fontSize : kDefaultSize), style(fontStyle) {}

CFontDesc::~CFontDesc() = default;

void CFontDesc::setName(const char* newName) {
    name = newName != nullptr && newName[0] != '\0' ? newName : kSansFamily;
}

void CFontDesc::setSize(CCoord newSize) {
    size = newSize > 0 ? newSize : kDefaultSize;
}

void CFontDesc::setStyle(long newStyle) {
    style = newStyle;
}

const platform::x11::Font* CFontDesc::getPlatformFont() const {
    const bool isBold = (style & kBoldFace) != 0;
    const bool isItalic = (style & kItalicFace) != 0;
    const auto [at, isNew] = renderedFaces.try_emplace(FaceKey{name, size, isBold, isItalic});
    if (isNew)
        at->second = platform::x11::Font::find(name, size, isBold ? kBoldWeight : kNormalWeight, isItalic);
    return at->second.get();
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
