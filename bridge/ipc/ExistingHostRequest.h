#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The one request a proxy hands to a running shared auxiliary host through its pipe: 2056 bytes,
// little-endian, every byte not written zero. Built by the proxy, read by the host's pipe listener.
namespace bridge::request {

inline constexpr std::uint32_t kSize = 2056;
inline constexpr std::uint32_t kPluginPathOffset = 0;     // 1024 bytes; at most 512 characters copied
inline constexpr std::uint32_t kPluginPathSize = 1024;
inline constexpr std::uint32_t kPluginPathCopied = 512;
inline constexpr std::uint32_t kBlockNameOffset = 1024;   // 1028 bytes, zero-terminated
inline constexpr std::uint32_t kBlockNameSize = 1028;
inline constexpr std::uint32_t kGroupOffset = 2052;       // int32, 0 to 68
static_assert(kBlockNameOffset + kBlockNameSize == kGroupOffset && kGroupOffset + 4 == kSize);

/** The highest group number: 64 for the user's groups, 65 to 68 for the shells' own. */
inline constexpr std::int32_t kHighestGroup = 68;

using Bytes = std::array<std::uint8_t, kSize>;

Bytes build(const std::string& pluginPath, const std::string& blockName, std::int32_t group);

struct Parsed {
    std::string pluginPath;
    std::string blockName;
    std::int32_t group = 0;
};

/** Reads a request from another process. The texts are cut at their field's end (a missing terminator
    never reads past it); a request of another size, a group outside 0..68 or a block name that is not a
    block name ("%d%p": digits, then hexadecimal digits, 9 to 95 characters) is refused. */
std::optional<Parsed> parse(const std::uint8_t* bytes, std::size_t size);

/** True for a name of the form the proxy gives its block. */
bool isBlockName(const std::string& name);

/** "%s%d%d": "RSAME306" for a 32-bit plug-in, "RSAME308" for a 64-bit one, then the group, then the
    process id of the DAW. The prefix follows the real plug-in's word size, not the proxy's. */
std::string pipeName(std::int32_t pluginWordSize, std::int32_t group, std::int32_t dawProcessId);

/** The machine-wide lock around handing a request to a shared host (and a shared host deciding to end). */
inline constexpr const char* kHandOverLockName = "kestrunOP";

} // namespace bridge::request
