/*
 * Turns a stored font description into faces that can measure and draw text, and switches them
 * when a setting changes. Reading only fills in the settings; loading then resolves the pictures
 * and builds a main and an optional second face, from glyph pictures or FreeType. Unloading gives
 * everything back under the kind, ids and size it was acquired with, so setters that alter these
 * unload first. Measuring and drawing go to the faces and do little or nothing without them.
 */
#include "kv70/toolkit/Fonts/Font.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/BasicFont.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using DETAIL::BasicFont;
using Zh::Rwo::Picture;

namespace {
constexpr const char* kSourceUnit = "src\\Fonts\\Font_Vesk";
constexpr int kVersionLine = 457;
} // namespace

Font::Font() = default;

Font::~Font() {
    unload();
}

bool Font::read(Zh::Zbl::Stream& stream) {
    // The old pictures are given back while their manager is still known; after that the font has
    // no picture manager until the next load.
    unload();
    pictureManager = nullptr;
    // The version is compared unsigned, so a negative number such as -1 becomes 4294967295 and is
    // refused as too new.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (stream.isGood() && version > kNewestVersion)
        Zh::Zbl::fatalError(kSourceUnit, kVersionLine, "Invalid Font resource version!");
    kind = stream.readInt32();
    glyphPicture.read(stream);
    highlightGlyphPicture.read(stream);
    caretPicture.read(stream);
    backgroundColour = static_cast<std::uint32_t>(stream.readInt32());
    caretColour = static_cast<std::uint32_t>(stream.readInt32());
    if (version >= 2 && kind == kTrueType) {
        faceId = stream.readInt32();
        pixelSize = stream.readInt32();
        textColour = static_cast<std::uint32_t>(stream.readInt32());
        highlightColour = static_cast<std::uint32_t>(stream.readInt32());
    }
    return stream.isGood();
}

// On success the hold on the sized face stays open until unload gives it back; on failure it is
// released here, because unload only releases for faces that exist.
std::unique_ptr<BasicFont> Font::makeTrueTypeFace(std::int32_t face) {
    DETAIL::SizedFontData* sized = fontManager->acquireSizedFace(face, pixelSize);
    auto font = std::make_unique<DETAIL::TrueTypeFont>();
    if (sized == nullptr || !font->init(sized, pixelSize)) {
        fontManager->releaseSizedFace(face, pixelSize);
        return nullptr;
    }
    return font;
}

bool Font::load(PictureManager* pictures, FontManager* fonts) {
    // This has to come before the new managers are stored, or the old pictures and faces would be
    // given back to the wrong ones.
    unload();
    pictureManager = pictures;
    fontManager = fonts;
    switch (kind) {
    case kPictureFont: {
        const auto pictureFace = [&](PictureRef& ref, std::unique_ptr<BasicFont>& face) {
            ref.resolve(pictureManager, 0);
            // A picture that does not resolve is no error: the font loads without that face.
            if (ref.object == nullptr) return true;
            auto made = std::make_unique<DETAIL::PictureFont>();
            if (!made->init(ref.object)) return false;
            face = std::move(made);
            return true;
        };
        if (!pictureFace(glyphPicture, mainFace) || !pictureFace(highlightGlyphPicture, secondFace)) {
            unload();
            return false;
        }
        break;
    }
    case kNoGlyphs:
        break;
    case kTrueType:
        if (faceId != 0 && fontManager != nullptr) {
            mainFace = makeTrueTypeFace(faceId);
            // A second face that cannot be made does not fail the load, as drawTextStyled can use
            // the main one. If only the main face fails, unload still releases the second.
            if (secondFaceId != 0) secondFace = makeTrueTypeFace(secondFaceId);
            if (!mainFace) {
                unload();
                return false;
            }
        } else if (faceId != 0) {
            return false;
        }
        break;
    default:
        return false;
    }
    // The caret picture applies to every accepted kind, even one without glyphs.
    if (caretPicture.id != 0) {
        if (pictureManager == nullptr) {
            unload();
            return false;
        }
        caretPicture.resolve(pictureManager, 0);
    }
    return true;
}

void Font::unload() {
    glyphPicture.unresolve(pictureManager);
    highlightGlyphPicture.unresolve(pictureManager);
    caretPicture.unresolve(pictureManager);
    // The faces tell whether there is a hold to release, so they are reset only afterwards. kind,
    // both face ids and pixelSize must still be the values load used.
    if (kind == kTrueType && fontManager != nullptr) {
        if (mainFace) fontManager->releaseSizedFace(faceId, pixelSize);
        if (secondFace) fontManager->releaseSizedFace(secondFaceId, pixelSize);
    }
    mainFace.reset();
    secondFace.reset();
}

void Font::setKind(std::int32_t newKind) {
    if (newKind == kind) return;
    // The rounding mode lives in the face that unload destroys, so it is carried over to the new
    // main face; without an old face it is 1.
    const std::int32_t rounding = mainFace ? mainFace->roundingMode : 1;
    unload();
    kind = newKind;
    load(pictureManager, fontManager);
    if (mainFace) mainFace->roundingMode = rounding;
}

void Font::setGlyphPictureId(std::int32_t id) {
    // A picture face keeps the glyph offsets measured from its picture, so another picture needs a
    // full reload.
    if (glyphPicture.setId(id, pictureManager, 0) && kind == kPictureFont) load(pictureManager, fontManager);
}

void Font::setHighlightGlyphPictureId(std::int32_t id) {
    if (highlightGlyphPicture.setId(id, pictureManager, 0) && kind == kPictureFont)
        load(pictureManager, fontManager);
}

void Font::setCaretPictureId(std::int32_t id) {
    if (caretPicture.setId(id, pictureManager, 0) && kind == kPictureFont) load(pictureManager, fontManager);
}

void Font::setFaces(std::int32_t face, std::int32_t second) {
    if (face == faceId && second == secondFaceId) return;
    // Before a picture manager is known the ids are just stored, and the next load uses them.
    if (kind == kTrueType && pictureManager != nullptr) {
        unload();
        faceId = face;
        secondFaceId = second;
        load(pictureManager, fontManager);
    } else {
        faceId = face;
        secondFaceId = second;
    }
}

void Font::setSize(std::int32_t size) {
    if (size == pixelSize) return;
    if (kind == kTrueType) {
        // The size is part of the key of the held faces, so they are released under the old one
        // before it changes.
        unload();
        pixelSize = size;
        load(pictureManager, fontManager);
    } else {
        pixelSize = size;
    }
}

std::int32_t Font::getTextWidth(const char16_t* text, std::int32_t count) const {
    return mainFace ? mainFace->textWidth(text, count) : 0;
}

std::int32_t Font::getCharIndexAtX(const char16_t* text, std::int32_t x, bool stopBefore) const {
    return mainFace ? mainFace->charIndexAtX(text, x, stopBefore) : 0;
}

std::int32_t Font::getHeight() const {
    return mainFace ? mainFace->height : 0;
}

void Font::drawText(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const char16_t* text) const {
    if (mainFace) mainFace->drawText(picture, x, y, width, height, textColour, text);
}

// A second face takes precedence and gets no background fill. Otherwise the top byte of a colour
// decides whether it is used: a highlightColour of 0x00FF0000 counts as unset and textColour is
// drawn, while 0xFFFF0000 is used.
void Font::drawTextStyled(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, const char16_t* text) const {
    if (secondFace) {
        secondFace->drawText(picture, x, y, width, height, highlightColour, text);
        return;
    }
    if (!mainFace) return;
    if ((backgroundColour >> 24) != 0) picture.fillRect(x, y, width, height, backgroundColour);
    mainFace->drawText(picture, x, y, width, height, (highlightColour >> 24) != 0 ? highlightColour : textColour,
                       text);
}

void Font::drawCaret(Picture& picture, std::int32_t x, std::int32_t y) const {
    if (caretPicture.object != nullptr)
        picture.drawPicture(x, y, *caretPicture.object, 0);
    else
        picture.drawVerticalLine(x, y, getHeight(), caretColour);
}

} // namespace Vesk
