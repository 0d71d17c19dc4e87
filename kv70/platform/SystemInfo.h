#pragma once

#include <cstdint>
#include <functional>

namespace Zh::Zbl {

class Path;

// ---- System information ----

/** The kind of system. This system answers as a current 64-bit one: 2 in a 64-bit process, 3 in a 32-bit
    process on an x86-64 kernel (where Windows would run it under WOW64). */
enum WindowsKind : std::int32_t { kWindowsNt = 1, kWindowsVista = 2, kWindowsVistaWow64 = 3 };

/** Instruction-set features of the processor, as bits. */
enum ProcessorFeatures : std::int32_t {
    kMmx = 0x1,
    kSse = 0x2,
    kExtended3DNow = 0x4, // AMD only
    kSse2 = 0x8,
    kSse3 = 0x10,
    kSsse3 = 0x20,
    kSse4a = 0x40, // AMD only
    kSse41 = 0x80,
    kSse42 = 0x100,
    kAvx = 0x200,
};
/** The features that need the system to save SSE state: cleared together when the probe faults. */
inline constexpr std::int32_t kSseFeatures = kSse | kSse2 | kSse3 | kSsse3 | kSse41 | kSse42;

/** Process-wide, filled once by initSystemInfo() (Init_Zbl), read afterwards from any thread. */
struct SystemInfo {
    std::int32_t windowsKind = 0;
    std::int32_t majorVersion = 0;
    std::int32_t processorFeatures = 0;
};

const SystemInfo& systemInfo();
/** Replaces the process-wide information and answers the previous; for tests that need another kind of
    system. */
SystemInfo replaceSystemInfo(const SystemInfo& info);

/** Fills systemInfo(): major version 10, the kind, the processor features. False, with nothing filled, when
    the kernel cannot be asked. */
bool initSystemInfo();
/** The kind for a process of processBits (32 or 64) on a kernel whose machine name (uname) is given. */
std::int32_t windowsKindFor(std::uint32_t processBits, const char* kernelMachine);

struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
/** What detectProcessor asks of the processor. */
struct ProcessorProbe {
    std::function<CpuidRegisters(std::uint32_t leaf)> cpuid;
    /** Executes one SSE instruction; true when it faulted (the system does not save SSE state). */
    std::function<bool()> sseFaults;
};
/** The real CPUID instruction and SSE probe. On this system SSE state is always saved: the probe never
    faults. */
ProcessorProbe hardwareProcessorProbe();

/** The processor's ProcessorFeatures. */
std::int32_t detectProcessor();
std::int32_t detectProcessor(const ProcessorProbe& probe);

// ---- Special folders ----
//
// Each folder reaches the caller as a folder path text under "C:" (the file system's root) with a trailing
// backslash. Where they lie on this system:
//   user profile             $HOME
//   documents                $XDG_DOCUMENTS_DIR, else $HOME/Documents
//   music                    $XDG_MUSIC_DIR, else $HOME/Music
//   pictures                 $XDG_PICTURES_DIR, else $HOME/Pictures
//   common documents         <machine root>/documents
//   program files            <machine root>/programs
//   common program files     <machine root>/programs/common
// The machine root is $WINPLATFORM_MACHINE_ROOT, else /var/local/winplatform. A variable that is unset,
// empty or not absolute is not used; a run of '/' in it is one separator. Every function answers false when
// its folder is unknown and then leaves the out path unchanged; on success the out path holds the folder
// alone, whatever it held before. Any thread may call them.

/** Folder ids as the shell numbers them. */
enum SpecialFolderId : std::int32_t {
    kFolderPersonal = 0x05,
    kFolderMyMusic = 0x0D,
    kFolderProgramFiles = 0x26,
    kFolderMyPictures = 0x27,
    kFolderProfile = 0x28,
    kFolderProgramFilesCommon = 0x2B,
    kFolderCommonDocuments = 0x2E,
};

/** Sets out to the folder; false for an unknown id or a folder that cannot be told. */
bool getSpecialFolder(std::int32_t folderId, Path& out);
/** When publisher is set, extends the folder by the library translation of "Quorvane" and then by the
    sub-folder when it is given and not empty. */
void appendPublisherFolder(Path& out, bool publisher, const char16_t* subFolder);

bool getUserProfileFolder(Path& out);
bool getMyMusicFolder(Path& out);
bool getMyPicturesFolder(Path& out);
bool getMyDocumentsFolder(Path& out, bool publisher, const char16_t* subFolder);
bool getCommonDocumentsFolder(Path& out, bool publisher, const char16_t* subFolder);
bool getProgramFilesFolder(Path& out, bool publisher, const char16_t* subFolder);
bool getCommonFilesFolder(Path& out, bool publisher);
/** In a kind-3 process, the folder that $CommonProgramW6432 names (false when it is not usable); else as
    getCommonFilesFolder. */
bool getNativeCommonFilesFolder(Path& out, bool publisher);

} // namespace Zh::Zbl
