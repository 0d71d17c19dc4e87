/*
 * Maps a named piece of shared memory that one side creates and fills and the other side opens.
 * Passing initial data marks the caller as the creator; a null pointer marks the opener. A
 * system-wide lock is held around mapping and filling, and again around closing, so that these
 * steps of two processes don't overlap. Failures are reported in message boxes rather than thrown,
 * so users must check data() for null.
 */
#include "bridge/ipc/SharedDataBuffer.h"

#include "bridge/ipc/BridgeNames.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/system/MessageBox.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace bridge {

namespace {

// A null result is allowed: the constructor and destructor then run without the lock.
std::unique_ptr<platform::GlobalLock> openCreationLock() {
    int error = 0;
    auto lock = platform::GlobalLock::open(kBufferCreationLockName, error);
    if (!lock) return nullptr;
    return std::make_unique<platform::GlobalLock>(std::move(*lock));
}

} // namespace

// When initial data is given, it must have at least size bytes, as that many are copied.
SharedDataBuffer::SharedDataBuffer(const std::string& name, const void* initialData, std::uint32_t size)
    : bufferSize(size), creationLock(openCreationLock()) {
    // The opener gives the creator a head start.
    if (initialData == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    // A lock that stays taken for 20 s belongs to a hung peer: go on without it.
    const bool locked = creationLock && creationLock->lock(kBufferCreationLockTimeout);

    // Mapping and filling share one hold of the lock, so an opener that has the lock can't see a
    // block that is mapped but not yet filled.
    int error = 0;
    auto mapped = platform::SharedMemory::openOrCreate(name, size, error);
    if (!mapped) {
        if (error == EINVAL)
            platform::showMessage("MapViewOfFile(..) - error " + std::to_string(error), "Corvala");
        else
            platform::showMessage("CreateFileMapping(..) - error " + std::to_string(error), "Corvala");
    } else {
        // An existing block is reported but still taken over, and the copy below overwrites its
        // contents.
        if (initialData != nullptr && mapped->existed())
            platform::showMessage("This buffer already exists (" + name + ") - please report this", "RkSharedMemory");
        memory = std::make_unique<platform::SharedMemory>(std::move(*mapped));
        if (initialData != nullptr) std::memcpy(memory->data(), initialData, size);
    }
    if (locked) creationLock->unlock();
}

SharedDataBuffer::~SharedDataBuffer() {
    const bool locked = creationLock && creationLock->lock(kBufferCreationLockTimeout);
    platform::SharedMemory::CloseErrors errors;
    // Closed explicitly before the reset because a destructor could not hand back the error codes.
    // They are shown only after the unlock, so an open message box doesn't keep other processes
    // waiting.
    if (memory) errors = memory->close();
    memory.reset();
    if (locked) creationLock->unlock();
    if (errors.unmap != 0) platform::showMessage("shm u - error " + std::to_string(errors.unmap), "warning");
    if (errors.unlink != 0)
        platform::showMessage("shm CloseHandle - error " + std::to_string(errors.unlink), "warning");
}

std::byte* SharedDataBuffer::data() const { return memory ? memory->data() : nullptr; }

} // namespace bridge
