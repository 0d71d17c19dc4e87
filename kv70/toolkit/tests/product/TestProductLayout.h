#pragma once

#include <cstdint>
#include <iterator>

// The toolkit's test product's resources and the layout of its editor, shared by the generator that writes
// the records and the product that reads them. The editor is a scrollable form whose content holds one
// sub-form per page; a page is a form of the controls of one part of the toolkit, stacked below the pages
// before it. A new page is an entry of kPages and a builder of its form in
// tools/MakeTestProductResources.cpp.
namespace toolkit_product {

struct Extent {
    std::int32_t width;
    std::int32_t height;
};

struct Page {
    std::int32_t formId;
    const char* name;
    Extent size;
};

// Maps, pictures, fonts and faces.
inline constexpr std::int32_t kPictureMap = 1;
inline constexpr std::int32_t kFontMap = 1;
inline constexpr std::int32_t kBackgroundPicture =
    1;                                            // nine parts, borders of kBackgroundBorder, tiled middle
inline constexpr std::int32_t kPanelPicture = 2;  // a nine-part panel, borders of kPanelBorder
inline constexpr std::int32_t kTilePicture = 3;   // a tile face, kTileSize square
inline constexpr std::int32_t kButtonPicture = 4; // two frames (off, on) of kButtonSize
inline constexpr std::int32_t kKnobPicture = 5;   // kKnobFrames frames of kKnobSize square
inline constexpr std::int32_t kHandlePicture =
    6; // a slider's handle: normal and disabled frames of kHandleSize
inline constexpr std::int32_t kBackgroundSize = 160;
inline constexpr std::int32_t kBackgroundBorder = 8;
inline constexpr std::int32_t kPanelSize = 48;
inline constexpr std::int32_t kPanelBorder = 12;
inline constexpr std::int32_t kTileSize = 64;
inline constexpr Extent kButtonSize{120, 28};
inline constexpr std::int32_t kKnobFrames = 31;
inline constexpr std::int32_t kKnobSize = 40;
inline constexpr Extent kHandleSize{24, 12};
inline constexpr std::int32_t kTextFont = 1; // DejaVu Sans at 13 pixels
inline constexpr std::int32_t kTextFace = 1;
inline constexpr std::int32_t kFieldFont = 2; // the same, its selection white on kSelectionColour
inline constexpr std::uint32_t kSelectionColour = 0xFF2050C0;

// Forms.
inline constexpr std::int32_t kContentForm = 1000;
inline constexpr std::int32_t kContainersPage = 1100;
inline constexpr std::int32_t kTileForm = 1101;
inline constexpr std::int32_t kValuesPage = 1200;
inline constexpr std::int32_t kAboutForm = 1201;
inline constexpr std::int32_t kListsPage = 1300;

/** The editor's first size: the scrollable form's viewport with its bars. */
inline constexpr Extent kEditorSize{480, 320};
inline constexpr std::int32_t kPageMargin = 20;
/** The containers page: its panel holds kTileColumns x kTileRows sub-forms of the tile form. */
inline constexpr std::int32_t kTileColumns = 12;
inline constexpr std::int32_t kTileRows = 8;
inline constexpr std::int32_t kTileStep = 80;
inline constexpr std::int32_t kTileInset = 30;

/** The value-controls page: a switch of each style (ids 1 to 6, style = id - 1) and the About switch, the
    knob and the slider, a value field of each kind (kind = id - kFirstValueField), the text fields and the
    labels. */
inline constexpr std::int32_t kAboutSwitch = 7;
inline constexpr std::int32_t kKnob = 20;
inline constexpr std::int32_t kSlider = 21;
inline constexpr std::int32_t kFirstValueField = 30;
inline constexpr std::int32_t kValueKinds = 6;
inline constexpr std::int32_t kSingleLineField = 40;
inline constexpr std::int32_t kMultiLineField = 41;
inline constexpr std::int32_t kPasswordField = 42;
inline constexpr std::int32_t kFirstLabel = 50;
inline constexpr std::uint32_t kFieldPaper = 0xFFF4F0E8;
inline constexpr std::uint32_t kLabelPaper = 0xFFC8D2D2;
inline constexpr std::uint32_t kSliderTrackColour = 0xFF5A6470;

/** The lists page: the product's table (kind "TestList") and the switch whose report opens the three-level
    pop-up menu below it. */
inline constexpr std::int32_t kList = 60;
inline constexpr std::int32_t kMenuSwitch = 61;
inline constexpr std::int32_t kListLeft = 20;
inline constexpr std::int32_t kListTop = 20;
inline constexpr Extent kListSize{460, 290};
inline constexpr std::uint32_t kListTrackColour = 0xFFB0B8B8;
/** A menu entry's height in the text font. */
inline constexpr std::int32_t kMenuRowHeight = 17;

/** The stacks-and-lists page: a toggle switch that shows the other of the stacked sub-form's two forms, and
    a List2 of kStackRows instruments with a text, a numeric and a note column, every header sorting. */
inline constexpr std::int32_t kStacksPage = 1500;
inline constexpr std::int32_t kStackFirstForm = 1501;
inline constexpr std::int32_t kStackSecondForm = 1502;
inline constexpr std::int32_t kStackSwitch = 150;
inline constexpr std::int32_t kStack = 151;
inline constexpr std::int32_t kStackList = 152;
inline constexpr std::int32_t kStackFormLabel = 1;
inline constexpr Extent kStackOrigin{20, 84};
inline constexpr Extent kStackSize{280, 200};
inline constexpr Extent kStackListOrigin{330, 20};
inline constexpr Extent kStackListSize{350, 290};
inline constexpr std::int32_t kStackRows = 12;
inline constexpr std::uint32_t kStackFirstPaper = 0xFFC8DCF0;
inline constexpr std::uint32_t kStackSecondPaper = 0xFFF0D8B0;

/** The trees-and-boxes page: a tree of three levels, an object box over kBoxNameCount names, a shade area
    over the panel, a scope, a level monitor of kMeterFrames frames (the level's, then the clip light's drawn
    over them) and the switch that opens the file dialog. */
inline constexpr std::int32_t kTreesPage = 1600;
inline constexpr std::int32_t kTree = 160;
inline constexpr std::int32_t kObjectBox = 161;
inline constexpr std::int32_t kShadeArea = 162;
inline constexpr std::int32_t kScope = 163;
inline constexpr std::int32_t kLevelMonitor = 164;
inline constexpr std::int32_t kOpenSwitch = 165;
inline constexpr std::int32_t kMeterPicture = 16;
inline constexpr Extent kMeterSize{20, 80};
inline constexpr std::int32_t kMeterFrames = 12;
inline constexpr std::int32_t kClipFrames = 2;
inline constexpr std::int32_t kBoxNameCount = 50;
inline constexpr std::uint32_t kShadeColour = 0x80203070;
inline constexpr std::uint32_t kScopePaper = 0xFF18202C;
inline constexpr std::uint32_t kTraceColour = 0xFF60E080;
inline constexpr const char* kOpenDialogTitle = "Open a take";

/** The menus page: a preset-like second menu button (kind "ButtonMenu", class "ButtonMenuControl2") whose
    tree menu opens below it and whose caption shows the chosen preset, and a button menu whose self-drawn
    menu of kSizeEntryCount entries, at most kSizeMenuHeight tall, has a checked and an unchecked entry and a
    submenu. */
inline constexpr std::int32_t kMenusPage = 1400;
inline constexpr std::int32_t kPresetButton = 140;
inline constexpr std::int32_t kSizeButton = 141;
inline constexpr std::int32_t kSizeEntryCount = 20;
inline constexpr std::int32_t kSizeCheckedEntry = 2; // the next one is checkable and unchecked
inline constexpr std::int32_t kSizeSubmenuEntry = 5;
inline constexpr std::int32_t kSizeMenuHeight = 160;

/** The about form: its version and processor labels and its close switch. */
inline constexpr Extent kAboutSize{320, 140};
inline constexpr std::int32_t kAboutVersionLabel = 1;
inline constexpr std::int32_t kAboutProcessorLabel = 2;
inline constexpr std::int32_t kAboutCloseSwitch = 3;
inline constexpr Extent kAboutClosePosition{100, 96};
inline constexpr const char* kAboutTitle = "About KV70 Toolkit Test";

inline constexpr Page kPages[] = {
    {kContainersPage, "Containers", {1000, 720}},
    {kValuesPage, "Value controls", {700, 330}},
    {kListsPage, "Lists and menus", {700, 330}},
    {kMenusPage, "Menus", {700, 330}},
    {kStacksPage, "Stacks and lists", {700, 330}},
    {kTreesPage, "Trees and boxes", {700, 330}},
};

/** The least the content takes: larger than the benchmark's 1000 x 700 window, so that both bars show there
    too. */
inline constexpr Extent kContentMinimum{1040, 760};

/** The index in kPages of the page of the form id; -1 for none. */
inline constexpr std::int32_t pageIndexOf(std::int32_t formId) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kPages)); ++i)
        if (kPages[i].formId == formId) return i;
    return -1;
}

/** The sub-form of page index i: its id on the content form, and its top-left. */
inline constexpr std::int32_t pageControlId(std::int32_t index) {
    return 100 + index;
}
inline constexpr Extent pageOrigin(std::int32_t index) {
    std::int32_t top = kPageMargin;
    for (std::int32_t i = 0; i < index; ++i)
        top += kPages[i].size.height + kPageMargin;
    return {kPageMargin, top};
}
inline constexpr Extent contentSize() {
    std::int32_t width = kContentMinimum.width;
    std::int32_t height = kPageMargin;
    for (const Page& page : kPages) {
        width = width > page.size.width + 2 * kPageMargin ? width : page.size.width + 2 * kPageMargin;
        height += page.size.height + kPageMargin;
    }
    return {width, height > kContentMinimum.height ? height : kContentMinimum.height};
}

} // namespace toolkit_product
