#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Controls/ListControlDefImpl.h"
#include "kv70/toolkit/Detail/MenuEntry.h"
#include "kv70/toolkit/Detail/MenuLevel.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/ResourceManager.h"

namespace Vesk {
class PopupMenuControlBase;
}

namespace Vesk::DETAIL {

/** One open level of a pop-up menu: a one-column list without a header showing the children of the node at
    its path, whose row under the mouse is its selected (highlighted) row. Made by the pop-up menu and owned
    by the pop-up's inner form. Interface thread only. */
template <class Impl>
class MenuControl : public Impl, public MenuLevel {
public:
    /** Moves shorter than this right after the level opens keep the highlighted row. */
    static constexpr std::int32_t kMoveThreshold = 5;

    MenuControl(PopupMenuControlBase& owner, const MenuPath& shown);
    /** Reports the closing of the level to the pop-up menu. */
    ~MenuControl() override;

    // ---- What the pop-up menu asks ----
    Control& levelControl() override { return *this; }
    Zh::Zbl::Point preferredLevelSize(Zh::Zbl::Point within) override;
    std::int32_t innerLevelWidth() const override;
    Zh::Zbl::Rect entryRect(std::int32_t index) const override;

    // ---- Answers to the list ----
    std::int32_t columnCount() const override { return 1; }
    std::int32_t rowCount() const override;
    bool hasHeader() const override { return false; }
    Zh::Zbl::String columnTitle(std::int32_t) const override { return {}; }
    ControlValue cellValue(std::int32_t row, std::int32_t column) const override;
    std::int32_t editKind(std::int32_t) const override { return 1; }
    bool rowEnabled(std::int32_t row) const override;
    bool isRowSelected(std::int32_t row) const override { return row == highlightedRow; }
    void storeRowSelected(std::int32_t row, bool selected) override;
    void scrollTo(std::int32_t x, std::int32_t y, bool unclamped) override;
    bool handleEvent(std::int32_t eventId, void* payload) override;
    std::uint32_t invalidate(std::uint32_t bits) override;

    /** The path of the entry in the row. */
    MenuPath entryPath(std::int32_t row) const;
    MenuEntry* entryOf(std::int32_t row) const;
    const MenuPath& getPath() const { return path; }
    std::int32_t getHighlightedRow() const { return highlightedRow; }
    bool isSuspended() const { return suspended; }
    PopupMenuControlBase& getPopup() const { return popup; }

private:
    /** Whether the move counts, after the threshold that follows opening. */
    bool moveCounts(Zh::Zbl::Point point);
    /** The level with the id in the same inner form, or none. */
    MenuControl* siblingLevel(std::int32_t levelId) const;

    PopupMenuControlBase& popup;
    MenuPath path;
    std::int32_t highlightedRow = -1;
    Zh::Zbl::Point reference{-1, -1};
    bool movesCount = false;
    bool suspended = false;
};

/** The menu level the pop-up menu creates: white, a 1-pixel margin, the entry under the mouse in a grey
    wash, separator rows of a black line and an arrow on submenu entries (a picture, or an inverted
    triangle). Interface thread only. */
class StandardMenuControl : public MenuControl<ListControlDefImpl> {
public:
    static constexpr std::int32_t kArrowWidthWithoutPicture = 20;
    static constexpr std::int32_t kMinimumEntryWidth = 20;

    StandardMenuControl(PopupMenuControlBase& owner, const MenuPath& shown);
    ~StandardMenuControl() override;

    void loadResources(Form* owner) override;
    void unloadResources() override;
    void drawCell(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t column,
                  const Zh::Zbl::Rect& rect) override;

    /** Bits of the entries' alignment word: at the start of the entry (else centred), at its end, in the
        middle of its height (else at its top). */
    enum AlignmentBits : std::int32_t { kAlignStart = 1, kAlignMiddle = 2, kAlignEnd = 4 };
    /** The "TPI" resource type of entry styles: a text panel item record. */
    static constexpr const char* kEntryStyleType = "TPI";

    void setSubmenuArrowPicture(std::int32_t pictureId);
    /** The entries' text colours in place of their fonts' own: normal entries, the one under the mouse and
        disabled ones; 0 keeps the font's colour. The fonts are shared, so each row lends them its colour only
        while it is drawn. */
    void setTextColor(std::uint32_t argb);
    void setHighlightColor(std::uint32_t argb);
    void setDisabledColor(std::uint32_t argb);
    void setSeparatorColor(std::uint32_t argb);
    /** The level's background: the picture stretched over it, taken from and given back to the manager
        given (one that outlives the level), not the form's. */
    void setPictureResource(std::int32_t pictureId, PictureManager* pictures);
    /** The entries' text placement, a word of AlignmentBits. */
    void setItemAlignment(std::int32_t word);
    /** The entry style: the margins of the entry text item, and so the entries' height, from the text panel
        record of the form's "TPI" resource of the id when the level loads; the entries' text, fonts, colours
        and alignment stay the menu's. An id without a readable record leaves the look as it is. */
    void setItemHeight(std::int32_t styleResourceId);
    /** The room between the level's sides and the entries' texts, in pixels; taken over a style's. */
    void setTextSpacing(std::int32_t left, std::int32_t right);

    PanelItem& getSeparatorItem() { return separatorItem; }
    bool hasSubmenuEntries() const { return submenuEntries; }
    const PictureRef& getArrowPicture() const { return arrow; }
    std::uint32_t getTextColor() const { return textColour; }
    std::uint32_t getHighlightColor() const { return highlightColour; }
    std::uint32_t getDisabledColor() const { return disabledColour; }
    std::int32_t getItemStyle() const { return entryStyle; }
    /** Whether the entry style's record was read when the level loaded. */
    bool isItemStyleApplied() const { return styleApplied; }

private:
    void drawTriangle(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& cell) const;
    void applyEntryStyle(Form* owner);
    void applyTextSpacing();
    /** The colour a row's text is drawn in; 0 for its font's own. */
    std::uint32_t rowTextColour(std::int32_t row) const;

    PictureRef arrow;
    PanelItem separatorItem;
    bool submenuEntries = false;
    /** What loading added to the cell item's right margin, taken back at unloading. */
    std::int32_t addedMargin = 0;
    std::uint32_t textColour = 0;
    std::uint32_t highlightColour = 0;
    std::uint32_t disabledColour = 0;
    /** The manager the background picture comes from, when not the form's. */
    PictureManager* backgroundPictures = nullptr;
    std::int32_t entryStyle = 0;
    bool styleApplied = false;
    std::int32_t spacingLeft = -1;
    std::int32_t spacingRight = -1;
};

extern template class MenuControl<ListControlDefImpl>;

} // namespace Vesk::DETAIL
