/*
 * Gives the toolkit tests controls whose behaviour they can steer and observe, and memory streams
 * to pass records through. Each kind reads and writes the common control record first and its own
 * fields after it, in the same order both ways. Registration makes the kinds available by name,
 * while plainControl builds one directly.
 */
#include "TestControls.h"

#include <memory>

#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/window/Picture.h"

namespace toolkit_test {

bool TestControl::handleEvent(std::int32_t eventId, void* payload) {
    // Logging and the callback come before the answer, so they also see the event that is claimed
    // here and never reaches the base class.
    events.push_back(eventId);
    if (onEvent != nullptr) onEvent(*this, eventId);
    if (eventId == handledEvent) return true;
    return Control::handleEvent(eventId, payload);
}

void TestControl::draw(Zh::Rwo::Picture& picture) {
    ++draws;
    drawnClips.push_back(picture.getClipRect());
    const Zh::Zbl::Rect& r = getRect();
    picture.fillRect(r.left, r.top, r.width(), r.height(), colour);
}

bool TestControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    colour = static_cast<std::uint32_t>(stream.readInt32());
    return stream.isGood();
}

bool TestControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(colour));
    return stream.isGood();
}

bool TestTextControl::read(Zh::Zbl::Stream& stream) {
    // The item is read only if the common part succeeded.
    return Control::read(stream) && item.read(stream);
}

bool TestTextControl::write(Zh::Zbl::Stream& stream) {
    return Control::write(stream) && item.write(stream);
}

bool TestPanelControl::read(Zh::Zbl::Stream& stream) {
    return Control::read(stream) && panel.read(stream) && caption.read(stream);
}

bool TestPanelControl::write(Zh::Zbl::Stream& stream) {
    return Control::write(stream) && panel.write(stream) && caption.write(stream);
}

namespace {

template <class Kind> void registerWhereMissing() {
    // Creating a control serves as the lookup; the probe is deleted again at once.
    const std::unique_ptr<Vesk::Control> present(Vesk::createControl(Kind::kindName()));
    if (!present) Vesk::registerControlKind(&Kind::kindName, []() -> Vesk::Control* { return new Kind; });
}

} // namespace

// The toolkit's exit empties the registry, so a kind is registered again whenever it is missing.
void registerTestKinds() {
    registerWhereMissing<TestControl>();
    registerWhereMissing<TestTextControl>();
    registerWhereMissing<TestPanelControl>();
}

TestControl* plainControl(std::int32_t id, const Zh::Zbl::Rect& rect, std::int32_t layer, bool opaque,
                          std::uint32_t colour) {
    auto* control = new TestControl;
    // Set by hand, as this control does not come from the registry.
    control->setKindName(TestControl::kindName());
    control->setId(id);
    control->setRect(rect);
    control->setLayer(layer);
    control->setTransparent(!opaque);
    control->colour = colour;
    return control;
}

std::vector<std::uint8_t> writtenBytes(Zh::Zbl::MemoryStream& stream) {
    // Takes the bytes up to the current position, so call it straight after writing.
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return {stream.storage().data(), stream.storage().data() + length};
}

void openReading(Zh::Zbl::MemoryStream& stream, const std::vector<std::uint8_t>& bytes) {
    // Only the pointer and size are handed over, so keep the vector alive while reading.
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, const_cast<std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
}

void openWriting(Zh::Zbl::MemoryStream& stream) {
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
}

} // namespace toolkit_test
