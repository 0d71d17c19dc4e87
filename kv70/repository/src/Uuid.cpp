/*
 * Makes random 16-byte identifiers and carries them to and from streams and text. generate takes
 * its bytes from a pool that belongs to the calling thread, so threads need no lock. takeRandom
 * refills that pool through fillRandom once it is used up, and a fork handler marks it used up in
 * the child. write and read must keep the same field order and widths.
 */
#include "kv70/repository/Uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "kv70/platform/Stream.h"

namespace Zh::MELO {

namespace {

// Loops because getrandom may deliver fewer bytes than asked for, or be interrupted by a signal;
// what has arrived is kept, even when the fallback supplies the rest.
void fillRandom(std::uint8_t* bytes, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No kernel source (a sandbox without the call): identifiers need to be unique, not secret.
            std::random_device device;
            for (; filled < count; ++filled)
                bytes[filled] = static_cast<std::uint8_t>(device());
        }
    }
}

// Every item makes an identifier, so one call to the kernel's source serves many: its cost is the call, not
// the bytes.
constexpr std::size_t kIdLength = 16;
constexpr std::size_t kPooledIds = 32;

struct RandomPool {
    std::uint8_t bytes[kIdLength * kPooledIds];
    // Starts as used up, so a thread's first identifier fills the pool.
    std::size_t used = sizeof bytes;
};

thread_local RandomPool pool;

// A forked child must not hand out the identifiers that its parent still holds in its pool.
void dropPoolInChild() {
    pool.used = sizeof pool.bytes;
}

void takeRandom(std::uint8_t* out) {
    // Registered once per process, before a pool is first filled. The handler runs in the child's
    // only thread, so resetting that thread's pool is enough.
    static const bool isForkSafe = ::pthread_atfork(nullptr, nullptr, dropPoolInChild) == 0;
    if (!isForkSafe) {
        fillRandom(out, kIdLength);
        return;
    }
    // Equality suffices because used moves in steps of 16 and the pool holds 32 * 16 = 512 bytes.
    if (pool.used == sizeof pool.bytes) {
        fillRandom(pool.bytes, sizeof pool.bytes);
        pool.used = 0;
    }
    std::memcpy(out, pool.bytes + pool.used, kIdLength);
    pool.used += kIdLength;
}

} // namespace

Uuid Uuid::generate() {
    std::uint8_t bytes[kIdLength];
    takeRandom(bytes);
    Uuid id;
    std::memcpy(&id.data1, bytes, 4);
    std::memcpy(&id.data2, bytes + 4, 2);
    std::memcpy(&id.data3, bytes + 6, 2);
    std::memcpy(id.data4.data(), bytes + 8, 8);
    // Marks a version 4 (random) UUID: 0xABCD becomes 0x4BCD. The variant bits below turn 0xFF
    // into 0xBF.
    id.data3 = static_cast<std::uint16_t>((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = static_cast<std::uint8_t>((id.data4[0] & 0x3F) | 0x80);
    return id;
}

Uuid Uuid::fromNumber(std::uint32_t number) {
    Uuid id;
    id.data1 = number;
    return id;
}

bool Uuid::write(Zbl::Stream& stream) const {
    stream.writeInt32(static_cast<std::int32_t>(data1));
    stream.writeInt16(static_cast<std::int16_t>(data2));
    stream.writeInt16(static_cast<std::int16_t>(data3));
    for (const std::uint8_t byte : data4)
        stream.writeInt8(static_cast<std::int8_t>(byte));
    return true;
}

bool Uuid::read(Zbl::Stream& stream) {
    data1 = static_cast<std::uint32_t>(stream.readInt32());
    data2 = static_cast<std::uint16_t>(stream.readInt16());
    data3 = static_cast<std::uint16_t>(stream.readInt16());
    for (std::uint8_t& byte : data4)
        byte = static_cast<std::uint8_t>(stream.readInt8());
    return true;
}

Zbl::String Uuid::toText() const {
    std::string text = std::to_string(data1) + ' ' + std::to_string(data2) + ' ' + std::to_string(data3);
    for (const std::uint8_t byte : data4)
        text += ' ' + std::to_string(byte);
    return Zbl::String::fromAscii(text);
}

} // namespace Zh::MELO
