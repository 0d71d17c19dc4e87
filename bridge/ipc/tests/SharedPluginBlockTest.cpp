/*
 * Pins down the shared block through which proxy and host exchange fields at fixed byte offsets.
 * The first tests put a view over plain heap memory and check text cutting, index limits, byte
 * order and the automation queue. A table of hand-typed placements is then compared with the
 * header's field constants. The last tests pass a block through shared memory to a child process,
 * once per direction, for a peer of the other word size and one of the same.
 */
#include "bridge/ipc/SharedPluginBlock.h"
#include "BlockPattern.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/tests/TestNames.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <vector>

using namespace bridge;
using bridge::test::uniqueName;

namespace {

// A block in ordinary memory, zero-filled by the vector, so the field tests need no shared object.
// bytes must stay declared before view: members are initialised in that order, and view is built
// from the vector's address.
struct HeapBlock {
    std::vector<std::byte> bytes = std::vector<std::byte>(block::kSize);
    SharedPluginBlock view{bytes.data()};
};

constexpr const char* kBlockPrefix = "blk";

} // namespace

TEST(SharedPluginBlock, cutsATextToItsFieldAndKeepsTheZero) {
    HeapBlock b;
    // The version text starts at 1120 and spans 96 bytes, so this marks bytes 1216 to 1223, where
    // a write that runs over its field would show.
    std::memset(b.bytes.data() + block::kVersionText.offset + 96, 0x41, 8); // the next field
    // Of the 200 characters 95 fit, because byte 95 of the field is kept for the closing zero. The
    // false result reports the cut; the shortened text is stored all the same.
    EXPECT_FALSE(b.view.setText(block::kVersionText, std::string(200, 'x')));
    EXPECT_EQ(b.view.text(block::kVersionText), std::string(95, 'x'));
    EXPECT_EQ(b.bytes[block::kVersionText.offset + 95], std::byte{0});
    EXPECT_EQ(b.bytes[block::kVersionText.offset + 96], std::byte{0x41});
    // The shorter text must read back without a remnant of the 95 characters stored before it.
    EXPECT_TRUE(b.view.setText(block::kVersionText, "short"));
    EXPECT_EQ(b.view.text(block::kVersionText), "short");
}

TEST(SharedPluginBlock, readsAFieldWithoutZeroOnlyUpToItsEnd) {
    HeapBlock b;
    // Fills 96 + 4 = 100 bytes, so the field has no zero of its own and the run goes on into its
    // neighbour. Reading has to stop by the field's size: 95 characters, the longest text a field
    // can hold.
    std::memset(b.bytes.data(), 'n', block::kName.size + 4);
    EXPECT_EQ(b.view.text(block::kName).size(), block::kName.size - 1);
}

TEST(SharedPluginBlock, refusesArrayIndicesOutsideTheArray) {
    HeapBlock b;
    // The entries are 2 bytes wide and start at 16180, so index 24 would fall on 16180 + 24 * 2 =
    // 16228, which is where the process code lies.
    b.view.setElement(block::kHostCanDo, 24, 99); // one past the table: must not reach the process code
    EXPECT_EQ(b.view.get(block::kProcessCode), 0);
    // Reading outside the array answers 0 instead of whatever the neighbouring field holds.
    EXPECT_EQ(b.view.element(block::kHostCanDo, 24), 0);
    // 23 is the last valid index of the 24 entries, and the negative value has to come back with
    // its sign.
    b.view.setElement(block::kHostCanDo, 23, -1);
    EXPECT_EQ(b.view.element(block::kHostCanDo, 23), -1);
}

TEST(SharedPluginBlock, writesLittleEndianAtTheFieldsOffset) {
    HeapBlock b;
    b.view.set(block::kHostVendorVersion, 0x11223344);
    const unsigned char expected[] = {0x44, 0x33, 0x22, 0x11};
    // The offset is written as a number on purpose, so the check does not move along with the
    // header's constant. The lowest byte, 0x44, comes first.
    EXPECT_EQ(std::memcmp(b.bytes.data() + 2560, expected, 4), 0);
    b.view.set(block::kProcessCode, std::int16_t{65});
    EXPECT_EQ(b.bytes[16228], std::byte{65});
}

TEST(SharedPluginBlock, appendsAtMost511AutomationEntries) {
    HeapBlock b;
    // Writes the empty mark into the entries; the last check of this test relies on finding it in
    // a slot that no append has touched.
    b.view.markQueuesEmpty();
    // The arrays have 2048 / 4 = 512 slots, numbered 0 to 511. Appending stops at 511 entries, so
    // slot 511 is never filled.
    for (int i = 0; i < 511; ++i)
        ASSERT_TRUE(b.view.appendAutomation(0, i, 0.5f));
    // The accepted appends may have set this flag, so it is cleared first; only then does a 0
    // after the refused append prove anything.
    b.view.set(block::kAutomationPending, 0);
    EXPECT_FALSE(b.view.appendAutomation(43, 1, 1.0f));
    EXPECT_EQ(b.view.get(block::kAutomationCount), 511);
    EXPECT_EQ(b.view.get(block::kAutomationPending), 0) << "a refused entry must not mark the queue";
    EXPECT_EQ(b.view.element(block::kAutomationType, 511), block::kEmptyEntry);
}

TEST(SharedPluginBlock, refusesAnAppendWhenTheCountIsCorrupt) {
    HeapBlock b;
    // The count lies in shared memory and gives the slot to write. Taken as it is, -5 would point
    // in front of the arrays and 100000 far behind their 512 slots, so an append must check both
    // ends before it writes.
    b.view.set(block::kAutomationCount, -5);
    EXPECT_FALSE(b.view.appendAutomation(0, 1, 1.0f));
    b.view.set(block::kAutomationCount, 100000);
    EXPECT_FALSE(b.view.appendAutomation(0, 1, 1.0f));
}

namespace {

// The kind is compared along with the numbers, so a field that changes its type but keeps its
// place and size, such as an int32 turned into a float32, still fails the layout test.
enum class FieldKind { text, bytes, int32, int16, float32, byte, array };

/** Where a field lies, how many bytes it spans and how wide one of its values is. */
struct Placement {
    FieldKind kind;
    std::uint32_t offset;
    std::uint32_t size;
    // Tells apart arrays that span the same bytes: 2048 bytes of width 4 are 512 values, of width
    // 2 they would be 1024. Text and raw bytes count as width 1.
    std::uint32_t width;
    bool operator==(const Placement&) const = default;
};

// GoogleTest prints values through this operator, so a mismatch shows kind, offset, size and width
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << "kind " << static_cast<int>(p.kind) << " at " << p.offset << ", " << p.size << " bytes of "
               << p.width;
}

// The placed overloads turn each field type of the header into a Placement. The type of the
// constant picks the overload, so the kind comes from the header's declaration and cannot be
// mistyped in the table.
Placement placed(block::TextField f) {
    return {FieldKind::text, f.offset, f.size, 1};
}
Placement placed(block::BytesField f) {
    return {FieldKind::bytes, f.offset, f.size, 1};
}
Placement placed(block::Int32Field f) {
    // The numeric field types contribute only their offset here; size and width are fixed by the
    // type, 4 bytes for this one.
    return {FieldKind::int32, f.offset, 4, 4};
}
Placement placed(block::Int16Field f) {
    return {FieldKind::int16, f.offset, 2, 2};
}
Placement placed(block::FloatField f) {
    return {FieldKind::float32, f.offset, 4, 4};
}
Placement placed(block::ByteField f) {
    return {FieldKind::byte, f.offset, 1, 1};
}
Placement placed(block::ArrayField f) {
    // The span is computed from count and element width. For the host's can-do table that is 24 *
    // 2 = 48 bytes, the size typed into its row.
    return {FieldKind::array, f.offset, f.count * f.elementSize, f.elementSize};
}

// One row of the table: the placement the header gives now, beside the one it has to have.
struct FieldCase {
    const char* name;
    Placement header;
    Placement published;
};

// Builds a row from one field name: the name as text for the trace, the placement read from the
// header's constant, and the placement typed in the row. A field missing from the header therefore
// stops the build, while a moved one fails the test. A new field needs its own row, as nothing
// here notices one that is left out.
#define FIELD(field, kind, offset, size, width)                                                              \
    {                                                                                                        \
#field, placed(block::field), {                                                                      \
            FieldKind::kind, offset, size, width                                                             \
        }                                                                                                    \
    }

// Typed in from the block's published layout, never derived from the header: a field that moves or
// changes width breaks every proxy and host built before it.
const FieldCase kFields[] = {
    FIELD(kName, text, 0, 96, 1),
    FIELD(kPluginPath, text, 96, 512, 1),
    FIELD(kHostDirectory, text, 608, 512, 1),
    FIELD(kVersionText, text, 1120, 96, 1),
    FIELD(kGeneralText, text, 1216, 96, 1),
    FIELD(kParameterRequestText, text, 1312, 96, 1),
    FIELD(kPluginCanDoText, text, 1408, 96, 1),
    FIELD(kEffCanDoText, text, 1504, 96, 1),
    FIELD(kParameterLabel, text, 1600, 96, 1),
    FIELD(kParameterName, text, 1696, 96, 1),
    FIELD(kParameterDisplay, text, 1792, 96, 1),
    FIELD(kProgramName, text, 1888, 96, 1),
    FIELD(kProgramNameIndexed, text, 1984, 96, 1),
    FIELD(kPluginVendor, text, 2080, 96, 1),
    FIELD(kPluginProduct, text, 2176, 96, 1),
    FIELD(kEffectName, text, 2272, 96, 1),
    FIELD(kHostVendor, text, 2368, 96, 1),
    FIELD(kHostProduct, text, 2464, 96, 1),

    FIELD(kHostVendorVersion, int32, 2560, 4, 4),
    FIELD(kLastCallbackOpcode, int32, 2564, 4, 4),
    FIELD(kLastDispatcherOpcode, int32, 2568, 4, 4),
    FIELD(kProcessLevel, int32, 2572, 4, 4),
    FIELD(kCallbackOpcode, int32, 2576, 4, 4),
    FIELD(kDispatcherOpcode, int32, 2580, 4, 4),
    FIELD(kDispatcherIndex, int32, 2584, 4, 4),
    FIELD(kDispatcherValue, int32, 2588, 4, 4),
    FIELD(kDispatcherResult, int32, 2592, 4, 4),
    FIELD(kParameterRequestAnswer, int32, 2596, 4, 4),
    FIELD(kPluginVendorVersion, int32, 2600, 4, 4),
    FIELD(kParameterRequestType, int32, 2604, 4, 4),
    FIELD(kParameterRequestIndex, int32, 2608, 4, 4),
    FIELD(kEffectFlags, int32, 2612, 4, 4),
    FIELD(kEffectMagic, int32, 2616, 4, 4),
    FIELD(kEffectInputs, int32, 2620, 4, 4),
    FIELD(kEffectOutputs, int32, 2624, 4, 4),
    FIELD(kEffectParameters, int32, 2628, 4, 4),
    FIELD(kEffectPrograms, int32, 2632, 4, 4),
    FIELD(kEffectUniqueId, int32, 2636, 4, 4),
    FIELD(kEffectInitialDelay, int32, 2640, 4, 4),
    FIELD(kEffectIoRatio, float32, 2644, 4, 4),
    FIELD(kEffectOffQualities, int32, 2648, 4, 4),
    FIELD(kEffectRealQualities, int32, 2652, 4, 4),
    FIELD(kBlockFrames, int32, 2656, 4, 4),
    FIELD(kHostLanguage, int32, 2660, 4, 4),
    FIELD(kSetChunkLength, int32, 2664, 4, 4),
    FIELD(kGetChunkLength, int32, 2668, 4, 4),
    // Not in the published layout: the request numbers live in two of its reserved words.
    FIELD(kDispatcherRequestId, int32, 2672, 4, 4),
    FIELD(kDispatcherAnswerId, int32, 2676, 4, 4),
    FIELD(kEffectVersion, int32, 2680, 4, 4),
    FIELD(kEffectReserved, bytes, 2684, 56, 1),
    FIELD(kPluginCategory, int32, 2740, 4, 4),
    FIELD(kProcessPrecision, int32, 2744, 4, 4),

    FIELD(kMidiInByte0, array, 2748, 512, 1),
    FIELD(kMidiInByte1, array, 3260, 512, 1),
    FIELD(kMidiInByte2, array, 3772, 512, 1),
    FIELD(kMidiInDelta, array, 4284, 2048, 4),
    FIELD(kMidiInCount, int32, 6332, 4, 4),
    FIELD(kMidiOutByte0, array, 6340, 512, 1),
    FIELD(kMidiOutByte1, array, 6852, 512, 1),
    FIELD(kMidiOutByte2, array, 7364, 512, 1),
    FIELD(kMidiOutDelta, array, 7876, 2048, 4),
    FIELD(kMidiOutCount, int32, 9924, 4, 4),
    FIELD(kAutomationType, array, 9932, 2048, 4),
    FIELD(kAutomationIndex, array, 11980, 2048, 4),
    FIELD(kAutomationValue, array, 14028, 2048, 4),
    FIELD(kAutomationCount, int32, 16076, 4, 4),

    FIELD(kKestrunPriority, int32, 16084, 4, 4),
    FIELD(kHostVstVersion, int32, 16088, 4, 4),
    FIELD(kCallbackResult, int32, 16092, 4, 4),
    FIELD(kCallbackIndex, int32, 16096, 4, 4),
    FIELD(kCallbackValue, int32, 16100, 4, 4),
    FIELD(kHostUniqueId, int32, 16104, 4, 4),
    FIELD(kIdleResult, int32, 16108, 4, 4),
    FIELD(kEditorHandlePublished, byte, 16112, 1, 1),
    FIELD(kEditorRect, array, 16114, 8, 2),
    FIELD(kCallbackOpt, float32, 16124, 4, 4),
    FIELD(kSampleRate, float32, 16128, 4, 4),
    FIELD(kParameterValue, float32, 16132, 4, 4),
    FIELD(kPanLaw, float32, 16148, 4, 4),
    FIELD(kLoaded, byte, 16152, 1, 1),
    FIELD(kStartWaitOver, byte, 16153, 1, 1),
    FIELD(kHostStarted, byte, 16159, 1, 1),
    FIELD(kDispatcherBoolResult, byte, 16160, 1, 1),
    FIELD(kIndexedNameResult, byte, 16161, 1, 1),
    FIELD(kChunkIsPreset, byte, 16162, 1, 1),
    FIELD(kCallbackBoolResult, byte, 16163, 1, 1),
    FIELD(kIoChanged, byte, 16164, 1, 1),
    FIELD(kWantEventsPending, byte, 16165, 1, 1),
    FIELD(kNeedIdle, byte, 16166, 1, 1),
    FIELD(kUpdateDisplay, byte, 16167, 1, 1),
    FIELD(kWantEventsArgument, int32, 16168, 4, 4),
    FIELD(kGroup, int32, 16172, 4, 4),
    FIELD(kDead, byte, 16176, 1, 1),
    FIELD(kGetTimeHack, byte, 16177, 1, 1),
    FIELD(kForceGuiRefresh, byte, 16179, 1, 1),
    FIELD(kHostCanDo, array, 16180, 48, 2),
    FIELD(kProcessCode, int16, 16228, 2, 2),
    FIELD(kEditorOpen, byte, 16231, 1, 1),
    FIELD(kIpcThreadSafety, byte, 16232, 1, 1),
    FIELD(kIgnoreEditKey, byte, 16234, 1, 1),
    FIELD(kSluggishGuiFix, byte, 16235, 1, 1),
    FIELD(kForceChildClipping, byte, 16236, 1, 1),
    FIELD(kSettingsRead, byte, 16238, 1, 1),
    FIELD(kCrashDetection, byte, 16239, 1, 1),
    FIELD(kIntegratedModeCopy, byte, 16240, 1, 1),
    FIELD(kReserved16242, byte, 16242, 1, 1),
    FIELD(kRunInExistingHost, byte, 16244, 1, 1),
    FIELD(kRunInExistingHostConfigured, byte, 16245, 1, 1),
    FIELD(kReserved16246, byte, 16246, 1, 1),
    FIELD(kSetChunkCompatibility, byte, 16247, 1, 1),
    FIELD(kMidiOutputSent, byte, 16248, 1, 1),
    FIELD(kReserved16249, byte, 16249, 1, 1),
    FIELD(kOleOnMainThread, byte, 16250, 1, 1),
    FIELD(kNamesWithoutPrefix, byte, 16251, 1, 1),
    FIELD(kMainHostErrorWarning, byte, 16252, 1, 1),
    FIELD(kLegacyIntegratedMode, byte, 16253, 1, 1),
    FIELD(kUseSeparatedGui, byte, 16254, 1, 1),
    FIELD(kGuiAutoClose, byte, 16255, 1, 1),
    FIELD(kPerformanceMode, byte, 16256, 1, 1),
    FIELD(kOpcode19Compatibility, byte, 16257, 1, 1),
    FIELD(kPreventMainWindowControl, byte, 16258, 1, 1),
    FIELD(kDirtyClose, byte, 16259, 1, 1),
    FIELD(kGuiAlwaysOnTop, byte, 16260, 1, 1),
    FIELD(kUseDeprecatedOpcodes, byte, 16261, 1, 1),
    FIELD(kReportNoGui, byte, 16262, 1, 1),
    FIELD(kResampler, byte, 16263, 1, 1),
    FIELD(kOverridePluginId, int32, 16272, 4, 4),
    FIELD(kHostProcessId, int32, 16276, 4, 4),
    FIELD(kIntegratedMode, byte, 16280, 1, 1),
    FIELD(kAutomationPending, byte, 16283, 1, 1),
    FIELD(kPinProperties, bytes, 16284, 128, 1),
    FIELD(kInputArrangement, bytes, 16412, 904, 1),
    FIELD(kOutputArrangement, bytes, 17316, 904, 1),
    FIELD(kPatchChunkInfo, bytes, 18220, 64, 1),
    FIELD(kTimeInfo, bytes, 18296, 88, 1),
    FIELD(kMaxBlockSize, int32, 18384, 4, 4),
    FIELD(kHostReportedLoadFailure, int32, 18388, 4, 4),
    FIELD(kExemptHost, int32, 18392, 4, 4),
    FIELD(kPluginWordSize, int32, 18396, 4, 4),
    FIELD(kParameterProperties, bytes, 18404, 152, 1),
    FIELD(kKeyCharacter, int32, 18556, 4, 4),
    FIELD(kKeyModifiers, int32, 18560, 4, 4),
    FIELD(kKeyVirtualCode, int32, 18564, 4, 4),
    FIELD(kMidiKeyProgram, int32, 18568, 4, 4),
    FIELD(kMidiKeyNumber, int32, 18572, 4, 4),
    FIELD(kMidiKeyReserved, int32, 18640, 4, 4),
    FIELD(kMidiKeyFlags, int32, 18644, 4, 4),
    FIELD(kMidiProgramName, bytes, 18648, 80, 1),
    FIELD(kMidiCategoryFlags, int32, 18728, 4, 4),
    FIELD(kMidiCategoryName, text, 18732, 64, 1), // published as "64 bytes": the category's name
    FIELD(kMidiCategoryParent, int32, 18800, 4, 4),
    FIELD(kMidiCategoryIndex, int32, 18804, 4, 4),
    // Not in the published layout: the callback channel's numbers, in its reserved words.
    FIELD(kCallbackRequestId, int32, 18808, 4, 4),
    FIELD(kCallbackAnswerId, int32, 18812, 4, 4),
    FIELD(kInputPinConnected, array, 19064, 128, 1),
    FIELD(kOutputPinConnected, array, 19192, 128, 1),
    FIELD(kVstVersionCache, int32, 19344, 4, 4),
    FIELD(kDawProcessId, int32, 19352, 4, 4),
    FIELD(kInputLatency, int32, 19356, 4, 4),
    FIELD(kOutputLatency, int32, 19360, 4, 4),
};

#undef FIELD

} // namespace

TEST(SharedPluginBlockLayout, placesEveryFieldWhereTheDesignsTableDoes) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every field
    // that has moved.
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.header, c.published);
    }
    // The total is checked on its own, because the rows do not reach it: the last field ends at
    // 19360 + 4 = 19364. Both sides map the block with this size, and an open that asks for more
    // than the object holds is refused.
    EXPECT_EQ(block::kSize, 19368u);
    // Slot 3, for example, is byte 16252 + 3 = 16255, the byte the table lists as kGuiAutoClose.
    EXPECT_EQ(block::kSettingRecordBytes, 16252u) << "record slot 0; slot n is the byte n further on";
    EXPECT_EQ(block::kEmptyEntry, -2523) << "the mark of an empty queue entry";
    EXPECT_EQ(block::kNoArrangement, -102) << "the arrangement type that means none";
}

// The block is a wire format: a block written by one word size reads the same in the other.
class SharedPluginBlockAcrossWordSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedPluginBlockAcrossWordSizes, readsWhatTheOtherSideWrote) {
    // The parameter is the path of the peer program and must not be null, since it is turned into
    // a string. An empty path skips the test, whereas a path with no file behind it fails, so a
    // forgotten build does not pass unnoticed.
    const std::string peer = GetParam();
    if (peer.empty()) GTEST_SKIP() << "no peer build configured";
    ASSERT_TRUE(std::filesystem::exists(peer)) << "build the peer tree first: " << peer;
    const std::string name = uniqueName(kBlockPrefix, "w");
    NamedSemaphore ready, done;
    // Both semaphores are made before the child starts, so their names are already there when it
    // runs. Their names are the block's name with R or D added, which is why the child needs only
    // that one name.
    ASSERT_TRUE(ready.create(name + "R", true));
    ASSERT_TRUE(done.create(name + "D", true));
    platform::testing::ChildProcess child(peer, {"write", name});
    ASSERT_TRUE(child.started());
    // The block is made on the child's side, so opening it before this signal could find no object
    // or a half-written pattern. The wait is limited to ten seconds, so a child that never signals
    // fails the test instead of hanging it.
    ASSERT_EQ(ready.wait(10000), NamedSemaphore::kTaken);
    RkSharedMemory memory;
    ASSERT_TRUE(memory.open(name, block::kSize));
    // checkPattern answers with a text, empty when the fields hold what was expected, so a failure
    // prints its description.
    EXPECT_EQ(test::checkPattern(SharedPluginBlock(memory.data())), "");
    // Released only after the check, because the block's name goes away once its creator closes
    // it. The child's exit code is collected after that; waiting for it first could leave each
    // side waiting for the other.
    done.release();
    EXPECT_EQ(child.wait(std::chrono::seconds{10}), 0);
}

TEST_P(SharedPluginBlockAcrossWordSizes, writesWhatTheOtherSideReads) {
    const std::string peer = GetParam();
    if (peer.empty()) GTEST_SKIP() << "no peer build configured";
    ASSERT_TRUE(std::filesystem::exists(peer)) << "build the peer tree first: " << peer;
    const std::string name = uniqueName(kBlockPrefix, "r");
    RkSharedMemory memory;
    ASSERT_TRUE(memory.create(name, block::kSize));
    SharedPluginBlock view(memory.data());
    // The pattern is complete before the child is started, so this direction needs no semaphores.
    // memory has to stay open until the child has finished, since closing it would remove the name
    // the child opens.
    test::writePattern(view);
    platform::testing::ChildProcess child(peer, {"check", name});
    // The child does the comparing in its own word size and reports through its exit code; its
    // output is attached to explain a failure.
    EXPECT_EQ(child.wait(std::chrono::seconds{10}), 0) << child.output();
}

// Runs both tests above once for each path. The same-size peer is the control: if it fails too,
// the fault is not in the difference of word sizes.
INSTANTIATE_TEST_SUITE_P(Peers, SharedPluginBlockAcrossWordSizes,
                         ::testing::Values(PEER_BLOCKPEER_PATH, OWN_BLOCKPEER_PATH), [](const auto& param) {
                             // The names follow the position in Values, with index 0 for the first
                             // path, so the two paths and these names must be kept in the same
                             // order.
                             return param.index == 0 ? "otherWordSize" : "sameWordSize";
                         });
