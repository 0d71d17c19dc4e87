/*
 * Reads and writes the typed fields of a block of raw shared bytes, using descriptors that give
 * each field's offset and size. Access to arrays and text is bounded by the descriptor: an index
 * out of range reads as zero or is ignored, and long text is cut. Entries in the MIDI and
 * automation queues carry a mark that says they are empty, which must be set before the queues are
 * used.
 */
#include "bridge/ipc/SharedPluginBlock.h"

#include <algorithm>

namespace bridge {

// One-byte elements are read as unsigned and wider ones as signed: the byte 0xFF gives 255, while
// the two bytes 0xFFFF give -1.
std::int32_t SharedPluginBlock::element(block::ArrayField f, std::uint32_t i) const {
    if (i >= f.count) return 0;
    const std::uint32_t at = f.offset + i * f.elementSize;
    switch (f.elementSize) {
    case 1: return load<std::uint8_t>(at);
    case 2: return load<std::int16_t>(at);
    case 4: return load<std::int32_t>(at);
    default: return 0;
    }
}

// Keeps only the low bits that fit the element, so -1 stored in a one-byte element reads back as
// 255.
void SharedPluginBlock::setElement(block::ArrayField f, std::uint32_t i, std::int32_t v) {
    if (i >= f.count) return;
    const std::uint32_t at = f.offset + i * f.elementSize;
    switch (f.elementSize) {
    case 1: store(at, static_cast<std::uint8_t>(v)); break;
    case 2: store(at, static_cast<std::int16_t>(v)); break;
    case 4: store(at, v); break;
    default: break;
    }
}

float SharedPluginBlock::floatElement(block::ArrayField f, std::uint32_t i) const {
    if (i >= f.count || f.elementSize != 4) return 0.0f;
    return load<float>(f.offset + i * 4);
}

void SharedPluginBlock::setFloatElement(block::ArrayField f, std::uint32_t i, float v) {
    if (i >= f.count || f.elementSize != 4) return;
    store(f.offset + i * 4, v);
}

std::string SharedPluginBlock::text(block::TextField f) const {
    const char* start = reinterpret_cast<const char*>(bytes + f.offset);
    // The last byte is kept for the terminator, and the search stops there even if the other side
    // left none.
    const std::size_t limit = f.size == 0 ? 0 : f.size - 1;
    return std::string(start, strnlen(start, limit));
}

// Returns false when the text had to be cut. A field of 4 bytes given "abcdef" holds "abc" and a
// terminator.
bool SharedPluginBlock::setText(block::TextField f, std::string_view s) {
    if (f.size == 0) return s.empty();
    const std::size_t n = std::min<std::size_t>(s.size(), f.size - 1);
    std::memcpy(bytes + f.offset, s.data(), n);
    bytes[f.offset + n] = std::byte{0};
    return n == s.size();
}

// Shorter input leaves the rest of the field as it was; longer input is cut without notice.
void SharedPluginBlock::write(block::BytesField f, const void* in, std::size_t n) {
    std::memcpy(bytes + f.offset, in, std::min<std::size_t>(n, f.size));
}

void SharedPluginBlock::markQueuesEmpty() {
    for (std::uint32_t i = 0; i < block::kQueueLength; ++i) {
        setElement(block::kMidiInDelta, i, block::kEmptyEntry);
        setElement(block::kMidiOutDelta, i, block::kEmptyEntry);
        setElement(block::kAutomationType, i, block::kEmptyEntry);
    }
}

bool SharedPluginBlock::appendAutomation(std::int32_t type, std::int32_t index, float value) {
    const std::int32_t count = get(block::kAutomationCount);
    // The count lives in shared memory, so a negative value is refused before the cast turns it
    // into a huge index. When the queue is full the event is dropped and the caller learns it from
    // the result.
    if (count < 0 || count >= block::kQueueAppendLimit) return false;
    const auto at = static_cast<std::uint32_t>(count);
    setElement(block::kAutomationIndex, at, index);
    setFloatElement(block::kAutomationValue, at, value);
    // The type is the entry's empty mark, so it is replaced after index and value are in place.
    // The count and the pending flag follow the finished entry.
    setElement(block::kAutomationType, at, type);
    set(block::kAutomationCount, count + 1);
    set(block::kAutomationPending, 1);
    return true;
}

} // namespace bridge
