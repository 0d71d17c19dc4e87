/*
 * Loads fonts and the data beneath them in three layers: raw font file bytes, FreeType faces at
 * one pixel size, and the Font objects that use them. A Font asks for a face by id and size; the
 * sized layer then acquires the bytes and opens the face on them. Each layer holds what it uses
 * until it is released itself, so teardown runs from fonts to faces to bytes. One FreeType library
 * is shared by the process and counted by its users.
 */
#include "kv70/toolkit/Fonts/FontManager.h"

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "kv70/platform/Stream.h"
#include "kv70/window/Module.h"

namespace Vesk {

namespace DETAIL {

namespace {
// The process's one FreeType library and how many hold it; interface thread only, not locked.
FT_Library freeType = nullptr;
std::int32_t freeTypeUsers = 0;
} // namespace

FontDataManager::FontDataManager() {
    // The library is opened by the first manager that needs it. If that fails, the manager is not
    // counted, so its destructor takes nothing off the count.
    if (freeType == nullptr && FT_Init_FreeType(&freeType) != 0) freeType = nullptr;
    if (freeType != nullptr) {
        ++freeTypeUsers;
        countedAsUser = true;
    }
}

FontDataManager::~FontDataManager() {
    entries.clear();
    if (countedAsUser && --freeTypeUsers == 0) {
        // Closing the library also discards its faces, so sized faces must be gone by the time the
        // last user leaves.
        FT_Done_FreeType(freeType);
        freeType = nullptr;
    }
}

FT_LibraryRec_* FontDataManager::library() {
    return freeType;
}

std::int32_t FontDataManager::libraryUsers() {
    return freeTypeUsers;
}

// No destructor gives this extra count back, which keeps the library open.
void FontDataManager::retainLibrary() {
    if (freeType != nullptr) ++freeTypeUsers;
}

// With no bound module, no resource or an unusable size, the result is an object without bytes,
// which the sized layer turns down by its length. Only a short read gives null.
FontData* FontDataManager::createResource(ResourceEntry<FontData>&, std::int32_t faceId, std::int32_t) {
    auto data = std::make_unique<FontData>();
    Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
    if (module == nullptr || !module->isBound()) return data.release();
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(openModuleResource(faceId, typeName()));
    if (!stream) return data.release();
    Zh::Zbl::IStorage* storage = stream->getStorage();
    // The size is found by seeking to the end; without the seek back the read would start there.
    storage->seek64(0, Zh::Zbl::IStorage::kFromEnd);
    const std::int64_t size = storage->tell64();
    storage->seek64(0, Zh::Zbl::IStorage::kFromStart);
    if (size <= 0 || size > 0x7FFFFFFF) return data.release();
    data->bytes.resize(static_cast<std::size_t>(size));
    if (stream->read(data->bytes.data(), static_cast<std::uint32_t>(size)) != size) return nullptr;
    data->length = static_cast<std::int32_t>(size);
    return data.release();
}

SizedFontDataManager::~SizedFontDataManager() {
    entries.clear();
}

// The key carries the face id in its low 32 bits and the pixel size in the high 32, so face 5 at
// size 16 is (16 << 32) + 5. FreeType reads from the given bytes without copying them, so a
// successful face keeps its hold on the font data; a failed one gives it back.
SizedFontData* SizedFontDataManager::createResource(ResourceEntry<SizedFontData>&, std::uint64_t key,
                                                    std::int32_t) {
    const auto faceId = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
    const auto pixelSize = static_cast<std::int32_t>(key >> 32);
    FontData* data = fontDataManager->acquire(faceId, 0);
    FT_Face face = nullptr;
    const bool opened = data != nullptr && FontDataManager::library() != nullptr && data->length > 0 &&
                        FT_New_Memory_Face(FontDataManager::library(), data->bytes.data(), data->length, 0, &face) == 0;
    if (opened && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 &&
        FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixelSize), 0) == 0)
        return new SizedFontData(face, pixelSize);
    if (face != nullptr) FT_Done_Face(face);
    fontDataManager->release(faceId);
    return nullptr;
}

// Whether the entry held a face is noted first, because the base release may drop the entry. An
// entry with a null resource gave its font data back when creation failed, so a second release
// here would upset the count.
bool SizedFontDataManager::release(std::uint64_t key) {
    ResourceEntry<SizedFontData>* entry = findEntry(key);
    if (entry == nullptr) return true;
    const bool heldData = entry->resource != nullptr;
    const bool free = ResourceManagerBase::release(key);
    if (free && heldData) fontDataManager->release(static_cast<std::int32_t>(key & 0xFFFFFFFFu));
    return free;
}

} // namespace DETAIL

FontManager::FontManager(PictureManager* pictures) : pictureManager(pictures) {}

FontManager::~FontManager() {
    // Fonts first: their unload releases the sized faces and font data the members below hold.
    entries.clear();
}

bool FontManager::load(std::int32_t mapId) {
    if (!ResourceManagerBase::load(mapId)) return false;
    fontDataManager.load(0);
    sizedFaceManager.load(0);
    return true;
}

void FontManager::clear() {
    // Faces go before the bytes they read from.
    sizedFaceManager.clear();
    fontDataManager.clear();
    ResourceManagerBase::clear();
}

Font* FontManager::createResource(ResourceEntry<Font>&, std::int32_t id, std::int32_t) {
    if (pictureManager == nullptr) return nullptr;
    auto font = std::make_unique<Font>();
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(openModuleResource(id, "FNT"));
    if (!stream || !font->read(*stream)) return nullptr;
    font->load(pictureManager, this);
    return font.release();
}

std::size_t FontManager::abandonHeld() {
    // The result counts held fonts only, not the faces or font data abandoned with them.
    std::size_t held = ResourceManagerBase::abandonHeld();
    const std::size_t faces = sizedFaceManager.abandonHeld();
    // Abandoned faces need their library and their bytes for as long as the process runs.
    if (faces != 0) DETAIL::FontDataManager::retainLibrary();
    fontDataManager.abandonHeld();
    return held;
}

DETAIL::SizedFontData* FontManager::acquireSizedFace(std::int32_t faceId, std::int32_t pixelSize) {
    // The release must name the same face and size, since the pair forms the key.
    return sizedFaceManager.acquire(DETAIL::sizedFaceKey(faceId, pixelSize), 0);
}

void FontManager::releaseSizedFace(std::int32_t faceId, std::int32_t pixelSize) {
    sizedFaceManager.release(DETAIL::sizedFaceKey(faceId, pixelSize));
}

} // namespace Vesk
