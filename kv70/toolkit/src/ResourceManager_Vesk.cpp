/*
 * Opens resources of the application's module by id, and owns the picture and font managers that
 * load from them. ResourceManager::open creates the picture manager first and hands it to the font
 * manager, so close takes them down in the opposite order. PictureManager::createResource turns a
 * resource into a Picture, while PictureEntry keeps its stored properties and an attached picture
 * in step.
 */
#include "kv70/toolkit/ResourceManager.h"

#include <cstdio>
#include <memory>

#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/window/Module.h"

namespace Vesk {

using Zh::Rwo::Picture;

// The caller owns the returned stream. Null comes back without a module or for an id outside 0 to
// 0xFFFF; unchecked, 0x10000 would be cut to id 0 by the cast.
Zh::Zbl::ResourceStream* openModuleResource(std::int32_t id, const char* typeName) {
    Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
    // Resource ids are 16-bit: no resource has any other.
    if (module == nullptr || id < 0 || id > 0xFFFF) return nullptr;
    return module->openResourceStream(static_cast<std::uint16_t>(id), typeName, Zh::Zbl::Stream::kNativeOrder);
}

// ---- PictureEntry ----

void PictureEntry::attach(Picture* loaded) {
    resource = loaded;
    if (resource != nullptr) resource->assignProperties(*this);
}

bool PictureEntry::read(Zh::Zbl::Stream& stream) {
    PictureProperties::read(stream);
    // The record has now given the transparency, so createResource must not replace it with the
    // picture's own.
    takeTransparencyFromPicture = false;
    return stream.isGood();
}

bool PictureEntry::write(Zh::Zbl::Stream& stream) {
    PictureProperties::write(stream);
    return stream.isGood();
}

// Stores the value in the entry first, then passes it to the picture if one is attached; without
// one, attach hands it over later.
#define VESK_PASS_ON(setter, Type)                                                                                     \
    void PictureEntry::setter(Type value) {                                                                            \
        PictureProperties::setter(value);                                                                              \
        if (resource != nullptr) resource->setter(value);                                                              \
    }
VESK_PASS_ON(setTransparent, bool)
VESK_PASS_ON(setHorizontalFrames, bool)
VESK_PASS_ON(setLayout, std::int32_t)
VESK_PASS_ON(setFrameCount, std::int32_t)
VESK_PASS_ON(setTopBottomBorders, bool)
VESK_PASS_ON(setLeftRightBorders, bool)
VESK_PASS_ON(setTopBorder, std::int32_t)
VESK_PASS_ON(setBottomBorder, std::int32_t)
VESK_PASS_ON(setLeftBorder, std::int32_t)
VESK_PASS_ON(setRightBorder, std::int32_t)
#undef VESK_PASS_ON

// ---- PictureManager ----

PictureManager::~PictureManager() = default;

Picture* PictureManager::createResource(PictureEntry& entry, std::int32_t id, std::int32_t) {
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(openModuleResource(id, "PICTURE"));
    if (!stream) return nullptr;
    auto picture = std::make_unique<Picture>();
    if (!picture->load(*stream, entry.takeTransparencyFromPicture)) return nullptr;
    if (entry.takeTransparencyFromPicture) {
        // The qualified call changes the entry alone and bypasses the forwarding setter. Clearing
        // the flag makes this a one-time take, so a later load leaves the entry's value standing.
        entry.PictureProperties::setTransparent(picture->isTransparent());
        entry.takeTransparencyFromPicture = false;
    }
    return picture.release();
}

// ---- ResourceManager ----

ResourceManager::~ResourceManager() {
    close();
}

Zh::Zbl::ResourceStream* ResourceManager::openResource(std::int32_t id, const char* typeName) {
    return openModuleResource(id, typeName);
}

bool ResourceManager::open(std::int32_t pictureMapId, std::int32_t fontMapId) {
    // Already open counts as success, and the ids are then not looked at.
    if (opened) return true;
    pictureManager = createPictureManager();
    bool loaded = pictureManager != nullptr && pictureManager->load(pictureMapId);
    if (loaded) {
        fontManager = createFontManager(pictureManager);
        loaded = fontManager != nullptr && fontManager->load(fontMapId);
    }
    // Set before close, which returns at once when nothing is open: a failed load would otherwise
    // leave the managers allocated. close clears the flag again, so the result is then false.
    opened = true;
    if (!loaded) close();
    return opened;
}

// An id of 0 skips that kind. The addMap calls stand left of &&, so a picture map that fails does
// not keep the font map from being added, though the result is false.
bool ResourceManager::addMaps(std::int32_t pictureMapId, std::int32_t fontMapId) {
    if (!opened || (pictureMapId == 0 && fontMapId == 0)) return false;
    bool added = true;
    if (pictureMapId != 0) added = pictureManager->addMap(pictureMapId) && added;
    if (fontMapId != 0) added = fontManager->addMap(fontMapId) && added;
    return added;
}

void ResourceManager::close() {
    if (!opened) return;
    // Pictures and fonts still held by controls are kept alive, never freed under them.
    std::size_t held = 0;
    if (fontManager != nullptr) held += fontManager->abandonHeld();
    if (pictureManager != nullptr) held += pictureManager->abandonHeld();
    // Said, not asserted: an editor closing with a control still holding one must not end the process.
    if (held != 0)
        std::fprintf(stderr, "Vesk::ResourceManager: closed with %zu resources still referenced; they are kept\n",
                     held);
    if (fontManager != nullptr) fontManager->clear();
    delete fontManager;
    fontManager = nullptr;
    if (pictureManager != nullptr) pictureManager->clear();
    delete pictureManager;
    pictureManager = nullptr;
    opened = false;
}

PictureManager* ResourceManager::createPictureManager() {
    return new PictureManager;
}

FontManager* ResourceManager::createFontManager(PictureManager* pictures) {
    return new FontManager(pictures);
}

} // namespace Vesk
