#pragma once

#include <cstdint>

#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/ControlValue.h"
#include "kv70/toolkit/Controls/ListControlBase.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Detail/TextItem.h"

namespace Vesk {

class TextEditControl;
class ValueEditControl;

namespace DETAIL {

/** The default list: every cell drawn with one selectable text panel item, every header cell with one text
    panel item, a background item behind the rows, up to two icons in the first column, and cells edited in
    place by a text editor (id 123) and a value editor (id 124) that live hidden in the inner form. Counts,
    titles, values and edit kinds come from the derived list. Interface thread only. */
class ListControlDefImpl : public ListControlBase {
public:
    static constexpr std::uint32_t kNewestVersion = 12;
    static constexpr std::int32_t kTextEditorId = 123;
    static constexpr std::int32_t kValueEditorId = 124;
    enum SelectionMode : std::int32_t { kNoSelection = 0, kSingleSelection = 1, kMultipleSelection = 2 };
    enum EditKind : std::int32_t { kTextEdit = 2, kNumericEdit = 3 };

    ListControlDefImpl();
    ~ListControlDefImpl() override;

    // ---- Answers to the list base ----
    bool beginEdit(std::int32_t row, std::int32_t column) override;
    void endEdit(bool commit, std::int32_t a, std::int32_t b) override;
    /** The minimum raised to the widest cell text plus the cell item's side margins. */
    std::int32_t preferredColumnWidth(std::int32_t column) const override;
    bool hasHeader() const override { return headerShown; }
    std::int32_t headerHeight() const override { return headerItem.preferredHeight(); }
    bool isColumnSortable(std::int32_t) const override { return columnsSortable; }
    bool canEditCell(std::int32_t, std::int32_t) const override { return false; }
    bool canDragCell(std::int32_t row, std::int32_t column) const override;
    bool canDropAt(std::int32_t, std::int32_t) const override { return dropAllowed; }
    void drawCell(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t column,
                  const Zh::Zbl::Rect& rect) override;
    void drawHeaderCell(Zh::Rwo::Picture& picture, std::int32_t column, const Zh::Zbl::Rect& rect) override;
    std::int32_t rowGap() const override { return rowSpacing; }
    std::int32_t columnGap() const override { return columnSpacing; }
    bool allowsMultipleSelection() const override { return selectionMode == kMultipleSelection; }
    bool allowsSelection() const override { return selectionMode != kNoSelection; }
    bool cellOption(std::int32_t row, std::int32_t column) const override { return !showsIcons(row, column); }
    bool columnOption(std::int32_t) const override { return false; }
    /** The row spacing plus the taller of the icons' frames and the cell item's preferred height. */
    std::int32_t lineStepY() const override;
    void drawRegion(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override;
    /** Opaque over a background of one opaque colour, which fills the whole rectangle. */
    bool isTransparent() const override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** The common control record, then versions 9 to 12; other versions answer false. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 12. */
    bool write(Zh::Zbl::Stream& stream) override;

    // ---- Added operations ----
    virtual Zh::Zbl::String columnTitle(std::int32_t column) const = 0;
    /** Text cells are of kind 5. */
    virtual ControlValue cellValue(std::int32_t row, std::int32_t column) const = 0;
    /** 2 text, 3 numeric, any other no editor. */
    virtual std::int32_t editKind(std::int32_t column) const = 0;
    /** -1 for none. */
    virtual std::int32_t firstIconFrame(std::int32_t) const { return 0; }
    virtual std::int32_t secondIconFrame(std::int32_t) const { return 0; }
    virtual void setColumnsSortable(bool) {}
    /** A row that is not enabled is drawn with the cell item's highlighted look. */
    virtual bool rowEnabled(std::int32_t) const { return true; }
    virtual void prepareTextEditor(TextEditControl& editor, std::int32_t row, std::int32_t column);
    virtual void prepareValueEditor(ValueEditControl& editor, std::int32_t row, std::int32_t column);
    virtual bool setFirstIconFrame(std::int32_t, std::int32_t) { return false; }
    virtual bool setSecondIconFrame(std::int32_t, std::int32_t) { return false; }
    virtual TextPanelItem& headerItemOf(std::int32_t) { return headerItem; }
    virtual SelectableTextPanelItem& cellItemOf(std::int32_t) { return cellItem; }
    virtual const SelectableTextPanelItem& cellItemOf(std::int32_t) const { return cellItem; }
    virtual TextEditControl* createTextEditor();
    virtual ValueEditControl* createValueEditor();
    virtual const TextPanelItem& editorLook(std::int32_t) const { return cellItem; }

    // ---- Setters ----
    void setRowSpacing(std::int32_t pixels);
    void setColumnSpacing(std::int32_t pixels);
    void setHeaderFont(std::int32_t fontId);
    void setCellFont(std::int32_t fontId);
    void setHeaderHorizontalAlignment(std::int32_t value);
    void setHeaderVerticalAlignment(std::int32_t value);
    void setCellHorizontalAlignment(std::int32_t value);
    void setCellVerticalAlignment(std::int32_t value);
    void setCellBackgroundColour(std::uint32_t argb);
    void setCellSelectedFont(std::int32_t fontId);
    void setCellHighlightedFont(std::int32_t fontId);
    void setCellSelectedColour(std::uint32_t argb);
    void setCellHighlightedColour(std::uint32_t argb);
    void setBackgroundType(std::int32_t type);
    void setBackgroundColour(std::uint32_t argb);
    void setBackgroundPicture(std::int32_t pictureId);
    void setSelectionMode(std::int32_t mode) { selectionMode = mode; }
    void setHeaderShown(bool on) { headerShown = on; }
    void setCellsDraggable(bool on) { cellsDraggable = on; }
    void setDropAllowed(bool on) { dropAllowed = on; }
    void setIconSpacing(std::int32_t pixels) { iconSpacing = pixels; }
    void setFirstIcon(std::int32_t pictureId) { firstIconId = pictureId; }
    void setSecondIcon(std::int32_t pictureId) { secondIconId = pictureId; }
    void storeColumnsSortable(bool on) { columnsSortable = on; }

    TextPanelItem& getHeaderItem() { return headerItem; }
    SelectableTextPanelItem& getCellItem() { return cellItem; }
    PanelItem& getBackgroundItem() { return backgroundItem; }
    std::int32_t getSelectionMode() const { return selectionMode; }
    std::int32_t getRowSpacing() const { return rowSpacing; }
    std::int32_t getColumnSpacing() const { return columnSpacing; }
    std::int32_t getIconSpacing() const { return iconSpacing; }
    bool getColumnsSortable() const { return columnsSortable; }
    bool isHeaderShown() const { return headerShown; }
    TextEditControl* textEditor() const;
    ValueEditControl* valueEditor() const;

protected:
    /** Whether drawCell fills the whole cell opaquely, so that drawRegion leaves the background out under
        it: a cell item of one opaque colour in the row's look. A derived list that draws its cells itself
        answers for them. */
    virtual bool cellHidesBackground(std::int32_t row, std::int32_t column) const;

private:
    void drawBackground(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& area);
    bool showsIcons(std::int32_t row, std::int32_t column) const;
    std::int32_t tallestLine() const;
    void readOldRecord(Zh::Zbl::Stream& stream, std::uint32_t version);
    void readNewRecord(Zh::Zbl::Stream& stream);
    void prepareLook(Control& editor, TextPanelItem& look, std::int32_t row, std::int32_t column);

    TextPanelItem headerItem;
    SelectableTextPanelItem cellItem;
    PanelItem backgroundItem;
    std::int32_t selectionMode = kSingleSelection;
    std::int32_t columnSpacing = 2;
    std::int32_t rowSpacing = 2;
    std::uint32_t keptColour = 0xFF808080;
    bool keptFlag = false;
    bool columnsSortable = true;
    bool headerShown = true;
    bool cellsDraggable = false;
    bool dropAllowed = false;
    std::int32_t iconSpacing = 1;
    std::int32_t firstIconId = 0;
    Zh::Rwo::Picture* firstIcon = nullptr;
    std::int32_t secondIconId = 0;
    Zh::Rwo::Picture* secondIcon = nullptr;
};

} // namespace DETAIL
} // namespace Vesk
