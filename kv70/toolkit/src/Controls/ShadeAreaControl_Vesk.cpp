// The shade area.
#include "kv70/toolkit/Controls/ShadeAreaControl.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

namespace Vesk {

namespace {
// These two constants go to fatalError() as the unit and line of a record with an unsupported
// version.
constexpr const char* kShadeUnit = "src\\Controls\\ShadeAreaControl_Vesk";
constexpr int kShadeVersionLine = 100;
} // namespace

ShadeAreaControl::ShadeAreaControl() {
    setLayer(kShadeLayer);
}

void ShadeAreaControl::setColour(std::uint32_t value) {
    // An unchanged value returns here, so setting the same colour again asks for no redraw.
    if (value == colour) return;
    colour = value;
    invalidate(0);
}

void ShadeAreaControl::setShadeVisible(bool value) {
    if (value == shadeVisible) return;
    shadeVisible = value;
    invalidate(0);
}

void ShadeAreaControl::draw(Zh::Rwo::Picture& picture) {
    if (!shadeVisible) return;
    const Zh::Zbl::Rect& r = getRect();
    picture.fillRect(r.left, r.top, r.width(), r.height(), colour);
}

// Takes the base record, then a version, then the colour. The colour is assigned only after the
// last stream check, so a record cut short leaves the old one in place.
bool ShadeAreaControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // The cast makes a negative version huge (-1 becomes 4294967295), so it ends in fatalError()
    // below and not as an old version.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kShadeUnit, kShadeVersionLine, "Invalid ShadeArea control resource version!");
    const auto readColour = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    colour = readColour;
    return true;
}

bool ShadeAreaControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // The order must stay that of read(): version first, colour second.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt32(static_cast<std::int32_t>(colour));
    return stream.isGood();
}

} // namespace Vesk
