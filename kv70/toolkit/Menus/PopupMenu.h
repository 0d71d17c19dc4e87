#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Fonts/FontManager.h"

namespace Vesk {

class FormManager;
class PopupMenu;

/** Reports of a self-drawn menu; their payloads live on the sender's stack for the call. */
inline constexpr std::int32_t kPopupMenuChosenNotice = 100001;
inline constexpr std::int32_t kPopupMenuClosedNotice = 100101;

/** Payload of 100001: the entry chosen and the menu (the root or a submenu) that holds it. */
struct PopupMenuChosen {
    std::int32_t cause = 1000;
    void* event = nullptr;
    std::int32_t index = -1;
    PopupMenu* menu = nullptr;
};
/** Payload of 100101: cause 1000 after a choice or a release outside, 100001 when the capture was lost. */
struct PopupMenuClosed {
    std::int32_t cause = 1000;
    void* event = nullptr;
};

/** The self-drawn menu: text entries with separators, check marks and nested submenus, drawn with a frame, a
    drop shadow and, when too tall, a scroll bar. The root receives the events of its whole tree (its
    rectangle grows over its open submenus) and draws it. At most one tree is open in the process. Owned by
    whoever creates it (a button, or a form when it is one of its controls); owns its entries and their
    submenus. Interface thread only. */
class PopupMenu : public Control {
public:
    /** Timer events during which the release of the opening click is ignored. */
    static constexpr std::int32_t kReleaseGuardEvents = 7;
    static constexpr std::int32_t kRowPadding = 2;
    static constexpr std::int32_t kContentInset = 4;
    static constexpr std::int32_t kArrowSize = 3;
    static constexpr std::int32_t kShadowSize = 1;
    static constexpr std::int32_t kScrollBarWidth = 12;
    /** The height of a row's text without a font. */
    static constexpr std::int32_t kFontlessTextHeight = 10;
    /** The width of a character without a font. */
    static constexpr std::int32_t kFontlessCharWidth = 6;
    /** A shorter thumb is still hit over this height. */
    static constexpr std::int32_t kThumbHitHeight = 16;
    static constexpr std::int32_t kTimer = 0;
    enum OpenMode : std::int32_t { kOwnerOnly = 0, kRightPress = 1, kLeftPress = 2, kEitherPress = 3 };
    enum Check : std::int32_t { kNoCheck = 0, kChecked = 1, kUnchecked = 2 };

    struct Entry {
        Zh::Zbl::String text;
        Zh::Zbl::String caption;
        Zh::Zbl::String hint;
        std::int32_t id = -1;
        std::int32_t userValue = 0;
        bool notSelectable = false;
        std::int32_t check = kNoCheck;
        std::unique_ptr<PopupMenu> submenu;

        bool isSeparator() const { return notSelectable && text.empty(); }
    };

    PopupMenu();
    ~PopupMenu() override;

    std::int32_t addEntry();
    /** Without a caption the text is the caption; false out of range. */
    bool setEntryText(std::int32_t index, const Zh::Zbl::String& text,
                      const Zh::Zbl::String* caption = nullptr);
    /** Clears the user value; false out of range. */
    bool setEntryId(std::int32_t index, std::int32_t value);
    bool makeSeparator(std::int32_t index);
    bool setEntryHint(std::int32_t index, const Zh::Zbl::String& value);
    bool setEntryCheck(std::int32_t index, std::int32_t check);
    bool setEntrySelectable(std::int32_t index, bool selectable);
    /** The entry owns the submenu from now on; false (the submenu deleted) out of range. */
    bool setEntrySubmenu(std::int32_t index, std::unique_ptr<PopupMenu> submenu);
    void clearEntries();
    std::int32_t entryCount() const { return static_cast<std::int32_t>(entries.size()); }
    const Entry* entryAt(std::int32_t index) const;

    /** Opens at the point of the form (none: the root's form, without the overlay); in the overlay the point
        is converted to window coordinates and the form manager's overlay form shows the menu. */
    void open(std::int32_t x, std::int32_t y, Form* owner, bool inOverlay, bool capture);
    /** Closes the open menu tree. */
    static void closeAll();
    /** The menu and its submenus, depth first: the first that holds a chosen entry, or none. */
    const PopupMenu* findChosenLevel() const;

    virtual Zh::Zbl::Rect getLoadedRect() const { return loadedRect; }
    /** The entries' width and height. */
    virtual Zh::Zbl::Point contentSize() const;
    virtual bool isSelfDrawnMenu() const { return true; }

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** Versions 0 and 1; above 1 is fatal; a short or broken record is refused with the entries unchanged. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 1; a not-selectable entry is written as a separator. */
    bool write(Zh::Zbl::Stream& stream) override;

    void setOpenMode(std::int32_t value) { openMode = value; }
    void setFixedWidth(std::int32_t value) { fixedWidth = value; }
    void setMinimumWidth(std::int32_t value) { minimumWidth = value; }
    void setMaximumHeight(std::int32_t value) { maximumHeight = value; }
    void setFontId(std::int32_t value);
    void setColours(std::uint32_t back, std::uint32_t highlightedBack, std::uint32_t shadow,
                    std::uint32_t line);
    void setDrawsHighlightedTextStyled(bool value) { highlightStyled = value; }

    std::int32_t getOpenMode() const { return openMode; }
    std::int32_t getReleaseGuard() const { return releaseGuard; }
    bool isOpen() const { return opened; }
    bool wasChosen() const { return chosen; }
    std::int32_t getChosenIndex() const { return chosenIndex; }
    std::int32_t getHighlightedIndex() const { return highlightedIndex; }
    const Zh::Zbl::Rect& getMenuRect() const { return menuRect; }
    const Zh::Zbl::Rect& getContentRect() const { return contentRect; }
    const Zh::Zbl::Rect& getThumbRect() const { return thumbRect; }
    Zh::Zbl::Point getScrollOffset() const { return scroll; }
    bool hasScrollBar() const { return scrollBarNeeded; }
    bool isThumbDragging() const { return thumbDragging; }
    bool isInOverlay() const { return inOverlay; }
    PopupMenu* getParentMenu() const { return parent; }
    std::int32_t getFontId() const { return font.id; }
    std::uint32_t getBackgroundColour() const { return background; }
    std::uint32_t getHighlightedBackgroundColour() const { return highlightedBackground; }
    std::uint32_t getShadowColour() const { return shadowColour; }
    std::uint32_t getLineColour() const { return lineColour; }
    bool drawsHighlightedTextStyled() const { return highlightStyled; }
    /** The height of the entry's row: the root's font height (or 10) + the padding, 3 for a separator. */
    std::int32_t rowHeight(std::int32_t index) const;

    /** The process's open root menu, or none. */
    static PopupMenu* openRootMenu();
    /** The open menu under the mouse, or none. */
    static PopupMenu* menuUnderMouse();

private:
    PopupMenu* rootMenu();
    const PopupMenu* rootMenu() const;
    const Font* rootFont() const;
    std::int32_t textWidth(const Zh::Zbl::String& text) const;
    bool hasCheckableEntry() const;
    bool inTree(const PopupMenu* menu) const;
    /** Closes this menu only. */
    void closeOne();
    void closeSubtree();
    void place(std::int32_t x, std::int32_t y, Zh::Zbl::Point area);
    /** The root's control rectangle over its open tree, or its loaded rectangle when closed. */
    void fitRootRect();
    void redrawTree();
    /** The open menu under the point: the root, else its open submenus depth first. */
    PopupMenu* openMenuAt(Zh::Zbl::Point point);
    std::int32_t rowAt(Zh::Zbl::Point point) const;
    std::int32_t rowTop(std::int32_t index) const;
    std::int32_t scrollLimit() const;
    void scrollTo(std::int32_t y);
    void updateThumb();
    PopupMenu* draggingMenu();
    void choose(PopupMenu& menu, std::int32_t row, void* event);
    void resetChosen();
    void reportClosed(std::int32_t cause, void* event);
    void drawTree(Zh::Rwo::Picture& picture);
    void drawFrame(Zh::Rwo::Picture& picture) const;
    void drawScrollBar(Zh::Rwo::Picture& picture) const;
    void drawEntries(Zh::Rwo::Picture& picture) const;
    bool handleMouseButton(const Zh::Rwo::MouseEvent& mouse, void* payload);
    bool handleMove(Zh::Zbl::Point point);
    FormManager* formManagerOf(Form* owner) const;

    std::int32_t releaseGuard = -1;
    PopupMenu* parent = nullptr;
    std::int32_t fixedWidth = -1;
    std::int32_t minimumWidth = -1;
    std::int32_t maximumHeight = -1;
    bool inOverlay = false;
    FormManager* overlayManager = nullptr;
    Zh::Zbl::Point scroll;
    bool scrollBarNeeded = false;
    bool thumbDragging = false;
    std::int32_t dragStartY = 0;
    Zh::Zbl::Point dragStartScroll;
    Zh::Zbl::Rect trackRect;
    Zh::Zbl::Rect thumbRect;
    Zh::Zbl::Rect contentRect;
    Zh::Zbl::Rect menuRect;
    std::vector<Entry> entries;
    std::int32_t chosenIndex = -1;
    std::int32_t highlightedIndex = -1;
    std::int32_t openMode = kRightPress;
    bool opened = false;
    bool chosen = false;
    Zh::Zbl::Rect loadedRect;
    std::uint32_t background = 0;
    std::uint32_t highlightedBackground = 0;
    std::uint32_t shadowColour = 0;
    std::uint32_t lineColour = 0;
    bool highlightStyled = false;
    FontRef font;
};

} // namespace Vesk
