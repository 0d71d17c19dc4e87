// Writes the toolkit test product's resources as a C++ source that registers them with the module: the
// picture and font maps and the forms through the toolkit's own writers, the font record in its layout, the
// pictures that make_pictures.py drew and the TrueType face, each as bytes.
//   MakeTestProductResources <output.cpp> <pictures folder> <face.ttf>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/LevelMonitorControl.h"
#include "kv70/toolkit/Controls/ListControl2.h"
#include "kv70/toolkit/Controls/ObjectBoxControl.h"
#include "kv70/toolkit/Controls/ScopeControl.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/ShadeAreaControl.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/TreeControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Menus/ButtonMenuControl.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductList.h"

namespace {

using namespace toolkit_product;
using Bytes = std::vector<std::uint8_t>;
using Vesk::DETAIL::PanelItem;

// One entry of the generated module: the type and id it is registered under, and its bytes. Its
// place in main's list numbers its kBytes array. writeSource prints the type between quotes
// without escaping it, so it has to be plain text with no quote or backslash, and there must be at
// least one byte, since the array takes its size from its list.
struct Resource {
    std::string type;
    std::int32_t id;
    Bytes bytes;
};

// Opened as binary so that no byte of a picture or face is translated. A path that does not open
// throws with the path in the message, which main prints before it exits with 1.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** A record written into a growing memory stream by write. */
template <class Write> Bytes record(Write write) {
    // The writer appends to a stream in memory that starts empty and grows as needed, so no caller
    // has to know a record's length beforehand.
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    // Each writer reports success by its result. A false one becomes an exception here, so a
    // half-written record never reaches the resource list.
    if (!write(stream)) throw std::runtime_error("a record did not write");
    // The stream's position after the write is taken as the record's length, so a writer has to
    // finish at the end of what it wrote and not seek back. The bytes are copied out before the
    // stream goes out of scope with its storage.
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

// Builds the picture map by filling a picture manager with one entry per picture id and letting it
// write itself. The map holds only ids and how each picture is cut or drawn. The image bytes are
// separate PICTURE resources that main adds under the same ids, so a new picture needs a line in
// both places.
Bytes pictureMap() {
    Vesk::PictureManager pictures;
    pictures.load(0);
    // Turns on both pairs of borders and gives all four the same width. acquire comes first
    // because findEntry's result is dereferenced without a test, so the entry has to be there.
    const auto nineParts = [&](std::int32_t id, std::int32_t border) {
        pictures.acquire(id, 0);
        Vesk::PictureEntry& entry = *pictures.findEntry(id);
        entry.setTopBottomBorders(true);
        entry.setLeftRightBorders(true);
        entry.setTopBorder(border);
        entry.setBottomBorder(border);
        entry.setLeftBorder(border);
        entry.setRightBorder(border);
    };
    nineParts(kBackgroundPicture, kBackgroundBorder);
    nineParts(kPanelPicture, kPanelBorder);
    pictures.acquire(kTilePicture, 0);
    // For a picture that holds several frames: the count is what divides it, so it must agree with
    // the frames drawn in the file.
    const auto strip = [&](std::int32_t id, std::int32_t frames) {
        pictures.acquire(id, 0);
        pictures.findEntry(id)->setFrameCount(frames);
    };
    strip(kButtonPicture, 2);
    strip(kKnobPicture, kKnobFrames);
    // The transparency is set on entries that strip has acquired just above; moving these lines
    // before the strip calls would dereference an entry that is not there yet.
    pictures.findEntry(kButtonPicture)->setTransparent(true); // rounded corners
    pictures.findEntry(kKnobPicture)->setTransparent(true);   // a disc
    strip(kHandlePicture, 2);
    strip(kMeterPicture, kMeterFrames);
    pictures.findEntry(kMeterPicture)->setTransparent(true); // the clip light's frames lie over the level's
    return record([&](Zh::Zbl::Stream& stream) { return pictures.writeMap(stream); });
}

// Only the two font ids go into the map. What each font looks like is in its own FNT record, which
// textFont writes and main stores under the same id.
Bytes fontMap() {
    Vesk::FontManager fonts(nullptr);
    fonts.load(0);
    fonts.acquire(kTextFont, 0);
    fonts.acquire(kFieldFont, 0);
    return record([&](Zh::Zbl::Stream& stream) { return fonts.writeMap(stream); });
}

/** The font has a reader only: its record is written here in the reader's layout (version 2, a TrueType
    face at a pixel size); the background colour is what a field's selection is drawn on, in the highlight
    colour. */
Bytes textFont(std::uint32_t background, std::uint32_t highlight) {
    // The record carries no field names, so the order and number of these fourteen values are the
    // format: two for the version and kind, six for the three references, then six for colours,
    // face and size. One added, dropped or moved would make the reader take each later value for
    // another.
    return record([&](Zh::Zbl::Stream& stream) {
        stream.writeInt32(2);
        stream.writeInt32(Vesk::Font::kTrueType);
        for (int reference = 0; reference < 3; ++reference) { // glyphs, highlight glyphs, caret: none
            // Each reference is written as the pair 1 and 0, three times over, so that the fields
            // after them keep their places though no picture is named.
            stream.writeInt32(1);
            stream.writeInt32(0);
        }
        // Colours are unsigned and may have the top bit set, as 0xFF000000 has, while the stream
        // takes signed values. The cast keeps the bit pattern, so the reader gets the same colour
        // back.
        stream.writeInt32(static_cast<std::int32_t>(background));
        stream.writeInt32(static_cast<std::int32_t>(0xFF000000u)); // caret colour
        // The face is named by its resource id, not embedded. Both fonts name the same one, so
        // main adds the TrueType file once, under this id.
        stream.writeInt32(kTextFace);
        stream.writeInt32(13);
        stream.writeInt32(static_cast<std::int32_t>(0xFF101010u)); // text colour
        stream.writeInt32(static_cast<std::int32_t>(highlight));
        // The stream is asked only once, after the last value; if it is not good, record throws.
        return stream.isGood();
    });
}

// For backgrounds drawn from a picture, either stretched or as a frame. A form with a plain colour
// sets its background itself, as stackedForm does.
void setBackground(Vesk::Form& form, std::int32_t type, std::int32_t pictureId) {
    form.getBackground().setType(type);
    form.getBackground().picture.id = pictureId;
}

// The control refers to the form it shows by id alone, so that form has to be among the FRM
// resources as well. The rectangle is given by its corner and size and stored as edges: left 20
// with width 100 gives right 120.
Vesk::SubFormControl* subForm(std::int32_t id, std::int32_t formId, std::int32_t left, std::int32_t top,
                              Extent size) {
    auto* control = new Vesk::SubFormControl;
    control->setKindName(Vesk::SubFormControl::kindName());
    control->setId(id);
    control->setFormId(formId);
    control->setRect({left, top, left + size.width, top + size.height});
    return control;
}

// The last step of each form's function: the form is written as it stands, so a control added
// afterwards would not be in the record.
Bytes formRecord(Vesk::Form& form) {
    return record([&](Zh::Zbl::Stream& stream) { return form.write(stream); });
}

/** The content: the background and one sub-form per page. */
Bytes contentForm() {
    Vesk::Form form;
    setBackground(form, PanelItem::kStretchedPicture, kBackgroundPicture);
    form.setSize({contentSize().width, contentSize().height});
    // The page's index gives its place, its control id and its form id together. The editor and
    // the tests use the same index functions from the layout header, so reordering kPages moves
    // all three at once.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kPages)); ++i) {
        // An Extent serves as a position here: its width is the x and its height the y. The other
        // origins and positions in the layout are read the same way.
        const Extent origin = pageOrigin(i);
        form.addControl(
            subForm(pageControlId(i), kPages[i].formId, origin.width, origin.height, kPages[i].size));
    }
    return formRecord(form);
}

/** The containers page: a nine-part panel holding a grid of sub-forms, each of the tile form. */
void containersPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    // Ids start at 1 and run along each row before going down, so a tile's id is row *
    // kTileColumns + column + 1. The tiles differ only in id and place; all of them show the one
    // kTileForm.
    std::int32_t id = 1;
    for (std::int32_t row = 0; row < kTileRows; ++row)
        for (std::int32_t column = 0; column < kTileColumns; ++column)
            form.addControl(subForm(id++, kTileForm, kTileInset + column * kTileStep,
                                    kTileInset + row * kTileStep, {kTileSize, kTileSize}));
}

// Captions and names in this tool go through here, so they have to stay within ASCII.
Zh::Zbl::String text(const char* ascii) {
    return Zh::Zbl::String::fromAscii(ascii);
}

// The template takes the control by its own type so that Kind::kindName() is the name of that very
// class; passed through a base pointer it would be the base's. It returns the same pointer, so a
// caller can go on setting it up or hand it straight to addControl.
template <class Kind>
Kind* placed(Kind* control, std::int32_t id, std::int32_t left, std::int32_t top, Extent size) {
    control->setKindName(Kind::kindName());
    control->setId(id);
    control->setRect({left, top, left + size.width, top + size.height});
    return control;
}

// Every switch has the size kButtonSize and differs only in id, style, caption and corner. The
// background is the two-frame button strip from pictureMap, hence the frame type and not a
// stretched picture.
Vesk::SwitchControl* button(std::int32_t id, std::int32_t style, const char* caption, std::int32_t left,
                            std::int32_t top) {
    auto* control = placed(new Vesk::SwitchControl, id, left, top, kButtonSize);
    control->setBackgroundType(PanelItem::kPictureFrame);
    control->setBackgroundPicture(kButtonPicture);
    control->setTextFont(kTextFont);
    control->setText(text(caption));
    control->getItem().setHorizontalAlignment(Vesk::DETAIL::TextItem::kCentred);
    control->getItem().setVerticalAlignment(Vesk::DETAIL::TextItem::kCentred);
    control->setStyle(style);
    return control;
}

// Each label starts from the same 10 by 10 rectangle whatever its caption, so callers give just
// the corner. The margins come to 4 at the sides and 2 above and below; the left one is set
// through the control, the others through its text item.
Vesk::LabelControl* label(std::int32_t id, const char* caption, std::int32_t left, std::int32_t top) {
    auto* control = placed(new Vesk::LabelControl, id, left, top, {10, 10});
    control->getItem().setFontId(kTextFont, nullptr, 0);
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(kLabelPaper);
    control->getItem().setRightMargin(4);
    control->getItem().setTopMargin(2);
    control->getItem().setBottomMargin(2);
    control->setLeftMargin(4);
    control->setText(text(caption));
    return control;
}

// Leaves the text to the caller, who can change further settings first, as the password field
// does.
Vesk::TextEditControl* textField(std::int32_t id, std::int32_t left, std::int32_t top, Extent size,
                                 bool multiLine) {
    auto* control = placed(new Vesk::TextEditControl, id, left, top, size);
    control->setMultiLine(multiLine);
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(kFieldPaper);
    control->setFont(kFieldFont);
    return control;
}

/** The value-controls page: the switches down the left, the knob and the slider, the value fields, the text
    fields on the right and a label over each group. */
void valuesPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    // The captions are indexed by style number, so their order has to follow the values of
    // SwitchControl's styles, and the loop's bound has to match their count.
    const char* captions[] = {"Toggle", "Push", "Repeat", "Every event", "On release", "Web page"};
    for (std::int32_t style = 0; style < 6; ++style) {
        // The style also gives the id, counted from 1, and the row: style 5 becomes control 6 at a
        // top of 44 + 5 * 36 = 224. The About switch takes the next row, at 260.
        Vesk::SwitchControl* control = button(style + 1, style, captions[style], 20, 44 + style * 36);
        if (style == Vesk::SwitchControl::kWebAddressStyle) control->setWebAddress("https://example.org/");
        form.addControl(control);
    }
    form.addControl(button(kAboutSwitch, Vesk::SwitchControl::kOnReleaseStyle, "About...", 20, 44 + 6 * 36));

    // The knob draws itself from the frame strip, whose frame count is set in pictureMap. Its
    // place and size matter to the test that drags it up from near its lower edge.
    auto* knob = placed(new Vesk::SelectorControl, kKnob, 170, 44, {kKnobSize, kKnobSize});
    knob->setStripMode(true);
    knob->setPicture(kKnobPicture);
    knob->setStepCount(1000);
    form.addControl(knob);
    auto* slider = placed(new Vesk::SelectorControl, kSlider, 178, 110, {kHandleSize.width, 140});
    slider->setPicture(kHandlePicture);
    // Derived from the handle's height, so that a handle of another size brings its margin along.
    slider->setMargin(kHandleSize.height / 2);
    slider->setDragMode(Vesk::SelectorControl::kAbsoluteDrag);
    slider->getBackground().setType(PanelItem::kColour);
    slider->getBackground().setColour(kSliderTrackColour);
    slider->setStepCount(1000);
    form.addControl(slider);

    // The kind sets the field's id, row and value type at once: kind 2 is control kFirstValueField
    // + 2 at a top of 44 + 2 * 32 = 108. A new kind in between would shift the ids of those after
    // it.
    for (std::int32_t kind = 0; kind < kValueKinds; ++kind) {
        auto* field =
            placed(new Vesk::ValueEditControl, kFirstValueField + kind, 260, 44 + kind * 32, {140, 24});
        field->getItem().setType(PanelItem::kColour);
        field->getItem().setColour(kFieldPaper);
        field->setFont(kFieldFont);
        field->setEditable(true);
        field->setValueKind(kind);
        // Only the two fractional kinds get a format and limits here. Both take their limits as
        // floats, from -100 to 100; the other kinds keep what the control starts with.
        if (kind == Vesk::ControlValue::kFloat || kind == Vesk::ControlValue::kDouble) {
            field->setFormat("%.2f");
            field->setMinimum(Vesk::ControlValue::ofFloat(-100.0f));
            field->setMaximum(Vesk::ControlValue::ofFloat(100.0f));
        }
        form.addControl(field);
    }

    Vesk::TextEditControl* single = textField(kSingleLineField, 420, 44, {260, 26}, false);
    single->setText(text("Hall"));
    form.addControl(single);
    Vesk::TextEditControl* notes = textField(kMultiLineField, 420, 80, {260, 110}, true);
    // The text has to be long enough to wrap in a field 260 wide: the values test looks for ink
    // more than 45 pixels below the field's top.
    notes->setText(text("A hall with its early reflections, then the diffuse tail decaying with the damping "
                        "of the air and the walls."));
    form.addControl(notes);
    Vesk::TextEditControl* password = textField(kPasswordField, 420, 200, {260, 26}, false);
    password->setPassword(true);
    password->setText(text("secret"));
    form.addControl(password);

    // Label ids run on from kFirstLabel without a gap, because the values test walks four of them.
    // Other pages start from kFirstLabel again; the tests ask for a control by page and id
    // together.
    form.addControl(label(kFirstLabel, "Switches", 20, 16));
    form.addControl(label(kFirstLabel + 1, "Knob and slider", 150, 16));
    form.addControl(label(kFirstLabel + 2, "Values", 260, 16));
    form.addControl(label(kFirstLabel + 3, "Text, notes and password", 420, 16));
}

/** The lists page: the product's table with its header, rows selected on the selection colour, and
    the switch that opens the pop-up menu. */
void listsPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    auto* list = new ProductList(0);
    list->setKindName(ProductList::kindName());
    list->setId(kList);
    list->setRect({kListLeft, kListTop, kListLeft + kListSize.width, kListTop + kListSize.height});
    list->setSelectionMode(Vesk::DETAIL::ListControlDefImpl::kMultipleSelection);
    list->setHeaderFont(kTextFont);
    list->setCellFont(kTextFont);
    // Selected cells use the field font because its record has the selection colour as its
    // background and white as its highlight. The cell colour set next is the same constant;
    // changing one without the other would leave the text on a different colour from its cell.
    list->setCellSelectedFont(kFieldFont);
    list->setCellSelectedColour(kSelectionColour);
    list->setCellHighlightedColour(0xFFB8C8E8);
    list->setCellBackgroundColour(kFieldPaper);
    list->setBackgroundType(PanelItem::kColour);
    list->setBackgroundColour(kLabelPaper);
    list->setItemLook(Vesk::DETAIL::ScrollablePane::kVerticalTrack, PanelItem::kColour, kListTrackColour);
    list->setItemLook(Vesk::DETAIL::ScrollablePane::kHorizontalTrack, PanelItem::kColour, kListTrackColour);
    list->setBarMargins(0, 0, 0, 0);
    form.addControl(list);
    // Placed from the list's own edges, 40 to the right of it and level with its top, so it
    // follows when the list is moved or resized.
    form.addControl(button(kMenuSwitch, Vesk::SwitchControl::kOnReleaseStyle, "Menu...",
                           kListLeft + kListSize.width + 40, kListTop));
}

/** The stacks-and-lists page: the toggle over the stacked sub-form, whose forms the editor puts in, and a
    List2 in the lists page's looks, whose rows the editor fills. */
void stacksPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    form.addControl(label(kFirstLabel, "Stacked forms", kStackOrigin.width, 16));
    form.addControl(
        button(kStackSwitch, Vesk::SwitchControl::kToggleStyle, "Next form", kStackOrigin.width, 44));
    // No form id is set here. The forms meant for it are the two that stackedForm builds, which
    // main stores as resources of their own.
    form.addControl(
        placed(new Vesk::StackedSubFormControl, kStack, kStackOrigin.width, kStackOrigin.height, kStackSize));
    auto* list = placed(new Vesk::ListControl2, kStackList, kStackListOrigin.width, kStackListOrigin.height,
                        kStackListSize);
    list->setHeaderFont(kTextFont);
    list->setCellFont(kTextFont);
    list->setCellSelectedFont(kFieldFont);
    list->setCellSelectedColour(kSelectionColour);
    list->setCellBackgroundColour(kFieldPaper);
    list->setBackgroundType(PanelItem::kColour);
    list->setBackgroundColour(kLabelPaper);
    list->setItemLook(Vesk::DETAIL::ScrollablePane::kVerticalTrack, PanelItem::kColour, kListTrackColour);
    list->setItemLook(Vesk::DETAIL::ScrollablePane::kHorizontalTrack, PanelItem::kColour, kListTrackColour);
    list->setBarMargins(0, 0, 0, 0);
    form.addControl(list);
}

/** One of the stacked sub-form's forms: a paper of its own and a label naming it. */
Bytes stackedForm(std::uint32_t paper, const char* name) {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(paper);
    form.setSize({kStackSize.width, kStackSize.height});
    // Both stacked forms give their label the same id, so whichever form is showing, its name is
    // found under kStackFormLabel.
    form.addControl(label(kStackFormLabel, name, 20, 20));
    return formRecord(form);
}

/** The trees-and-boxes page: the tree on the left, the object box, the display controls under the shade and
    the switch that opens the file dialog; the tree's nodes, the box's names and the displays' values come
    from the editor. */
void treesPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    auto* tree = placed(new Vesk::TreeControl, kTree, 20, 44, {220, 266});
    tree->rowHeight = 0;
    tree->indent = 16;
    tree->nodeItem().setFontId(kFieldFont, nullptr, 0);
    tree->backgroundItem().setType(PanelItem::kColour);
    tree->backgroundItem().setColour(kFieldPaper);
    tree->setItemLook(Vesk::DETAIL::ScrollablePane::kVerticalTrack, PanelItem::kColour, kListTrackColour);
    tree->setItemLook(Vesk::DETAIL::ScrollablePane::kHorizontalTrack, PanelItem::kColour, kListTrackColour);
    form.addControl(tree);

    auto* box = placed(new Vesk::ObjectBoxControl, kObjectBox, 270, 44, {200, 26});
    box->setBackgroundColour(kFieldPaper);
    box->setFont(kFieldFont);
    form.addControl(box);

    auto* scope = placed(new Vesk::ScopeControl, kScope, 270, 200, {200, 80});
    scope->getBackground().setType(PanelItem::kColour);
    scope->getBackground().setColour(kScopePaper);
    scope->setTraceColour(kTraceColour);
    form.addControl(scope);
    auto* meter = placed(new Vesk::LevelMonitorControl, kLevelMonitor, 490, 200, kMeterSize);
    meter->setPictureId(kMeterPicture);
    meter->setSecondMeterCount(kClipFrames);
    form.addControl(meter);
    // Added after the displays it lies over. It spans 260 to 520 across and 190 to 290 down, so it
    // covers the whole scope, at 270 to 470 by 200 to 280, and reaches 30 into the meter, which
    // starts at 490.
    auto* shade = placed(new Vesk::ShadeAreaControl, kShadeArea, 260, 190, {260, 100});
    shade->setColour(kShadeColour);
    form.addControl(shade);
    form.addControl(button(kOpenSwitch, Vesk::SwitchControl::kOnReleaseStyle, "Open...", 540, 44));

    form.addControl(label(kFirstLabel, "Tree", 20, 16));
    form.addControl(label(kFirstLabel + 1, "Object box", 270, 16));
    form.addControl(label(kFirstLabel + 2, "Scope and meter", 270, 172));
    form.addControl(label(kFirstLabel + 3, "File dialog", 540, 16));
}

/** A menu button's look: the button picture with its caption centred in the text font. */
template <class Button>
Button* menuButton(Button* control, std::int32_t id, const char* caption, std::int32_t left,
                   std::int32_t top) {
    // Unlike placed, this sets no kind name: the preset button's kind and class differ, so each
    // caller names its own.
    control->setId(id);
    control->setRect({left, top, left + kButtonSize.width, top + kButtonSize.height});
    control->setBackgroundType(PanelItem::kPictureFrame);
    control->setBackgroundPicture(kButtonPicture);
    control->setTextFont(kTextFont);
    control->setText(text(caption));
    control->getItem().setHorizontalAlignment(Vesk::DETAIL::TextItem::kCentred);
    control->getItem().setVerticalAlignment(Vesk::DETAIL::TextItem::kCentred);
    return control;
}

/** The menus page: the preset button, which a form names by the kind "ButtonMenu" and the class
    "ButtonMenuControl2", and the size button; the preset submenu, the check marks and the size menu's height
    come from the editor. */
void menusPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    auto* preset = menuButton(new Vesk::ButtonMenuControl2, kPresetButton, "Presets", 40, 40);
    preset->setKindName(Vesk::ButtonMenuControl::kindName());
    preset->setClassName(Vesk::ButtonMenuControl2::kindName());
    preset->setShowChoice(true);
    // The two buttons hold menus of different types. This one takes entry objects made by the
    // caller, while the size button's menu adds an entry first and then has its text and id set by
    // index.
    Vesk::PopupMenuControl& presets = preset->getMenu();
    // An empty name stands for a separator, so the list reads in menu order: Init, a line, then
    // the three sounds.
    for (const char* name : {"Init", "", "Warm pad", "Bright lead", "Deep bass"}) {
        if (*name == '\0')
            presets.addSeparator({});
        else
            presets.addMenuEntry({}, new Vesk::DETAIL::CommonMenuEntry(text(name)));
    }
    form.addControl(preset);

    auto* sizes = menuButton(new Vesk::ButtonMenuControl, kSizeButton, "Grain size", 360, 40);
    sizes->setKindName(Vesk::ButtonMenuControl::kindName());
    Vesk::PopupMenu& menu = sizes->getMenu();
    for (std::int32_t i = 0; i < kSizeEntryCount; ++i) {
        // The submenu's entry takes up a number: if it were index 2, the menu would read Grain 1,
        // Grain 2, Variants, Grain 4. The number in a caption is thus always the entry's id plus
        // one.
        const std::string name = i == kSizeSubmenuEntry ? "Variants" : "Grain " + std::to_string(i + 1);
        const std::int32_t entry = menu.addEntry();
        menu.setEntryText(entry, text(name.c_str()));
        menu.setEntryId(entry, i);
    }
    form.addControl(sizes);
}

/** The builders of the pages' forms, by form id: each page of kPages has one. */
struct PageBuilder {
    std::int32_t formId;
    void (*build)(Vesk::Form& form);
};
// Searched by form id, so the order of the rows does not matter. A page added to kPages needs a
// row here too.
const PageBuilder kPageBuilders[] = {
    {kContainersPage, &containersPage},
    {kValuesPage, &valuesPage},
    {kListsPage, &listsPage},
    {kMenusPage, &menusPage},
    {kStacksPage, &stacksPage},
    {kTreesPage, &treesPage},
};

// Finds the page's builder, gives the form the page's size and lets the builder add the background
// and controls. The size comes from kPages alone, which contentForm also uses for the sub-form
// showing the page, so the two agree.
Bytes pageForm(const Page& page) {
    for (const PageBuilder& builder : kPageBuilders) {
        if (builder.formId != page.formId) continue;
        Vesk::Form form;
        form.setSize({page.size.width, page.size.height});
        builder.build(form);
        return formRecord(form);
    }
    // Reached when a page has no row in kPageBuilders: the tool then stops with an error instead
    // of leaving the page out.
    throw std::runtime_error(std::string("no builder for the page ") + page.name);
}

Bytes tileForm() {
    Vesk::Form form;
    setBackground(form, PanelItem::kPictureFrame, kTilePicture);
    form.setSize({kTileSize, kTileSize});
    return formRecord(form);
}

/** The About box's own form: the version and processor labels, filled when it opens, and the close switch. */
Bytes aboutForm() {
    Vesk::Form form;
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    form.setSize({kAboutSize.width, kAboutSize.height});
    // The words are there only until the box opens. The About box test looks for ink at these two
    // corners, so moving a label means moving its rectangle there as well.
    form.addControl(label(kAboutVersionLabel, "version", 20, 20));
    form.addControl(label(kAboutProcessorLabel, "processor", 20, 52));
    form.addControl(button(kAboutCloseSwitch, Vesk::SwitchControl::kOnReleaseStyle, "Close",
                           kAboutClosePosition.width, kAboutClosePosition.height));
    return formRecord(form);
}

// Writes the source in two passes over the same list: first one array per resource in an unnamed
// namespace, then registerResources, which refers to those arrays by index. Both passes have to
// number the resources alike.
void writeSource(const std::string& path, const std::vector<Resource>& resources) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "// Written by MakeTestProductResources: the toolkit test product's module resources.\n"
                      "#include \"kv70/toolkit/tests/product/TestProductResources.h\"\n\n"
                      "#include \"kv70/platform/ResourceStorage.h\"\n\nnamespace {\n\n");
    for (std::size_t i = 0; i < resources.size(); ++i) {
        std::fprintf(out, "const unsigned char kBytes%zu[] = {", i);
        // A line break goes before bytes 0, 24, 48 and so on, which keeps the lines short. The
        // comma after the last byte is allowed in an initialiser list.
        for (std::size_t b = 0; b < resources[i].bytes.size(); ++b)
            std::fprintf(out, "%s%u,", b % 24 == 0 ? "\n    " : "", resources[i].bytes[b]);
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out, "} // namespace\n\nnamespace toolkit_product {\n\n"
                      "bool registerResources(std::uintptr_t module) {\n    bool registered = true;\n");
    // In the generated line the call stands before "&& registered", so a resource that fails does
    // not keep the later ones from being registered, and the result is true only if all were. The
    // size is printed with a u suffix, 1200 as 1200u.
    for (std::size_t i = 0; i < resources.size(); ++i)
        std::fprintf(
            out,
            "    registered = Zh::Zbl::registerModuleResource(module, \"%s\", %d, kBytes%zu, %zuu) && "
            "registered;\n",
            resources[i].type.c_str(), resources[i].id, i, resources[i].bytes.size());
    std::fprintf(out, "    return registered;\n}\n\n} // namespace toolkit_product\n");
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // here; it has to fail the run.
    if (std::fclose(out) != 0) throw std::runtime_error("cannot finish " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output.cpp> <pictures folder> <face.ttf>\n", argv[0]);
        return 2;
    }
    try {
        const std::string pictures = argv[2];
        // Everything is read and built in memory before writeSource opens the output, so a missing
        // picture or a record that fails leaves an earlier output file as it was.
        std::vector<Resource> resources;
        resources.push_back({"PM", kPictureMap, pictureMap()});
        resources.push_back({"FM", kFontMap, fontMap()});
        // The plain text font has no selection colours of its own, so both are 0. The field font
        // shares its face and size and differs only in these two values.
        resources.push_back({"FNT", kTextFont, textFont(0, 0)});
        resources.push_back({"FNT", kFieldFont, textFont(kSelectionColour, 0xFFFFFFFFu)});
        resources.push_back({"FRM", kContentForm, contentForm()});
        for (const Page& page : kPages)
            resources.push_back({"FRM", page.formId, pageForm(page)});
        resources.push_back({"FRM", kTileForm, tileForm()});
        resources.push_back({"FRM", kAboutForm, aboutForm()});
        resources.push_back({"FRM", kStackFirstForm, stackedForm(kStackFirstPaper, "First form")});
        resources.push_back({"FRM", kStackSecondForm, stackedForm(kStackSecondPaper, "Second form")});
        resources.push_back({"PICTURE", kBackgroundPicture, readFile(pictures + "/background.png")});
        resources.push_back({"PICTURE", kPanelPicture, readFile(pictures + "/panel.png")});
        resources.push_back({"PICTURE", kTilePicture, readFile(pictures + "/tile.png")});
        resources.push_back({"PICTURE", kButtonPicture, readFile(pictures + "/button.png")});
        resources.push_back({"PICTURE", kKnobPicture, readFile(pictures + "/knob.png")});
        resources.push_back({"PICTURE", kHandlePicture, readFile(pictures + "/handle.png")});
        resources.push_back({"PICTURE", kMeterPicture, readFile(pictures + "/meter.png")});
        resources.push_back({"TTFD", kTextFace, readFile(argv[3])});
        writeSource(argv[1], resources);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MakeTestProductResources: %s\n", error.what());
        return 1;
    }
}
