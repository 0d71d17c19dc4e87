// Ardour 7's plug-in scanners on the reverb's two build-tree files.

#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::xmlAttribute;

// Both paths are macros that the build has to define as string literals.
constexpr const char* kPluginPath = KELN_PLUGIN_PATH;
constexpr const char* kVst3BundlePath = KELN_VST3_BUNDLE;
// "DZNr" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1146769010";
// The VST 3 class id as 32 hex digits, that is 16 bytes. Hosts find the processor in saved
// sessions by it, so it must stay the same between releases.
constexpr const char* kProcessorUid = "036EB5302A5911E2A28170076288709B";

class KelNHost : public ArdourHost {
protected:
    KelNHost() : ArdourHost("keln-ardour", kVst2Scanner) {}
};

} // namespace

TEST_F(KelNHost, Vst2ScannerListsTheReverb) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    // The letters D, Z, N and r are 44, 5A, 4E and 72 in hex, and 0x445A4E72 is 1146769010.
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Dravenlit Kel-N");
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Dravenlit");
    EXPECT_EQ(xmlAttribute(cache, "category"), "RoomFx") << "the room-effect category";
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "has_editor"), "1") << "the reverb's window";
}

TEST_F(KelNHost, Vst3ScannerListsTheReverb) {
    // The fixture is constructed with the VST 2 scanner, so this test looks for the VST 3 one
    // itself and is skipped without it.
    if (!fs::exists(kVst3Scanner)) GTEST_SKIP() << kVst3Scanner << " is missing";
    const fs::path bundle = install(kVst3BundlePath, vst3Folder());
    std::string cache = scan(kVst3Scanner, {bundle.string()}, ".v3i");
    // Has to stop the test on failure, because substr throws when it is given npos as its start.
    ASSERT_NE(cache.find("<VST3Info"), std::string::npos) << "the scanner wrote no cache entry:\n" << scanLog;
    cache = cache.substr(cache.find("<VST3Info")); // past the XML declaration's own version
    EXPECT_EQ(xmlAttribute(cache, "uid"), kProcessorUid) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Dravenlit Kel-N");
    EXPECT_EQ(xmlAttribute(cache, "vendor"), "Dravenlit");
    EXPECT_EQ(xmlAttribute(cache, "category"), "Fx|Reverb");
    EXPECT_EQ(xmlAttribute(cache, "version"), "1.0.0.0");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_aux_inputs"), "0");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}
