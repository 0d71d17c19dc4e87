#pragma once

#include "bridge/ipc/SharedPluginBlockLayout.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bridge {

static_assert(std::endian::native == std::endian::little, "the block is little-endian and read in place");

/** A view of one mapped shared plug-in block. It owns nothing: the proxy's or the host's RkSharedMemory
    keeps the mapping alive. Scalars are read and written in place with single aligned accesses, so each
    side sees a whole value; texts are copied with their terminating zero kept inside the field. Both
    processes and several threads of each use it at once; the channel protocols decide who writes when. */
class SharedPluginBlock {
public:
    /** base must point to at least block::kSize mapped bytes. */
    explicit SharedPluginBlock(std::byte* base) : bytes(base) {}

    std::int32_t get(block::Int32Field f) const { return load<std::int32_t>(f.offset); }
    void set(block::Int32Field f, std::int32_t v) { store(f.offset, v); }
    std::int16_t get(block::Int16Field f) const { return load<std::int16_t>(f.offset); }
    void set(block::Int16Field f, std::int16_t v) { store(f.offset, v); }
    float get(block::FloatField f) const { return load<float>(f.offset); }
    void set(block::FloatField f, float v) { store(f.offset, v); }
    std::uint8_t get(block::ByteField f) const { return load<std::uint8_t>(f.offset); }
    void set(block::ByteField f, std::uint8_t v) { store(f.offset, v); }

    /** Element i of an array of 1-, 2- or 4-byte integers; i is checked, an index outside reads 0. */
    std::int32_t element(block::ArrayField f, std::uint32_t i) const;
    /** Writes element i; an index outside the array writes nothing. */
    void setElement(block::ArrayField f, std::uint32_t i, std::int32_t v);
    float floatElement(block::ArrayField f, std::uint32_t i) const;
    void setFloatElement(block::ArrayField f, std::uint32_t i, float v);

    /** The text up to its zero, never past the field (a field without a zero gives size - 1 characters). */
    std::string text(block::TextField f) const;
    /** Writes the text and its zero; a text longer than size - 1 is cut there and the answer is false. */
    bool setText(block::TextField f, std::string_view s);

    void read(block::BytesField f, void* out) const { std::memcpy(out, bytes + f.offset, f.size); }
    void write(block::BytesField f, const void* in) { std::memcpy(bytes + f.offset, in, f.size); }
    /** Copies n bytes at most from the start of the field (n is clamped to the field). */
    void write(block::BytesField f, const void* in, std::size_t n);

    /** Marks all 512 entries of the MIDI input, MIDI output and automation queues empty. */
    void markQueuesEmpty();

    /** The host's append to the automation queue: at most 511 entries; the count is published after the
        entry and the pending byte last, so a reader never sees an entry before its values. */
    bool appendAutomation(std::int32_t type, std::int32_t index, float value);

    std::byte* data() const { return bytes; }

private:
    template <typename T> T load(std::uint32_t offset) const {
        return std::atomic_ref<T>(*reinterpret_cast<T*>(bytes + offset)).load(std::memory_order_acquire);
    }
    template <typename T> void store(std::uint32_t offset, T v) {
        std::atomic_ref<T>(*reinterpret_cast<T*>(bytes + offset)).store(v, std::memory_order_release);
    }

    std::byte* bytes;
};

} // namespace bridge
