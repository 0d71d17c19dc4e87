/*
 * Checks where special folders land and how the kind of system and the processor features are
 * worked out. The folder tests point environment variables at made-up paths, ask for a folder and
 * compare the text and kind of the resulting Path. The system tests swap the process-wide system
 * record or feed invented CPUID registers into the detection. Environment and system record belong
 * to the whole process, so the guard objects must live across the calls under test and put the old
 * values back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TranslationTestSupport.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Translation.h"
#include "platform/testing/ScopedEnvironment.h"

using namespace Zh::Zbl;
using platform::testing::ScopedEnvironment;

namespace {

using translation_test::kTranslatedPublisher;

/** HOME, the XDG folders and the machine root, pointed away from the real ones for one test. */
struct FolderEnvironment {
    ScopedEnvironment home{"HOME", "/tmp/kv70-folders/home/anna"};
    // The doubled and trailing slashes are deliberate: the expected folder has single backslashes
    // throughout.
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", "/tmp//kv70-folders/docs//"};
    // An empty value must count as unset, which sends the music folder to Music below HOME.
    ScopedEnvironment music{"XDG_MUSIC_DIR", ""};
    ScopedEnvironment pictures{"XDG_PICTURES_DIR", "/tmp/kv70-folders/pics"};
    ScopedEnvironment machine{"WINPLATFORM_MACHINE_ROOT", "/tmp/kv70-folders/machine"};
};

// Expected paths are joined from narrow UTF-8 strings and need this conversion before they can be
// compared with fullPath().
String text(const std::string& utf8) {
    return String::fromUtf8(utf8);
}

/** Puts the process-wide system information back after a test that replaced it. */
struct ScopedSystemInfo {
    // replaceSystemInfo hands back the record it displaces, so one call both installs the new
    // record and saves the old one for the destructor.
    explicit ScopedSystemInfo(std::int32_t kind) : previous(replaceSystemInfo({kind, 10, 0})) {}
    ~ScopedSystemInfo() { replaceSystemInfo(previous); }
    SystemInfo previous;
};

} // namespace

// ---- Special folders ----

TEST(SpecialFolders, placesEachFolderUnderTheRootOfTheFileSystem) {
    // Declared before the loop so that the variables are in force for each getter call and are
    // restored when the test ends.
    const FolderEnvironment environment;
    struct Case {
        bool (*get)(Path&);
        const char* expected;
        const char* catches;
    };
    // Lambdas without captures convert to plain function pointers, which lets getters with extra
    // parameters share one table with those that take just a Path.
    const Case cases[] = {
        {getUserProfileFolder, "C:\\tmp\\kv70-folders\\home\\anna\\", "the profile is HOME"},
        {getMyMusicFolder, "C:\\tmp\\kv70-folders\\home\\anna\\Music\\", "an empty XDG variable is not used"},
        {getMyPicturesFolder, "C:\\tmp\\kv70-folders\\pics\\", "the XDG variable wins over HOME"},
        {[](Path& p) { return getMyDocumentsFolder(p, false, u"KV 70"); }, "C:\\tmp\\kv70-folders\\docs\\",
         "each run of slashes in the variable gives one backslash; no publisher, no sub-folder"},
        {[](Path& p) { return getCommonDocumentsFolder(p, false, nullptr); },
         "C:\\tmp\\kv70-folders\\machine\\documents\\", "shared documents under the machine root"},
        {[](Path& p) { return getProgramFilesFolder(p, false, nullptr); },
         "C:\\tmp\\kv70-folders\\machine\\programs\\", "program files under the machine root"},
        {[](Path& p) { return getCommonFilesFolder(p, false); },
         "C:\\tmp\\kv70-folders\\machine\\programs\\common\\", "common program files inside program files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Path folder;
        ASSERT_TRUE(c.get(folder));
        // For the documents folder, "/tmp//kv70-folders/docs//" becomes
        // "C:\tmp\kv70-folders\docs\": the root turns into the volume C:, each run of slashes into
        // one backslash, and the folder ends in one.
        EXPECT_EQ(folder.fullPath(), text(c.expected));
        EXPECT_EQ(folder.kind(), Path::kFolder);
        EXPECT_EQ(folder.volume(), u"C:");
    }
}

TEST(SpecialFolders, fallsBackToFoldersInTheHomeFolder) {
    ScopedEnvironment home("HOME", "/tmp/kv70-folders/home/bo");
    // A relative "docs" must neither be used as it stands nor be joined to HOME: the result is the
    // Documents folder in the home folder. "Bilder" likewise gives way to Pictures, and the empty
    // music variable takes the same route.
    ScopedEnvironment relative("XDG_DOCUMENTS_DIR", "docs");
    ScopedEnvironment music("XDG_MUSIC_DIR", "");
    ScopedEnvironment pictures("XDG_PICTURES_DIR", "Bilder");
    struct Case {
        bool (*get)(Path&);
        const char* expected;
    };
    const Case cases[] = {
        {[](Path& p) { return getMyDocumentsFolder(p, false, nullptr); },
         "C:\\tmp\\kv70-folders\\home\\bo\\Documents\\"},
        {getMyMusicFolder, "C:\\tmp\\kv70-folders\\home\\bo\\Music\\"},
        {getMyPicturesFolder, "C:\\tmp\\kv70-folders\\home\\bo\\Pictures\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Path folder;
        ASSERT_TRUE(c.get(folder)) << "a relative variable is not used";
        EXPECT_EQ(folder.fullPath(), text(c.expected));
    }
}

TEST(SpecialFolders, failsWithoutAHomeAndLeavesThePathAlone) {
    ScopedEnvironment home("HOME", "");
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", "");
    ScopedEnvironment music("XDG_MUSIC_DIR", "");
    // The path starts with recognisable content, so a getter that clears or partly fills its
    // argument before it fails is caught.
    const Path before(u"C:\\kept\\");
    for (bool (*get)(Path&) : {getUserProfileFolder, getMyMusicFolder}) {
        Path folder = before;
        EXPECT_FALSE(get(folder));
        EXPECT_EQ(folder.fullPath(), before.fullPath());
    }
    Path folder = before;
    // Publisher and sub-folder are requested too, because a failure must not append them to the
    // path that was kept.
    EXPECT_FALSE(getMyDocumentsFolder(folder, true, u"KV 70"));
    EXPECT_EQ(folder.fullPath(), before.fullPath());
    EXPECT_FALSE(getSpecialFolder(0x1A, folder)) << "an id without a folder here";
    EXPECT_EQ(folder.fullPath(), before.fullPath());
}

TEST(SpecialFolders, appendsTheTranslatedPublisherFolderAndTheSubFolder) {
    const FolderEnvironment environment;
    // The folder carries the translated publisher name, so the expected paths are built from the
    // constant of the translation support and not from the untranslated text.
    const std::string publisher = kTranslatedPublisher;
    struct Case {
        const char16_t* subFolder;
        std::string expected;
        const char* catches;
    };
    const Case cases[] = {
        {u"KV 70", "C:\\tmp\\kv70-folders\\docs\\" + publisher + "\\KV 70\\", "publisher then sub-folder"},
        {nullptr, "C:\\tmp\\kv70-folders\\docs\\" + publisher + "\\", "no sub-folder"},
        {u"", "C:\\tmp\\kv70-folders\\docs\\" + publisher + "\\", "an empty sub-folder adds nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Path folder;
        ASSERT_TRUE(getMyDocumentsFolder(folder, true, c.subFolder));
        EXPECT_EQ(folder.fullPath(), text(c.expected));
        EXPECT_EQ(folder.kind(), Path::kFolder);
    }
    Path common;
    ASSERT_TRUE(getCommonFilesFolder(common, true));
    EXPECT_EQ(common.fullPath(),
              text("C:\\tmp\\kv70-folders\\machine\\programs\\common\\" + publisher + "\\"));
}

TEST(SpecialFolders, nativeCommonFilesFollowTheKindOfSystem) {
    const FolderEnvironment environment;
    const std::string publisher = kTranslatedPublisher;
    {
        // The inner scope ends before the next kind of system is installed. Its guards unwind in
        // reverse order, so the variable is restored first and the system record after it.
        const ScopedSystemInfo native(kWindowsVista);
        // The variable is set although it must be ignored: had it been read, "elsewhere" would
        // show up in the result.
        ScopedEnvironment variable("CommonProgramW6432", "/tmp/kv70-folders/elsewhere");
        Path folder;
        ASSERT_TRUE(getNativeCommonFilesFolder(folder, true));
        EXPECT_EQ(folder.fullPath(),
                  text("C:\\tmp\\kv70-folders\\machine\\programs\\common\\" + publisher + "\\"))
            << "a native process does not read the variable";
    }
    // This guard lives to the end of the test, so both loops below run as a 32-bit process on a
    // 64-bit system.
    const ScopedSystemInfo wow64(kWindowsVistaWow64);
    for (const char* value : {"/tmp/kv70-folders/common64", "/tmp//kv70-folders//common64/"}) {
        SCOPED_TRACE(value);
        ScopedEnvironment variable("CommonProgramW6432", value);
        // The path starts out as a file in another folder, so a leftover would show both in the
        // text and in the kind.
        Path folder(u"C:\\old\\file.txt");
        ASSERT_TRUE(getNativeCommonFilesFolder(folder, true));
        EXPECT_EQ(folder.fullPath(), text("C:\\tmp\\kv70-folders\\common64\\" + publisher + "\\"))
            << "the folder alone, without what the path held before";
        EXPECT_EQ(folder.kind(), Path::kFolder);
    }
    // Both values make the call fail outright. Unlike the documents folder, there is no fallback,
    // not even to the common folder below the machine root.
    for (const char* value : {"", "relative/common64"}) {
        SCOPED_TRACE(value);
        ScopedEnvironment variable("CommonProgramW6432", value);
        const Path before(u"C:\\kept\\");
        Path folder = before;
        EXPECT_FALSE(getNativeCommonFilesFolder(folder, true)) << "no usable variable, no folder";
        EXPECT_EQ(folder.fullPath(), before.fullPath());
    }
}

TEST(SpecialFolders, nameThePublisherFolderFromSeveralThreadsAtOnce) {
    const FolderEnvironment environment;
    const String expected =
        text("C:\\tmp\\kv70-folders\\docs\\" + std::string(kTranslatedPublisher) + "\\KV 70\\");
    // Keys outlive the test: the library translator keeps their addresses.
    static const std::vector<std::string> interfaceTexts = [] {
        // Growing the vector can move its strings, so all 200 must be in place before the first
        // address from c_str() reaches the translator.
        std::vector<std::string> made;
        for (int i = 0; i < 200; ++i)
            made.push_back("Interface text " + std::to_string(i));
        return made;
    }();
    // Sized before the workers start, because each of them holds a reference to its own element:
    // growing the vector would leave those references dangling, and a shared element would be a
    // data race.
    std::vector<String> found(4);
    std::vector<std::thread> workers;
    for (String& folderText : found) {
        workers.emplace_back([&folderText] {
            for (int i = 0; i < 50; ++i) {
                Path folder;
                if (!getMyDocumentsFolder(folder, true, u"KV 70")) return;
                // Each round overwrites the same string, so the comparison after the joins sees
                // the last text each worker wrote.
                folderText = folder.fullPath();
            }
        });
    }
    // The interface thread goes on translating meanwhile.
    for (const std::string& key : interfaceTexts)
        Translator::library().translate(key.c_str());
    // The joins must come before the comparison, since reading the strings while workers still
    // assign them would be a data race. A std::thread destroyed while still joinable would also
    // end the program.
    for (std::thread& worker : workers)
        worker.join();
    for (const String& folderText : found)
        EXPECT_EQ(folderText, expected);
}

// ---- System information ----

TEST(SystemInfo, answersAsACurrentSystemOfTheProcessWordSize) {
    struct Case {
        std::uint32_t processBits;
        const char* machine;
        std::int32_t expected;
        const char* catches;
    };
    // The inputs are passed in, so these rows do not depend on the machine running the test. Only
    // 32 bits together with "x86_64" gives the WOW64 kind; a null machine name is treated as
    // native.
    const Case cases[] = {
        {64, "x86_64", kWindowsVista, "a 64-bit process is native"},
        {32, "x86_64", kWindowsVistaWow64, "a 32-bit process on a 64-bit kernel"},
        {32, "i686", kWindowsVista, "a 32-bit process on a 32-bit kernel"},
        {32, nullptr, kWindowsVista, "an unknown kernel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(windowsKindFor(c.processBits, c.machine), c.expected);
    }

    // Starting from an empty record ensures that the values checked below were filled in by
    // initSystemInfo and not by an earlier call.
    const SystemInfo previous = replaceSystemInfo({});
    ASSERT_TRUE(initSystemInfo());
    // A copy is taken so that the previous record can go back before the values are checked.
    const SystemInfo info = systemInfo();
    replaceSystemInfo(previous);
    EXPECT_EQ(info.majorVersion, 10);
    EXPECT_EQ(info.windowsKind, kWindowsVista);
    EXPECT_EQ(info.processorFeatures, detectProcessor());
    // Every x86-64 processor has these, and this system saves SSE state.
    EXPECT_EQ(info.processorFeatures & (kMmx | kSse | kSse2), kMmx | kSse | kSse2);
}

namespace {

/** A processor as a table of CPUID leaves (absent leaves read as zeros) and an SSE probe that may fault. */
struct FakeProcessor {
    std::map<std::uint32_t, CpuidRegisters> leaves;
    bool faults = false;
    int probes = 0;

    // CPUID leaf 0 reports the vendor text in the order EBX, EDX, ECX: "AuthenticAMD" is split
    // into "Auth", "enti" and "cAMD". The vendor must therefore have at least twelve characters.
    // Both highest leaf numbers go into EAX of their leaves.
    FakeProcessor(const char* vendor, std::uint32_t highestLeaf, std::uint32_t highestExtendedLeaf) {
        CpuidRegisters zero;
        zero.eax = highestLeaf;
        std::memcpy(&zero.ebx, vendor, 4);
        std::memcpy(&zero.edx, vendor + 4, 4);
        std::memcpy(&zero.ecx, vendor + 8, 4);
        leaves[0] = zero;
        leaves[0x80000000u].eax = highestExtendedLeaf;
    }

    std::int32_t detect() {
        ProcessorProbe probe;
        probe.cpuid = [this](std::uint32_t leaf) {
            // A lookup with find leaves the table as it is, where operator[] would add the leaf
            // that was asked for.
            const auto found = leaves.find(leaf);
            return found != leaves.end() ? found->second : CpuidRegisters{};
        };
        probe.sseFaults = [this] {
            // The count lets a test tell a probe that was never run from one that ran without a
            // fault.
            ++probes;
            return faults;
        };
        return detectProcessor(probe);
    }
};

constexpr std::uint32_t kAllFeatureBits = 0xFFFFFFFFu;

} // namespace

TEST(SystemInfo, readsEachFeatureFromItsRegisterBit) {
    // The enumerators index the registers array in the loop below, so both must keep the same
    // order.
    enum Register { standardEdx, standardEcx, extendedEdx, extendedEcx };
    struct Case {
        Register reg;
        int bit;
        std::int32_t feature;
    };
    const Case cases[] = {
        {standardEdx, 23, kMmx},   {standardEdx, 25, kSse},  {standardEdx, 26, kSse2},
        {standardEcx, 0, kSse3},   {standardEcx, 9, kSsse3}, {standardEcx, 19, kSse41},
        {standardEcx, 20, kSse42}, {standardEcx, 28, kAvx},  {extendedEdx, 30, kExtended3DNow},
        {extendedEcx, 6, kSse4a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        // The vendor is AMD because the extended features are granted to no other vendor in these
        // tests. The highest leaves are the lowest values that still allow leaves 1 and 0x80000001
        // to be read.
        FakeProcessor amd("AuthenticAMD", 1, 0x80000001u);
        // References into a std::map survive later insertions, so this one stays valid when the
        // extended leaf is created on the next line.
        CpuidRegisters& standard = amd.leaves[1];
        CpuidRegisters& extended = amd.leaves[0x80000001u];
        std::uint32_t* const registers[] = {&standard.edx, &standard.ecx, &extended.edx, &extended.ecx};
        *registers[c.reg] = 1u << c.bit;
        // Comparing the whole result also shows that no second feature answers to the same bit:
        // with only EDX bit 23 set, the answer is exactly kMmx.
        EXPECT_EQ(amd.detect(), c.feature);
    }
}

TEST(SystemInfo, takesTheAmdBitsOnlyFromAnAmdProcessorThatReportsThem) {
    struct Case {
        const char* vendor;
        std::uint32_t highestLeaf;
        std::uint32_t highestExtendedLeaf;
        std::int32_t expected;
        const char* catches;
    };
    constexpr std::int32_t kStandard = kMmx | kSse | kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kAvx;
    // "AuthenticAMX" differs only in its last letter, which travels in ECX, so comparing just EBX
    // and EDX would take it for AMD.
    const Case cases[] = {
        {"AuthenticAMD", 1, 0x80000008u, kStandard | kExtended3DNow | kSse4a, "an AMD processor"},
        {"GenuineIntel", 1, 0x80000008u, kStandard, "another vendor never gets the AMD bits"},
        {"AuthenticAMX", 1, 0x80000008u, kStandard, "the whole vendor text is compared"},
        {"AuthenticAMD", 1, 0, kStandard, "no extended leaves: leaf 0x80000001 is not read"},
        {"AuthenticAMD", 0, 0x80000008u, kExtended3DNow | kSse4a, "no standard leaves: leaf 1 is not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeProcessor processor(c.vendor, c.highestLeaf, c.highestExtendedLeaf);
        // Every bit is set in both leaves, so only the checks of vendor and highest leaf can hold
        // a feature back.
        processor.leaves[1] = {kAllFeatureBits, kAllFeatureBits, kAllFeatureBits, kAllFeatureBits};
        processor.leaves[0x80000001u] = {kAllFeatureBits, kAllFeatureBits, kAllFeatureBits, kAllFeatureBits};
        EXPECT_EQ(processor.detect(), c.expected);
    }
}

TEST(SystemInfo, aFaultingSseProbeClearsTheSixSseBits) {
    FakeProcessor amd("AuthenticAMD", 1, 0x80000001u);
    amd.leaves[1] = {kAllFeatureBits, kAllFeatureBits, kAllFeatureBits, kAllFeatureBits};
    amd.leaves[0x80000001u] = {kAllFeatureBits, kAllFeatureBits, kAllFeatureBits, kAllFeatureBits};
    amd.faults = true;
    // SSE, SSE2, SSE3, SSSE3, SSE4.1 and SSE4.2 go, while AVX and SSE4a stay although they came
    // with them. One probe run decides for all six.
    EXPECT_EQ(amd.detect(), kMmx | kExtended3DNow | kSse4a | kAvx);
    EXPECT_EQ(amd.probes, 1);

    FakeProcessor sse2Only("GenuineIntel", 1, 0);
    // Bit 26 alone reports SSE2 without SSE, which must be enough to run the probe.
    sse2Only.leaves[1].edx = 1u << 26;
    sse2Only.faults = true;
    EXPECT_EQ(sse2Only.detect(), 0) << "neither SSE nor SSE2 stays";

    FakeProcessor saved("GenuineIntel", 1, 0);
    saved.leaves[1].edx = 1u << 26;
    EXPECT_EQ(saved.detect(), kSse2) << "a probe that does not fault keeps the bits";
    EXPECT_EQ(saved.probes, 1);
}

TEST(SystemInfo, runsNoProbeWithoutSseBits) {
    FakeProcessor processor("AuthenticAMD", 1, 0x80000001u);
    // None of these four features belongs to the six that depend on the probe. The probe is set to
    // fault, yet the result must be complete and the count zero. The braces fill EAX, EBX, ECX and
    // EDX in that order.
    processor.leaves[1].edx = 1u << 23;                        // MMX
    processor.leaves[1].ecx = 1u << 28;                        // AVX
    processor.leaves[0x80000001u] = {0, 0, 1u << 6, 1u << 30}; // SSE4a, extended 3DNow!
    processor.faults = true;
    EXPECT_EQ(processor.detect(), kMmx | kAvx | kSse4a | kExtended3DNow);
    EXPECT_EQ(processor.probes, 0);
}
