/*
 * Starts real kestrun host processes with test plug-ins and plays the proxy against them, checking
 * what the served dispatcher requests leave in the shared block. A test first writes arguments and
 * stale marks into the block, then sends the opcode and waits for an answer under the request's
 * number, and reads result fields after that. Data too big for the block goes through named shared
 * memory, whose names end in the block's name; the sender has to create its buffer before the
 * request and hold it until the answer. Further tests cover late answers, refused sizes, and the
 * end of an instance in a host of its own and in a shared one.
 */
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/KestrunInstance.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/RkSharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace bridge;
using bridge::test::KestrunInstance;
using bridge::test::kExitWait;
using bridge::test::kOwnWordSize;
using namespace std::chrono_literals;

namespace {

/** The fields a request itself writes or that name the request: everything else must stay as it was. */
bool isRequestField(std::uint32_t offset) {
    // The ranges are half-open: `from` belongs to the field, `to` does not. The middle range
    // therefore stops just before the result field, and the third adds 4 to take in the whole
    // answer number.
    const auto within = [&](std::uint32_t from, std::uint32_t to) { return offset >= from && offset < to; };
    return within(block::kLastDispatcherOpcode.offset, block::kLastDispatcherOpcode.offset + 4) ||
           within(block::kDispatcherOpcode.offset, block::kDispatcherResult.offset) ||
           within(block::kDispatcherRequestId.offset, block::kDispatcherAnswerId.offset + 4);
}

// Copies the whole block, so that two states can be compared byte by byte. The host writes to the
// same memory, so a copy is meaningful only while no request is under way.
std::vector<std::byte> snapshot(SharedPluginBlock& b) {
    return std::vector<std::byte>(b.data(), b.data() + block::kSize);
}

// The record starts zeroed and the copy leaves out the last byte of the name, so a name that is
// too long is cut and still ends in a null.
VstSpeakerProperties speaker(const std::string& name, VstInt32 type) {
    VstSpeakerProperties s{};
    std::strncpy(s.name, name.c_str(), sizeof s.name - 1);
    s.type = type;
    s.azimuth = static_cast<float>(type) * 0.1f;
    return s;
}

/** A whole arrangement record (type, channel count, every speaker), as a DAW hands it over. */
std::vector<std::byte> arrangement(VstInt32 type, const std::string& prefix, int channels) {
    // The size is the fixed struct, which already has room for eight speakers, plus 112 bytes for
    // each channel. Ten channels give 904 + 1120 = 2024 bytes, although the last speaker ends at 8
    // + 10 * 112 = 1128. The size the wide test expects of the host's own buffer follows the same
    // sum.
    std::vector<std::byte> record(sizeof(VstSpeakerArrangement) + static_cast<std::size_t>(channels) * 112,
                                  std::byte{0});
    std::memcpy(record.data(), &type, 4);
    std::memcpy(record.data() + 4, &channels, 4);
    // The channel number serves as the speaker's type and as the end of its name, so a speaker
    // that lands in the wrong slot shows in either field.
    for (int c = 0; c < channels; ++c) {
        const VstSpeakerProperties s = speaker(prefix + std::to_string(c), c);
        std::memcpy(record.data() + 8 + static_cast<std::size_t>(c) * 112, &s, sizeof s);
    }
    return record;
}

/** The proxy's half of effSetSpeakerArrangement: both block areas, and a named buffer for a wide one. */
class ArrangementSender {
public:
    // Keeps a reference only, so the instance must outlive the sender. The buffers live as long as
    // the sender, which is why the tests let it go out of scope only after the host has answered.
    explicit ArrangementSender(KestrunInstance& instance) : host(instance) {}

    // Writes the head of the record into the block and, when the whole does not fit there, the
    // complete record into a buffer named by prefix and block name. `claimedChannels` may differ
    // from the real count, to play a proxy that claims more than it sends.
    void put(block::BytesField area, const char* bufferPrefix, const std::vector<std::byte>& record,
             std::int32_t claimedChannels) {
        // The part has exactly the size of the area, because the write into the block gets no
        // length of its own. Whatever a shorter record does not fill stays zero.
        std::vector<std::byte> inlinePart(area.size, std::byte{0});
        std::memcpy(inlinePart.data(), record.data(), std::min<std::size_t>(record.size(), area.size));
        // Only the count in the block is replaced; the one in the buffer stays true. With 300
        // claimed for ten speakers, the block says 300 and the buffer 10.
        std::memcpy(inlinePart.data() + 4, &claimedChannels, 4);
        host.block().write(area, inlinePart.data());
        if (record.size() > area.size) {
            auto buffer = std::make_unique<RkSharedMemory>();
            const auto bytes = static_cast<std::uint32_t>(record.size());
            // A failed assertion leaves this method only, not the test that called it; that test
            // goes on without the buffer.
            ASSERT_TRUE(buffer->create(bufferPrefix + host.proxy().blockName(), bytes));
            std::memcpy(buffer->data(), record.data(), record.size());
            buffers.push_back(std::move(buffer));
        }
    }

private:
    KestrunInstance& host;
    std::vector<std::unique_ptr<RkSharedMemory>> buffers;
};

// Copies the speaker out instead of casting the pointer, so the bytes need no alignment. Speaker 7
// lies at 8 + 7 * 112 = 792 and ends at 904, so the caller's record must be at least that long.
VstSpeakerProperties speakerAt(const std::byte* record, int channel) {
    VstSpeakerProperties s{};
    std::memcpy(&s, record + 8 + static_cast<std::size_t>(channel) * 112, sizeof s);
    return s;
}

std::int32_t int32At(const std::byte* bytes) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

} // namespace

// The cases share one host and one plug-in, so their order counts: program 2 set by the first is
// what the second reads back, and the name written by the third is what the fourth expects. A new
// case must not disturb that state before it has been read.
TEST(DispatcherService, answersEachRequestWithItsNumberAfterWritingItsResults) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH, kOwnWordSize, {{"TESTPLUGIN_CATEGORY", "6"}});
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    // `prepare` runs before the request and `check` after its answer. Where `prepare` writes a
    // stale value, it differs from the expected one, so a field the host never wrote fails the
    // check.
    struct Case {
        const char* catches;
        std::function<void()> prepare;
        std::int32_t opcode, index, value;
        std::function<void()> check;
    };
    // The tail size case needs no preparation: the 77 it sends as its value is the mark, and it
    // has to be replaced by the plug-in's 0.
    const Case cases[] = {
        {"effSetProgram takes the value", [] {}, effSetProgram, 0, 2, [] {}},
        {"effGetProgram answers the program set before", [&] { b.set(block::kDispatcherResult, -1); },
         effGetProgram, 0, 0, [&] { EXPECT_EQ(b.get(block::kDispatcherResult), 2); }},
        {"effSetProgramName reads the general text", [&] { b.setText(block::kGeneralText, "Renamed"); },
         effSetProgramName, 0, 0, [] {}},
        {"effGetProgramName gives the new name and a no for the plug-in's 0",
         [&] {
             b.setText(block::kProgramName, "stale");
             b.set(block::kDispatcherBoolResult, 1);
         },
         effGetProgramName, 0, 0,
         [&] {
             EXPECT_EQ(b.text(block::kProgramName), "Renamed");
             EXPECT_EQ(b.get(block::kDispatcherBoolResult), 0);
         }},
        {"effGetProgramNameIndexed names another program with a yes",
         [&] { b.set(block::kDispatcherBoolResult, 0); }, effGetProgramNameIndexed, 0, 0,
         [&] {
             EXPECT_EQ(b.text(block::kProgramNameIndexed), "Program 1");
             EXPECT_EQ(b.get(block::kDispatcherBoolResult), 1);
         }},
        {"the label area is cleared and written", [&] { b.setText(block::kParameterLabel, "stale"); },
         effGetParamLabel, 0, 0, [&] { EXPECT_EQ(b.text(block::kParameterLabel), "x"); }},
        {"parameter display", [] {}, effGetParamDisplay, 0, 0,
         [&] { EXPECT_EQ(b.text(block::kParameterDisplay), "1.00"); }},
        {"parameter name", [] {}, effGetParamName, 0, 0,
         [&] { EXPECT_EQ(b.text(block::kParameterName), "Gain"); }},
        {"effect name", [&] { b.setText(block::kEffectName, ""); }, effGetEffectName, 0, 0,
         [&] { EXPECT_EQ(b.text(block::kEffectName), "TestPlugin"); }},
        {"vendor text", [&] { b.setText(block::kPluginVendor, ""); }, effGetVendorString, 0, 0,
         [&] { EXPECT_EQ(b.text(block::kPluginVendor), "Corvala Tests"); }},
        {"product text", [&] { b.setText(block::kPluginProduct, ""); }, effGetProductString, 0, 0,
         [&] { EXPECT_EQ(b.text(block::kPluginProduct), "TestPlugin"); }},
        {"VST version into the result", [&] { b.set(block::kDispatcherResult, 0); }, effGetVstVersion, 0, 0,
         [&] { EXPECT_EQ(b.get(block::kDispatcherResult), 2400); }},
        {"canDo the plug-in can", [&] { b.setText(block::kEffCanDoText, "receiveVstMidiEvent"); }, effCanDo,
         0, 0, [&] { EXPECT_EQ(b.get(block::kDispatcherResult), 1); }},
        {"canDo the plug-in cannot", [&] { b.setText(block::kEffCanDoText, "offline"); }, effCanDo, 0, 0,
         [&] { EXPECT_EQ(b.get(block::kDispatcherResult), -1); }},
        {"canDo the plug-in does not know", [&] { b.setText(block::kEffCanDoText, "somethingElse"); },
         effCanDo, 0, 0, [&] { EXPECT_EQ(b.get(block::kDispatcherResult), 0); }},
        {"category into its own field", [] {}, effGetPlugCategory, 0, 0,
         [&] { EXPECT_EQ(b.get(block::kPluginCategory), 6); }},
        {"vendor version into its own field", [] {}, effGetVendorVersion, 0, 0,
         [&] { EXPECT_EQ(b.get(block::kPluginVendorVersion), 1000); }},
        {"tail size replaces the value field", [] {}, effGetTailSize, 0, 77,
         [&] { EXPECT_EQ(b.get(block::kDispatcherValue), 0); }},
        {"keys required: the plug-in's 1 is a yes", [&] { b.set(block::kDispatcherBoolResult, 0); },
         effKeysRequired, 0, 0, [&] { EXPECT_EQ(b.get(block::kDispatcherBoolResult), 1); }},
        {"parameter properties the plug-in does not give: a no",
         [&] { b.set(block::kDispatcherBoolResult, 1); }, effGetParameterProperties, 0, 0,
         [&] { EXPECT_EQ(b.get(block::kDispatcherBoolResult), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        c.prepare();
        const auto answer = host.proxy().request(c.opcode, c.index, c.value);
        // Stops the test at the first missing answer, since the fields would then hold old values
        // and the later cases would build on a step that may not have happened.
        ASSERT_TRUE(answer.isAnswered) << "no answer with the request's number";
        EXPECT_TRUE(answer.otherIds.empty());
        // The answer number must equal the number of the request just sent; that is how the proxy
        // tells its own answer from one to an earlier request.
        EXPECT_EQ(b.get(block::kDispatcherAnswerId), host.proxy().lastId());
        EXPECT_EQ(b.get(block::kLastDispatcherOpcode), c.opcode);
        c.check();
    }
}

TEST(DispatcherService, aLateAnswerCarriesItsOwnNumberAndIsNotTakenForTheNextRequest) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH, kOwnWordSize, {{"TESTPLUGIN_LATE_MS", "1500"}});
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    // Waiting 200 ms for a plug-in that takes 1500 ms makes the proxy give up while the call is
    // still running in the host.
    const auto late = host.proxy().request(effGetVendorVersion, 0, 0, 200ms);
    ASSERT_FALSE(late.isAnswered) << "the plug-in answers only after 1.5 s";
    // Has to be read before the next request, which gets a number of its own and so changes
    // `lastId`.
    const std::int32_t lateId = host.proxy().lastId();

    // A category of -1 can be replaced only by serving the second request, so the late answer
    // cannot pass for it.
    b.set(block::kPluginCategory, -1);
    const auto next = host.proxy().request(effGetPlugCategory);
    ASSERT_TRUE(next.isAnswered);
    // The late answer comes first, under its own number (unless the second answer overtook it before the
    // proxy looked); either way the second request's results are there when its answer is taken.
    for (const std::int32_t other : next.otherIds)
        EXPECT_EQ(other, lateId);
    EXPECT_EQ(b.get(block::kPluginCategory), kPlugCategEffect) << "the second request was served itself";
    EXPECT_EQ(b.get(block::kPluginVendorVersion), 1000) << "the late request's result did arrive";
}

// The two fallbacks differ: a short name gives way to the file's name, but a short product gives
// way to the name the plug-in itself reports, even when that is too short. Name "X" with product
// "AB" therefore gives "FixturePlugin" and "X", and two empty strings give "FixturePlugin" and an
// empty product.
TEST(DispatcherService, namesAPluginAfterItsFileAndItsProductAfterItsNameWhenTheyAreTooShort) {
    struct Case {
        const char* name;    // the plug-in's effect name
        const char* product; // its product string; null: it gives none
        const char* expectedName;
        const char* expectedProduct;
        const char* catches;
    };
    const Case cases[] = {
        {"", "", "FixturePlugin", "", "an empty name: the file's; an empty product: the plug-in's own name"},
        {"X", "AB", "FixturePlugin", "X", "one character is no name, two are no product"},
        {"XY", "ABC", "XY", "ABC", "two characters are a name, three a product"},
        {"Named", nullptr, "Named", "Named", "a plug-in that gives no product string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::map<std::string, std::string> environment{{"FIXTUREPLUGIN_NAME", c.name}};
        // A null product leaves the variable out altogether, which is a different case from
        // setting it to an empty string.
        if (c.product != nullptr) environment["FIXTUREPLUGIN_PRODUCT"] = c.product;
        // The fixture takes its strings from the environment handed over at the start, so each
        // case needs a host of its own.
        KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH, kOwnWordSize, environment);
        ASSERT_TRUE(host.started());
        SharedPluginBlock& b = host.block();
        // The question mark matches none of the expected names, so a name request that wrote
        // nothing would be noticed.
        b.setText(block::kEffectName, "?");
        ASSERT_TRUE(host.proxy().request(effGetEffectName).isAnswered);
        ASSERT_TRUE(host.proxy().request(effGetProductString).isAnswered);
        EXPECT_EQ(b.text(block::kEffectName), c.expectedName);
        EXPECT_EQ(b.text(block::kPluginProduct), c.expectedProduct);
    }
}

TEST(DispatcherService, editorRectangleIsThePluginsOrTheDefault) {
    struct Case {
        const char* plugin;
        const char* rect;                     // EDITOR_FIXTURE_RECT
        std::array<std::int32_t, 4> expected; // top, left, bottom, right
        const char* catches;
    };
    // The numbers are edges in the order top, left, bottom, right, so height comes before width:
    // {0, 0, 800, 600} is 800 high and 600 wide, and the strip of the last case is 160 wide with
    // no height yet.
    const Case cases[] = {
        {VST2_TESTPLUGIN_PATH, "", {0, 0, 200, 300}, "the plug-in's own rectangle"},
        {EDITOR_PLUGIN_PATH, "none", {0, 0, 800, 600}, "no rectangle: 800 high and 600 wide in the block"},
        {FIXTURE_PLUGIN_PATH,
         "",
         {0, 0, 0, 160},
         "no editor: the strip alone, to which the proxy adds its height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        KestrunInstance host(KESTRUN_PATH, c.plugin, kOwnWordSize, {{"EDITOR_FIXTURE_RECT", c.rect}});
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(host.proxy().request(effEditGetRect).isAnswered);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(host.block().element(block::kEditorRect, i), c.expected[i]) << i;
    }
}

TEST(DispatcherService, unservedOpcodesReachNoPluginAndLeaveTheBlockAsItWas) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    // Answer fields hold marks that any served request would overwrite.
    b.set(block::kDispatcherResult, 12345);
    // These marks are set once, ahead of the loop, and stay in place for all the opcodes, because
    // none of them may change the fields.
    b.set(block::kDispatcherBoolResult, 1);
    b.setText(block::kGeneralText, "mark");
    // Besides named opcodes the list has two bare numbers, 80 and 4000, which must be treated in
    // the same way: answered, noted as the last opcode and otherwise ignored.
    const std::int32_t unserved[] = {effGetVu,
                                     effEditDraw,
                                     effEditMouse,
                                     effEditKey,
                                     effEditTop,
                                     effEditSleep,
                                     effIdentify,
                                     effProcessEvents,
                                     effCanBeAutomated,
                                     effString2Parameter,
                                     effCopyProgram,
                                     effConnectInput,
                                     effConnectOutput,
                                     effGetCurrentPosition,
                                     effOfflineRun,
                                     effProcessVarIo,
                                     effSetBlockSizeAndSampleRate,
                                     effGetErrorText,
                                     effVendorSpecific,
                                     effGetIcon,
                                     effSetViewPosition,
                                     effSetTotalSampleToProcess,
                                     80,
                                     4000};
    for (std::int32_t opcode : unserved) {
        SCOPED_TRACE(opcode);
        // Taken anew for each opcode, so a difference belongs to the request between the two
        // copies and not to an earlier one.
        const std::vector<std::byte> before = snapshot(b);
        ASSERT_TRUE(host.proxy().request(opcode, 1, 1).isAnswered);
        EXPECT_EQ(b.get(block::kLastDispatcherOpcode), opcode) << "noted, and nothing else";
        const std::vector<std::byte> after = snapshot(b);
        for (std::uint32_t offset = 0; offset < block::kSize; ++offset) {
            if (!isRequestField(offset)) {
                // An assertion rather than an expectation: the first differing byte ends the test
                // instead of giving a message for each of possibly many.
                ASSERT_EQ(before[offset], after[offset]) << "offset " << offset;
            }
        }
    }
    // The 7 shows that a negative opcode is not even noted: after the request for -5 the field
    // must still hold 7, whereas the opcodes above replaced it.
    b.set(block::kLastDispatcherOpcode, 7);
    ASSERT_TRUE(host.proxy().request(-5).isAnswered) << "a negative opcode is answered too";
    EXPECT_EQ(b.get(block::kLastDispatcherOpcode), 7) << "but never served";
}

TEST(DispatcherService, aChunkCrossesThroughSetAndGetBuffersByteForByte) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    std::vector<std::uint8_t> chunk(1024 * 1024);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Random content
    // also shows up shifted or swapped parts, which a uniform fill would hide.
    std::mt19937 random(20240611);
    for (std::uint8_t& byte : chunk)
        byte = static_cast<std::uint8_t>(random());
    const auto size = static_cast<std::uint32_t>(chunk.size());
    {
        // The buffer lives in an inner scope that closes after the answer and before the chunk is
        // asked for again, so the bytes read back later do not come through this mapping.
        RkSharedMemory setBuffer;
        // The host finds the buffer by this name, so it has to exist and be filled before the
        // request goes out.
        ASSERT_TRUE(setBuffer.create("SCB" + host.proxy().blockName(), size));
        std::memcpy(setBuffer.data(), chunk.data(), chunk.size());
        b.set(block::kSetChunkLength, static_cast<std::int32_t>(size));
        b.set(block::kChunkIsPreset, 0);
        ASSERT_TRUE(host.proxy().request(effSetChunk).isAnswered);
        EXPECT_EQ(b.get(block::kDispatcherValue), 1) << "the plug-in's answer";
    }
    b.set(block::kDispatcherBoolResult, 0);
    ASSERT_TRUE(host.proxy().request(effGetChunk).isAnswered);
    // Asserted, not just expected: without a yes and the right length, opening the buffer below
    // and comparing its bytes would have no meaning.
    ASSERT_EQ(b.get(block::kDispatcherBoolResult), 1);
    ASSERT_EQ(b.get(block::kGetChunkLength), static_cast<std::int32_t>(size));
    RkSharedMemory getBuffer;
    // This buffer is the host's, so it is opened and not created here. It has to be there still
    // after the answer, for the proxy reads it only then.
    ASSERT_TRUE(getBuffer.open("GCB" + host.proxy().blockName(), size));
    EXPECT_EQ(std::memcmp(getBuffer.data(), chunk.data(), chunk.size()), 0);
}

TEST(DispatcherService, aChunkSizeTheBufferDoesNotBackIsRefusedWithoutCallingThePlugin) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    const std::string setName = "SCB" + host.proxy().blockName();
    // Seven known bytes go in first through a valid request. They are the evidence at the end: had
    // a refused request reached the plug-in, it would hold another chunk.
    const std::uint8_t kept[] = {1, 2, 3, 4, 5, 6, 7};
    {
        RkSharedMemory buffer;
        ASSERT_TRUE(buffer.create(setName, sizeof kept));
        std::memcpy(buffer.data(), kept, sizeof kept);
        b.set(block::kSetChunkLength, sizeof kept);
        ASSERT_TRUE(host.proxy().request(effSetChunk).isAnswered);
        ASSERT_EQ(b.get(block::kDispatcherValue), 1);
    }
    // The expected value tells two outcomes apart. Each request sends 77 as its value: a refused
    // chunk has it replaced by 0, while a length below 1 leaves the 77 standing.
    struct Case {
        std::uint32_t objectBytes; // 0: no object
        std::int32_t claimed;
        std::int32_t expectedValue;
        const char* catches;
    };
    // 300 MiB is 314572800 bytes, above the limit of 268435456, and still fits the signed length
    // field, so the host sees a large positive size and not a negative one.
    const Case cases[] = {
        {1000, 4096, 0, "a size above the object's real size"},
        {1000, 300 * 1024 * 1024, 0, "a size above 256 MiB is never mapped"},
        {0, 64, 0, "no buffer at all"},
        {1000, -5, 77, "a size below 1 does nothing, not even the result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Declared inside the loop so that each case begins with its own object under the shared
        // name; the case without an object depends on the earlier ones being gone.
        RkSharedMemory buffer;
        if (c.objectBytes > 0) {
            ASSERT_TRUE(buffer.create(setName, c.objectBytes));
        }
        b.set(block::kSetChunkLength, c.claimed);
        ASSERT_TRUE(host.proxy().request(effSetChunk, 0, 77).isAnswered);
        EXPECT_EQ(b.get(block::kDispatcherValue), c.expectedValue);
        EXPECT_TRUE(host.isRunning());
    }
    // Asking for the chunk now shows what the plug-in really holds: its length must still be 7,
    // not one of the claimed sizes.
    ASSERT_TRUE(host.proxy().request(effGetChunk).isAnswered);
    ASSERT_EQ(b.get(block::kGetChunkLength), static_cast<std::int32_t>(sizeof kept))
        << "the plug-in kept its chunk";
    RkSharedMemory getBuffer;
    ASSERT_TRUE(getBuffer.open("GCB" + host.proxy().blockName(), sizeof kept));
    EXPECT_EQ(std::memcmp(getBuffer.data(), kept, sizeof kept), 0);
    EXPECT_NE(host.process().errorOutput().find("effSetChunk: failed to open buffer."), std::string::npos);
}

TEST(DispatcherService, aWideArrangementTravelsInItsBufferAndANarrowOneInline) {
    KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    {
        // The scope keeps the sender's buffers alive through the request and drops them before the
        // arrangement is read back, so what comes back must be what the plug-in stored.
        ArrangementSender sender(host);
        sender.put(block::kInputArrangement, "_effSSAIn", arrangement(kSpeakerArrUserDefined, "In ", 10), 10);
        sender.put(block::kOutputArrangement, "_effSSAOut", arrangement(kSpeakerArr71Music, "Out ", 8), 8);
        b.set(block::kDispatcherBoolResult, 0);
        ASSERT_TRUE(host.proxy().request(effSetSpeakerArrangement).isAnswered);
        ASSERT_EQ(b.get(block::kDispatcherBoolResult), 1);
    }
    // Set back to 0 because the request before left a 1, which would otherwise look like the yes
    // of this one.
    b.set(block::kDispatcherBoolResult, 0);
    ASSERT_TRUE(host.proxy().request(effGetSpeakerArrangement).isAnswered);
    ASSERT_EQ(b.get(block::kDispatcherBoolResult), 1);

    std::vector<std::byte> inputArea(block::kInputArrangement.size);
    b.read(block::kInputArrangement, inputArea.data());
    EXPECT_EQ(int32At(inputArea.data()), kSpeakerArrUserDefined) << "type first";
    EXPECT_EQ(int32At(inputArea.data() + 4), 10) << "then the channel count";
    EXPECT_STREQ(speakerAt(inputArea.data(), 7).name, "In 7") << "the first eight speakers inline";

    RkSharedMemory wide;
    // The size asked for is 904 + 1120 = 2024 bytes, as for the record that was sent. The buffer
    // repeats the record from its start, so type, count and the first eight speakers are there as
    // well as in the block.
    ASSERT_TRUE(wide.open("_effGSAIn" + host.proxy().blockName(), 904 + 10 * 112));
    EXPECT_EQ(int32At(wide.data()), kSpeakerArrUserDefined);
    EXPECT_EQ(int32At(wide.data() + 4), 10);
    // Speakers 8 and 9 are the ones that matter most here, since the block has no room for them
    // and they can arrive only through the buffer.
    for (int c = 0; c < 10; ++c) {
        EXPECT_STREQ(speakerAt(wide.data(), c).name, ("In " + std::to_string(c)).c_str());
        EXPECT_EQ(speakerAt(wide.data(), c).type, c);
    }

    std::vector<std::byte> outputArea(block::kOutputArrangement.size);
    b.read(block::kOutputArrangement, outputArea.data());
    EXPECT_EQ(int32At(outputArea.data()), kSpeakerArr71Music);
    EXPECT_EQ(int32At(outputArea.data() + 4), 8);
    EXPECT_STREQ(speakerAt(outputArea.data(), 0).name, "Out 0");
    EXPECT_STREQ(speakerAt(outputArea.data(), 7).name, "Out 7");
    // Eight is the largest count without a buffer: the last of eight speakers ends at byte 904,
    // within the area read above.
    EXPECT_FALSE(host.bufferExists("_effGSAOut" + host.proxy().blockName()))
        << "eight channels travel inline";
}

TEST(DispatcherService, wideArrangementCountsAreCheckedBeforeAnythingIsMapped) {
    KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();
    {
        ArrangementSender sender(host);
        // The record has ten speakers, but the block claims 300. The bool result starts at 1, so
        // the expected 0 must come from the refusal.
        sender.put(block::kInputArrangement, "_effSSAIn", arrangement(kSpeakerArrUserDefined, "In ", 10),
                   300);
        sender.put(block::kOutputArrangement, "_effSSAOut", arrangement(kSpeakerArrStereo, "Out ", 2), 2);
        b.set(block::kDispatcherBoolResult, 1);
        ASSERT_TRUE(host.proxy().request(effSetSpeakerArrangement).isAnswered);
        EXPECT_EQ(b.get(block::kDispatcherBoolResult), 0) << "more than 256 channels: refused";
    }
    {
        // The count claims more speakers than the buffer holds: only the eight in the block are read.
        ArrangementSender sender(host);
        // For twelve channels a record built the same way would take 904 + 1344 = 2248 bytes, but
        // this buffer has 2024. Unlike 300, twelve is within the limit, so the request goes
        // through with fewer speakers instead of being refused.
        sender.put(block::kInputArrangement, "_effSSAIn", arrangement(kSpeakerArrUserDefined, "In ", 10), 12);
        sender.put(block::kOutputArrangement, "_effSSAOut", arrangement(kSpeakerArrStereo, "Out ", 2), 2);
        ASSERT_TRUE(host.proxy().request(effSetSpeakerArrangement).isAnswered);
        // The refusal above left a 0 here, so a 1 shows that this second request was accepted.
        EXPECT_EQ(b.get(block::kDispatcherBoolResult), 1);
    }
    ASSERT_TRUE(host.proxy().request(effGetSpeakerArrangement).isAnswered);
    ASSERT_EQ(b.get(block::kDispatcherBoolResult), 1);
    // Builds a field on the spot for the count, which lies 4 bytes into the area, after the type.
    // It must say 8, the number of speakers read, and not the 12 claimed.
    EXPECT_EQ(b.get(block::Int32Field{block::kInputArrangement.offset + 4}), 8);
    EXPECT_TRUE(host.isRunning());
    EXPECT_NE(host.process().errorOutput().find("kestrun: Failed to open _effSSAIn"), std::string::npos);
}

TEST(DispatcherService, theEndRequestIsAnsweredOnceTheInstanceHasEndedAndTheHostExits) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(256)) << "with its audio thread and buffers";
    // Checked before the end so that the buffer's absence afterwards means it was removed, not
    // that it never existed.
    ASSERT_TRUE(host.bufferExists(host.bufferName("ABIF", 0)));
    EXPECT_TRUE(host.end()) << "the instance's end answers the request under its number";
    EXPECT_EQ(host.process().wait(kExitWait), 0) << "its last instance gone, the host ends";
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABIF", 0))) << "and removes what it created";
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABOF", 0)));
}

TEST(DispatcherService, theEndOfOneInstanceLeavesTheOthersOfASharedHostServed) {
    constexpr std::int32_t group = 21;
    // The callback sets up the first instance's block so that its host takes in others of group
    // 21; the second proxy has to use the same group to reach it.
    KestrunInstance first(KESTRUN_PATH, VST2_TESTPLUGIN_PATH, kOwnWordSize, {}, [](SharedPluginBlock& b) {
        b.set(block::kRunInExistingHost, 1);
        b.set(block::kGroup, group);
    });
    ASSERT_TRUE(first.started());
    // This proxy has a block but starts no process. The plug-in behind it will run in the first
    // instance's host, so `first` must have started before the pipe is used.
    test::ProxySide second(VST2_TESTPLUGIN_PATH);
    second.block().set(block::kGroup, group);
    {
        RkPipe client;
        // The pipe's name is made of word size, group and the id of this process. The message then
        // carries the plug-in's path and the block name, by which the host finds the second block.
        ASSERT_TRUE(client.connectToWrite(request::pipeName(kOwnWordSize, group, getpid())));
        const request::Bytes bytes = request::build(VST2_TESTPLUGIN_PATH, second.blockName(), group);
        ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
    }
    // The signals are awaited on the second block, host first and plug-in second; a dispatcher
    // request makes sense only after both.
    ASSERT_TRUE(second.waitFor(kHostStartedSignal, 10s));
    ASSERT_TRUE(second.waitFor(kPluginStartedSignal, 20s));

    ASSERT_TRUE(first.end());
    // Cleared so that 2400 can only come from a request served after the first instance has gone.
    second.block().set(block::kDispatcherResult, 0);
    ASSERT_TRUE(second.request(effGetVstVersion).isAnswered) << "the other instance is served on";
    EXPECT_EQ(second.block().get(block::kDispatcherResult), 2400);
    // `first` stands for the process as well as for its instance: the instance has ended, but the
    // process must run on for the second one.
    EXPECT_TRUE(first.isRunning());
    EXPECT_TRUE(second.request(HostSession::kEndRequest).isAnswered);
    EXPECT_EQ(first.process().wait(kExitWait), 0) << "the host ends with its last instance";
}
