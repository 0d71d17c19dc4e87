#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ToolkitFixture.h"

namespace Zh::Rwo {
class Picture;
}

// Picture strips for the switch and selector tests: each frame one flat colour, so that a drawn pixel names
// the frame; listed with their frame counts in a picture map of their own.
namespace toolkit_test {

struct StripSpec {
    std::int32_t id = 0;
    std::int32_t frames = 1;
    std::int32_t frameWidth = 8;
    std::int32_t frameHeight = 8;
    bool transparent = false;
};

/** The colour of a strip's frame. */
std::uint32_t stripFrameColour(std::int32_t frame);
/** A vertical strip as a 32-bit TGA. */
Bytes stripPicture(const StripSpec& spec);
/** Registers the strips as "PICTURE" resources, listed in the "PM" map mapId. */
void addStrips(std::int32_t mapId, const std::vector<StripSpec>& strips);
/** Writes the picture as an opaque PNG in the tests' temporary folder; answers the path, empty on failure. */
std::string saveCapturePng(const Zh::Rwo::Picture& picture, const std::string& name);

} // namespace toolkit_test
