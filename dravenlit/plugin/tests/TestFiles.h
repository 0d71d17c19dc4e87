#pragma once

#include "dravenlit/core/BinaryDataWriter.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

/** Files and records the tests build byte by byte, independent of the readers and writers under test. */
namespace testfiles {

/** A 32-bit integer, little-endian. */
inline std::string le32(std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

/** A text as the state records keep it: its length (le32), then its bytes without a zero. */
inline std::string le32Text(const std::string& text) {
    return le32(static_cast<std::int32_t>(text.size())) + text;
}

/** A 32-bit float, little-endian. */
inline std::string f32(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return le32(bits);
}

/** A preset file: tag, version, count and the values. The count is the number of values unless given, so
    that a test can make one that disagrees with them. */
inline std::string presetBytes(const std::string& tag, std::int32_t version, const std::vector<float>& values,
                               std::optional<std::int32_t> count = std::nullopt) {
    std::string bytes = tag + le32(version) + le32(count.value_or(static_cast<std::int32_t>(values.size())));
    for (float value : values)
        bytes += f32(value);
    return bytes;
}

/** A preset map: "PMap", version 1, today's parameter count, the old count, the target of each old value
    and the parameters that are reset. The old count is the number of targets unless given. */
inline std::string presetMapBytes(std::int32_t current, const std::vector<std::int32_t>& targets,
                                  const std::vector<std::int32_t>& resets,
                                  std::optional<std::int32_t> oldCount = std::nullopt) {
    std::string bytes = std::string("PMap") + le32(1) + le32(current);
    bytes += le32(oldCount.value_or(static_cast<std::int32_t>(targets.size())));
    for (std::int32_t index : targets)
        bytes += le32(index);
    for (std::int32_t index : resets)
        bytes += le32(index);
    return bytes;
}

/** A controller map: tag, version, then the target id of each controller. */
inline std::string controllerMapBytes(std::span<const std::int32_t> targets, const std::string& tag = "DQCM",
                                      std::int32_t version = 1) {
    std::string bytes = tag + le32(version);
    for (std::int32_t id : targets)
        bytes += le32(id);
    return bytes;
}

/** An audio proxy's record: channels, blocks and block size, then block by block each channel's samples;
    sample s of channel c in block b is sampleAt(b, c, s). */
template <typename SampleAt>
std::string audioRecord(std::int32_t channels, std::int32_t blocks, std::int32_t size, SampleAt sampleAt) {
    BinaryMemoryWriter writer;
    writer.writeInt32(channels);
    writer.writeInt32(blocks);
    writer.writeInt32(size);
    for (std::int32_t b = 0; b < blocks; ++b)
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t s = 0; s < size; ++s)
                writer.writeFloat(sampleAt(b, c, s));
    return writer.bytes();
}

/** The whole file, or nothing when it cannot be read. */
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Replaces the file, making its folder first. */
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace testfiles
