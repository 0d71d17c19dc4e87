// The label.
#include "kv70/toolkit/Controls/LabelControl.h"

#include <memory>
#include <string>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Rect;

namespace {
// The unit name and the number below are handed to fatalError when a stream carries a version
// newer than kNewestVersion.
constexpr const char* kLabelUnit = "src\\Controls\\LabelControl_Vesk";
constexpr int kLabelVersionLine = 101;
} // namespace

LabelControl::LabelControl() {
    setLayer(0);
    item.setType(DETAIL::PanelItem::kColour);
    item.setColour(kDefaultBackground);
}

// The top left corner stays and textPanelSize gives the new extent, so a setter that changes what
// the item measures has to end here. A corner at (10, 5) with a size of 40 x 12 gives {10, 5, 50,
// 17}.
void LabelControl::fit() {
    const Zh::Zbl::Point size = DETAIL::textPanelSize(item);
    const Rect& r = getRect();
    setRect({r.left, r.top, r.left + size.x, r.top + size.y});
    invalidate(0);
}

// The result tells whether the item took the text as a change. On false the rectangle is left
// alone, which is why setTextResource calls fit() itself in that case.
bool LabelControl::setText(const Zh::Zbl::String& text) {
    if (!item.setText(text)) return false;
    fit();
    return true;
}

bool LabelControl::setTextIfChanged(const char16_t* zeroTerminated) {
    // A null pointer counts as empty text, so it clears the label instead of reaching the String
    // constructor.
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
    // Without a form the id is written straight into the item, so that the comparison at the top
    // of this method knows it next time.
    if (getForm() == nullptr) item.picture.id = pictureId;
    fit();
}

void LabelControl::setBackgroundColour(std::uint32_t colour) {
    if (item.setColour(colour)) fit();
}

// False means a size outside 1 to kLargestFontSize. Before the font object exists the size waits
// in pendingFontSize, the call still reports true, and loadResources applies it.
bool LabelControl::setFontSize(std::int32_t pixels) {
    if (pixels < 1 || pixels > kLargestFontSize) return false;
    Font* font = item.font.object;
    if (font == nullptr) {
        pendingFontSize = pixels;
        return true;
    }
    // A size set directly replaces a waiting one; otherwise the next loadResources would bring the
    // older size back.
    pendingFontSize = 0;
    if (font->getPixelSize() == pixels) return true;
    font->setSize(pixels);
    fit();
    return true;
}

bool LabelControl::setTextResource(std::int32_t textResourceId) {
    const Form* owner = getForm();
    ResourceManager* resources = owner != nullptr ? owner->getResourceManager() : nullptr;
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(resources != nullptr
                                                        ? resources->openResource(textResourceId, "TEXT")
                                                        : openModuleResource(textResourceId, "TEXT"));
    if (!stream) return false;
    const std::int64_t size = stream->storage().bytesRemaining();
    // The check comes before the cast and the allocation, because a negative size would turn into
    // a huge std::size_t.
    if (size < 0 || size > kLargestTextResource) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && stream->storage().read(bytes.data(), static_cast<std::uint32_t>(size)) !=
                        static_cast<std::uint32_t>(size))
        return false;
    // The label fits itself to the text even when the text is the one it had.
    if (!setText(Zh::Zbl::String::fromUtf8(bytes))) fit();
    return true;
}

void LabelControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    // The font object has to be there before a waiting size can be applied, and the size has to be
    // applied before fit() measures the text. If no font arrives, the size keeps waiting.
    loadTextPanelItem(item);
    if (pendingFontSize != 0 && item.font.object != nullptr) {
        if (item.font.object->getPixelSize() != pendingFontSize) item.font.object->setSize(pendingFontSize);
        pendingFontSize = 0;
    }
    fit();
}

void LabelControl::unloadResources() {
    unloadTextPanelItem(item);
}

void LabelControl::draw(Zh::Rwo::Picture& picture) {
    const Rect& r = getRect();
    // The qualified call draws just the panel part, without virtual dispatch; the text then goes
    // on top of it.
    item.PanelItem::draw(picture, r, backgroundFrame, r);
    item.drawText(picture, r, nullptr, false, 0);
}

bool LabelControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // As an unsigned number a negative version is very large: -1 becomes 4294967295 and ends in
    // the fatal error below.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kLabelUnit, kLabelVersionLine, "Invalid Label control resource version!");
    if (!item.read(stream)) return false;
    // Margins beyond any label would overflow its size.
    if (!DETAIL::takeReasonableMargins(item)) return false;
    std::int32_t frame = 0;
    // A version 1 stream holds no frame, so the frame stays 0.
    if (version >= 2) frame = stream.readInt32();
    if (!stream.isGood() || frame < 0) return false;
    backgroundFrame = frame;
    return true;
}

bool LabelControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // The order of version, item and frame has to match read().
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    item.write(stream);
    stream.writeInt32(backgroundFrame);
    return stream.isGood();
}

} // namespace Vesk
