/*
 * Holds one named block of shared memory, created or opened, and gives access to its bytes until
 * close(). Creating or opening again closes the earlier block first. Failures to create or close
 * are shown in a message box, while a failed open() is only answered with false.
 */
#include "bridge/ipc/RkSharedMemory.h"

#include "platform/ipc/SharedMemory.h"
#include "platform/system/MessageBox.h"

#include <cerrno>

namespace bridge {

RkSharedMemory::RkSharedMemory() = default;
RkSharedMemory::~RkSharedMemory() { close(); }

bool RkSharedMemory::create(const std::string& name, std::uint32_t size) {
    close();
    created = true;
    // Size and name are recorded before the attempt, so after a failure they describe a block that
    // isn't held; data() is null then.
    mappedSize = size;
    mappingName = name;
    int error = 0;
    // Tells a failure to make the object from one to map it, which decides the message shown
    // below.
    auto failedStep = platform::SharedMemory::Step::object;
    auto made = platform::SharedMemory::create(name, size, error, &failedStep);
    if (!made) {
        if (error == EEXIST)
            platform::showMessage("This buffer already exists (" + name + ") - please report this", "RkSharedMemory");
        else if (failedStep == platform::SharedMemory::Step::mapping)
            platform::showMessage("MapViewOfFile(..) - error " + std::to_string(error), "Corvala");
        else
            platform::showMessage("CreateFileMapping(..) - error " + std::to_string(error), "Corvala");
        return false;
    }
    memory = std::make_unique<platform::SharedMemory>(std::move(*made));
    return true;
}

bool RkSharedMemory::open(const std::string& name, std::uint32_t size) {
    close();
    created = false;
    mappedSize = size;
    mappingName = name;
    int error = 0;
    auto opened = platform::SharedMemory::open(name, size, error);
    if (!opened) return false;
    memory = std::make_unique<platform::SharedMemory>(std::move(*opened));
    return true;
}

void RkSharedMemory::close() {
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (!memory) return;
    // Closed explicitly before the reset because the errors of both steps are needed for the
    // messages. Pointers taken from data() end here.
    const platform::SharedMemory::CloseErrors errors = memory->close();
    memory.reset();
    if (errors.unmap != 0) platform::showMessage("shm u - error " + std::to_string(errors.unmap), "warning");
    // The creator's removal of the name is what closing the last handle does elsewhere.
    if (errors.unlink != 0)
        platform::showMessage("shm CloseHandle - error " + std::to_string(errors.unlink), "warning");
}

std::byte* RkSharedMemory::data() const { return memory ? memory->data() : nullptr; }

} // namespace bridge
