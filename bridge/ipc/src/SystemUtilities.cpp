/*
 * Small system services for the bridge: starting programs, telling a plug-in's word size from its
 * file header, allocating zeroed memory and mapping a priority setting to a process class. Most of
 * the work goes to the platform layer, and failures come back as false, zero or null, in some
 * cases with a message box.
 */
#include "bridge/ipc/SystemUtilities.h"

#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bridge {

namespace {

std::string unquoted(const std::string& text) {
    // Strips one pair of quotes. The length check keeps a lone quote, which is both first and last
    // character, from being taken as a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::uint16_t readUInt16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t readUInt32(const unsigned char* p) {
    // Each byte is widened before the shift, so a high top byte can't run into the sign bit of an
    // int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace

// Only the file is unquoted; the parameter is passed as a single argument, spaces included. The
// process id is stored only on success, and failure is silent, unlike in launchHidden.
bool launchProgram(const std::string& file, const std::string& parameter, platform::ProcessId* started) {
    int error = 0;
    auto process = platform::spawnDetached(unquoted(file), {parameter}, error);
    if (!process) return false;
    if (started) *started = *process;
    return true;
}

bool launchHidden(const std::string& program, const std::vector<std::string>& arguments) {
    int error = 0;
    if (platform::spawnDetached(program, arguments, error)) return true;
    platform::showMessage("Error launching process", "RkLP");
    return false;
}

std::int32_t windowsVersion() { return 0; }

bool isUserAdministrator() { return geteuid() == 0; }

// Returns 32 or 64 for x86 ELF and PE files, and 0 for anything unreadable or of another kind.
std::int32_t pluginMachineBits(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    unsigned char header[64] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto got = file.gcount();
    // The machine field takes bytes 18 and 19, hence at least 20 bytes. Class and machine must
    // agree, so a file with class 2 and machine 3 gives 0.
    if (got >= 20 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
        const unsigned elfClass = header[4];
        const std::uint16_t machine = readUInt16(header + 18);
        if (elfClass == 1 && machine == 3) return 32;
        if (elfClass == 2 && machine == 62) return 64;
        return 0;
    }
    if (got < 64 || header[0] != 'M' || header[1] != 'Z') return 0;
    // The PE header may lie anywhere, as its offset comes from the file. An offset past the end
    // gives a short read and so 0.
    const std::uint32_t peOffset = readUInt32(header + 60);
    unsigned char pe[6] = {};
    file.clear();
    file.seekg(static_cast<std::streamoff>(peOffset));
    if (!file) return 0;
    file.read(reinterpret_cast<char*>(pe), sizeof pe);
    if (file.gcount() != sizeof pe || readUInt32(pe) != 0x4550) return 0;
    switch (readUInt16(pe + 4)) {
    case 0x014C: return 32;
    case 0x8664: return 64;
    default: return 0;
    }
}

void showMessage(const std::string& text, const std::string& caption) { platform::showMessage(text, caption); }

// The memory is zero-filled and must be released with free.
void* checkedMalloc(std::size_t size) {
    errno = 0;
    void* memory = std::malloc(size);
    if (memory == nullptr) {
        // Saved first, because showing a message may change errno.
        const int error = errno;
        platform::showMessage("Malloc failed (0) !", "Warning!");
        if (error == ENOMEM) platform::showMessage("Malloc: ENOMEM error", "Warning!");
        return nullptr;
    }
    if (memory) std::memset(memory, 0, size);
    return memory;
}

double tickCount() { return platform::tickCount(); }

// Values outside 1 to 7 end up as high, as do 0 and 6; 2 and 3 share one class.
platform::PriorityClass kestrunPriorityClass(std::int32_t setting) {
    switch (setting) {
    case 1: return platform::PriorityClass::idle;
    case 2:
    case 3: return platform::PriorityClass::belowNormal;
    case 4: return platform::PriorityClass::normal;
    case 5: return platform::PriorityClass::aboveNormal;
    case 7: return platform::PriorityClass::realTime;
    default: return platform::PriorityClass::high;
    }
}

} // namespace bridge
