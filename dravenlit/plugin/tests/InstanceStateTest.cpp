/*
 * Checks the record that carries an instance's preset name, number and own name, both as written
 * and as read back. record() puts the bytes together by hand, so the writer is compared with a
 * layout it did not produce and the reader is fed without the writer. Numbers and automatic names
 * depend on the other instances alive in the process, which is why the tests care when each
 * plug-in is made and destroyed. A record is taken as a whole or refused without a trace.
 */
#include "dravenlit/plugin/InstanceState.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

/** The smallest product: its own id and one parameter; with kNamedInstance it names its instances. */
class RecordPlugin final : public GenericPlugin {
public:
    // The flags and the parameter's range are set before initialize(), so that kNamedInstance is
    // already in place when it runs.
    explicit RecordPlugin(std::int32_t productFlags = 0) : GenericPlugin(1) {
        flags = productFlags;
        level.setRange(0.0f, 1.0f, 0.5f);
        initialize("Recorder");
    }
    // shutdown() is called here and not left to the base destructor, because by then level is
    // destroyed and pluginId() no longer reaches this class.
    ~RecordPlugin() override { shutdown(); }
    std::string pluginId() const override { return "RcP1"; }

    FloatPluginParameter level{*this, "Level"};
};

/** The base of automatic names: the product name of the first product this test program made. */
std::string productName() {
    const VersionInfo* product = VersionInfo::shared();
    return product != nullptr ? product->productName() : std::string{};
}

using testfiles::le32;
using testfiles::le32Text;

// Lays the fields out in file order: tag, version, preset name, number, automatic flag, instance
// name. Each text is preceded by its length in four bytes, so a record with a four-letter tag and
// both names empty has 24 bytes.
std::string record(const std::string& tag, std::int32_t version, const std::string& presetName,
                   std::int32_t number, std::int32_t automatic, const std::string& instanceName) {
    return tag + le32(version) + le32Text(presetName) + le32(number) + le32(automatic) +
           le32Text(instanceName);
}

// Every test starts without instances, so its plug-in is the first of the process and gets number 0.
class InstanceStateTest : public ::testing::Test {
protected:
    // An instance left over from an earlier test would shift the numbers and automatic names
    // expected below. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(GenericPlugin::instanceList().empty()); }
};

TEST_F(InstanceStateTest, writesTagVersionPresetNameNumberAutomaticFlagAndInstanceName) {
    struct Case {
        const char* catches;
        std::function<void(RecordPlugin&)> prepare;
        std::int32_t number;
        std::int32_t automatic;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"an instance without a number is given one, so that it travels with the project",
         [](RecordPlugin&) {}, 0, 1, ""},
        {"an explicit name", [](RecordPlugin& p) { p.setInstanceName("Lead vocal"); }, 0, 0, "Lead vocal"},
        {"a number taken over earlier",
         [](RecordPlugin& p) {
             // A failed ASSERT_TRUE only returns from this lambda, so the comparison of the bytes
             // in the loop below would still run.
             BinaryMemoryReader reader(record("RcP1", 1, "Warm Room", 12, 1, ""));
             ASSERT_TRUE(readInstanceState(p, reader));
         },
         12, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Made anew for each case: the previous plug-in is gone by then, so numbering starts at 0
        // again, as the second case expects after the first one used 0.
        RecordPlugin plugin;
        plugin.setPresetName("Warm Room", -1);
        c.prepare(plugin);
        BinaryMemoryWriter writer;
        ASSERT_TRUE(writeInstanceState(plugin, writer));
        EXPECT_EQ(writer.bytes(), record("RcP1", 1, "Warm Room", c.number, c.automatic, c.name));
    }
}

TEST_F(InstanceStateTest, readsARecordOfItsOwnTagWhateverItsVersion) {
    for (const std::int32_t version : {1, 7}) {
        SCOPED_TRACE(version);
        RecordPlugin plugin;
        // The four bytes after the record stand for data that follows it in a chunk. Version 7
        // goes through the same layout as version 1.
        BinaryMemoryReader reader(record("RcP1", version, "Dark Hall", 3, 0, "Lead vocal") + le32(42));
        ASSERT_TRUE(readInstanceState(plugin, reader));
        EXPECT_EQ(plugin.presetState().name.get(), "Dark Hall");
        EXPECT_EQ(plugin.instanceName(), "Lead vocal");
        EXPECT_FALSE(plugin.hasAutomaticName());
        EXPECT_EQ(plugin.assignedInstanceNumber(), 3);
        EXPECT_EQ(reader.readInt32(), 42) << "the reader stops at the record's end";
    }
}

TEST_F(InstanceStateTest, takesOverAStoredNumberOnlyWhenNoOtherInstanceHasIt) {
    RecordPlugin other;
    RecordPlugin reader;
    ASSERT_EQ(other.instanceNumber(), 0);
    ASSERT_EQ(reader.instanceNumber(), 1);

    // The stored number 0 belongs to the other plug-in, which is still alive. The read succeeds
    // all the same; only the number is left out.
    BinaryMemoryReader taken(record("RcP1", 1, "", 0, 1, ""));
    ASSERT_TRUE(readInstanceState(reader, taken));
    EXPECT_EQ(reader.assignedInstanceNumber(), 1) << "another instance has 0: the reader keeps its own";
    EXPECT_EQ(other.assignedInstanceNumber(), 0);

    // Nobody holds 7, so the reader gives up 1 for it. The next new instance then gets 8 and not
    // 2, which keeps it clear of the number taken over.
    BinaryMemoryReader free(record("RcP1", 1, "", 7, 1, ""));
    ASSERT_TRUE(readInstanceState(reader, free));
    EXPECT_EQ(reader.assignedInstanceNumber(), 7);
    RecordPlugin later;
    EXPECT_EQ(later.instanceNumber(), 8) << "the next number moves past the one taken over";

    // -1 stands for a record without a number.
    BinaryMemoryReader none(record("RcP1", 1, "", -1, 1, ""));
    ASSERT_TRUE(readInstanceState(later, none));
    EXPECT_EQ(later.assignedInstanceNumber(), 8) << "a record without a number keeps the reader's";
}

TEST_F(InstanceStateTest, aStoredAutomaticNameIsMadeUniqueAgainByAProductThatNamesItsInstances) {
    RecordPlugin first(GenericPluginBase::kNamedInstance);
    RecordPlugin second(GenericPluginBase::kNamedInstance);
    const std::string base = productName();
    ASSERT_EQ(first.instanceName(), base);
    ASSERT_EQ(second.instanceName(), base + " (2)");

    // Stores the plain base name with the automatic flag set. The name is not taken as it stands,
    // since the first instance has it; the second ends with " (2)" again, so its own old name does
    // not count against it.
    BinaryMemoryReader automatic(record("RcP1", 1, "", -1, 1, base));
    ASSERT_TRUE(readInstanceState(second, automatic));
    EXPECT_EQ(second.instanceName(), base + " (2)") << "the first instance holds the stored name";
    EXPECT_TRUE(second.hasAutomaticName());

    // With the flag at 0 the name is taken literally and the instance stops being automatic. This
    // name also moves the second instance ahead of the first in the list.
    BinaryMemoryReader explicitName(record("RcP1", 1, "", -1, 0, "Alto sax"));
    ASSERT_TRUE(readInstanceState(second, explicitName));
    EXPECT_EQ(second.instanceName(), "Alto sax");
    EXPECT_FALSE(second.hasAutomaticName());
    const std::vector<GenericPlugin*> listed = GenericPlugin::instanceList();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], &second) << "the list is sorted again after the stored name";
}

TEST_F(InstanceStateTest, aChunkCarriesTheInstanceNameAndNumberToTheNextSession) {
    std::string chunk;
    {
        // The scope destroys the saved instance before the chunk is loaded. While it lived, it
        // would hold number 5 and the loading plug-in could not take it over.
        RecordPlugin saved;
        saved.level.setValue(0.25f, 0);
        saved.setPresetName("Dark Hall", -1);
        saved.setInstanceName("Lead vocal");
        saved.adoptInstanceNumber(5);
        BinaryMemoryWriter writer;
        // The plug-in's state comes first and the instance record directly after it. Reading has
        // to keep this order with a single reader, because the record starts where readState()
        // stopped.
        ASSERT_TRUE(saved.writeState(writer));
        ASSERT_TRUE(writeInstanceState(saved, writer));
        chunk = writer.bytes();
    }
    RecordPlugin loaded;
    BinaryMemoryReader reader(chunk);
    ASSERT_TRUE(loaded.readState(reader));
    ASSERT_TRUE(readInstanceState(loaded, reader));
    EXPECT_FLOAT_EQ(loaded.level.value(), 0.25f);
    EXPECT_EQ(loaded.presetState().name.get(), "Dark Hall");
    EXPECT_EQ(loaded.instanceName(), "Lead vocal");
    EXPECT_FALSE(loaded.hasAutomaticName());
    EXPECT_EQ(loaded.assignedInstanceNumber(), 5);
}

TEST_F(InstanceStateTest, parsesEveryFieldOfAWholeRecord) {
    BinaryMemoryReader reader(record("RcP1", 1, "Dark Hall", 3, 0, "Lead vocal"));
    // No plug-in takes part here: the parser is given the tag to expect and hands back the plain
    // fields.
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
    // The whole record has 43 bytes. The cut at 8 + 4 + 4 keeps tag, version, the length 9 and
    // only "Dark" of the name. The last case drops the ten letters of the instance name, its
    // length and the flag, which leaves 25 bytes ending right after the number. The case with
    // length 1000 has only nine bytes of text behind it.
    const RefusedCase cases[] = {
        {record("DK3p", 1, "Dark Hall", 3, 0, "Lead vocal"), "another product's record"},
        {whole.substr(0, whole.size() - 1), "the instance name is cut: the preset name must not be taken"},
        {whole.substr(0, 8 + 4 + 4), "the preset name is cut"},
        {record("RcP1", 1, "Dark Hall", 3, 0, "").substr(0, 8) + le32(1000) + "Dark Hall",
         "a preset name longer than the record"},
        {std::string("RcP"), "not even a tag"},
        {whole.substr(0, whole.size() - std::string("Lead vocal").size() - 4 - 4),
         "the record ends before the automatic-name flag: the number must not be taken"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordPlugin plugin;
        // The plug-in gets values that differ from those in the records, so a field taken over
        // before the refusal would show below.
        plugin.setPresetName("Mine", -1);
        plugin.setInstanceName("My name");
        ASSERT_EQ(plugin.instanceNumber(), 0);
        BinaryMemoryReader reader(c.bytes);
        EXPECT_FALSE(readInstanceState(plugin, reader));
        EXPECT_EQ(plugin.presetState().name.get(), "Mine");
        EXPECT_EQ(plugin.instanceName(), "My name");
        EXPECT_FALSE(plugin.hasAutomaticName());
        EXPECT_EQ(plugin.assignedInstanceNumber(), 0);
        // Had the refused record's number 3 been counted, this instance would get 4.
        RecordPlugin later;
        EXPECT_EQ(later.instanceNumber(), 1) << "the numbering did not move";
    }
}

} // namespace
