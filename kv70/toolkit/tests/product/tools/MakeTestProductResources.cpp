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
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"

namespace {

using namespace toolkit_product;
using Bytes = std::vector<std::uint8_t>;
using Vesk::DETAIL::PanelItem;

struct Resource {
    std::string type;
    std::int32_t id;
    Bytes bytes;
};

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** A record written into a growing memory stream by write. */
template <class Write> Bytes record(Write write) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    if (!write(stream)) throw std::runtime_error("a record did not write");
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

Bytes pictureMap() {
    Vesk::PictureManager pictures;
    pictures.load(0);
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
    return record([&](Zh::Zbl::Stream& stream) { return pictures.writeMap(stream); });
}

Bytes fontMap() {
    Vesk::FontManager fonts(nullptr);
    fonts.load(0);
    fonts.acquire(kTextFont, 0);
    return record([&](Zh::Zbl::Stream& stream) { return fonts.writeMap(stream); });
}

/** The font has a reader only: its record is written here in the reader's layout (version 2, a TrueType
    face at a pixel size). */
Bytes textFont() {
    return record([](Zh::Zbl::Stream& stream) {
        stream.writeInt32(2);
        stream.writeInt32(Vesk::Font::kTrueType);
        for (int reference = 0; reference < 3; ++reference) { // glyphs, highlight glyphs, caret: none
            stream.writeInt32(1);
            stream.writeInt32(0);
        }
        stream.writeInt32(0);                                      // background colour
        stream.writeInt32(static_cast<std::int32_t>(0xFF000000u)); // caret colour
        stream.writeInt32(kTextFace);
        stream.writeInt32(13);
        stream.writeInt32(static_cast<std::int32_t>(0xFF101010u)); // text colour
        stream.writeInt32(0);                                      // highlight colour
        return stream.isGood();
    });
}

void setBackground(Vesk::Form& form, std::int32_t type, std::int32_t pictureId) {
    form.getBackground().setType(type);
    form.getBackground().picture.id = pictureId;
}

Vesk::SubFormControl* subForm(std::int32_t id, std::int32_t formId, std::int32_t left, std::int32_t top,
                              Extent size) {
    auto* control = new Vesk::SubFormControl;
    control->setKindName(Vesk::SubFormControl::kindName());
    control->setId(id);
    control->setFormId(formId);
    control->setRect({left, top, left + size.width, top + size.height});
    return control;
}

Bytes formRecord(Vesk::Form& form) {
    return record([&](Zh::Zbl::Stream& stream) { return form.write(stream); });
}

/** The content: the background and one sub-form per page. */
Bytes contentForm() {
    Vesk::Form form;
    setBackground(form, PanelItem::kStretchedPicture, kBackgroundPicture);
    form.setSize({contentSize().width, contentSize().height});
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kPages)); ++i) {
        const Extent origin = pageOrigin(i);
        form.addControl(
            subForm(pageControlId(i), kPages[i].formId, origin.width, origin.height, kPages[i].size));
    }
    return formRecord(form);
}

/** The containers page: a nine-part panel holding a grid of sub-forms, each of the tile form. */
void containersPage(Vesk::Form& form) {
    setBackground(form, PanelItem::kStretchedPicture, kPanelPicture);
    std::int32_t id = 1;
    for (std::int32_t row = 0; row < kTileRows; ++row)
        for (std::int32_t column = 0; column < kTileColumns; ++column)
            form.addControl(subForm(id++, kTileForm, kTileInset + column * kTileStep,
                                    kTileInset + row * kTileStep, {kTileSize, kTileSize}));
}

/** The builders of the pages' forms, by form id: each page of kPages has one. */
struct PageBuilder {
    std::int32_t formId;
    void (*build)(Vesk::Form& form);
};
const PageBuilder kPageBuilders[] = {
    {kContainersPage, &containersPage},
};

Bytes pageForm(const Page& page) {
    for (const PageBuilder& builder : kPageBuilders) {
        if (builder.formId != page.formId) continue;
        Vesk::Form form;
        form.setSize({page.size.width, page.size.height});
        builder.build(form);
        return formRecord(form);
    }
    throw std::runtime_error(std::string("no builder for the page ") + page.name);
}

Bytes tileForm() {
    Vesk::Form form;
    setBackground(form, PanelItem::kPictureFrame, kTilePicture);
    form.setSize({kTileSize, kTileSize});
    return formRecord(form);
}

void writeSource(const std::string& path, const std::vector<Resource>& resources) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "// Written by MakeTestProductResources: the toolkit test product's module resources.\n"
                      "#include \"kv70/toolkit/tests/product/TestProductResources.h\"\n\n"
                      "#include \"kv70/platform/ResourceStorage.h\"\n\nnamespace {\n\n");
    for (std::size_t i = 0; i < resources.size(); ++i) {
        std::fprintf(out, "const unsigned char kBytes%zu[] = {", i);
        for (std::size_t b = 0; b < resources[i].bytes.size(); ++b)
            std::fprintf(out, "%s%u,", b % 24 == 0 ? "\n    " : "", resources[i].bytes[b]);
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out, "} // namespace\n\nnamespace toolkit_product {\n\n"
                      "bool registerResources(std::uintptr_t module) {\n    bool registered = true;\n");
    for (std::size_t i = 0; i < resources.size(); ++i)
        std::fprintf(
            out,
            "    registered = Zh::Zbl::registerModuleResource(module, \"%s\", %d, kBytes%zu, %zuu) && "
            "registered;\n",
            resources[i].type.c_str(), resources[i].id, i, resources[i].bytes.size());
    std::fprintf(out, "    return registered;\n}\n\n} // namespace toolkit_product\n");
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
        std::vector<Resource> resources;
        resources.push_back({"PM", kPictureMap, pictureMap()});
        resources.push_back({"FM", kFontMap, fontMap()});
        resources.push_back({"FNT", kTextFont, textFont()});
        resources.push_back({"FRM", kContentForm, contentForm()});
        for (const Page& page : kPages)
            resources.push_back({"FRM", page.formId, pageForm(page)});
        resources.push_back({"FRM", kTileForm, tileForm()});
        resources.push_back({"PICTURE", kBackgroundPicture, readFile(pictures + "/background.png")});
        resources.push_back({"PICTURE", kPanelPicture, readFile(pictures + "/panel.png")});
        resources.push_back({"PICTURE", kTilePicture, readFile(pictures + "/tile.png")});
        resources.push_back({"TTFD", kTextFace, readFile(argv[3])});
        writeSource(argv[1], resources);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MakeTestProductResources: %s\n", error.what());
        return 1;
    }
}
