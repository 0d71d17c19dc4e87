/*
 * Checks how GenericPluginBase saves its parameters as a blob of tag, version, count and floats,
 * and how it reads one back. A small plug-in with three parameters records the notices it gets,
 * and blob builds input by hand, including input that writeState would not produce. The tests
 * cover the exact bytes, blobs with fewer or more values than there are parameters, refusal
 * without side effects, and the reader's position after a blob.
 */
#include "dravenlit/plugin/GenericPluginBase.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/FloatPluginParameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A product with three parameters (gain -24…24 dB default 0, mix 0…1 default 1, drive 0…10 default 2),
    counting the batches and whole-state notices it hears. */
class ThreeParameterPlugin : public GenericPluginBase {
public:
    ThreeParameterPlugin() : GenericPluginBase(1) {
        // The third argument is the default and also the starting value: mix and drive are written
        // as 1 and 2 without ever being set.
        gain.setRange(-24.0f, 24.0f, 0.0f);
        mix.setRange(0.0f, 1.0f, 1.0f);
        drive.setRange(0.0f, 10.0f, 2.0f);
    }

    void beginChange() override { ++depth; }
    void endChange() override {
        // Calls may nest, so a batch counts only when the outermost one ends: begin, begin, end,
        // end makes one.
        if (--depth == 0) ++batches;
    }
    void parameterChanged(int index, float, std::int32_t changeFlags) override {
        changed.push_back(index);
        lastFlags = changeFlags;
    }
    void allChanged() override { ++wholeStates; }

    // The order of these declarations is the order of the indices and of the values in the blob,
    // so moving one would change what saved data means.
    FloatPluginParameter gain{*this, "Gain"};
    FloatPluginParameter mix{*this, "Mix"};
    FloatPluginParameter drive{*this, "Drive"};
    int depth = 0;
    int batches = 0;
    int wholeStates = 0;
    std::vector<int> changed;
    std::int32_t lastFlags = -1;
};

// The count is passed apart from the values, so a test can make a blob that promises more than it
// holds.
std::string blob(std::int32_t count, const std::vector<float>& values, const char* tag = "DQBS") {
    BinaryMemoryWriter writer;
    writer.writeTag(tag, 1);
    writer.writeInt32(count);
    for (float v : values) writer.writeFloat(v);
    return writer.bytes();
}

std::vector<float> valuesOf(const ThreeParameterPlugin& plugin) {
    return {plugin.gain.value(), plugin.mix.value(), plugin.drive.value()};
}

} // namespace

TEST(GenericPluginBase, writesTheTagTheCountAndEveryValueLittleEndian) {
    ThreeParameterPlugin plugin;
    plugin.gain.setValue(-6.5f, 0);
    BinaryMemoryWriter writer;
    ASSERT_TRUE(plugin.writeState(writer));

    // Twelve header bytes and three floats make 24. The first float, -6.5, is -1.625 * 4, which is
    // 0xC0D00000 and appears here with its lowest byte first.
    const unsigned char expected[] = {
        'D', 'Q', 'B', 'S', 1, 0, 0, 0, 3, 0, 0, 0,
        0x00, 0x00, 0xD0, 0xC0,   // -6.5
        0x00, 0x00, 0x80, 0x3F,   // 1
        0x00, 0x00, 0x00, 0x40,   // 2
    };
    const std::string bytes = writer.bytes();
    ASSERT_EQ(bytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
}

TEST(GenericPluginBase, readsABlobInOneBatch) {
    struct Case {
        std::int32_t count;
        std::vector<float> values;
        std::vector<float> expected;
        const char* catches;
    };
    const Case kCases[] = {
        {3, {12.0f, 0.25f, 7.0f}, {12.0f, 0.25f, 7.0f}, "every value in order"},
        {1, {12.0f}, {12.0f, 1.0f, 2.0f}, "an older version's blob: the new parameters take their defaults"},
        {4, {12.0f, 0.25f, 7.0f, 99.0f}, {12.0f, 0.25f, 7.0f}, "values past the parameters are dropped"},
        {0, {}, {0.0f, 1.0f, 2.0f}, "a count of 0 gives every default"},
        {-5, {}, {0.0f, 1.0f, 2.0f}, "a negative count is taken as 0"},
        {3, {100.0f, -1.0f, 7.0f}, {24.0f, 0.0f, 7.0f}, "values are clamped into their ranges"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ThreeParameterPlugin plugin;
        // Moves gain and drive off their defaults, so a parameter that is merely skipped differs
        // from one that is reset: with a count of 1, drive must go from 5 back to 2.
        plugin.gain.setValue(3.0f, 0);
        plugin.drive.setValue(5.0f, 0);
        BinaryMemoryReader reader(blob(c.count, c.values));
        EXPECT_TRUE(plugin.readState(reader));
        EXPECT_EQ(valuesOf(plugin), c.expected);
        EXPECT_EQ(plugin.batches, 1);
        EXPECT_EQ(plugin.wholeStates, 1);
        if (!plugin.changed.empty()) {
            // lastFlags keeps only the newest notice, so this looks at the last change of the read
            // and not at those before it.
            EXPECT_EQ(plugin.lastFlags, GenericPluginBase::kFromHost);
        }
    }
}

TEST(GenericPluginBase, refusesAForeignOrShortBlobWithoutChangingAnything) {
    std::string cutInsideTheValues = blob(3, {12.0f, 0.25f, 7.0f});
    // Takes 24 bytes down to 22, which leaves two whole values and half of the third.
    cutInsideTheValues.resize(cutInsideTheValues.size() - 2);
    std::string cutBeforeTheCount = blob(3, {});
    // The tag and version fill 8 bytes, so 10 leaves two of the count's four bytes.
    cutBeforeTheCount.resize(10);
    // For the count of 0x7FFFFFFF, four bytes per value exceed what 32 bits can hold, so a length
    // check done in 32 bits would wrap around.
    const struct {
        std::string bytes;
        const char* catches;
    } kCases[] = {
        {blob(3, {12.0f, 0.25f, 7.0f}, "DQBX"), "another tag"},
        {blob(3, {12.0f, 0.25f}), "a count that promises more values than the blob holds"},
        {cutInsideTheValues, "a value cut in half"},
        {cutBeforeTheCount, "a blob cut inside its count"},
        {std::string("DQ"), "a blob cut inside its tag"},
        {blob(0x7FFFFFFF, {1.0f}), "an absurd count"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.catches);
        ThreeParameterPlugin plugin;
        plugin.gain.setValue(3.0f, 0);
        // Setting gain may have been noted as a change, so the list is emptied to show only what
        // the read does.
        plugin.changed.clear();
        BinaryMemoryReader reader(c.bytes);
        EXPECT_FALSE(plugin.readState(reader));
        EXPECT_EQ(valuesOf(plugin), (std::vector<float>{3.0f, 1.0f, 2.0f}));
        EXPECT_TRUE(plugin.changed.empty());
        // The blob has to be checked before a batch is opened, because even a batch without
        // changes would be counted when it ends.
        EXPECT_EQ(plugin.batches, 0);
    }
}

TEST(GenericPluginBase, leavesTheBytesAfterTheBlobForTheNextReader) {
    ThreeParameterPlugin plugin;
    BinaryMemoryWriter writer;
    ASSERT_TRUE(plugin.writeState(writer));
    // A product may append its own data. The read below must therefore consume exactly the 24
    // bytes of the blob, or this tag would not be found.
    writer.writeTag("Tst1", 1);

    ThreeParameterPlugin other;
    BinaryMemoryReader reader(writer.bytes());
    ASSERT_TRUE(other.readState(reader));
    EXPECT_EQ(reader.readTag(), "Tst1");
}

TEST(GenericPluginBase, answersNoParameterOutsideItsCollection) {
    ThreeParameterPlugin plugin;
    EXPECT_EQ(plugin.parameterCount(), 3);
    EXPECT_EQ(plugin.parameter(2), &plugin.drive);
    // With three parameters the valid indices are 0 to 2, so 3 is the first one past the end and
    // answers null, just as a negative index does.
    EXPECT_EQ(plugin.parameter(3), nullptr);
    EXPECT_EQ(plugin.parameter(-1), nullptr);
}
