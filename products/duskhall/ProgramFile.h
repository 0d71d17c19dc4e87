#pragma once

#include "products/duskhall/Program.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/** The ".fxp" program files of the editor's preset menu: a 60-byte big-endian header, then the current
    program's 2976 bytes as the chunk holds them. Loading goes by the file's size alone; the header is not
    read. Pure functions on bytes, and the two file operations that the editor calls on the interface thread. */
namespace duskhall::programfile {

inline constexpr int kHeaderSize = 60;
inline constexpr int kFileSize = kHeaderSize + layout::kProgramSize;       // 3036
inline constexpr int kOldFileSize = kHeaderSize + layout::kOldProgramSize; // 3032
inline constexpr int kNameOffset = 28;
inline constexpr int kNameField = 28;
static_assert(kFileSize == 3036 && kOldFileSize == 3032);

/** The file of program, with the plug-in's unique ID in its header. */
std::vector<unsigned char> write(const Program& program, std::int32_t uniqueId);

enum class LoadResult { loaded, upgraded, ignored };
/** 3036 bytes replace program; 3032 bytes go through the older layout's upgrade; any other size changes
    nothing. */
LoadResult read(std::span<const unsigned char> file, Program& program);

/** The name a chosen path is saved under: an extension of three characters goes, ".fxp" is appended. */
std::string withExtension(const std::string& chosen);

/** false when the file cannot be created or written whole. */
bool save(const std::string& path, const Program& program, std::int32_t uniqueId);
/** A file that cannot be opened, or of any other size, is ignored. */
LoadResult load(const std::string& path, Program& program);

} // namespace duskhall::programfile
