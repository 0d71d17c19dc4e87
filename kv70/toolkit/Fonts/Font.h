#pragma once

#include <cstdint>
#include <memory>

#include "kv70/toolkit/ResourceManager.h"

namespace Zh::Zbl {
class Stream;
}

namespace Vesk {

class FontManager;

namespace DETAIL {
class BasicFont;
}

/** A font of the toolkit as an "FNT" record describes it: a picture font or a TrueType face at a pixel size,
    with its colours and caret. Made and deleted by the font manager, which counts its holders; interface
    thread only. */
class Font {
public:
    static constexpr std::uint32_t kNewestVersion = 2;
    enum Kind : std::int32_t { kPictureFont = 0, kNoGlyphs = 1, kTrueType = 2 };

    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    virtual ~Font();

    /** The "FNT" record; a version above 2 is fatal. Whether the stream is still good. */
    bool read(Zh::Zbl::Stream& stream);
    /** Loads the faces of the kind; false when a face that must exist could not be made. */
    bool load(PictureManager* pictures, FontManager* fonts);
    void unload();

    void setKind(std::int32_t newKind);
    void setGlyphPictureId(std::int32_t id);
    void setHighlightGlyphPictureId(std::int32_t id);
    void setCaretPictureId(std::int32_t id);
    void setFaces(std::int32_t face, std::int32_t secondFace);
    void setSize(std::int32_t size);
    void setTextColour(std::uint32_t colour) { textColour = colour; }
    void setHighlightColour(std::uint32_t colour) { highlightColour = colour; }
    void setBackgroundColour(std::uint32_t colour) { backgroundColour = colour; }
    void setCaretColour(std::uint32_t colour) { caretColour = colour; }

    std::int32_t getTextWidth(const char16_t* text, std::int32_t count) const;
    std::int32_t getCharIndexAtX(const char16_t* text, std::int32_t x, bool stopBefore) const;
    std::int32_t getHeight() const;
    void drawText(Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  const char16_t* text) const;
    void drawTextStyled(Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, const char16_t* text) const;
    void drawCaret(Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y) const;

    std::int32_t getKind() const { return kind; }
    std::int32_t getFaceId() const { return faceId; }
    std::int32_t getPixelSize() const { return pixelSize; }
    std::uint32_t getTextColour() const { return textColour; }
    DETAIL::BasicFont* getMainFace() const { return mainFace.get(); }
    DETAIL::BasicFont* getSecondFace() const { return secondFace.get(); }

private:
    std::unique_ptr<DETAIL::BasicFont> makeTrueTypeFace(std::int32_t face);

    std::int32_t kind = kPictureFont;
    PictureManager* pictureManager = nullptr;
    FontManager* fontManager = nullptr;
    PictureRef glyphPicture;
    PictureRef highlightGlyphPicture;
    std::int32_t faceId = 1;
    std::int32_t secondFaceId = 0;
    std::int32_t pixelSize = 10;
    std::uint32_t textColour = 0xFF000000;
    std::uint32_t highlightColour = 0;
    std::uint32_t backgroundColour = 0xFFFFFFFF;
    std::uint32_t caretColour = 0xFF000000;
    PictureRef caretPicture;
    std::unique_ptr<DETAIL::BasicFont> mainFace;
    std::unique_ptr<DETAIL::BasicFont> secondFace;
};

} // namespace Vesk
