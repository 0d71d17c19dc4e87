/*
 * Checks how a plug-in's names and number are written to a byte record and read back. The helpers
 * build that record by hand, so its layout is fixed independently of the writer and the reader.
 * Reading takes effect only when the tag matches and the whole record is there, while a differing
 * version number is accepted.
 */
#include "dravenlit/core/InstanceState.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/GenericPlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

/** The smallest product: its own id, nothing else. */
class RecordPlugin final : public GenericPlugin {
public:
    // initialize and shutdown run while the object is a RecordPlugin, so a call of pluginId() from
    // within them reaches the override; from the base constructor or destructor it would not.
    RecordPlugin() : GenericPlugin(1) { initialize("Recorder"); }
    ~RecordPlugin() override { shutdown(); }
    std::string pluginId() const override { return "RcP1"; }
};

std::string int32Bytes(std::int32_t value) {
    std::string bytes;
    // Lowest byte first: 42 becomes 2A 00 00 00. The shift works on the unsigned value, so a
    // negative number keeps its bits.
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFFu);
    return bytes;
}

std::string textBytes(const std::string& text) {
    // The length counts bytes and no terminator follows; an empty text is four zero bytes.
    return int32Bytes(static_cast<std::int32_t>(text.size())) + text;
}

std::string record(const std::string& tag, std::int32_t version, const std::string& presetName,
                   std::int32_t number, std::int32_t automatic, const std::string& instanceName) {
    return tag + int32Bytes(version) + textBytes(presetName) + int32Bytes(number) + int32Bytes(automatic) +
           textBytes(instanceName);
}

// Every test starts without instances, so its plug-in is the first of the process and gets number 0.
class InstanceStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GenericPlugin::instanceList().empty()); }
};

TEST_F(InstanceStateTest, writesTagVersionPresetNameNumberAutomaticFlagAndInstanceName) {
    RecordPlugin plugin;
    plugin.setPresetName("Warm Room", -1);
    BinaryMemoryWriter writer;
    ASSERT_TRUE(writeInstanceState(plugin, writer));
    EXPECT_EQ(writer.bytes(), record("RcP1", 1, "Warm Room", 0, 1, ""));
}

TEST_F(InstanceStateTest, readsARecordOfItsOwnTagWhateverItsVersion) {
    for (const std::int32_t version : {1, 7}) {
        SCOPED_TRACE(version);
        RecordPlugin plugin;
        BinaryMemoryReader reader(record("RcP1", version, "Dark Hall", 3, 0, "Lead vocal") + int32Bytes(42));
        ASSERT_TRUE(readInstanceState(plugin, reader));
        EXPECT_EQ(plugin.presetState().name.get(), "Dark Hall");
        EXPECT_EQ(reader.readInt32(), 42) << "the reader stops at the record's end";
    }
}

TEST_F(InstanceStateTest, parsesEveryFieldOfAWholeRecord) {
    BinaryMemoryReader reader(record("RcP1", 1, "Dark Hall", 3, 0, "Lead vocal"));
    const auto parsed = InstanceStateRecord::read(reader, "RcP1");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->presetName, "Dark Hall");
    EXPECT_EQ(parsed->instanceNumber, 3);
    EXPECT_FALSE(parsed->automaticName);
    EXPECT_EQ(parsed->instanceName, "Lead vocal");
}

struct RefusedCase {
    std::string bytes;
    const char* catches;
};

TEST_F(InstanceStateTest, refusesAForeignOrShortRecordAndChangesNothing) {
    const std::string whole = record("RcP1", 1, "Dark Hall", 3, 0, "Lead vocal");
    // The third row ends after four of the nine letters of the preset name, and the fourth
    // announces 1000 bytes where nine follow.
    const RefusedCase cases[] = {
        {record("DK3p", 1, "Dark Hall", 3, 0, "Lead vocal"), "another product's record"},
        {whole.substr(0, whole.size() - 1), "the instance name is cut: the preset name must not be taken"},
        {whole.substr(0, 8 + 4 + 4), "the preset name is cut"},
        {record("RcP1", 1, "Dark Hall", 3, 0, "").substr(0, 8) + int32Bytes(1000) + "Dark Hall",
         "a preset name longer than the record"},
        {std::string("RcP"), "not even a tag"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordPlugin plugin;
        plugin.setPresetName("Mine", -1);
        BinaryMemoryReader reader(c.bytes);
        EXPECT_FALSE(readInstanceState(plugin, reader));
        // A cut instance name shows only after the preset name has been read, so the record has to
        // be parsed whole before the plug-in is changed.
        EXPECT_EQ(plugin.presetState().name.get(), "Mine");
    }
}

} // namespace
