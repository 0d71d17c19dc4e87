#pragma once

#include <cstdint>

#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontData.h"
#include "kv70/toolkit/ResourceManager.h"

struct FT_LibraryRec_;

namespace Vesk {

namespace DETAIL {

/** The bytes of the module's "TTFD" font files by face id. The first of these managers starts the process's one
    FreeType library and the last one ends it. */
class FontDataManager : public ResourceManagerBase<ResourceEntry<FontData>> {
public:
    FontDataManager();
    ~FontDataManager() override;
    /** The font file of the face id; an empty one without such a resource, null after a short read. */
    FontData* createResource(ResourceEntry<FontData>& entry, std::int32_t faceId, std::int32_t flag) override;
    const char* typeName() const override { return "TTFd"; }

    /** The process's FreeType library, null when it could not be started. */
    static FT_LibraryRec_* library();
    /** How many managers (and abandoned faces) hold the library. */
    static std::int32_t libraryUsers();
    /** Keeps the library for faces that outlive their manager. */
    static void retainLibrary();

private:
    bool countedAsUser = false;
};

/** The key of a sized face: the face id and the pixel size side by side in 64 bits, so that no two pairs meet. */
constexpr std::uint64_t sizedFaceKey(std::int32_t faceId, std::int32_t pixelSize) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(pixelSize)) << 32 | static_cast<std::uint32_t>(faceId);
}

/** FreeType faces by face id and pixel size, each opened once on the font data and kept with its glyphs while
    held. It never loads maps. */
class SizedFontDataManager : public ResourceManagerBase<ResourceEntry<SizedFontData>, std::uint64_t> {
public:
    explicit SizedFontDataManager(FontDataManager* data) : fontDataManager(data) {}
    ~SizedFontDataManager() override;
    SizedFontData* createResource(ResourceEntry<SizedFontData>& entry, std::uint64_t key, std::int32_t flag) override;
    /** The last release of a face also releases its font data. */
    bool release(std::uint64_t key) override;
    const char* typeName() const override { return "TTFs"; }

private:
    FontDataManager* fontDataManager;
};

} // namespace DETAIL

/** The module's fonts by the ids of "FM" maps and "FNT" records, with the font data and sized faces their
    TrueType faces share. Owned by the resource manager; interface thread only. */
class FontManager : public ResourceManagerBase<ResourceEntry<Font>> {
public:
    explicit FontManager(PictureManager* pictures);
    ~FontManager() override;
    bool load(std::int32_t mapId) override;
    void clear() override;
    /** A font read from its "FNT" resource and loaded, whatever the load answered; null without the record. */
    Font* createResource(ResourceEntry<Font>& entry, std::int32_t id, std::int32_t flag) override;
    const char* typeName() const override { return "FM"; }
    std::size_t abandonHeld() override;

    DETAIL::SizedFontData* acquireSizedFace(std::int32_t faceId, std::int32_t pixelSize);
    void releaseSizedFace(std::int32_t faceId, std::int32_t pixelSize);

    PictureManager* getPictureManager() const { return pictureManager; }
    DETAIL::FontDataManager& getFontDataManager() { return fontDataManager; }
    DETAIL::SizedFontDataManager& getSizedFaceManager() { return sizedFaceManager; }

private:
    PictureManager* pictureManager;
    DETAIL::FontDataManager fontDataManager;
    DETAIL::SizedFontDataManager sizedFaceManager{&fontDataManager};
};

using FontRef = ResourceRef<Font, FontManager>;

} // namespace Vesk
