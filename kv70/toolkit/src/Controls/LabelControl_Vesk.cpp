// The label.
#include "kv70/toolkit/Controls/LabelControl.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Rect;

namespace {
constexpr const char* kLabelUnit = "src\\Controls\\LabelControl_Vesk";
constexpr int kLabelVersionLine = 101;
} // namespace

LabelControl::LabelControl() {
    setLayer(0);
    item.setType(DETAIL::PanelItem::kColour);
    item.setColour(kDefaultBackground);
}

void LabelControl::fit() {
    const Zh::Zbl::Point size = DETAIL::textPanelSize(item);
    const Rect& r = getRect();
    setRect({r.left, r.top, r.left + size.x, r.top + size.y});
    invalidate(0);
}

bool LabelControl::setText(const Zh::Zbl::String& text) {
    if (!item.setText(text)) return false;
    fit();
    return true;
}

bool LabelControl::setTextIfChanged(const char16_t* zeroTerminated) {
    return setText(zeroTerminated != nullptr ? Zh::Zbl::String(zeroTerminated) : Zh::Zbl::String());
}

void LabelControl::setHorizontalAlignment(std::int32_t alignment) {
    if (alignment == item.getHorizontalAlignment()) return;
    item.setHorizontalAlignment(alignment);
    fit();
}

void LabelControl::setLeftMargin(std::int32_t margin) {
    if (margin == item.getLeftMargin()) return;
    item.setLeftMargin(margin);
    fit();
}

void LabelControl::setBackgroundType(std::int32_t type) {
    if (item.setType(type)) fit();
}

void LabelControl::setBackgroundPicture(std::int32_t pictureId) {
    if (pictureId == item.picture.id) return;
    setItemPictureRef(item, pictureId);
    if (getForm() == nullptr) item.picture.id = pictureId;
    fit();
}

void LabelControl::setBackgroundColour(std::uint32_t colour) {
    if (item.setColour(colour)) fit();
}

void LabelControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    loadTextPanelItem(item);
    fit();
}

void LabelControl::unloadResources() {
    unloadTextPanelItem(item);
}

void LabelControl::draw(Zh::Rwo::Picture& picture) {
    const Rect& r = getRect();
    item.PanelItem::draw(picture, r, backgroundFrame, r);
    item.drawText(picture, r, nullptr, false, 0);
}

bool LabelControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kLabelUnit, kLabelVersionLine, "Invalid Label control resource version!");
    if (!item.read(stream)) return false;
    // Margins beyond any label would overflow its size.
    if (!DETAIL::takeReasonableMargins(item)) return false;
    std::int32_t frame = 0;
    if (version >= 2) frame = stream.readInt32();
    if (!stream.isGood() || frame < 0) return false;
    backgroundFrame = frame;
    return true;
}

bool LabelControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    item.write(stream);
    stream.writeInt32(backgroundFrame);
    return stream.isGood();
}

} // namespace Vesk
