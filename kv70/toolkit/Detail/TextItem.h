#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/FontManager.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::Rwo {
class Picture;
}

namespace Vesk::DETAIL {

/** A text with a font, alignments and an optional shortening to a width: what controls draw their captions,
    rows and entries with. Holds its font by reference only; the owning control resolves and releases it
    through its form's font manager. A value inside a control; interface thread only. */
class TextItem {
public:
    static constexpr std::uint32_t kNewestVersion = 1;
    enum Alignment : std::int32_t { kStart = 0, kCentred = 1, kEnd = 2 };
    /** Shortening modes: keep the start (0 and any other value), keep the end (1), paths (2 to 5: 3 and 5
        name known folders, 4 and 5 drop a trailing backslash), keep both ends (6). */
    enum ShorteningMode : std::int32_t {
        kKeepStart = 0,
        kKeepEnd = 1,
        kPath = 2,
        kPathFolders = 3,
        kPathNoTrailing = 4,
        kPathFoldersNoTrailing = 5,
        kKeepBothEnds = 6
    };

    TextItem() = default;
    TextItem(const TextItem&) = delete;
    TextItem& operator=(const TextItem&) = delete;
    virtual ~TextItem() = default;
    /** The text arrives as Windows-1252, is looked up in the "resources" catalogue and has every backslash-n
        turned into a line break. A version above 1 is fatal. Whether the stream is still good. */
    virtual bool read(Zh::Zbl::Stream& stream);
    /** Always version 1, the text as UTF-8. */
    virtual bool write(Zh::Zbl::Stream& stream);
    /** The font widths and heights come from. */
    virtual Font* measuringFont() const { return font.object; }
    virtual Font* drawingFont() const { return font.object; }

    /** True when the text changed. */
    bool setText(const char16_t* zeroTerminated);
    bool setText(const Zh::Zbl::String& value);
    /** Stores the ellipsis and turns shortening on. */
    void setEllipsis(const Zh::Zbl::String& value);
    /** False when the font was already resolved or no manager is given. */
    bool setFontId(std::int32_t id, FontManager* fonts, std::int32_t flag) {
        return font.setId(id, fonts, flag);
    }
    /** The item's own text (all its lines) or the given one (one line); nothing without a resolved font. */
    void draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& rect, const Zh::Zbl::String* text,
              bool styled) const;
    /** The text shortened to width pixels by the item's mode. */
    Zh::Zbl::String shorten(const Zh::Zbl::String& text, std::int32_t width) const;

    void setHorizontalAlignment(std::int32_t value) { horizontalAlignment = value; }
    void setVerticalAlignment(std::int32_t value) { verticalAlignment = value; }
    void setShorteningMode(std::int32_t value) { shorteningMode = value; }
    const Zh::Zbl::String& getText() const { return text; }
    std::int32_t getLineCount() const { return lineCount; }
    std::int32_t getHorizontalAlignment() const { return horizontalAlignment; }
    std::int32_t getVerticalAlignment() const { return verticalAlignment; }

    FontRef font;

private:
    void countLines();
    Zh::Zbl::String keepStart(const Zh::Zbl::String& s, std::int32_t w, const Zh::Zbl::String& e) const;
    Zh::Zbl::String keepEnd(const Zh::Zbl::String& s, std::int32_t w) const;
    Zh::Zbl::String keepBothEnds(const Zh::Zbl::String& s, std::int32_t w) const;
    Zh::Zbl::String shortenPath(const Zh::Zbl::String& s, std::int32_t w) const;
    std::int32_t widthOf(const Zh::Zbl::String& s) const;
    std::int32_t fit(const Zh::Zbl::String& s, std::int32_t x) const;
    void drawLine(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& rect, std::int32_t top,
                  Zh::Zbl::String line, bool styled) const;

    std::int32_t horizontalAlignment = kStart;
    std::int32_t verticalAlignment = kStart;
    Zh::Zbl::String text;
    std::int32_t lineCount = 0;
    Zh::Zbl::String ellipsis;
    bool shorteningEnabled = false;
    std::int32_t shorteningMode = kKeepStart;
};

/** A background panel item with a text item drawn inside margins; the whole record is read and written
    through either base. */
class TextPanelItem : public PanelItem, public TextItem {
public:
    static constexpr std::uint32_t kNewestVersion = 2;

    /** Version 0 reads nothing; a version above 2 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;

    /** Draws inside the margins (the left one widened by extraLeft); nothing when they leave no room. */
    void drawText(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& rect, const Zh::Zbl::String* text,
                  bool styled, std::int32_t extraLeft) const;
    /** The measuring font's line height (8 without one) and the top and bottom margins. */
    std::int32_t preferredHeight() const;
    /** False when a font with an id is to be resolved and no manager is given. */
    bool loadFont(FontManager* fonts, std::int32_t flag) { return font.resolve(fonts, flag); }
    void releaseFont(FontManager* fonts) { font.unresolve(fonts); }

    void setLeftMargin(std::int32_t value) { leftMargin = value; }
    void setRightMargin(std::int32_t value) { rightMargin = value; }
    void setTopMargin(std::int32_t value) { topMargin = value; }
    void setBottomMargin(std::int32_t value) { bottomMargin = value; }
    std::int32_t getLeftMargin() const { return leftMargin; }
    std::int32_t getRightMargin() const { return rightMargin; }
    std::int32_t getTopMargin() const { return topMargin; }
    std::int32_t getBottomMargin() const { return bottomMargin; }

private:
    std::int32_t leftMargin = 1;
    std::int32_t rightMargin = 1;
    std::int32_t topMargin = 1;
    std::int32_t bottomMargin = 1;
};

/** A text panel item with a selected and a highlighted look, each with its colour (replacing the background
   or painted over the item) and its font. */
class SelectableTextPanelItem : public TextPanelItem {
public:
    static constexpr std::uint32_t kNewestVersion = 1;
    enum Look : std::int32_t { kNormalLook = 0, kSelectedLook = 1, kHighlightedLook = 2 };

    /** The text panel record, then this item's part; a failed panel part reads nothing more. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;
    Font* measuringFont() const override { return activeFont(); }
    Font* drawingFont() const override { return activeFont(); }

    /** False when a font manager is needed and missing. */
    bool loadResources(PictureManager* pictures, FontManager* fonts, std::int32_t flag);
    void unloadResources(PictureManager* pictures, FontManager* fonts);
    /** Plain colours and no overlays, then a text panel record only. */
    bool resetAndRead(Zh::Zbl::Stream& stream);
    /** Bracket the drawing of the panel (with getLook() as its frame) and of its text. */
    void beginDraw(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& itemRect, const Zh::Zbl::Rect& fillRect,
                   bool selected, bool highlighted);
    void endDraw(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& itemRect, const Zh::Zbl::Rect& fillRect);

    void setSelectedColour(std::uint32_t value) { selectedColour = value; }
    void setHighlightedColour(std::uint32_t value) { highlightedColour = value; }
    void setSelectedOverlay(bool value) { selectedOverlay = value; }
    bool setSelectedFontId(std::int32_t id, FontManager* fonts, std::int32_t flag) {
        return selectedFont.setId(id, fonts, flag);
    }
    bool setHighlightedFontId(std::int32_t id, FontManager* fonts, std::int32_t flag) {
        return highlightedFont.setId(id, fonts, flag);
    }
    std::uint32_t getSelectedColour() const { return selectedColour; }
    bool getSelectedOverlay() const { return selectedOverlay; }
    std::int32_t getLook() const { return look; }

    FontRef selectedFont;
    FontRef highlightedFont;

private:
    Font* activeFont() const;
    std::int32_t frameCount() const;

    std::uint32_t selectedColour = 0xFFFFFFFF;
    std::uint32_t highlightedColour = 0xFF7D7D7D;
    bool selectedOverlay = false;
    bool highlightedOverlay = false;
    bool drawnHighlighted = false;
    bool drawnSelected = false;
    std::int32_t look = kNormalLook;
    std::int32_t savedPanelType = kColour;
};

} // namespace Vesk::DETAIL
