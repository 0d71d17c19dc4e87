/*
 * Builds the resource set that the toolkit tests run on and registers it under one fake module
 * handle. The set-up first has picture and font managers write their own maps, then adds the
 * pictures, font records and font files those maps refer to by id. Registered bytes live in one
 * process-wide list until unregisterAll drops them, so each test begins and ends with an empty
 * registry.
 */
#include "ToolkitFixture.h"

#include <fstream>
#include <iterator>
#include <list>
#include <stdexcept>

#include "kv70/platform/ResourceStorage.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"

namespace toolkit_test {

namespace {

// Does nothing when called; its address serves as a module handle that is non-null and unique
// within the process.
void anchor() {}

class TestModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

// A list never moves its elements when it grows, so the data pointers handed to the registration
// stay valid while more resources are added.
std::list<Bytes>& kept() {
    static std::list<Bytes> bytes;
    return bytes;
}

// Takes the current position as the length, so the stream must still stand at the end of what was
// written.
Bytes written(Zh::Zbl::MemoryStream& stream) {
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

// Produces map bytes through the manager's own writer instead of by hand: load, let the callback
// add entries, then write them to a growing memory stream.
template <class Manager, class Fill>
Bytes mapOf(Manager& manager, Fill fill) {
    manager.load(0);
    fill(manager);
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    manager.writeMap(stream);
    return written(stream);
}

} // namespace

Zh::Rwo::ModuleHandle testHandle() {
    return reinterpret_cast<Zh::Rwo::ModuleHandle>(&anchor);
}

Zh::Rwo::AppModule& testModule() {
    // The initialiser runs once per process, on the first call. The module is never deleted, so it
    // stays usable through the program's exit.
    static TestModule* module = [] {
        auto* made = new TestModule;
        Zh::Rwo::AppModule::startUp();
        made->setInstanceHandle(testHandle());
        return made;
    }();
    return *module;
}

void addResource(const char* type, std::uint16_t id, Bytes bytes) {
    // The bytes are moved into the list first, and the registration points at the stored block,
    // not at the parameter that ends with this call.
    const Bytes& stored = kept().emplace_back(std::move(bytes));
    Zh::Zbl::registerModuleResource(testHandle(), type, id, stored.data(), static_cast<std::uint32_t>(stored.size()));
}

void unregisterAll() {
    // Registrations go before the bytes, so none is left pointing at freed memory.
    Zh::Zbl::unregisterModuleResources(testHandle());
    kept().clear();
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened throws here, rather than becoming an empty resource that fails
    // later in a less obvious place.
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes testPicture(const std::string& name) {
    return readFile(std::string(KV70_TOOLKIT_TEST_RESOURCES_DIR) + "/" + name);
}

void put32(Bytes& bytes, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes fontRecord(const FontRecord& r) {
    Bytes b;
    put32(b, r.version);
    put32(b, static_cast<std::uint32_t>(r.kind));
    // Each picture reference is two words, a 1 and the id, so the common part is 2 + 3 * 2 + 2 =
    // 10 words, or 40 bytes.
    for (const std::int32_t id : {r.glyphPicture, r.highlightGlyphPicture, r.caretPicture}) {
        put32(b, 1);
        put32(b, static_cast<std::uint32_t>(id));
    }
    put32(b, r.backgroundColour);
    put32(b, r.caretColour);
    // The four face words follow only for kind 2 from version 2; a version 1 record of that kind
    // ends at 40 bytes.
    if (r.version >= 2 && r.kind == 2) {
        put32(b, static_cast<std::uint32_t>(r.faceId));
        put32(b, static_cast<std::uint32_t>(r.pixelSize));
        put32(b, r.textColour);
        put32(b, r.highlightColour);
    }
    return b;
}

Bytes panelItemRecord(std::uint32_t version, std::int32_t type, std::uint32_t colour, std::int32_t pictureId) {
    Bytes b;
    put32(b, version);
    put32(b, static_cast<std::uint32_t>(type));
    put32(b, colour);
    put32(b, 1);
    put32(b, static_cast<std::uint32_t>(pictureId));
    return b;
}

// Starts the module and clears leftovers before anything is registered. A file that cannot be read
// throws out of the set-up.
void ToolkitResources::SetUp() {
    testModule();
    unregisterAll();
    // The maps first, while no picture or font exists to be decoded.
    Vesk::PictureManager pictures;
    addResource("PM", kPictureMap, mapOf(pictures, [](Vesk::PictureManager& m) {
                    // acquire creates the entry that findEntry then returns, so each acquire must
                    // precede the settings made on its entry.
                    m.acquire(kTwoFrames, 0);
                    m.findEntry(kTwoFrames)->setFrameCount(2);
                    m.acquire(kNinePart, 0);
                    Vesk::PictureEntry& nine = *m.findEntry(kNinePart);
                    nine.setTopBottomBorders(true);
                    nine.setLeftRightBorders(true);
                    nine.setTopBorder(3);
                    nine.setBottomBorder(3);
                    nine.setLeftBorder(3);
                    nine.setRightBorder(3);
                    m.acquire(kOpaqueMarkedTransparent, 0);
                    m.findEntry(kOpaqueMarkedTransparent)->setTransparent(true);
                    m.acquire(kProportionalGlyphs, 0);
                    m.acquire(kMonospacedGlyphs, 0);
                }));
    Bytes empty;
    // The whole map is this one version word, with no entries behind it.
    put32(empty, 2);
    addResource("PM", kEmptyPictureMap, empty);
    Vesk::FontManager fonts(nullptr);
    addResource("FM", kFontMap, mapOf(fonts, [](Vesk::FontManager& m) {
                    for (std::int32_t id = 1; id <= 4; ++id) m.acquire(id, 0);
                }));
    // A separate manager is needed: the first one already holds fonts 1 to 4, which would be
    // written into this map too.
    Vesk::FontManager second(nullptr);
    addResource("FM", kSecondFontMap, mapOf(second, [](Vesk::FontManager& m) { m.acquire(kBoldFont, 0); }));

    addResource("PICTURE", kDiscPicture, testPicture("../../../window/tests/pictures/disc_rgba.png"));
    addResource("PICTURE", kProportionalGlyphs, testPicture("glyphs_proportional.png"));
    addResource("PICTURE", kMonospacedGlyphs, testPicture("glyphs_monospaced.png"));
    addResource("PICTURE", kTwoFrames, testPicture("two_frames.png"));
    addResource("PICTURE", kNinePart, testPicture("nine_part.png"));
    addResource("PICTURE", kOpaqueMarkedTransparent, testPicture("../../../window/tests/pictures/rgb_trns.png"));

    addResource("FNT", kProportionalFont, fontRecord({.kind = 0, .glyphPicture = kProportionalGlyphs}));
    addResource("FNT", kMonospacedFont, fontRecord({.kind = 0, .glyphPicture = kMonospacedGlyphs}));
    addResource("FNT", kTrueTypeFont, fontRecord({.kind = 2, .faceId = 1, .pixelSize = 13}));
    // Only faces 1 and 2 are registered below, so face 3 cannot be found.
    addResource("FNT", kMissingFaceFont, fontRecord({.kind = 2, .faceId = 3, .pixelSize = 13}));
    addResource("FNT", kBoldFont, fontRecord({.kind = 2, .faceId = 2, .pixelSize = 20}));
    addResource("TTFD", 1, readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    addResource("TTFD", 2, readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
}

void ToolkitResources::TearDown() {
    unregisterAll();
}

} // namespace toolkit_test
