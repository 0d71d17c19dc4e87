/*
 * Describes and paints one background element, which is a flat colour, a picture frame at its own
 * size or a picture stretched over a rectangle. The type decides which of the other fields matter:
 * colour is used for the flat kind and the picture reference for the other two. A picture must be
 * resolved by load before it can be drawn or measured; until then the pictured kinds draw nothing
 * and count as transparent. Reading and writing use the same field order, led by a version.
 */
#include "kv70/toolkit/Detail/PanelItem.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

namespace Vesk::DETAIL {

using Zh::Rwo::Picture;
using Zh::Zbl::Rect;

namespace {
constexpr const char* kSourceUnit = "src\\Detail\\PanelItem_Vesk";
constexpr int kVersionLine = 228;
} // namespace

bool PanelItem::read(Zh::Zbl::Stream& stream) {
    // Compared as unsigned, so a negative version counts as too new as well.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (stream.isGood() && version > kNewestVersion)
        Zh::Zbl::fatalError(kSourceUnit, kVersionLine, "Invalid Panel Item resource version!");
    type = stream.readInt32();
    colour = static_cast<std::uint32_t>(stream.readInt32());
    picture.read(stream);
    return stream.isGood();
}

bool PanelItem::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt32(type);
    stream.writeInt32(static_cast<std::int32_t>(colour));
    picture.write(stream);
    return stream.isGood();
}

bool PanelItem::setType(std::int32_t value) {
    // The setters report whether the value differed, so that callers can redraw only when needed.
    const bool changed = value != type;
    type = value;
    return changed;
}

bool PanelItem::setColour(std::uint32_t value) {
    const bool changed = value != colour;
    colour = value;
    return changed;
}

bool PanelItem::load(PictureManager* pictures, std::int32_t flag) {
    return picture.resolve(pictures, flag);
}

void PanelItem::unload(PictureManager* pictures) {
    if (pictures != nullptr) picture.unresolve(pictures);
}

// Changes only the sides that the picture fixes. A stretched picture with left and right borders
// can take any width, so rect.right stays as the caller set it. Without a picture the whole
// rectangle is left alone.
void PanelItem::getSize(Rect& rect) const {
    const Picture* p = picture.object;
    if (p == nullptr) return;
    if (type == kPictureFrame) {
        rect.right = rect.left + p->getFrameWidth();
        rect.bottom = rect.top + p->getFrameHeight();
    } else if (type == kStretchedPicture) {
        if ((p->getBorderFlags() & Picture::kLeftRightBorders) == 0) rect.right = rect.left + p->getFrameWidth();
        if ((p->getBorderFlags() & Picture::kTopBottomBorders) == 0) rect.bottom = rect.top + p->getFrameHeight();
    }
}

void PanelItem::draw(Picture& target, const Rect& itemRect, std::int32_t frame, const Rect& update) const {
    const Picture* p = picture.object;
    switch (type) {
    case kColour:
        target.fillRect(update.left, update.top, update.width(), update.height(), colour);
        break;
    case kPictureFrame:
        if (p == nullptr) break;
        if (update == itemRect) {
            target.drawPicture(itemRect.left, itemRect.top, *p, frame);
        } else {
            // The part to copy is given in the picture's own coordinates: an item at left 10
            // updated from 25 to 40 copies columns 15 to 30.
            const Rect part{update.left - itemRect.left, update.top - itemRect.top, update.right - itemRect.left,
                            update.bottom - itemRect.top};
            target.drawPicture(update.left, update.top, *p, frame, &part);
        }
        break;
    case kStretchedPicture:
        if (p == nullptr) break;
        // A frame the picture does not have falls back to frame 0, so a picture with one frame
        // serves all states.
        target.drawPictureInRect(itemRect, *p, frame >= p->getFrameCount() ? 0 : frame, &update);
        break;
    default:
        break;
    }
}

bool PanelItem::isTransparent() const {
    switch (type) {
    case kColour:
        return (colour >> 24) < 0xFF;
    case kPictureFrame:
    case kStretchedPicture:
        return picture.object == nullptr || picture.object->isTransparent();
    default:
        return true;
    }
}

} // namespace Vesk::DETAIL
