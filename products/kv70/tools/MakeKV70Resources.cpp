// Writes KV 70's editor resources as C++ sources that register them with the module, through the toolkit's
// own writers: the picture and font maps, the font records, the header, save and about forms, the menus'
// picture (drawn by make_pictures.py) and entry style, and the texts. Its output is committed; the font
// faces, Debian's DejaVu, are written into a source of the build by the second form.
//   MakeKV70Resources records <output.cpp> <pictures folder>
//   MakeKV70Resources faces <output.cpp> <face.ttf> <bold face.ttf>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kv70/framework/gui/MainFormBase.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "products/kv70/ProductFormIds.h"
#include "products/kv70/Resources.h"
#include "products/kv70/tools/ProductForms.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Main = Qaln::GUI::MainFormBase;
using Vesk::DETAIL::PanelItem;
using Vesk::DETAIL::TextItem;
namespace ids = Qaln::APP::resources;
namespace forms = Zh::VARN96::COMP::forms;

// One resource to embed. Type and id are the key it is registered under, and the bytes become one
// array in the written source.
struct Resource {
    std::string type;
    std::int32_t id;
    Bytes bytes;
};

struct Extent {
    std::int32_t width;
    std::int32_t height;
};

// The header strip: a dark band with light buttons, the name centred between the arrows.
constexpr Extent kHeaderSize{640, 40};
constexpr std::uint32_t kHeaderColour = 0xFF2A2D32;
constexpr std::uint32_t kButtonColour = 0xFFDCDCDC;
constexpr std::uint32_t kNameColour = 0xFFEDEDED;
// With the height of 24 this leaves 8 pixels above and below a button in the 40 pixel strip.
constexpr std::int32_t kButtonTop = 8;
constexpr std::int32_t kButtonHeight = 24;
constexpr std::int32_t kNameWidth = 240;
// The menus' entries: this much room above and below each text.
constexpr std::int32_t kMenuEntryInset = 2;
// The save form: a panel over the header's left part.
constexpr Extent kSaveSize{300, 96};
constexpr std::uint32_t kSaveColour = 0xFFE4E4E0;
constexpr std::uint32_t kFieldColour = 0xFFFFFFFF;
// The about screen.
constexpr Extent kAboutSize{380, 300};
constexpr std::uint32_t kAboutColour = 0xFFF2F2EE;

const char kAboutTextValue[] = "KV 70 Reverb";
const char kWebAddressValue[] = "https://kv70.quorvane.example/";
// The product's credits, shown in the about screen's text field.
const char kCreditsValue[] = "KV 70 Reverb\n"
                             "\n"
                             "Design and signal processing: the KV 70 team.\n"
                             "Interface: the Vesk toolkit on the Rwo window layer.\n"
                             "Presets: the Sound repository.\n"
                             "\n"
                             "Text is set in DejaVu Sans (Bitstream Vera derived fonts, free licence).\n"
                             "Compression of preset data uses the FastLZ format.\n"
                             "\n"
                             "Thanks to everyone who listened, tested and reported.";

// Reads the whole file. Binary mode keeps the bytes from being translated, and a file that cannot
// be opened ends the run through the exception caught in main.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a writer on a growing memory stream and returns what it wrote. The length is taken from the
// stream's position, so a writer must finish at the end of its record: one that stepped back to
// patch a field and stayed there would have its record cut short. A writer reports failure by
// returning false, which becomes an exception here.
template <class Write> Bytes record(Write write) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    if (!write(stream)) throw std::runtime_error("a record did not write");
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

// The terminating zero is not part of the resource, so a reader has to take the length from the
// registered size.
Bytes textBytes(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

/** One map for every set: the form manager's, the main form's own and the about screen's. */
Bytes pictureMap() {
    Vesk::PictureManager pictures;
    pictures.load(0);
    pictures.acquire(Main::kMenuBackground, 0);
    // The entry is dereferenced without a check, so the picture has to be acquired before it is
    // looked up.
    Vesk::PictureEntry& entry = *pictures.findEntry(Main::kMenuBackground);
    entry.setTopBottomBorders(true);
    entry.setLeftRightBorders(true);
    entry.setTopBorder(2);
    entry.setBottomBorder(2);
    entry.setLeftBorder(2);
    entry.setRightBorder(2);
    // The handles keep the entry's defaults; borders are set just for the menu background and the
    // switch face.
    for (const std::int32_t id : {forms::kFaderHandle, forms::kSliderHandle, forms::kMeterHandle, forms::kBarHandle})
        pictures.acquire(id, 0);
    pictures.acquire(forms::kSwitchFace, 0);
    Vesk::PictureEntry& face = *pictures.findEntry(forms::kSwitchFace);
    // The picture holds two frames, so switch_face.png and this count have to change together.
    face.setFrameCount(2);
    face.setTopBottomBorders(true);
    face.setLeftRightBorders(true);
    face.setTopBorder(forms::kSwitchFaceBorder);
    face.setBottomBorder(forms::kSwitchFaceBorder);
    face.setLeftBorder(forms::kSwitchFaceBorder);
    face.setRightBorder(forms::kSwitchFaceBorder);
    return record([&](Zh::Zbl::Stream& stream) { return pictures.writeMap(stream); });
}

Bytes fontMap() {
    Vesk::FontManager fonts(nullptr);
    fonts.load(0);
    // The ids listed here need matching FNT records in records(). A new editor font therefore has
    // to be added in both places.
    for (const std::int32_t id :
         {Main::kNameFont, Main::kEntryFont, Main::kHighlightFont, ids::kAboutTitleFont, ids::kAboutTextFont})
        fonts.acquire(id, 0);
    // The products' own fonts come from the same list that records() walks, so these entries and
    // their records stay in step.
    for (const kv70_tools::FormFont& font : kv70_tools::productFonts())
        fonts.acquire(font.id, 0);
    return record([&](Zh::Zbl::Stream& stream) { return fonts.writeMap(stream); });
}

/** The menus' entry style: the room around each entry's text, which gives the entries their height. */
Bytes menuEntryStyle() {
    Vesk::DETAIL::TextPanelItem style;
    // The spacing is not a point here: x is the room to the left of the text and y the room to its
    // right.
    style.setLeftMargin(Main::kMenuTextSpacing.x);
    style.setRightMargin(Main::kMenuTextSpacing.y);
    style.setTopMargin(kMenuEntryInset);
    style.setBottomMargin(kMenuEntryInset);
    return record([&](Zh::Zbl::Stream& stream) { return style.write(stream); });
}

/** A font record in the reader's layout: version 2, a TrueType face at a pixel size. */
Bytes fontRecord(std::int32_t face, std::int32_t size, std::uint32_t text, std::uint32_t highlight) {
    // The fields follow each other without names or tags, so their order and number are the
    // format. Fourteen 32-bit integers make a record of 56 bytes. The stream's state is checked
    // once at the end, which covers the writes before it.
    return record([&](Zh::Zbl::Stream& stream) {
        stream.writeInt32(2);
        stream.writeInt32(Vesk::Font::kTrueType);
        for (int reference = 0; reference < 3; ++reference) { // glyphs, highlight glyphs, caret: none
            stream.writeInt32(1);
            stream.writeInt32(0);
        }
        stream.writeInt32(0);                                      // background
        // The stream takes signed integers. The cast keeps the bits, so 0xFF000000 is passed as
        // -16777216.
        stream.writeInt32(static_cast<std::int32_t>(0xFF000000u)); // caret
        stream.writeInt32(face);
        stream.writeInt32(size);
        stream.writeInt32(static_cast<std::int32_t>(text));
        stream.writeInt32(static_cast<std::int32_t>(highlight));
        return stream.isGood();
    });
}

// Captions go through the ASCII conversion, so they have to stay within plain ASCII.
Zh::Zbl::String text(const char* ascii) {
    return Zh::Zbl::String::fromAscii(ascii);
}

// Gives a new control its kind name, id and rectangle, and returns it so that calls can be nested.
// Kind is deduced from the pointer, so pass the concrete class: through a base pointer the base's
// kind name would be used. The rectangle holds edges and not a size: left 8 with width 56 gives a
// right edge of 64.
template <class Kind>
Kind* placed(Kind* control, std::int32_t id, std::int32_t left, std::int32_t top, Extent size) {
    control->setKindName(Kind::kindName());
    control->setId(id);
    control->setRect({left, top, left + size.width, top + size.height});
    return control;
}

// Builds a push button of the common height, with its caption centred both ways. The style decides
// whether it acts on release or toggles, and the entry font applies unless the caller names
// another.
Vesk::SwitchControl* button(std::int32_t id, std::int32_t style, const char* caption, std::int32_t left,
                            std::int32_t top, std::int32_t width, std::int32_t fontId = Main::kEntryFont) {
    auto* control = placed(new Vesk::SwitchControl, id, left, top, {width, kButtonHeight});
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(kButtonColour);
    control->setTextFont(fontId);
    control->setText(text(caption));
    control->getItem().setHorizontalAlignment(TextItem::kCentred);
    control->getItem().setVerticalAlignment(TextItem::kCentred);
    control->setStyle(style);
    return control;
}

/** A button that opens its menu below it; the main form fills the menu. */
Vesk::ButtonMenuControl2* menuButton(std::int32_t id, const char* caption, std::int32_t left,
                                     std::int32_t top, std::int32_t width) {
    auto* control = placed(new Vesk::ButtonMenuControl2, id, left, top, {width, kButtonHeight});
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(kButtonColour);
    control->setTextFont(Main::kEntryFont);
    control->setText(text(caption));
    control->getItem().setHorizontalAlignment(TextItem::kCentred);
    control->getItem().setVerticalAlignment(TextItem::kCentred);
    return control;
}

// Builds a label with 4 pixels of room on both sides of its text. The callers pass their form's
// own colour as paper, so that the label does not stand out as a box.
Vesk::LabelControl* label(std::int32_t id, std::int32_t fontId, const char* caption, std::int32_t left,
                          std::int32_t top, Extent size, std::uint32_t paper) {
    auto* control = new Vesk::LabelControl;
    control->getItem().setFontId(fontId, nullptr, 0);
    control->setBackgroundType(PanelItem::kColour);
    control->setBackgroundColour(paper);
    control->getItem().setRightMargin(4);
    control->setLeftMargin(4);
    control->getItem().setVerticalAlignment(TextItem::kCentred);
    control->setText(text(caption));
    // Placed last: a label's text fits it to the text.
    return placed(control, id, left, top, size);
}

// Turns a finished form into bytes. Controls must be added before this call, as the record is
// taken from the form as it stands.
Bytes formRecord(Vesk::Form& form) {
    return record([&](Zh::Zbl::Stream& stream) { return form.write(stream); });
}

/** The header: command menu and view toggle on the left, previous, name, next, browser and A/B in the
    middle, the product button at the right edge. */
Bytes headerForm() {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(kHeaderColour);
    form.setSize({kHeaderSize.width, kHeaderSize.height});
    const std::int32_t release = Vesk::SwitchControl::kOnReleaseStyle;
    form.addControl(menuButton(Main::kCommandMenu, "Menu", 8, kButtonTop, 56));
    form.addControl(button(Main::kViewToggle, release, "View", 68, kButtonTop, 48));
    // The name starts at (640 - 240) / 2 = 200, and its neighbours are placed from there with gaps
    // of 4: previous covers 170 to 196, the name 200 to 440, next 444 to 470, the browser 474 to
    // 538 and A/B 542 to 582. A wider name moves them all, so check both ends of the strip after
    // changing it.
    const std::int32_t nameLeft = (kHeaderSize.width - kNameWidth) / 2;
    form.addControl(button(Main::kPreviousButton, release, "<", nameLeft - 30, kButtonTop, 26));
    // Taller than the buttons to hold the 24 pixel name font, and still centred: it covers 4 to 36
    // of the 40 pixels.
    form.addControl(
        label(Main::kNameLabel, Main::kNameFont, "", nameLeft, 4, {kNameWidth, 32}, kHeaderColour));
    form.addControl(button(Main::kNextButton, release, ">", nameLeft + kNameWidth + 4, kButtonTop, 26));
    form.addControl(menuButton(Main::kBrowser, "Presets", nameLeft + kNameWidth + 34, kButtonTop, 64));
    // The one toggle in the strip, since it switches between two states; the plain buttons act on
    // release.
    form.addControl(button(Main::kCompareSwitch, Vesk::SwitchControl::kToggleStyle, "A/B",
                           nameLeft + kNameWidth + 102, kButtonTop, 40));
    // The inset is measured from the right edge to the button's left side. It has to be at least
    // the button's width of 24 to stay inside the strip, and at most 58 to clear A/B, which ends
    // at 582.
    form.addControl(button(Main::kProductButton, release, "i", kHeaderSize.width - Main::kProductButtonInset,
                           kButtonTop, 24));
    return formRecord(form);
}

// Lays out the save panel. The name field runs from 8 to 292 across the 300 pixels. Cancel covers
// 132 to 208 and Save 216 to 292, so Save lines up with the field's right edge.
Bytes saveForm() {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(kSaveColour);
    form.setSize({kSaveSize.width, kSaveSize.height});
    // This id is a bare number, unlike the named ids of the other controls, so keep it distinct
    // from theirs within the form.
    form.addControl(label(100, Main::kEntryFont, "Save preset as:", 8, 6, {200, 18}, kSaveColour));
    auto* field = placed(new Vesk::TextEditControl, Main::kNameField, 8, 28, {kSaveSize.width - 16, 24});
    field->setBackgroundType(PanelItem::kColour);
    field->setBackgroundColour(kFieldColour);
    field->setFont(Main::kEntryFont);
    form.addControl(field);
    const std::int32_t release = Vesk::SwitchControl::kOnReleaseStyle;
    form.addControl(button(Main::kCancelButton, release, "Cancel", kSaveSize.width - 168, 62, 76));
    form.addControl(button(Main::kSaveButton, release, "Save", kSaveSize.width - 84, 62, 76));
    return formRecord(form);
}

// Lays out the about screen in one column from 16 to 364. The rows follow from top to bottom:
// title 12 to 38, version 42 to 60, processor 62 to 80, credits 88 to 254 and the close button 264
// to 288 of 300. The three labels are stored with empty captions.
Bytes aboutForm() {
    Vesk::Form form;
    form.getBackground().setType(PanelItem::kColour);
    form.getBackground().setColour(kAboutColour);
    form.setSize({kAboutSize.width, kAboutSize.height});
    form.addControl(label(ids::kAboutTextLabel, ids::kAboutTitleFont, "", 16, 12, {kAboutSize.width - 32, 26},
                          kAboutColour));
    form.addControl(label(ids::kVersionLabel, ids::kAboutTextFont, "", 16, 42, {kAboutSize.width - 32, 18},
                          kAboutColour));
    form.addControl(label(ids::kProcessorLabel, ids::kAboutTextFont, "", 16, 62, {kAboutSize.width - 32, 18},
                          kAboutColour));
    auto* credits =
        placed(new Vesk::TextEditControl, ids::kCreditsField, 16, 88, {kAboutSize.width - 32, 166});
    // The credits run over several lines and must not be edited. Their text is not stored in the
    // form; it is a TEXT resource of its own.
    credits->setMultiLine(true);
    credits->setReadOnly(true);
    credits->setBackgroundType(PanelItem::kColour);
    credits->setBackgroundColour(kFieldColour);
    credits->setFont(ids::kAboutTextFont);
    form.addControl(credits);
    form.addControl(button(ids::kCloseSwitch, Vesk::SwitchControl::kOnReleaseStyle, "Close",
                           kAboutSize.width - 96, kAboutSize.height - 36, 80));
    return formRecord(form);
}

// Writes a C++ source with one byte array per resource and a function that registers them all. The
// function's name and the resource types are pasted in as they are, so a type must not contain
// quotes or backslashes. A resource needs at least one byte, because an array without a size
// cannot have an empty list.
void writeSource(const std::string& path, const char* function, const std::vector<Resource>& resources) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "// Written by MakeKV70Resources: KV 70's editor resources.\n"
                      "#include \"products/kv70/Resources.h\"\n\n"
                      "#include \"kv70/platform/ResourceStorage.h\"\n\nnamespace {\n\n");
    for (std::size_t i = 0; i < resources.size(); ++i) {
        std::fprintf(out, "const unsigned char kBytes%zu[] = {", i);
        // A new line starts after 24 values, so a 56 byte font record takes lines of 24, 24 and 8.
        // The comma after the last value is allowed in C++.
        for (std::size_t b = 0; b < resources[i].bytes.size(); ++b)
            std::fprintf(out, "%s%u,", b % 24 == 0 ? "\n    " : "", resources[i].bytes[b]);
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out,
                 "} // namespace\n\nnamespace Qaln::APP {\n\nbool %s(std::uintptr_t module) {\n"
                 "    bool registered = true;\n",
                 function);
    // The index ties each call to the array written above, so both loops must walk the list in the
    // same order. In the written code the call stands before the flag: the other way round, one
    // failed registration would short-circuit and skip the rest.
    for (std::size_t i = 0; i < resources.size(); ++i)
        std::fprintf(
            out,
            "    registered = Zh::Zbl::registerModuleResource(module, \"%s\", %d, kBytes%zu, %zuu) && "
            "registered;\n",
            resources[i].type.c_str(), resources[i].id, i, resources[i].bytes.size());
    std::fprintf(out, "    return registered;\n}\n\n} // namespace Qaln::APP\n");
    // Output is buffered, so a full disk may show up no earlier than at closing. Without this
    // check a truncated source could pass as finished.
    if (std::fclose(out) != 0) throw std::runtime_error("cannot finish " + path);
}

// Collects the resources of the first command form. Their order here sets the numbers of the
// written arrays, so moving an entry changes much of the committed output.
std::vector<Resource> records(const std::string& pictures) {
    std::vector<Resource> made;
    // The three sets get the same two maps under their own ids, so a picture or font in the maps
    // can be found from any of them.
    for (const std::int32_t set : {ids::kEditorMaps, Main::kResourceSet, ids::kAboutMaps}) {
        made.push_back({"PM", set, pictureMap()});
        made.push_back({"FM", set, fontMap()});
    }
    // The arguments are face, pixel size, text colour and highlight colour. The about fonts are
    // the ones here whose two colours differ.
    made.push_back({"FNT", Main::kNameFont, fontRecord(ids::kTextFace, 24, kNameColour, kNameColour)});
    made.push_back({"FNT", Main::kEntryFont, fontRecord(ids::kTextFace, 11, 0xFF000000u, 0xFF000000u)});
    made.push_back({"FNT", Main::kHighlightFont, fontRecord(ids::kBoldFace, 11, 0xFFB0B0B0u, 0xFFB0B0B0u)});
    made.push_back({"FNT", ids::kAboutTitleFont, fontRecord(ids::kBoldFace, 13, 0xFF212121u, 0xFF000000u)});
    made.push_back({"FNT", ids::kAboutTextFont, fontRecord(ids::kTextFace, 10, 0xFF000000u, 0xFF212121u)});
    made.push_back({"FRM", Main::kHeaderForm, headerForm()});
    made.push_back({"FRM", Main::kSaveForm, saveForm()});
    made.push_back({"FRM", ids::kAboutForm, aboutForm()});
    // The products' fonts have a single colour, which serves for both text and highlight.
    for (const kv70_tools::FormFont& font : kv70_tools::productFonts())
        made.push_back({"FNT", font.id, fontRecord(ids::kTextFace, font.size, font.colour, font.colour)});
    // The loop variable is not const so that the form's bytes can be moved out and not copied.
    for (kv70_tools::FormResource& form : kv70_tools::productForms())
        made.push_back({form.type, form.id, std::move(form.bytes)});
    // The ids of the pictures must be the ones acquired in pictureMap, and the file names are
    // fixed within the given folder. One missing file stops the run.
    made.push_back({"PICTURE", Main::kMenuBackground, readFile(pictures + "/menu_background.png")});
    made.push_back(
        {Vesk::DETAIL::StandardMenuControl::kEntryStyleType, Main::kMenuEntryStyle, menuEntryStyle()});
    made.push_back({"PICTURE", forms::kFaderHandle, readFile(pictures + "/fader_handle.png")});
    made.push_back({"PICTURE", forms::kSliderHandle, readFile(pictures + "/slider_handle.png")});
    made.push_back({"PICTURE", forms::kMeterHandle, readFile(pictures + "/meter_handle.png")});
    made.push_back({"PICTURE", forms::kBarHandle, readFile(pictures + "/bar_handle.png")});
    made.push_back({"PICTURE", forms::kSwitchFace, readFile(pictures + "/switch_face.png")});
    made.push_back({"TEXT", ids::kAboutText, textBytes(kAboutTextValue)});
    made.push_back({"TEXT", ids::kCreditsText, textBytes(kCreditsValue)});
    made.push_back({"TEXT", ids::kWebAddress, textBytes(kWebAddressValue)});
    return made;
}

} // namespace

// Picks the form of the command by its first word and requires the exact number of arguments for
// it. The exit code is 2 for wrong usage, 1 for a failure while working and 0 for success.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "records" && argc == 4) && !(mode == "faces" && argc == 5)) {
        std::fprintf(stderr,
                     "usage: %s records <output.cpp> <pictures folder>\n"
                     "       %s faces <output.cpp> <face.ttf> <bold face.ttf>\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        if (mode == "records") {
            // The resources are built before writeSource opens its output, so a missing picture
            // leaves an existing source untouched.
            writeSource(argv[2], "registerResources", records(argv[3]));
        } else {
            // The faces are registered by a function with another name, so this source and the one
            // with the records can be linked into the same module.
            writeSource(
                argv[2], "registerFaces",
                {{"TTFD", ids::kTextFace, readFile(argv[3])}, {"TTFD", ids::kBoldFace, readFile(argv[4])}});
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MakeKV70Resources: %s\n", error.what());
        return 1;
    }
}
