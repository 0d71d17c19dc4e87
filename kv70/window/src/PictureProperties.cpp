/*
 * Keeps the display settings of a picture (transparency, frame layout and count, border switches
 * and widths) and moves them to and from a stream. Setters store the value and then call
 * changed(), without comparing it with the old one. read() and write() must keep the same field
 * order, because the record has no field names.
 */
#include "kv70/window/PictureProperties.h"

#include "kv70/platform/Stream.h"

namespace Zh::Rwo {

void PictureProperties::setTransparent(bool value) {
    transparent = value;
    changed();
}
void PictureProperties::setHorizontalFrames(bool value) {
    layout = value ? kHorizontalLayout : kVerticalLayout;
    changed();
}
void PictureProperties::setLayout(std::int32_t value) {
    layout = value;
    changed();
}
void PictureProperties::setFrameCount(std::int32_t value) {
    frameCount = value;
    changed();
}
void PictureProperties::setTopBottomBorders(bool value) {
    // Switching off masks with the other pair's bits, so those survive and any further bit is
    // dropped.
    borderFlags = value ? (borderFlags | kTopBottomBorders) : (borderFlags & kLeftRightBorders);
    changed();
}
void PictureProperties::setLeftRightBorders(bool value) {
    borderFlags = value ? (borderFlags | kLeftRightBorders) : (borderFlags & kTopBottomBorders);
    changed();
}
void PictureProperties::setTopBorder(std::int32_t value) {
    topBorder = value;
    changed();
}
void PictureProperties::setBottomBorder(std::int32_t value) {
    bottomBorder = value;
    changed();
}
void PictureProperties::setLeftBorder(std::int32_t value) {
    leftBorder = value;
    changed();
}
void PictureProperties::setRightBorder(std::int32_t value) {
    rightBorder = value;
    changed();
}

bool PictureProperties::read(Zbl::Stream& stream) {
    // The version number is read to step past it; its value does not alter how the rest is parsed.
    stream.readInt32();
    transparent = stream.readInt8() != 0;
    layout = stream.readInt32();
    frameCount = stream.readInt32();
    borderFlags = stream.readInt32();
    topBorder = stream.readInt32();
    bottomBorder = stream.readInt32();
    leftBorder = stream.readInt32();
    rightBorder = stream.readInt32();
    changed();
    return true;
}

bool PictureProperties::write(Zbl::Stream& stream) {
    stream.writeInt32(kRecordVersion);
    stream.writeBool(transparent);
    stream.writeInt32(layout);
    stream.writeInt32(frameCount);
    stream.writeInt32(borderFlags);
    stream.writeInt32(topBorder);
    stream.writeInt32(bottomBorder);
    stream.writeInt32(leftBorder);
    stream.writeInt32(rightBorder);
    return true;
}

void PictureProperties::assignProperties(const PictureProperties& other) {
    // The qualified call copies this class's part alone, even when the object is of a derived
    // class.
    PictureProperties::operator=(other);
    changed();
}

} // namespace Zh::Rwo
