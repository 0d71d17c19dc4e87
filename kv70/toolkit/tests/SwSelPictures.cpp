#include "SwSelPictures.h"

#include "TestControls.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

namespace toolkit_test {

std::uint32_t stripFrameColour(std::int32_t frame) {
    const auto f = static_cast<std::uint32_t>(frame);
    return 0xFF000000u | ((20u + 7u * f) << 16) | ((200u - 5u * f) << 8) | (40u + 3u * f);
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

} // namespace toolkit_test
