/*
 * Tests how picture and font managers read their maps, count the holders of a resource and open
 * and close together. Maps come either from the module's resources by id or from bytes built here;
 * acquiring by id then decodes a picture or font, and a matching number of releases drops it. One
 * test replaces the manager with a counter to see which calls a resource reference makes. Another
 * closes with resources still held and uses them afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"

using namespace Vesk;
using namespace toolkit_test;

namespace {

using ResourceManagerTest = ToolkitResources;

/** A map read from bytes by a manager of its own. */
template <class Manager>
bool readMapBytes(Manager& manager, const Bytes& bytes) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, const_cast<std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
    return manager.readMap(stream);
}

TEST_F(ResourceManagerTest, loadsTheMapsAndAVersionTwoPictureMapAsEmpty) {
    PictureManager pictures;
    EXPECT_TRUE(pictures.load(kEmptyPictureMap));
    EXPECT_TRUE(pictures.isLoaded());
    EXPECT_TRUE(pictures.getEntries().empty());
    EXPECT_FALSE(pictures.load(99)) << "a map the module does not have";
    EXPECT_FALSE(pictures.isLoaded());
    ASSERT_TRUE(pictures.load(kPictureMap));
    ASSERT_EQ(pictures.getEntries().size(), 5u);
    EXPECT_EQ(pictures.findEntry(kTwoFrames)->getFrameCount(), 2);
    EXPECT_FALSE(pictures.findEntry(kTwoFrames)->takeTransparencyFromPicture);
    EXPECT_EQ(pictures.findEntry(kNinePart)->getBorderFlags(), 3);
}

TEST_F(ResourceManagerTest, keepsAPictureUntilItsLastHolderReleasesIt) {
    PictureManager pictures;
    ASSERT_TRUE(pictures.load(kPictureMap));
    Zh::Rwo::Picture* first = pictures.acquire(kTwoFrames, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getFrameCount(), 2) << "the entry's properties reach the picture";
    EXPECT_EQ(pictures.acquire(kTwoFrames, 0), first) << "decoded once";
    // Two acquires are outstanding, so the first release answers false and only the second, which
    // drops the picture, answers true. The entry itself stays in the map with a null resource.
    EXPECT_FALSE(pictures.release(kTwoFrames));
    EXPECT_EQ(pictures.findEntry(kTwoFrames)->resource, first);
    EXPECT_TRUE(pictures.release(kTwoFrames));
    EXPECT_EQ(pictures.findEntry(kTwoFrames)->resource, nullptr);
    // Releasing an unknown id counts as done and must not create an entry, unlike acquiring one.
    EXPECT_TRUE(pictures.release(12345)) << "an id never acquired";
    EXPECT_EQ(pictures.findEntry(12345), nullptr);
}

TEST_F(ResourceManagerTest, takesTransparencyFromThePictureOnlyForIdsNoMapLists) {
    PictureManager pictures;
    ASSERT_TRUE(pictures.load(kPictureMap));
    Zh::Rwo::Picture* unlisted = pictures.acquire(kDiscPicture, 0);
    ASSERT_NE(unlisted, nullptr) << "an id no map lists still decodes";
    EXPECT_TRUE(unlisted->isTransparent());
    EXPECT_TRUE(pictures.findEntry(kDiscPicture)->isTransparent());
    EXPECT_FALSE(pictures.findEntry(kDiscPicture)->takeTransparencyFromPicture);
    Zh::Rwo::Picture* listed = pictures.acquire(kOpaqueMarkedTransparent, 0);
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->isTransparent()) << "the map's flag wins over an opaque picture";
    pictures.findEntry(kOpaqueMarkedTransparent)->setTransparent(false);
    EXPECT_FALSE(listed->isTransparent()) << "the entry's setters reach the picture";
    EXPECT_EQ(pictures.acquire(999, 0), nullptr) << "no such picture";
    EXPECT_EQ(pictures.findEntry(999)->referenceCount, 1) << "a null acquire is still counted";
    // One release for each acquire above, including the null one, brings the counts back to zero
    // before the manager goes.
    pictures.release(kDiscPicture);
    pictures.release(kOpaqueMarkedTransparent);
    pictures.release(999);
}

TEST_F(ResourceManagerTest, refusesMapCountsTheirBytesCannotHoldBeforeMakingEntries) {
    struct Case {
        std::uint32_t count;
        std::size_t entryBytes;
        const char* catches;
    };
    // A picture entry takes 37 bytes. The last case claims two entries, which need 74, and
    // supplies 73, so a check that is off by one shows up here.
    const Case cases[] = {{1000, 37, "a thousand picture entries in the bytes of one"},
                          {0xFFFFFFFFu, 37, "the largest count"},
                          {2, 37 + 36, "one byte short of the second entry"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Bytes map;
        put32(map, 3);
        put32(map, c.count);
        // The entries are left as zeros; what is under test is the count against the bytes that
        // follow, and the list must still be empty after the refusal.
        map.resize(map.size() + c.entryBytes, 0);
        PictureManager pictures;
        EXPECT_FALSE(readMapBytes(pictures, map));
        EXPECT_TRUE(pictures.getEntries().empty());
    }
    Bytes fontMap;
    put32(fontMap, 3);
    put32(fontMap, 3);
    // Three entries of 8 bytes need 24. With 16 the map is refused; the 8 added below make it
    // exactly 24 and it reads.
    fontMap.resize(fontMap.size() + 16, 0);
    FontManager fonts(nullptr);
    EXPECT_FALSE(readMapBytes(fonts, fontMap)) << "font entries are 8 bytes";
    EXPECT_TRUE(fonts.getEntries().empty());
    fontMap.resize(fontMap.size() + 8, 0);
    EXPECT_TRUE(readMapBytes(fonts, fontMap));
}

TEST_F(ResourceManagerTest, opensBothMapsAndAddsOnlyTheNonzeroOnes) {
    ResourceManager manager;
    EXPECT_FALSE(manager.addMaps(0, kSecondFontMap)) << "not open";
    // The picture map exists, yet the failure of the font map undoes the whole open: no picture
    // manager is left behind.
    EXPECT_FALSE(manager.open(kPictureMap, 77)) << "a missing font map";
    EXPECT_FALSE(manager.isOpen());
    EXPECT_EQ(manager.getPictureManager(), nullptr);
    ASSERT_TRUE(manager.open(kPictureMap, kFontMap));
    EXPECT_TRUE(manager.open(0, 0)) << "a second open only answers";
    // Still the 4 entries of the first font map, so the second open replaced nothing; the added
    // map then brings one more.
    EXPECT_EQ(manager.getFontManager()->getEntries().size(), 4u);
    EXPECT_TRUE(manager.addMaps(0, kSecondFontMap));
    EXPECT_EQ(manager.getFontManager()->getEntries().size(), 5u);
    EXPECT_EQ(manager.getPictureManager()->getEntries().size(), 5u) << "picture map 0 is not added";
    EXPECT_FALSE(manager.addMaps(0, 0));
    EXPECT_FALSE(manager.addMaps(kEmptyPictureMap, 88)) << "one of two fails";
    manager.close();
    EXPECT_FALSE(manager.isOpen());
}

/** A manager that counts what it is asked. */
struct CountingManager {
    Zh::Rwo::Picture* acquire(std::int32_t, std::int32_t) {
        ++acquires;
        return &picture;
    }
    bool release(std::int32_t) {
        ++releases;
        return true;
    }
    Zh::Rwo::Picture picture;
    int acquires = 0;
    int releases = 0;
};

TEST(ResourceRef, readsAndResolvesWithoutAskingForIdZero) {
    Bytes record;
    put32(record, 1);
    put32(record, 0);
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, record.data(), 8);
    ResourceRef<Zh::Rwo::Picture, CountingManager> ref;
    // A nonzero id beforehand shows that the read stores the zero from the record's second word.
    ref.id = 5;
    ASSERT_TRUE(ref.read(stream));
    EXPECT_EQ(ref.id, 0);
    CountingManager manager;
    // Id 0 means no resource: resolving succeeds with a null object and no acquire. A nonzero id
    // without a manager, tried at the end, fails instead.
    EXPECT_TRUE(ref.resolve(&manager, 0));
    EXPECT_EQ(ref.object, nullptr);
    EXPECT_EQ(manager.acquires, 0);
    EXPECT_FALSE(ref.read(stream)) << "nothing left to read";

    EXPECT_TRUE(ref.setId(4, &manager, 0));
    EXPECT_EQ(manager.acquires, 1);
    EXPECT_FALSE(ref.setId(4, &manager, 0)) << "already resolved";
    EXPECT_TRUE(ref.setId(6, &manager, 0));
    EXPECT_EQ(manager.releases, 1) << "a changed id releases the old one";
    // Without a manager the new id cannot be resolved, and the object of id 6 must not linger
    // under id 7.
    EXPECT_FALSE(ref.setId(7, nullptr, 0));
    EXPECT_EQ(ref.object, nullptr);
    ResourceRef<Zh::Rwo::Picture, CountingManager> unresolved;
    unresolved.id = 3;
    EXPECT_FALSE(unresolved.resolve(nullptr, 0));
}

TEST_F(ResourceManagerTest, closingWithHeldPicturesAndFontsKeepsThemAndSaysSo) {
    Zh::Rwo::Picture* picture = nullptr;
    Font* font = nullptr;
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the manager before the captured output is read, so messages
        // from the close and from the destructor both count, and the uses below happen after the
        // manager is gone.
        ResourceManager manager;
        ASSERT_TRUE(manager.open(kPictureMap, kFontMap));
        picture = manager.getPictureManager()->acquire(kTwoFrames, 0);
        font = manager.getFontManager()->acquire(kTrueTypeFont, 0);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(font, nullptr);
        manager.close();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("still referenced"), std::string::npos) << said;
    // Still whole: a control that draws with them after the close reads live memory.
    EXPECT_EQ(picture->getWidth(), 6);
    EXPECT_EQ(picture->pixelAt(5, 7) >> 24, 0xFFu);
    Zh::Rwo::Picture target;
    ASSERT_TRUE(target.resize(40, 20, true));
    target.clear(0xFFFFFFFF);
    font->drawText(target, 0, 0, 40, 20, u"Ag");
    EXPECT_GT(font->getTextWidth(u"Ag", -1), 0);
}

} // namespace
