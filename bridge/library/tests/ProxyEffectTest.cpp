#include "ProxyTestFixture.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "platform/system/Library.h"
#include "platform/testing/ChildProcess.h"

#include <cstring>
#include <fstream>

using namespace bridge;
using bridge::test::ProxyFixture;
using bridge::test::ProxyWithoutHostFixture;
namespace fs = std::filesystem;

namespace {

VstTimeInfo someTime() {
    VstTimeInfo time{};
    time.samplePos = 4096;
    time.sampleRate = 96000;
    time.tempo = 133;
    time.flags = kVstTempoValid | kVstTransportPlaying;
    return time;
}

} // namespace

TEST_F(ProxyFixture, fillsTheBlockWithTheDawsFacts) {
    host.setSampleRate(96000);
    host.setProductString("Cubase VST");
    host.setVendorString("Steinberg");
    host.setVendorVersion(1300);
    host.setLanguage(2);
    host.setCurrentUniqueId(0x1234);
    host.setTimeInfo(someTime());
    for (std::size_t i = 0; i < kHostCanDoTexts.size(); ++i)
        host.setCanDo(kHostCanDoTexts[i], i % 2 ? -static_cast<VstIntPtr>(i) : static_cast<VstIntPtr>(i + 100));
    ASSERT_NE(startProxy(pluginPath), nullptr);
    ASSERT_NE(proxy->sharedBlock(), nullptr);
    SharedPluginBlock& b = block();
    using namespace block;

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
    for (std::uint32_t i = 0; i < kQueueLength; ++i) {
        ASSERT_EQ(b.element(kMidiInDelta, i), kEmptyEntry) << i;
        ASSERT_EQ(b.element(kMidiOutDelta, i), kEmptyEntry) << i;
        ASSERT_EQ(b.element(kAutomationType, i), kEmptyEntry) << i;
    }
    VstTimeInfo copied{};
    b.read(kTimeInfo, &copied);
    EXPECT_EQ(copied.tempo, 133.0);
    EXPECT_EQ(copied.samplePos, 4096.0);
    EXPECT_EQ(host.callsOf(audioMasterCanDo).size(), kHostCanDoTexts.size());
}

struct ExemptCase {
    const char* product;
    std::int32_t exempt;
    bool timeCopied;
    const char* catches;
};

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
        EXPECT_EQ(copied.tempo == 133.0, c.timeCopied);
        close();
    }
}

TEST_F(ProxyFixture, keepsItsSemaphoresWithTheirCountsAndDropsTheStartOnes) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    for (int i = 0; i < kSemaphoreCount; ++i) {
        SCOPED_TRACE(i);
        NamedSemaphore semaphore;
        if (i == kHostStartedSignal || i == kPluginStartedSignal) {
            EXPECT_FALSE(semaphore.open(semaphoreName(i, proxy->blockName()))) << "they serve the start only";
            continue;
        }
        ASSERT_TRUE(semaphore.open(semaphoreName(i, proxy->blockName())));
        const bool startsFree = i == 6 || i == 9 || i == 10 || i == 11;
        EXPECT_EQ(semaphore.wait(0), startsFree ? NamedSemaphore::kTaken : NamedSemaphore::kTimedOut);
    }
}

TEST_F(ProxyWithoutHostFixture, reportsAMissingHostProgramAndStaysUnusable) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::seconds{9});
    EXPECT_LT(waited, std::chrono::seconds{20});
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Failed to wait for kestrun initialization");
    EXPECT_EQ(shown[0].caption, "Corvala 1.74");
    EXPECT_EQ(shown[1].text, "Could not initiate the aux host. \n(" + proxy->hostProgram() +
                                 ")\n(Please make sure that your main host is running with administrative privileges.)");
    EXPECT_EQ(shown[1].caption, "Corvala");
    const AEffect* effect = proxy->getAeffect();
    EXPECT_EQ(effect->magic, 0);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 0);
    EXPECT_EQ(effect->numParams, 0);
    EXPECT_EQ(effect->numPrograms, 0);
    EXPECT_EQ(block().get(block::kDead), 1);
    char text[256] = "unchanged";
    EXPECT_EQ(dispatch(effGetVendorString, 0, 0, text), 0);
    EXPECT_STREQ(text, "unchanged");
}

TEST_F(ProxyFixture, removesItsBlockAndSemaphoresWhenClosed) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const std::string name = proxy->blockName();
    close();
    RkSharedMemory memory;
    EXPECT_FALSE(memory.open(name, block::kSize));
    NamedSemaphore semaphore;
    EXPECT_FALSE(semaphore.open(semaphoreName(0, name)));
}

TEST_F(ProxyFixture, writesTheSettingsFileAndItsOptionsIntoTheBlock) {
    const fs::path file = root / "Documents" / "Corvala" /
                          (sizeof(void*) == 8 ? "SettingsFilesFor64BitPlugins" : "SettingsFilesFor32BitPlugins") /
                          "TestPlugin.Corvala";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "PERFORMANCE_MODE 1\nRUN_IN_SAME_KESTRUN_GROUP 5\n";
    ASSERT_NE(startProxy(pluginPath), nullptr);
    EXPECT_EQ(proxy->settingsPath(), file.string());
    EXPECT_EQ(block().get(block::kPerformanceMode), 1);
    EXPECT_EQ(block().get(block::kGroup), 5);
    EXPECT_EQ(block().get(block::kSettingsRead), 1);
    std::ifstream written(file, std::ios::binary);
    std::string first;
    std::getline(written, first);
    EXPECT_EQ(first, "//EXPERTS ONLY - unless stated otherwise: 0 - disabled ; 1 - enabled ; all other values will be ignored\r");
}

TEST_F(ProxyFixture, findsTheHostProgramOfThePluginsWordSizeInTheInstallFolder) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const std::string program = sizeof(void*) == 8 ? "kestrun64" : "kestrun";
    EXPECT_EQ(proxy->hostProgram(), "\"" + (root / "install" / program).string() + "\"");
}

struct FailureCase {
    const char* situation;
    std::function<std::string(ProxyFixture&)> prepare;   // answers the plug-in path to bridge
    std::function<std::string(const std::string& path)> text;
    const char* caption;
};

TEST_F(ProxyFixture, reportsEachStartUpFailureAndStaysUnusable) {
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
             std::ofstream(path) << "not a plug-in";
             return path;
         },
         [](const std::string& path) { return "Unknown file architecture( " + path + " )."; }, "Corvala 1.74"},
        {"a missing file",
         [](ProxyFixture& f) { return (f.root / "plugins" / "Gone.so").string(); },
         [](const std::string& path) {
             return "File not found, is " + path +
                    " the correct path?\n\nIf you moved or deleted the original plugin you will need to re-create "
                    "or delete its bridging file.";
         },
         "Corvala 1.74"},
        {"a path longer than its block field",
         [](ProxyFixture& f) { return (f.root / "plugins" / (std::string(600, 'p') + ".so")).string(); },
         [](const std::string& path) { return "The plug-in path is too long for the bridge (" + path + ")."; },
         "Corvala 1.74"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.situation);
        const std::string path = c.prepare(*this);
        const auto before = boxes.messages().size();
        ASSERT_NE(startProxy(path), nullptr) << "an unusable proxy still stays loaded";
        const auto shown = boxes.messages();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().text, c.text(path));
        EXPECT_EQ(shown.back().caption, c.caption);
        EXPECT_EQ(proxy->getAeffect()->magic, 0);
        EXPECT_EQ(block().get(block::kLoaded), 0);
        close();
        install->registerBridgeLibrary((install->installFolder() / bridgeLibraryFileName()).string());
    }
}

TEST_F(ProxyFixture, bridgesThePluginNamedByTheLibraryFileThroughBeer2) {
    const std::string libraryCopy = (root / "plugins" / (sizeof(void*) == 8 ? "TestPlugin.64.so" : "TestPlugin.32.so")).string();
    fs::copy_file(test::builtFiles().melvane, libraryCopy);
    // beer2 looks for the host programs in the plug-in's own folder.
    fs::create_symlink(test::builtFiles().kestrun, root / "plugins" / fs::path(test::builtFiles().kestrun).filename());
    std::string error;
    auto library = platform::Library::open(libraryCopy, error);
    ASSERT_TRUE(library.has_value()) << error;
    auto* entry = reinterpret_cast<decltype(&beer2)>(library->symbol("beer2"));
    ASSERT_NE(entry, nullptr);
    AudioEffectX* bridged = entry(&vst2::testing::ScriptedHost::callback, nullptr);
    ASSERT_NE(bridged, nullptr);
    RkSharedMemory memory;
    ASSERT_TRUE(memory.open(blockName(getpid(), bridged), block::kSize));
    SharedPluginBlock view(memory.data());
    EXPECT_EQ(view.text(block::kPluginPath), pluginPath);
    EXPECT_EQ(view.get(block::kPluginWordSize), static_cast<std::int32_t>(sizeof(void*) * 8));
    EXPECT_EQ(view.get(block::kSettingsRead), 1);
    EXPECT_EQ(view.get(block::kLoaded), 1);
    AEffect* effect = bridged->getAeffect();
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST(ProxyEffectPaths, derivesThePluginFromTheLibrarysName) {
    EXPECT_EQ(pluginPathFromLibraryPath("/p/Foo.64.so"), "/p/Foo.so");
    EXPECT_EQ(pluginPathFromLibraryPath("/p/Foo64.so"), "/p/Foo.so");
    EXPECT_EQ(pluginPathFromLibraryPath("x"), "");
}

struct CallerCase {
    const char* programName;
    const char* answer;
    const char* catches;
};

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
        ASSERT_EQ(child.wait(std::chrono::seconds{20}), 0);
        EXPECT_NE(child.output().find(std::string("answer: ") + c.answer), std::string::npos);
    }
}
