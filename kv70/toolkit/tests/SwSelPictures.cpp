/*
 * Makes picture strips whose frames are flat, computable colours, registers them as resources with
 * a picture map, and saves captures as PNG files. A test hands its strips to addStrips, lets a
 * control draw a frame, and compares the pixels with stripFrameColour, the same function that
 * painted the strip. The map and the pictures are tied together by the strip ids, so both are
 * written from one list.
 */
#include "SwSelPictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include "TestControls.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

namespace toolkit_test {

// Frame 0 gives 0xFF00C828 and frame 1 gives 0xFF35AB89. Red alone tells 256 frames apart, because
// 53 is odd and its multiples repeat modulo 256 only after 256 steps.
std::uint32_t stripFrameColour(std::int32_t frame) {
    // Neighbouring frames differ by 53 in red, which no capture's tolerance blurs; no two of 256 are alike.
    const auto f = static_cast<std::uint32_t>(frame);
    return 0xFF000000u | (((53u * f) & 0xFFu) << 16) | ((200u - (29u * f) % 150u) << 8) |
           ((40u + 97u * f) & 0xFFu);
}

Bytes stripPicture(const StripSpec& spec) {
    Zh::Rwo::Picture picture;
    picture.resize(spec.frameWidth, spec.frameHeight * spec.frames, true);
    for (std::int32_t frame = 0; frame < spec.frames; ++frame)
        picture.fillRect(0, frame * spec.frameHeight, spec.frameWidth, spec.frameHeight,
                         stripFrameColour(frame));
    Zh::Zbl::MemoryStream stream;
    openWriting(stream);
    picture.writeTGA(stream);
    return writtenBytes(stream);
}

void addStrips(std::int32_t mapId, const std::vector<StripSpec>& strips) {
    // The map first, while the manager finds no picture to decode.
    Vesk::PictureManager pictures;
    pictures.load(0);
    for (const StripSpec& spec : strips) {
        // Acquiring creates the entry that the next two lines look up and use without a null
        // check.
        pictures.acquire(spec.id, 0);
        pictures.findEntry(spec.id)->setFrameCount(spec.frames);
        pictures.findEntry(spec.id)->setTransparent(spec.transparent);
    }
    Zh::Zbl::MemoryStream map;
    openWriting(map);
    pictures.writeMap(map);
    addResource("PM", static_cast<std::uint16_t>(mapId), writtenBytes(map));
    for (const StripSpec& spec : strips)
        addResource("PICTURE", static_cast<std::uint16_t>(spec.id), stripPicture(spec));
}

std::string saveCapturePng(const Zh::Rwo::Picture& picture, const std::string& name) {
    std::vector<std::uint32_t> pixels(picture.getPixels(),
                                      picture.getPixels() + picture.getWidth() * picture.getHeight());
    // The pixels are copied because the picture is const, and their alpha is filled so that unused
    // alpha values do not make the saved image transparent.
    for (std::uint32_t& p : pixels)
        p |= 0xFF000000u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.getWidth());
    image.height = static_cast<png_uint_32>(picture.getHeight());
    image.format = PNG_FORMAT_BGRA;
    const std::string path = ::testing::TempDir() + "kv70-" + name + ".png";
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0 ? path : "";
}

} // namespace toolkit_test
