/*
 * Runs the bridge proxy inside the test process against a scripted DAW and checks what a start
 * leaves behind: the fields of the shared block, the semaphores, the message boxes and the
 * effect's magic. The DAW's answers and the settings file are set up before the start, because the
 * start is when they are read. The block is then read through the fixture or through a second
 * mapping opened by name. Tests that loop over cases end one proxy before they start the next.
 * Where a file or program name decides the outcome, a copy is loaded or run under that name.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"

#include <cstring>
#include <fstream>
#include <optional>

using namespace bridge;
using bridge::test::ProxyFixture;
using bridge::test::ProxyWithoutHostFixture;
namespace fs = std::filesystem;

namespace {

// The tempo and the position are compared again after the start, so both differ from the zeros of
// an empty record: a block that never received the record cannot pass.
VstTimeInfo someTime() {
    VstTimeInfo time{};
    time.samplePos = 4096;
    time.sampleRate = 96000;
    time.tempo = 133;
    time.flags = kVstTempoValid | kVstTransportPlaying;
    return time;
}

// The block's wire forms, spelled out byte by byte: little-endian numbers, texts with their zero.
std::string littleEndian(std::uint64_t value, std::size_t size) {
    // The lowest byte comes first: 0x1234 in four bytes becomes 34 12 00 00. The size must not
    // exceed 8, since a shift by 64 bits or more is undefined.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}
// Negative values keep their two's complement pattern: -2523 is 0xFFFFF625 and becomes 25 F6 FF
// FF.
std::string int32Bytes(std::int32_t value) { return littleEndian(static_cast<std::uint32_t>(value), 4); }
std::string int16Bytes(std::int16_t value) { return littleEndian(static_cast<std::uint16_t>(value), 2); }
// The bit pattern is copied, because a cast would convert the value instead. 96000.0f has the bits
// 0x47BB8000 and becomes 00 80 BB 47.
std::string floatBytes(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return littleEndian(bits, 4);
}
// Same as for float with eight bytes: 133.0 has the bits 0x4060A00000000000, so its last three
// bytes are A0 60 40.
std::string doubleBytes(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return littleEndian(bits, 8);
}
// With the zero included, a comparison also fails when the block holds a longer text that merely
// begins with the expected one.
std::string textBytes(const std::string& text) { return text + '\0'; }

/** Where the proxy reads the settings of the test plug-in bridged from under root. */
fs::path testPluginSettingsFile(const fs::path& root) {
    // The folder follows the word size of this test program, which is also the proxy's, as both
    // run in one process.
    return root / "Documents" / "Corvala" /
           (sizeof(void*) == 8 ? "SettingsFilesFor64BitPlugins" : "SettingsFilesFor32BitPlugins") /
           "TestPlugin.Corvala";
}

} // namespace

// Gives each fact a recognisable value before the start, then reads it back through the block's
// typed accessors. The test that follows checks the same facts by raw offset, so this one may rely
// on the layout constants.
TEST_F(ProxyFixture, fillsTheBlockWithTheDawsFacts) {
    host.setSampleRate(96000);
    host.setProductString("Cubase VST");
    host.setVendorString("Steinberg");
    host.setVendorVersion(1300);
    host.setLanguage(2);
    host.setCurrentUniqueId(0x1234);
    host.setTimeInfo(someTime());
    // The answers differ by index and alternate in sign: 0 gives 100, 1 gives -1, 2 gives 102, 3
    // gives -3. A shifted index or a lost sign therefore shows.
    for (std::size_t i = 0; i < kHostCanDoTexts.size(); ++i)
        host.setCanDo(kHostCanDoTexts[i], i % 2 ? -static_cast<VstIntPtr>(i) : static_cast<VstIntPtr>(i + 100));
    ASSERT_NE(startProxy(pluginPath), nullptr);
    // startProxy returns an effect even when the start has failed, so it is the presence of the
    // block that proves success. The reads through block() below depend on it.
    ASSERT_NE(proxy->sharedBlock(), nullptr);
    SharedPluginBlock& b = block();
    using namespace block;

    // The block's name is built from the process id and the proxy's address, so another party in
    // this process can work it out without asking the proxy.
    EXPECT_EQ(b.text(kName), blockName(getpid(), proxy));
    EXPECT_EQ(b.text(kPluginPath), pluginPath);
    EXPECT_EQ(b.text(kVersionText), "Corvala 1.74");
    EXPECT_EQ(b.text(kHostDirectory), fs::current_path().string());
    EXPECT_EQ(b.text(kHostProduct), "Cubase VST");
    EXPECT_EQ(b.text(kHostVendor), "Steinberg");
    EXPECT_EQ(b.text(kEffectName), "TestPlugin") << "the host names the effect once it has loaded it";
    EXPECT_EQ(b.get(kHostVendorVersion), 1300);
    EXPECT_EQ(b.get(kHostLanguage), 2);
    EXPECT_EQ(b.get(kHostUniqueId), 0x1234);
    EXPECT_EQ(b.get(kHostVstVersion), 2400);
    // 96000 has an exact float representation, so an exact comparison is right here.
    EXPECT_EQ(b.get(kSampleRate), 96000.0f);
    EXPECT_EQ(b.get(kBlockFrames), b.get(kMaxBlockSize));
    EXPECT_EQ(b.get(kDawProcessId), getpid());
    EXPECT_EQ(b.get(kExemptHost), 0);
    EXPECT_EQ(b.get(kPluginWordSize), static_cast<std::int32_t>(sizeof(void*) * 8));
    EXPECT_EQ(b.get(kProcessLevel), 1);
    EXPECT_EQ(b.get(kProcessCode), -1);
    EXPECT_EQ(b.get(kCallbackOpcode), -1);
    EXPECT_EQ(b.get(kDead), 0);
    EXPECT_EQ(b.get(kLoaded), 1);
    EXPECT_EQ(b.get(kAutomationCount), 0);
    for (std::uint32_t i = 0; i < kHostCanDoTexts.size(); ++i) {
        SCOPED_TRACE(kHostCanDoTexts[i]);
        EXPECT_EQ(b.element(kHostCanDo, i), i % 2 ? -static_cast<std::int32_t>(i) : static_cast<std::int32_t>(i + 100));
    }
    // Entries hold the empty mark rather than zero, so each queue has to be filled at the start.
    // The assertions stop at the first wrong entry instead of reporting the same fault for the
    // whole queue.
    for (std::uint32_t i = 0; i < kQueueLength; ++i) {
        ASSERT_EQ(b.element(kMidiInDelta, i), kEmptyEntry) << i;
        ASSERT_EQ(b.element(kMidiOutDelta, i), kEmptyEntry) << i;
        ASSERT_EQ(b.element(kAutomationType, i), kEmptyEntry) << i;
    }
    // Zeroed first, so that a read which copies nothing fails the comparisons below.
    VstTimeInfo copied{};
    b.read(kTimeInfo, &copied);
    EXPECT_EQ(copied.tempo, 133.0);
    EXPECT_EQ(copied.samplePos, 4096.0);
    // One question for each text and no more: a second round of canDo calls during the start would
    // fail here.
    EXPECT_EQ(host.callsOf(audioMasterCanDo).size(), kHostCanDoTexts.size());
}

// Opens the block a second time by name, as another process would, and compares raw bytes at fixed
// offsets with hand-built wire forms.
TEST_F(ProxyFixture, leavesTheDawsFactsAtTheBlocksOwnOffsets) {
    // The offsets are the wire format that every build of proxy and host shares; they are written out here
    // rather than taken from the layout, so that a wrong layout constant shows.
    host.setSampleRate(96000);
    // This product text is one that marks an exempt host, which makes the exempt-host word in the
    // table 1 instead of a zero that an unwritten field would show as well.
    host.setProductString("Audition CS6");
    host.setVendorString("Adobe");
    host.setVendorVersion(1300);
    host.setLanguage(2);
    host.setCurrentUniqueId(0x1234);
    host.setTimeInfo(someTime());
    // These two texts are the first and the last of the canDo list. Their answers lie at 16180 and
    // 16226, 46 bytes apart, which at two bytes each puts the last at index 23.
    host.setCanDo("shellCategory", 7);
    host.setCanDo("manageZenAssets", -3);
    ASSERT_NE(startProxy(pluginPath), nullptr);
    ASSERT_TRUE(proxy->isUsable());
    RkSharedMemory memory;
    // The size is written as a number for the same reason as the offsets. The mapping must stay
    // open as long as bytes is used, since that pointer leads into it.
    ASSERT_TRUE(memory.open(proxy->blockName(), 19368));
    const std::byte* bytes = memory.data();

    // The length of expected decides how many bytes are compared, so a field's width is checked
    // together with its place.
    struct RawField {
        std::uint32_t offset;
        std::string expected;
        const char* field;
    };
    // Each queue is checked at both ends, which fixes its start and its stride: the last MIDI
    // input entry lies at 4284 + 4 * 511 = 6328, so entries are four bytes apart and the last
    // index is 511.
    const RawField fields[] = {
        {0, textBytes(proxy->blockName()), "the block's name"},
        {96, textBytes(pluginPath), "the real plug-in's path"},
        {608, textBytes(fs::current_path().string()), "the DAW's current folder"},
        {1120, textBytes("Corvala 1.74"), "the version text"},
        {2368, textBytes("Adobe"), "the host vendor text"},
        {2464, textBytes("Audition CS6"), "the host product text"},
        {2560, int32Bytes(1300), "the host vendor version"},
        {2572, int32Bytes(1), "the process level"},
        {2660, int32Bytes(2), "the host language"},
        {4284, int32Bytes(-2523), "the first MIDI input entry"},
        {4284 + 4 * 511, int32Bytes(-2523), "the last MIDI input entry"},
        {7876, int32Bytes(-2523), "the first MIDI output entry"},
        {7876 + 4 * 511, int32Bytes(-2523), "the last MIDI output entry"},
        {9932, int32Bytes(-2523), "the first automation entry"},
        {9932 + 4 * 511, int32Bytes(-2523), "the last automation entry"},
        {16076, int32Bytes(0), "the automation count"},
        {16088, int32Bytes(2400), "the host's VST version"},
        {16104, int32Bytes(0x1234), "the host's current unique ID"},
        {16128, floatBytes(96000.0f), "the sample rate"},
        {16152, std::string(1, '\1'), "the loaded byte"},
        {16180, int16Bytes(7), "the first canDo answer, shellCategory"},
        {16226, int16Bytes(-3), "the last canDo answer, manageZenAssets"},
        {16228, int16Bytes(-1), "the process code"},
        {18296, doubleBytes(4096.0), "the time information's sample position"},
        {18328, doubleBytes(133.0), "the time information's tempo"},
        {18392, int32Bytes(1), "the exempt-host word"},
        {18396, int32Bytes(static_cast<std::int32_t>(sizeof(void*) * 8)), "the plug-in's word size"},
        {19352, int32Bytes(getpid()), "the DAW's process id"},
    };
    for (const RawField& f : fields) {
        SCOPED_TRACE(f.field);
        // The length is passed explicitly because numbers contain zero bytes: 1300 is 14 05 00 00,
        // and a string built from the pointer alone would end after two of them.
        const std::string actual(reinterpret_cast<const char*>(bytes) + f.offset, f.expected.size());
        EXPECT_EQ(actual, f.expected) << "at offset " << f.offset;
    }

    // The host's process id cannot be known in advance, so it is checked by what it leads to: a
    // process other than this one, running the host program for this word size.
    std::int32_t hostPid = 0;
    std::memcpy(&hostPid, bytes + 16276, sizeof hostPid);
    ASSERT_GT(hostPid, 0);
    EXPECT_NE(hostPid, getpid());
    const fs::path hostExecutable = platform::executableOf(hostPid);
    EXPECT_EQ(hostExecutable.filename().string(), sizeof(void*) == 8 ? "kestrun64" : "kestrun")
        << "the word at 16276 names no auxiliary host";
}

// The exempt mark and the copied time are separate expectations, since a host can be without the
// mark and still be asked for its time, as the third case shows, or be asked for neither.
struct ExemptCase {
    const char* product;
    std::int32_t exempt;
    bool timeCopied;
    const char* catches;
};

// One proxy is started for each product text. The DAW offers the same time record throughout, so a
// missing copy comes from the proxy's decision and not from the DAW.
TEST_F(ProxyFixture, marksExemptHostsByTheirProductText) {
    const ExemptCase cases[] = {
        {"Audition 3.0", 1, true, "a product that begins with Audition"},
        {"GoldWave", 1, true, "a product that begins with Gold"},
        {"audition", 0, true, "the comparison is case-sensitive"},
        {"SAWStudio", 0, false, "SAWStudio is never asked for its time"},
    };
    host.setTimeInfo(someTime());
    for (const ExemptCase& c : cases) {
        SCOPED_TRACE(c.catches);
        host.setProductString(c.product);
        ASSERT_NE(startProxy(pluginPath), nullptr);
        EXPECT_EQ(block().get(block::kExemptHost), c.exempt);
        VstTimeInfo copied{};
        block().read(block::kTimeInfo, &copied);
        // The tempo serves as the sign of a copy: 133 is what the DAW offers, and the block does
        // not hold it unless the record was taken over.
        EXPECT_EQ(copied.tempo == 133.0, c.timeCopied);
        close();
    }
}

// Looks at the semaphores from outside, by name, and expects a fixed pattern of free and taken
// ones after a start.
TEST_F(ProxyFixture, keepsItsSemaphoresWithTheirCountsForItsWholeLife) {
    // Without the heartbeat, nothing moves a count once the start is over: a count read here is the one the
    // start left, whatever the host's threads are doing.
    const fs::path file = testPluginSettingsFile(root);
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // start reads it.
    std::ofstream(file) << "CRASH_DETECTION 0\n";
    ASSERT_NE(startProxy(pluginPath), nullptr);
    ASSERT_TRUE(proxy->isUsable());
    for (int i = 0; i < kSemaphoreCount; ++i) {
        SCOPED_TRACE(i);
        NamedSemaphore semaphore;
        // 14 and 15 too: the host's start signals were taken, and the heartbeat may still release 15.
        ASSERT_TRUE(semaphore.open(semaphoreName(i, proxy->blockName())));
        // A wait of zero only polls: it takes a count if there is one and otherwise times out at
        // once. It also uses up what it takes, so each semaphore can be asked just once.
        const bool startsFree = i == 6 || i == 9 || i == 10 || i == 11;
        EXPECT_EQ(semaphore.wait(0), startsFree ? NamedSemaphore::kTaken : NamedSemaphore::kTimedOut);
    }
}

// Occupies one name at a time before the start, and expects two message boxes, no usable effect
// and no objects of the proxy left. The cases cover the block, the first semaphore and one that
// belongs to the start signals.
TEST_F(ProxyFixture, reportsABlockOrSemaphoreItCannotMakeAndStaysUnusable) {
    struct Case {
        int semaphore;   // -1: the block itself
        const char* catches;
    };
    const Case cases[] = {
        {-1, "the block's name is in use"},
        {0, "the first semaphore's name is in use"},
        {kPluginStartedSignal, "a start semaphore's name is in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Made as beer makes it, so that its names are known before it starts.
        auto* made = new ProxyEffect(&vst2::testing::ScriptedHost::callback, nullptr);
        // Stored in the fixture as well, because dispatch and close act on the fixture's proxy.
        proxy = made;
        const std::string name = blockName(getpid(), made);
        RkSharedMemory takenBlock;
        NamedSemaphore takenSemaphore;
        std::vector<platform::CapturedMessages::Message> expected;
        if (c.semaphore < 0) {
            // The name alone causes the clash; the size of 64 has no part in it. The test's block
            // holds the name until the end of this round.
            ASSERT_TRUE(takenBlock.create(name, 64));
            expected = {{"RkSharedMemory", "This buffer already exists (" + name + ") - please report this"},
                        {"Corvala", "Error creating shared buffer"}};
        } else {
            const std::string semaphore = semaphoreName(c.semaphore, name);
            ASSERT_TRUE(takenSemaphore.create(semaphore, true));
            expected = {{"test", "\nThe specified semaphore already exists (" + semaphore + ")"},
                        {"Corvala 1.74", "Failed to create " + semaphore + " error: 183"}};
        }
        // The recorded boxes pile up over the cases, so only those after this count belong to the
        // current start.
        const auto before = boxes.messages().size();
        made->start(ProxyEffect::Entry::beer, pluginPath);

        const auto shown = boxes.messages();
        // Has to be an assertion: with fewer boxes, the indexing below would run past the end.
        ASSERT_EQ(shown.size(), before + expected.size()) << "the start went on past the failure";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(shown[before + i].caption, expected[i].caption);
            EXPECT_EQ(shown[before + i].text, expected[i].text);
        }
        EXPECT_EQ(made->getAeffect()->magic, 0);
        EXPECT_FALSE(made->isUsable());
        EXPECT_EQ(made->sharedBlock(), nullptr) << "an unusable proxy keeps no block";
        RkSharedMemory leftBlock;
        // In the block case the open finds the block the test itself made and still holds. In the
        // semaphore cases it must fail, because no block may remain under the name.
        EXPECT_EQ(leftBlock.open(name, 64), c.semaphore < 0) << "only a block the proxy did not make stays";
        // The buffer starts with a known text, so an unusable proxy that wrote even an empty
        // answer into it would be noticed.
        char text[256] = "unchanged";
        EXPECT_EQ(dispatch(effGetVendorString, 0, 0, text), 0);
        EXPECT_STREQ(text, "unchanged");
        close();
        if (c.semaphore >= 0) {
            // Asked after the close, so that a release during the proxy's shutdown is caught too:
            // it would have left a count for this wait to take.
            EXPECT_EQ(takenSemaphore.wait(0), NamedSemaphore::kTimedOut)
                << "the proxy used a semaphore it did not make";
        }
    }
}

// Without a host to answer, the start has to give up by itself, report twice and release its
// objects. The start is synchronous, so this test takes at least nine seconds.
TEST_F(ProxyWithoutHostFixture, reportsAMissingHostProgramAndStaysUnusable) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const auto waited = std::chrono::steady_clock::now() - before;
    // The lower bound shows that the host was given time to appear, the upper one that the wait
    // ends. The steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(waited, std::chrono::seconds{9});
    EXPECT_LT(waited, std::chrono::seconds{20});
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Failed to wait for kestrun initialization");
    EXPECT_EQ(shown[0].caption, "Corvala 1.74");
    // The program path comes with its own double quotes, so the message shows it quoted inside the
    // parentheses.
    EXPECT_EQ(shown[1].text, "Could not initiate the aux host. \n(" + proxy->hostProgram() +
                                 ")\n(Please make sure that your main host is running with administrative privileges.)");
    EXPECT_EQ(shown[1].caption, "Corvala");
    const AEffect* effect = proxy->getAeffect();
    EXPECT_EQ(effect->magic, 0);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 0);
    EXPECT_EQ(effect->numParams, 0);
    EXPECT_EQ(effect->numPrograms, 0);
    EXPECT_EQ(proxy->sharedBlock(), nullptr);
    // Checked before any close: the objects have to be gone as soon as the failed start returns.
    EXPECT_EQ(objectsLeftOf(proxy->blockName()), std::vector<std::string>{}) << "a DAW never closes it";
    char text[256] = "unchanged";
    EXPECT_EQ(dispatch(effGetVendorString, 0, 0, text), 0);
    EXPECT_STREQ(text, "unchanged");
}

// Both names can be opened while the proxy lives, so failing to open them afterwards shows that
// the close removed them.
TEST_F(ProxyFixture, removesItsBlockAndSemaphoresWhenClosed) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    // Copied before the close, because the proxy can no longer be asked afterwards.
    const std::string name = proxy->blockName();
    close();
    RkSharedMemory memory;
    EXPECT_FALSE(memory.open(name, block::kSize));
    NamedSemaphore semaphore;
    EXPECT_FALSE(semaphore.open(semaphoreName(0, name)));
}

// Follows the settings both ways: from the file into the block, and back into the file, which the
// start writes anew with its explanatory header.
TEST_F(ProxyFixture, writesTheSettingsFileAndItsOptionsIntoTheBlock) {
    const fs::path file = testPluginSettingsFile(root);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "PERFORMANCE_MODE 1\nRUN_IN_SAME_KESTRUN_GROUP 5\n";
    ASSERT_NE(startProxy(pluginPath), nullptr);
    EXPECT_EQ(proxy->settingsPath(), file.string());
    EXPECT_EQ(block().get(block::kPerformanceMode), 1);
    EXPECT_EQ(block().get(block::kGroup), 5);
    EXPECT_EQ(block().get(block::kSettingsRead), 1);
    std::ifstream written(file, std::ios::binary);
    std::string first;
    // The file prepared above has no such header, so finding it proves the rewrite. getline
    // removes only the newline, which is why the expected text still ends in a carriage return.
    std::getline(written, first);
    EXPECT_EQ(first, "//EXPERTS ONLY - unless stated otherwise: 0 - disabled ; 1 - enabled ; all other values will be ignored\r");
}

TEST_F(ProxyFixture, findsTheHostProgramOfThePluginsWordSizeInTheInstallFolder) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const std::string program = sizeof(void*) == 8 ? "kestrun64" : "kestrun";
    // The quotes belong to the value, so code that needs the bare path has to strip them.
    EXPECT_EQ(proxy->hostProgram(), "\"" + (root / "install" / program).string() + "\"");
}

// prepare may change the installation or create files before it returns the path to bridge. text
// then builds the expected message from that same path, with a null path treated as an empty one.
struct FailureCase {
    const char* situation;
    std::function<std::optional<std::string>(ProxyFixture&)> prepare;   // the plug-in path to bridge, or null
    std::function<std::string(const std::string& path)> text;
    const char* caption;
};

std::string tooLong(const std::string& path) {
    return "The plug-in path is too long for the bridge (" + path + ").";
}

// Also serves the empty and the null path, where the message has two spaces in a row: "is  the
// correct path?".
std::string fileNotFound(const std::string& path) {
    return "File not found, is " + path +
           " the correct path?\n\nIf you moved or deleted the original plugin you will need to re-create or "
           "delete its bridging file.";
}

// A DAW never closes an effect without its magic: each failure releases the instance's objects at once.
TEST_F(ProxyFixture, reportsEachStartUpFailureAndStaysUnusableWithNothingLeft) {
    // The rows are independent only because the loop registers the bridge library again after each
    // one.
    const FailureCase cases[] = {
        {"no install folder registered",
         [](ProxyFixture& f) {
             f.install->forgetBridgeLibrary();
             return f.pluginPath;
         },
         [](const std::string&) { return std::string("Unable to locate proxy DLL"); }, "Corvala"},
        {"a file of no known word size",
         [](ProxyFixture& f) {
             const std::string path = (f.root / "plugins" / "Readme.so").string();
             // The file has to exist with content that is no program, or the start would report a
             // missing file instead of an unknown architecture.
             std::ofstream(path) << "not a plug-in";
             return path;
         },
         [](const std::string& path) { return "Unknown file architecture( " + path + " )."; }, "Corvala 1.74"},
        {"a missing file",
         [](ProxyFixture& f) { return (f.root / "plugins" / "Gone.so").string(); }, fileNotFound,
         "Corvala 1.74"},
        {"an empty path", [](ProxyFixture&) { return std::string(); }, fileNotFound, "Corvala 1.74"},
        {"no path at all", [](ProxyFixture&) { return std::nullopt; }, fileNotFound, "Corvala 1.74"},
        {"a registered value that names no folder",
         [](ProxyFixture& f) {
             // A bare program name would be looked up along the search path.
             f.install->registerBridgeLibrary(bridgeLibraryFileName());
             return f.pluginPath;
         },
         [](const std::string&) { return std::string("Unable to locate proxy DLL"); }, "Corvala"},
        {"a path longer than its block field",
         [](ProxyFixture& f) { return (f.root / "plugins" / (std::string(600, 'p') + ".so")).string(); },
         tooLong, "Corvala 1.74"},
        {"a path longer than 1024 characters",
         [](ProxyFixture& f) {
             // Two parts of 600 characters exceed 1024 together, whereas the case before exceeds
             // only the path field, which spans the 512 bytes between offsets 96 and 608. Neither
             // file is created, so the length must be reported ahead of the missing file.
             return (f.root / "plugins" / std::string(600, 'a') / (std::string(600, 'p') + ".so")).string();
         },
         tooLong, "Corvala 1.74"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.situation);
        const std::optional<std::string> path = c.prepare(*this);
        const auto before = boxes.messages().size();
        // Keeps an empty path and no path apart: the first arrives as a pointer to an empty text,
        // the second as null.
        ASSERT_NE(startProxy(path ? path->c_str() : nullptr), nullptr)
            << "an unusable proxy still stays loaded";
        const auto shown = boxes.messages();
        // Exactly one box per failure: the start has to stop at the first problem.
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().text, c.text(path.value_or("")));
        EXPECT_EQ(shown.back().caption, c.caption);
        EXPECT_EQ(proxy->getAeffect()->magic, 0);
        EXPECT_EQ(proxy->sharedBlock(), nullptr);
        EXPECT_EQ(objectsLeftOf(proxy->blockName()), std::vector<std::string>{})
            << "the block, its semaphores and their marks";
        close();
        // Undoes what a case did to the registration. Without it, the cases after the first would
        // all report that the library cannot be located.
        install->registerBridgeLibrary((install->installFolder() / bridgeLibraryFileName()).string());
    }
}

// Loads the library as a DAW does, from a copy beside the plug-in, and lets the exported entry
// work out the plug-in from the copy's file name. No path is passed in; the block shows which one
// was derived.
TEST_F(ProxyFixture, bridgesThePluginNamedByTheLibraryFileThroughBeer2) {
    struct Case {
        const char* folder;
        bool isOpenedRelatively;
        const char* catches;
    };
    // Each case has a folder of its own: a second open of one file would find the first one's name.
    const Case cases[] = {
        {"absolute", false, "the DAW names the bridging file by its full path"},
        {"relative", true, "a name relative to the DAW's folder still gives the host an absolute path"},
    };
    // The number marks the word size and is dropped when the plug-in's name is derived:
    // TestPlugin.64.so leads to TestPlugin.so.
    const std::string copyName = sizeof(void*) == 8 ? "TestPlugin.64.so" : "TestPlugin.32.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const fs::path folder = root / "plugins" / c.folder;
        fs::create_directories(folder);
        const std::string plugin = (folder / "TestPlugin.so").string();
        fs::copy_file(VST2_TESTPLUGIN_PATH, plugin);
        fs::copy_file(test::builtFiles().melvane, folder / copyName);
        // beer2 looks for the host programs in the plug-in's own folder.
        const fs::path kestrun = test::builtFiles().kestrun;
        fs::create_symlink(kestrun, folder / kestrun.filename());

        const fs::path dawFolder = fs::current_path();
        // The current folder belongs to the whole process, so it is changed only around the open
        // and the entry call.
        if (c.isOpenedRelatively) fs::current_path(folder);
        std::string error;
        const std::string opened = c.isOpenedRelatively ? "./" + copyName : (folder / copyName).string();
        // The effect's code lives in this library, so it must stay loaded until the effect is
        // closed at the end of the round.
        auto library = platform::Library::open(opened, error);
        auto* entry = library ? reinterpret_cast<decltype(&beer2)>(library->symbol("beer2")) : nullptr;
        AudioEffectX* bridged = entry ? entry(&vst2::testing::ScriptedHost::callback, nullptr) : nullptr;
        // Goes back before the assertions: a failed one leaves the test at once, and later tests
        // would then run in the wrong folder.
        fs::current_path(dawFolder);
        ASSERT_TRUE(library.has_value()) << error;
        ASSERT_NE(bridged, nullptr);
        RkSharedMemory memory;
        ASSERT_TRUE(memory.open(blockName(getpid(), bridged), block::kSize));
        SharedPluginBlock view(memory.data());
        EXPECT_EQ(view.text(block::kPluginPath), plugin);
        EXPECT_EQ(view.get(block::kPluginWordSize), static_cast<std::int32_t>(sizeof(void*) * 8));
        EXPECT_EQ(view.get(block::kSettingsRead), 1);
        EXPECT_EQ(view.get(block::kLoaded), 1);
        AEffect* effect = bridged->getAeffect();
        // The ID is the test plug-in's, which shows that the effect has taken on the identity of
        // what it bridges.
        EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
        // Closed through its own dispatcher, since the fixture's close deals only with the
        // fixture's proxy.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

// The word size may follow a dot or stand directly after the name, and both forms give the same
// plug-in. A name without the mark gives an empty path.
TEST(ProxyEffectPaths, derivesThePluginFromTheLibrarysName) {
    EXPECT_EQ(pluginPathFromLibraryPath("/p/Foo.64.so"), "/p/Foo.so");
    EXPECT_EQ(pluginPathFromLibraryPath("/p/Foo64.so"), "/p/Foo.so");
    EXPECT_EQ(pluginPathFromLibraryPath("x"), "");
}

// answer is the word the probe prints after "answer: ", either null for a refusal or proxy for an
// effect.
struct CallerCase {
    const char* programName;
    const char* answer;
    const char* catches;
};

// The decision depends on the name of the running program, which this process cannot change for
// itself. A probe program is therefore copied under each name and run as a child.
TEST_F(ProxyFixture, refusesToRunInsideTheDawsOwnBridges) {
    const CallerCase cases[] = {
        {"reaper_host64.exe", "null", "REAPER's 64-bit bridge"},
        {"reaper_host32", "null", "the same program without the ending"},
        {"VSTBridgeApp.exe", "null", "the other DAW's bridge"},
        {"REAPER_HOST64.EXE", "proxy", "the comparison is case-sensitive"},
        {"my_reaper_host64.exe.bak", "proxy", "only the end of the name counts"},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const fs::path program = root / c.programName;
        fs::copy_file(BEERPROBE_PATH, program, fs::copy_options::overwrite_existing);
        platform::testing::ChildProcess child(program.string(), {test::builtFiles().melvane, pluginPath});
        // The probe exits with 0 for a refusal as well, so any other code, or a run past 20
        // seconds, is a failure of the probe itself.
        ASSERT_EQ(child.wait(std::chrono::seconds{20}), 0);
        EXPECT_NE(child.output().find(std::string("answer: ") + c.answer), std::string::npos);
    }
}

// exempt is text because it is compared with what the probe prints.
struct ExemptProgramCase {
    const char* programName;
    const char* product;
    const char* exempt;
    const char* catches;
};

// Either the program's name or the product text is enough for the mark, so the rows vary one while
// the other stays neutral, and the last has neither.
TEST_F(ProxyFixture, marksExemptHostsByTheirProgramNameOrProductText) {
    const ExemptProgramCase cases[] = {
        {"bbw.exe", "Cubase", "1", "the program under the name it has elsewhere"},
        {"bbw", "Cubase", "1", "the same program without the ending"},
        {"RealBand", "Cubase", "1", "the other program without the ending"},
        {"realband", "Cubase", "0", "the comparison is case-sensitive"},
        {"bbw.exe.bak", "Cubase", "0", "only the end of the name counts"},
        {"daw", "Audition", "1", "an exempt product, whatever the program"},
        {"daw", "Cubase", "0", "neither"},
    };
    // A start that fails releases the block: the probe reads it from a proxy that has started.
    for (const ExemptProgramCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const fs::path program = root / c.programName;
        // Overwriting is needed because two cases use the same program name.
        fs::copy_file(BEERPROBE_PATH, program, fs::copy_options::overwrite_existing);
        using platform::testing::ChildProcess;
        ChildProcess child(program.string(), {test::builtFiles().melvane, pluginPath, c.product}, {},
                           ChildProcess::ErrorOutput::captured);
        ASSERT_EQ(child.wait(std::chrono::seconds{20}), 0);
        // The space before and the newline after bound the match, so that a longer number
        // beginning with the same digit does not pass.
        EXPECT_NE(child.output().find(std::string(" exempt ") + c.exempt + "\n"), std::string::npos);
    }
}
