/*
 * Fills one process-wide record with a system version, a Windows-style system kind and a mask of
 * processor features. initSystemInfo has to run first; until then readers see the record's initial
 * values. Feature detection takes its CPUID query and SSE test as callables, so the same decoding
 * works on the hardware or on supplied register values. No lock guards the record, so it must not
 * be filled or replaced while another thread reads it.
 */
#include "kv70/platform/SystemInfo.h"

#include <cpuid.h>
#include <cstring>
#include <sys/utsname.h>

namespace Zh::Zbl {

namespace {

// The system answers as a current one wherever a branch depends on the version.
constexpr std::int32_t kMajorVersion = 10;

constexpr std::uint32_t kStandardLeaves = 0;
constexpr std::uint32_t kStandardFeatures = 1;
constexpr std::uint32_t kExtendedLeaves = 0x80000000u;
constexpr std::uint32_t kExtendedFeatures = 0x80000001u;

// Pins the mask and its complement at build time, because detectProcessor uses both to test and
// clear the SSE group.
static_assert(kSseFeatures == 0x1BA && ~kSseFeatures == static_cast<std::int32_t>(0xFFFFFE45u));

SystemInfo& info() {
    static SystemInfo system;
    return system;
}

std::int32_t bitIf(std::uint32_t reg, int bit, std::int32_t feature) {
    return (reg >> bit) & 1u ? feature : 0;
}

} // namespace

const SystemInfo& systemInfo() {
    return info();
}

SystemInfo replaceSystemInfo(const SystemInfo& replacement) {
    // Copied before the overwrite, so the caller can pass it back later to restore the record.
    const SystemInfo previous = info();
    info() = replacement;
    return previous;
}

std::int32_t windowsKindFor(std::uint32_t processBits, const char* kernelMachine) {
    const bool isX86_64Kernel = kernelMachine != nullptr && std::strcmp(kernelMachine, "x86_64") == 0;
    // 32 bits on an "x86_64" kernel is the one combination reported as Wow64; a null machine name
    // counts as not x86_64.
    return processBits == 32 && isX86_64Kernel ? kWindowsVistaWow64 : kWindowsVista;
}

bool initSystemInfo() {
    utsname kernel{};
    // A failed uname returns before the record is touched.
    if (::uname(&kernel) != 0) return false;
    SystemInfo& system = info();
    system.majorVersion = kMajorVersion;
    system.windowsKind = windowsKindFor(sizeof(void*) * 8, kernel.machine);
    system.processorFeatures = detectProcessor();
    return true;
}

ProcessorProbe hardwareProcessorProbe() {
    ProcessorProbe probe;
    probe.cpuid = [](std::uint32_t leaf) {
        CpuidRegisters r;
        // The subleaf is fixed at 0, since some leaves take ECX as a second input.
        __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    };
    // Linux saves SSE state for every process, so the instruction cannot fault here.
    probe.sseFaults = [] {
        asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
        return false;
    };
    return probe;
}

std::int32_t detectProcessor() {
    return detectProcessor(hardwareProcessorProbe());
}

std::int32_t detectProcessor(const ProcessorProbe& probe) {
    std::int32_t features = 0;
    const CpuidRegisters standard = probe.cpuid(kStandardLeaves);
    char vendor[12];
    // CPUID spreads the vendor text over EBX, EDX, ECX in that order: "Auth", "enti", "cAMD". The
    // 12 bytes have no terminator, hence memcmp below.
    std::memcpy(vendor, &standard.ebx, 4);
    std::memcpy(vendor + 4, &standard.edx, 4);
    std::memcpy(vendor + 8, &standard.ecx, 4);
    // Leaf 0 returns the highest standard leaf in EAX, so 0 means that the feature leaf cannot be
    // asked for.
    if (standard.eax != 0) {
        const CpuidRegisters leaf1 = probe.cpuid(kStandardFeatures);
        features |= bitIf(leaf1.edx, 23, kMmx) | bitIf(leaf1.edx, 25, kSse) | bitIf(leaf1.edx, 26, kSse2) |
                    bitIf(leaf1.ecx, 0, kSse3) | bitIf(leaf1.ecx, 9, kSsse3) | bitIf(leaf1.ecx, 19, kSse41) |
                    bitIf(leaf1.ecx, 20, kSse42) | bitIf(leaf1.ecx, 28, kAvx);
    }
    CpuidRegisters extended;
    if (probe.cpuid(kExtendedLeaves).eax != 0) extended = probe.cpuid(kExtendedFeatures);
    // These extended bits are read only for this vendor; for others they add nothing to the mask.
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0)
        features |= bitIf(extended.edx, 30, kExtended3DNow) | bitIf(extended.ecx, 6, kSse4a);
    // The processor may report SSE while the system does not support its use, so a fault clears
    // the whole group. An empty callable skips the test.
    if ((features & kSseFeatures) != 0 && probe.sseFaults && probe.sseFaults()) features &= ~kSseFeatures;
    return features;
}

} // namespace Zh::Zbl
