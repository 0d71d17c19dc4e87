/*
 * Packs a plug-in path, a block name and a group number into a fixed-size message and unpacks it
 * at the receiving end. build() and parse() share the same offsets, so a layout change must reach
 * both. parse() hands out a result only when size, group and block name pass its checks.
 */
#include "bridge/ipc/ExistingHostRequest.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bridge::request {

namespace {

// Lowest byte first whatever the machine's own order; 258 is stored as 2, 1, 0, 0. readInt32()
// reverses it.
void writeInt32(std::uint8_t* at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t readInt32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

std::string boundedText(const std::uint8_t* at, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(at);
    // The sender may leave no terminator: the field's end is one.
    return std::string(text, strnlen(text, size));
}

} // namespace

Bytes build(const std::string& pluginPath, const std::string& blockName, std::int32_t group) {
    // The zero fill terminates texts shorter than their field.
    Bytes bytes{};
    std::memcpy(bytes.data() + kPluginPathOffset, pluginPath.data(), std::min<std::size_t>(pluginPath.size(), kPluginPathCopied));
    // One byte less than the field, so a cut name still ends in a zero.
    std::memcpy(bytes.data() + kBlockNameOffset, blockName.data(), std::min<std::size_t>(blockName.size(), kBlockNameSize - 1));
    writeInt32(bytes.data() + kGroupOffset, group);
    return bytes;
}

bool isBlockName(const std::string& name) {
    // "%d%p": at least one decimal digit of the pid, then 8 or 16 hexadecimal digits of the address.
    if (name.size() < 9 || name.size() > 95) return false;
    // Upper case only, matching the %X that blockName() prints with.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isxdigit(c) && !std::islower(c); });
}

std::optional<Parsed> parse(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size != kSize) return std::nullopt;
    Parsed parsed;
    parsed.pluginPath = boundedText(bytes + kPluginPathOffset, kPluginPathSize);
    parsed.blockName = boundedText(bytes + kBlockNameOffset, kBlockNameSize);
    parsed.group = readInt32(bytes + kGroupOffset);
    // The group becomes part of a pipe name, so a negative or too large one refuses the whole
    // request.
    if (parsed.group < 0 || parsed.group > kHighestGroup || !isBlockName(parsed.blockName)) return std::nullopt;
    return parsed;
}

std::string pipeName(std::int32_t pluginWordSize, std::int32_t group, std::int32_t dawProcessId) {
    // Nothing separates the numbers: word size 32, group 2 and process 4242 give "RSAME30624242".
    return std::string(pluginWordSize == 32 ? "RSAME306" : "RSAME308") + std::to_string(group) +
           std::to_string(dawProcessId);
}

} // namespace bridge::request
