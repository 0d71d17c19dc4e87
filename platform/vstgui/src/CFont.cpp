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

/** A stock font lives as long as the plug-in file: destroyed when the file is unloaded, by which time no
    editor (and so no view holding it) is left. The extra reference keeps views from ever deleting it. */
struct StockFont {
    StockFont(const char* name, CCoord size) : font(name, size) { font.remember(); }
    CFontDesc font;
};

StockFont systemFont(kSansFamily, 12);
StockFont normalFontVeryBig(kSansFamily, 18);
StockFont normalFontBig(kSansFamily, 14);
StockFont normalFont(kSansFamily, 12);
StockFont normalFontSmall(kSansFamily, 11);
StockFont normalFontSmaller(kSansFamily, 10);
StockFont normalFontVerySmall(kSansFamily, 9);
StockFont symbolFont("Symbol", 13);

} // namespace

const CFontRef kSystemFont = &systemFont.font;
const CFontRef kNormalFontVeryBig = &normalFontVeryBig.font;
const CFontRef kNormalFontBig = &normalFontBig.font;
const CFontRef kNormalFont = &normalFont.font;
const CFontRef kNormalFontSmall = &normalFontSmall.font;
const CFontRef kNormalFontSmaller = &normalFontSmaller.font;
const CFontRef kNormalFontVerySmall = &normalFontVerySmall.font;
const CFontRef kSymbolFont = &symbolFont.font;
