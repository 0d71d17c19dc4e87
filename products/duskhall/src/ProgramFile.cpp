/*
 * Saves and loads a single program as an .fxp preset file. The header is big-endian, as the format
 * demands, while the program's bytes after it keep the little-endian order of Program::write. save
 * and load deal with the disk and leave the layout to write and read, which work on memory alone.
 */
#include "products/duskhall/ProgramFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace duskhall::programfile {

namespace {

constexpr int kChunkMagicOffset = 0;
constexpr int kByteSizeOffset = 4;
constexpr int kFxMagicOffset = 8;
constexpr int kFormatVersionOffset = 12;
constexpr int kUniqueIdOffset = 16;
constexpr int kFxVersionOffset = 20;
constexpr int kParameterCountOffset = 24;
constexpr int kProgramSizeOffset = 56;
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::uint32_t kFxVersion = 1;
constexpr std::uint32_t kStoredParameterCount = 1;
// Fails the build if the name field, the size field and the start of the program no longer follow
// each other without a gap.
static_assert(kNameOffset + kNameField == kProgramSizeOffset && kProgramSizeOffset + 4 == kHeaderSize);

void writeBe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// unique_ptr calls this only for a pointer that is not null, so a failed fopen never leads to
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::vector<unsigned char> write(const Program& program, std::int32_t uniqueId) {
    // The zeros stay wherever nothing is written, which also terminates a shortened name.
    std::vector<unsigned char> file(kFileSize, 0);
    std::memcpy(file.data() + kChunkMagicOffset, "CcnK", 4);
    // The stored size leaves out the first eight bytes, the magic and this field itself.
    writeBe32(file.data() + kByteSizeOffset, kFileSize - 8);
    std::memcpy(file.data() + kFxMagicOffset, "FPCh", 4);
    writeBe32(file.data() + kFormatVersionOffset, kFormatVersion);
    writeBe32(file.data() + kUniqueIdOffset, static_cast<std::uint32_t>(uniqueId));
    writeBe32(file.data() + kFxVersionOffset, kFxVersion);
    writeBe32(file.data() + kParameterCountOffset, kStoredParameterCount);
    std::memcpy(file.data() + kNameOffset, program.name, strnlen(program.name, kNameField - 1));
    writeBe32(file.data() + kProgramSizeOffset, layout::kProgramSize);
    program.write(file.data() + kHeaderSize);
    return file;
}

// The length alone tells the current layout from the older one. With any other length the program
// is left untouched.
LoadResult read(std::span<const unsigned char> file, Program& program) {
    if (file.size() == static_cast<std::size_t>(kFileSize)) {
        program.read(file.data() + kHeaderSize);
        return LoadResult::loaded;
    }
    if (file.size() == static_cast<std::size_t>(kOldFileSize)) {
        program.upgrade(file.data() + kHeaderSize);
        return LoadResult::upgraded;
    }
    return LoadResult::ignored;
}

std::string withExtension(const std::string& chosen) {
    std::string path = chosen;
    // Replaces an ending of three characters: "lead.abc" becomes "lead.fxp", while "lead" and
    // "lead.preset" just have ".fxp" added.
    if (path.size() >= 4 && path[path.size() - 4] == '.') path.resize(path.size() - 4);
    return path + ".fxp";
}

bool save(const std::string& path, const Program& program, std::int32_t uniqueId) {
    // Opening with "wb" empties an existing file at once, so its old content is gone even if the
    // writing then fails.
    const File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const std::vector<unsigned char> bytes = write(program, uniqueId);
    const bool isWhole = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Flushing here brings out errors from buffered data, because the result of fclose is dropped
    // in FileCloser.
    return isWhole && std::fflush(file.get()) == 0;
}

LoadResult load(const std::string& path, Program& program) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return LoadResult::ignored;
    // One byte more than the longest size that loads tells a longer file from it without reading it all.
    std::vector<unsigned char> bytes(kFileSize + 1);
    const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) return LoadResult::ignored;
    // Cut to what was really read, since read judges the file by its length.
    bytes.resize(count);
    return read(bytes, program);
}

} // namespace duskhall::programfile
