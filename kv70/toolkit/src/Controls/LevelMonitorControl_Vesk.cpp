// The level monitor.
#include "kv70/toolkit/Controls/LevelMonitorControl.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Rect;

namespace {
constexpr const char* kMonitorUnit = "src\\Controls\\LevelMonitorControl_Vesk";
constexpr int kMonitorVersionLine = 236;

/** value x frames / range in unsigned arithmetic, at most the last frame. */
std::int32_t meterFrame(std::int32_t value, std::int32_t frames, std::int32_t range) {
    // A range of 0 has no scale: the meter rests on its first frame.
    if (frames <= 0 || range <= 0) return 0;
    // The 64 bit product cannot wrap. Value 50 with 10 frames and range 100 gives frame 5. A
    // negative value becomes at least 2147483648 when unsigned, which is above the largest range,
    // so it ends on the last frame.
    const std::uint64_t scaled = static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)) *
                                 static_cast<std::uint32_t>(frames) / static_cast<std::uint32_t>(range);
    // A value equal to the range would give frames itself, one past the end, so 100 of 100 with 10
    // frames is cut from 10 to 9.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(scaled, static_cast<std::uint64_t>(frames - 1)));
}
} // namespace

bool LevelMonitorControl::isTransparent() const {
    // Without a picture object draw() paints nothing, so what lies behind has to show.
    return picture.object == nullptr || picture.object->isTransparent();
}

// Recomputes both frames from the stored values, shares and range. The result lets callers skip a
// repaint: with 10 frames and range 100, values 51 and 55 both show frame 5.
bool LevelMonitorControl::updateFrames() {
    const std::int32_t first = meterFrame(value1, firstFrames, range);
    const std::int32_t second = meterFrame(value2, secondFrames, range);
    const bool changed = first != frame1 || second != frame2;
    frame1 = first;
    frame2 = second;
    return changed;
}

// One picture serves both meters: the second takes its frames from the end and the first gets the
// rest. With 12 frames and a secondCount of 4 the shares are 8 and 4; a secondCount of 20 is cut
// to 12 and leaves the first meter none.
void LevelMonitorControl::layout() {
    const Zh::Rwo::Picture* p = picture.object;
    const std::int32_t frames = p != nullptr ? p->getFrameCount() : 0;
    secondFrames = std::min(secondCount, frames);
    firstFrames = frames - secondFrames;
    updateFrames();
    // Without a picture both shares and frames are 0 by now, and the rectangle keeps its size.
    if (p == nullptr) return;
    const Rect& r = getRect();
    setRect({r.left, r.top, r.left + p->getFrameWidth(), r.top + p->getFrameHeight()});
}

void LevelMonitorControl::setPictureId(std::int32_t pictureId) {
    Form* owner = getForm();
    const bool resolved = owner != nullptr
                              ? picture.setId(pictureId, owner->getPictureManager(), owner->getColourDepth())
                              : picture.setId(pictureId, nullptr, 0);
    if (!resolved) return;
    layout();
    invalidate(0);
}

void LevelMonitorControl::setValues(std::int32_t first, std::int32_t second) {
    if (first == value1 && second == value2) return;
    value1 = first;
    value2 = second;
    if (updateFrames()) invalidate(0);
}

void LevelMonitorControl::setRange(std::int32_t value) {
    // A negative range is stored as 0, which rests both meters on their first frame.
    range = std::max(value, 0);
    if (updateFrames()) invalidate(0);
}

void LevelMonitorControl::setSecondMeterCount(std::int32_t value) {
    // The wished count is kept uncut here; layout() limits it to the current picture, so a later
    // picture with more frames can still honour it.
    secondCount = std::max(value, 0);
    layout();
    invalidate(0);
}

void LevelMonitorControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    // The picture has to be resolved before layout(), which takes the frame count and the
    // control's size from it.
    if (owner != nullptr) picture.resolve(owner->getPictureManager(), owner->getColourDepth());
    layout();
}

void LevelMonitorControl::unloadResources() {
    if (getForm() != nullptr) picture.unresolve(getForm()->getPictureManager());
    Control::unloadResources();
}

void LevelMonitorControl::draw(Zh::Rwo::Picture& target) {
    const Zh::Rwo::Picture* p = picture.object;
    if (p == nullptr) return;
    const Rect& r = getRect();
    if (firstFrames > 0) target.drawPicture(r.left, r.top, *p, frame1);
    // frame2 counts from the start of the second share: with firstFrames 8 and frame2 3 the
    // picture's frame 11 is drawn, over the first meter at the same corner.
    if (secondFrames > 0) target.drawPicture(r.left, r.top, *p, firstFrames + frame2);
}

bool LevelMonitorControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version < 2) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kMonitorUnit, kMonitorVersionLine,
                            "Invalid LevelMonitor control resource version!");
    std::int32_t pictureId = 0;
    std::int32_t readRange = 0;
    std::int32_t readCount = 0;
    // Version 2 holds eight numbers, of which the second, sixth and seventh are used. The others
    // are read just to move the stream on. The count comes before the range here, the reverse of
    // the newer layout.
    if (version == 2) {
        stream.readInt32();
        pictureId = stream.readInt32();
        for (int i = 0; i < 3; ++i)
            stream.readInt32();
        readCount = stream.readInt32();
        readRange = stream.readInt32();
        stream.readInt32();
    } else {
        PictureRef readPicture;
        readPicture.read(stream);
        pictureId = readPicture.id;
        readRange = stream.readInt32();
        readCount = stream.readInt32();
    }
    // The values went into locals so far, so a damaged stream leaves the range, count and picture
    // as they were.
    if (!stream.isGood() || readRange < 0 || readCount < 0) return false;
    range = readRange;
    secondCount = readCount;
    Form* owner = getForm();
    if (owner != nullptr)
        picture.setId(pictureId, owner->getPictureManager(), owner->getColourDepth());
    else
        picture.setId(pictureId, nullptr, 0);
    layout();
    invalidate(0);
    return true;
}

bool LevelMonitorControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    // Picture, range and count follow in the order that read() expects in its newer branch.
    picture.write(stream);
    stream.writeInt32(range);
    stream.writeInt32(secondCount);
    return stream.isGood();
}

} // namespace Vesk
