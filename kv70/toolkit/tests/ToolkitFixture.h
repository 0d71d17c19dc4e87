#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/window/Module.h"

// The toolkit tests' module and its resources: maps written by the managers' writeMap, font and panel-item
// records in their layouts, the pictures of tests/resources and DejaVu Sans as "TTFD", all registered as the
// module's resources.
namespace toolkit_test {

using Bytes = std::vector<std::uint8_t>;

/** The process's module, bound to the test program. */
Zh::Rwo::AppModule& testModule();
Zh::Rwo::ModuleHandle testHandle();

/** Registers bytes as the module's resource (kept until unregisterAll). */
void addResource(const char* type, std::uint16_t id, Bytes bytes);
void unregisterAll();

Bytes readFile(const std::string& path);
Bytes testPicture(const std::string& name);

/** Little-endian words. */
void put32(Bytes& bytes, std::uint32_t value);

struct FontRecord {
    std::uint32_t version = 2;
    std::int32_t kind = 0;
    std::int32_t glyphPicture = 0;
    std::int32_t highlightGlyphPicture = 0;
    std::int32_t caretPicture = 0;
    std::uint32_t backgroundColour = 0;
    std::uint32_t caretColour = 0xFF000000;
    std::int32_t faceId = 1;
    std::int32_t pixelSize = 13;
    std::uint32_t textColour = 0xFF000000;
    std::uint32_t highlightColour = 0;
};
/** 40 bytes for kinds 0 and 1, 56 for kind 2 from version 2. */
Bytes fontRecord(const FontRecord& record);
Bytes panelItemRecord(std::uint32_t version, std::int32_t type, std::uint32_t colour, std::int32_t pictureId);

// Resource ids of the standard set.
inline constexpr std::int32_t kDiscPicture = 1;        // RGBA, transparent corners; listed in no map
inline constexpr std::int32_t kProportionalGlyphs = 3; // 256 markers
inline constexpr std::int32_t kMonospacedGlyphs = 4;   // 2560 x 20, no markers
inline constexpr std::int32_t kTwoFrames = 5;          // 6 x 8, two stacked frames (map 1)
inline constexpr std::int32_t kNinePart = 6;           // 9 x 9, borders of 3 (map 1)
inline constexpr std::int32_t kOpaqueMarkedTransparent = 7; // RGB picture, map 1 marks it transparent
inline constexpr std::int32_t kPictureMap = 1;
inline constexpr std::int32_t kEmptyPictureMap = 2;    // version 2
inline constexpr std::int32_t kFontMap = 1;            // fonts 1 to 4
inline constexpr std::int32_t kSecondFontMap = 5;      // font 5
inline constexpr std::int32_t kProportionalFont = 1;
inline constexpr std::int32_t kMonospacedFont = 2;
inline constexpr std::int32_t kTrueTypeFont = 3;       // face 1 at 13 pixels
inline constexpr std::int32_t kMissingFaceFont = 4;    // face 3, which the module does not have
inline constexpr std::int32_t kBoldFont = 5;           // face 2 at 20 pixels

/** Registers the standard set before each test and removes it after. */
class ToolkitResources : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace toolkit_test
