/*
 * Checks the root, resource, reference and audio sample items one at a time, through the
 * properties they export and the records they write. Expected bytes are built by the ImageBytes
 * helpers, independently of the writer, so a change of layout shows even where reading and writing
 * still agree with each other. writeRecord and readRecord work on a single item here, without a
 * Repository around it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ImageBytes.h"
#include "kv70/platform/AudioBlock.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

class RootItems : public ::testing::Test {
protected:
    void SetUp() override { installFactory(); }
};

// The value found points into the local list, so it is converted to a string before the list goes
// away. A missing property gives "(none)", which keeps it apart from one that is present but
// empty.
std::string exported(const Item& item, const char* name) {
    PropertyList list;
    item.exportProperties(list);
    const Zbl::String* value = list.find(name);
    return value ? Zbl::String::toUtf8(*value) : "(none)";
}

TEST_F(RootItems, aNewRootExportsTheLibraryVersionAndAnEmptyReference) {
    RepositoryRoot root;
    EXPECT_EQ(exported(root, "zhsound-major-version"), "1");
    EXPECT_EQ(exported(root, "zhsound-minor-version"), "4");
    EXPECT_EQ(exported(root, "zhsound-patch-version"), "0");
    EXPECT_EQ(exported(root, "repository-type"), "1");
    // The form is a number, a code as three hexadecimal digits, then the first and second name,
    // separated by commas. A code of 10 gives 00a, and empty names leave just their commas.
    EXPECT_EQ(exported(root, "referenced-repository"), "0,000,,");
    // A root that refers to no item leaves this property out altogether.
    EXPECT_EQ(exported(root, "referenced-item-uuid"), "(none)");
    WriteStream out;
    WriteContext context;
    ASSERT_TRUE(writeRecord(root, out, context).succeeded());
    EXPECT_EQ(out.bytes(), rootRecord(root.getUuid()));
}

TEST_F(RootItems, aReadRootTellsTheVersionItWasWrittenWithAndStoresTheRunningOne) {
    const Uuid id = Uuid::fromNumber(3);
    // The version is packed with the major number from bit 20, the minor from bit 12 and the patch
    // below that: 2.3.5 becomes 0x203005.
    const std::uint32_t older = (2u << 20) | (3u << 12) | 5u;
    ReadStream in(record(id, itemLayer(118, rootData(older, 77, 4, referenceRecord(1, u"a", u"b", u"0ff"),
                                                     Uuid::fromNumber(9)))));
    RepositoryRoot root;
    ReadContext context;
    ASSERT_EQ(readRecord(root, in, context), Result(Result::kSuccess));
    EXPECT_EQ(exported(root, "zhsound-major-version"), "2");
    EXPECT_EQ(exported(root, "zhsound-minor-version"), "3");
    EXPECT_EQ(exported(root, "zhsound-patch-version"), "5");
    EXPECT_EQ(exported(root, "referenced-repository"), "1,0ff,a,b");
    EXPECT_EQ(exported(root, "referenced-item-uuid"), "9 0 0 0 0 0 0 0 0 0 0");
    WriteStream out;
    WriteContext writing;
    ASSERT_TRUE(writeRecord(root, out, writing).succeeded());
    // Only the version differs from what was read: 0x104000 is 1.4.0, the running library. The
    // numbers 77 and 4, the reference and the ids come back unchanged.
    EXPECT_EQ(out.bytes(), record(id, itemLayer(118, rootData(0x104000, 77, 4, referenceRecord(1, u"a", u"b", u"0ff"),
                                                              Uuid::fromNumber(9)))));
}

TEST_F(RootItems, importsItsNumbersAndKeepsTheVersionOutOfTheImage) {
    RepositoryRoot root;
    root.repositoryMagic = 12;
    PropertyMap map;
    // Just one of the numbers is supplied, which shows that the missing ones are treated
    // differently: the type falls from a new root's 1 to 0, while the magic stays 12.
    map.set("repository-version", u"8");
    root.importProperties(map);
    EXPECT_EQ(root.repositoryType, 0) << "a missing type reads as 0";
    EXPECT_EQ(root.repositoryMagic, 12) << "a missing magic keeps its value";
    EXPECT_EQ(root.repositoryVersion, 8);
    WriteStream out;
    WriteContext context;
    writeRecord(root, out, context);
    ReadStream in(out.bytes());
    RepositoryRoot back;
    ReadContext reading;
    ASSERT_TRUE(readRecord(back, in, reading).succeeded());
    // The imported 8 was never written, so the root read back has 0, while the magic set beside it
    // does survive.
    EXPECT_EQ(back.repositoryVersion, 0);
    EXPECT_EQ(back.repositoryMagic, 12);
}

TEST_F(RootItems, resourcesSortItemsIntoTheirFolders) {
    Resources resources;
    EXPECT_TRUE(resources.addChild(new PictureItem()));
    EXPECT_TRUE(resources.addChild(new BinaryChunkItem()));
    EXPECT_TRUE(resources.addChild(new AudioSampleItem()));
    // A refused item stays with its caller, so the unique_ptr must keep it. The three accepted
    // above are passed as raw pointers and left to the resources.
    auto other = std::make_unique<RepositoryRoot>();
    EXPECT_FALSE(resources.addChild(other.get()));
    EXPECT_EQ(resources.getChildInSlot(Resources::kPictureFolderSlot)->childCount(), 1u);
    EXPECT_EQ(resources.getChildInSlot(Resources::kBinaryFolderSlot)->childCount(), 1u);
    EXPECT_EQ(exported(resources, "num-samples"), "1");
    EXPECT_EQ(exported(resources, "num-pictures"), "1");
    EXPECT_EQ(exported(resources, "num-generic-binaries"), "1");
    const std::unique_ptr<Item> copy(resources.clone());
    // Three means one folder per kind. A copy that added the source's folders to a set of its own
    // would have six.
    EXPECT_EQ(copy->childCount(), 3u) << "a copy has the folders once";
}

TEST_F(RootItems, referencesReadBackAndExportTheirFields) {
    InternalResourceReferenceItem internal;
    EXPECT_EQ(exported(internal, "ref-id"), "-1");
    ExternalFileReference external;
    external.reference.firstName = u"C:\\Somewhere\\bank.plox";
    external.reference.code = 10;
    WriteStream out;
    WriteContext context;
    ASSERT_TRUE(writeRecord(external, out, context).succeeded());
    ReadStream in(out.bytes());
    ExternalFileReference back;
    ReadContext reading;
    ASSERT_TRUE(readRecord(back, in, reading).succeeded());
    EXPECT_EQ(exported(back, "value"), "0,00a,C:\\Somewhere\\bank.plox,");

    std::string bytes = out.bytes();
    // Byte 80 follows the record header (36), the class frame's header (20) and the base frame
    // (24). Numbers are little-endian, so changing this one byte turns the version into 2.
    bytes[36 + 20 + 24] = 2; // the layer version
    ReadStream wrong(bytes);
    EXPECT_EQ(readRecord(back, wrong, reading), Result(Result::kBadVersion));
}

TEST_F(RootItems, aCopiedAudioSampleHasTheSameSamples) {
    AudioSampleItem sample;
    sample.sampleRate = 48000;
    sample.block().allocate(2, 100);
    // Each value tells its channel and frame, as in 1 * 1000 + 99 = 1099, so swapped channels or
    // shifted frames would show. Whole numbers this small are exact in a float and can be compared
    // for equality.
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 100; ++f)
            sample.block().channel(c)[f] = static_cast<float>(c * 1000 + f);
    const std::unique_ptr<Item> copy(sample.clone());
    EXPECT_EQ(exported(*copy, "num-channels"), "2");
    // Counts samples per channel, so two channels of 100 give 100 and not 200.
    EXPECT_EQ(exported(*copy, "num-samples"), "100");
    EXPECT_EQ(exported(*copy, "sample-rate"), "48000");
    // The cast to a reference throws if the clone is not an AudioSampleItem, so a copy that lost
    // its class cannot pass.
    const auto& copied = dynamic_cast<const AudioSampleItem&>(*copy);
    EXPECT_EQ(copied.block().channel(1)[99], 1099.0f);
    EXPECT_EQ(copied.block().channel(0)[0], 0.0f);

    WriteStream out;
    WriteContext context;
    ASSERT_TRUE(writeRecord(sample, out, context).succeeded());
    ReadStream in(out.bytes());
    AudioSampleItem back;
    ReadContext reading;
    ASSERT_TRUE(readRecord(back, in, reading).succeeded());
    EXPECT_EQ(back.block().channel(1)[50], 1050.0f);
}

} // namespace
} // namespace Zh::MELO
