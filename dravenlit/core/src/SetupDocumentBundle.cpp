#include "dravenlit/core/SetupDocumentBundle.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/VersionInfo.h"
#include "platform/system/KnownFolders.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string_view>

namespace {

constexpr char kMagic[] = "JW/ISB/3";
constexpr std::size_t kMagicBytes = 8;
constexpr std::size_t kLeadBytes = 28; // magic, byte count, the first 16 bytes not read
constexpr std::size_t kEntriesOffset = 53;
constexpr std::size_t kHeaderBytes = 76;
constexpr std::size_t kNameBytes = 67;
constexpr std::size_t kDataBytesOffset = 68;
constexpr std::size_t kSizeOffset = 72;
constexpr std::int32_t kFolderMark = -1;

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Inflates one zlib stream in a single call into exactly size bytes; a stream that ends early, runs on or is
// broken fails.
bool inflateExactly(const std::string& compressed, std::string& out, std::int32_t size) {
    out.assign(static_cast<std::size_t>(size), '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool filled = z.avail_out == 0;
    inflateEnd(&z);
    return result == Z_STREAM_END && filled;
}

std::mutex rescanLock;
PresetRescanHook rescanHook;

} // namespace

struct SetupDocumentBundle::EntryHeader {
    std::uint8_t nameLength = 0;
    std::string name;
    std::uint32_t dataBytes = 0;
    std::int32_t size = 0;

    bool isFolder() const { return size == kFolderMark; }

    // A name must stay inside its folder: only a plain name is written to disk.
    bool hasSafeName() const {
        if (nameLength > kNameBytes || name.empty() || name == "." || name == "..") return false;
        return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
    }
};

SetupDocumentBundle::SetupDocumentBundle(std::unique_ptr<std::istream> bundle) : stream(std::move(bundle)) {
    if (!stream) return;
    start = position();
    stream->seekg(0, std::ios::end);
    streamEnd = position();
    // A stream that cannot tell its place reads as an empty bundle.
    if (start < 0 || streamEnd < start) streamEnd = start = 0;
    moveTo(start);
}

std::int64_t SetupDocumentBundle::position() {
    const auto here = stream->tellg();
    return here == std::istream::pos_type(-1) ? -1 : static_cast<std::int64_t>(here);
}

bool SetupDocumentBundle::moveTo(std::int64_t target) {
    stream->clear();
    stream->seekg(static_cast<std::streamoff>(target));
    return !stream->fail();
}

bool SetupDocumentBundle::readHeader(EntryHeader& header, std::int64_t end) {
    unsigned char bytes[kHeaderBytes];
    const std::int64_t here = position();
    if (here < 0 || end - here < static_cast<std::int64_t>(kHeaderBytes)) return false;
    if (!stream->read(reinterpret_cast<char*>(bytes), kHeaderBytes)) return false;
    header.nameLength = bytes[0];
    header.name.assign(reinterpret_cast<const char*>(bytes + 1),
                       header.nameLength <= kNameBytes ? header.nameLength : kNameBytes);
    header.dataBytes = littleEndian32(bytes + kDataBytesOffset);
    header.size = static_cast<std::int32_t>(littleEndian32(bytes + kSizeOffset));
    return true;
}

bool SetupDocumentBundle::restoreFolder(const std::string& folderName, const std::string& destination) {
    if (!stream || !moveTo(start)) return false;
    char lead[kLeadBytes];
    if (streamEnd - start < static_cast<std::int64_t>(kEntriesOffset)) return false;
    if (!stream->read(lead, kLeadBytes) || std::memcmp(lead, kMagic, kMagicBytes) != 0) return false;
    if (!moveTo(start + static_cast<std::int64_t>(kEntriesOffset))) return false;

    std::string path = destination;
    if (!path.empty() && path.back() == '\\') path.pop_back();

    EntryHeader header;
    while (readHeader(header, streamEnd)) {
        if (header.nameLength == 0) return false;
        const std::int64_t dataStart = position();
        // Sizes are checked against the bytes that remain: a cut bundle restores nothing of a cut folder.
        if (header.dataBytes > streamEnd - dataStart) return false;
        const std::int64_t dataEnd = dataStart + header.dataBytes;
        if (header.isFolder() && header.nameLength <= kNameBytes &&
            equalIgnoringCase(header.name, folderName))
            return extractFolder(path, dataEnd, 0);
        if (!moveTo(dataEnd)) return false;
    }
    return false;
}

bool SetupDocumentBundle::extractFolder(const std::string& path, std::int64_t end, int depth) {
    // Nesting is bounded: each level costs stack here and length in the path.
    if (depth > kMaximumFolderDepth) return false;
    if (!createFolderPath(path)) return false;
    bool succeeded = true;
    EntryHeader header;
    // A folder whose end mark lies beyond its stated size is broken.
    while (readHeader(header, end)) {
        if (header.nameLength == 0) return succeeded;
        const std::int64_t dataStart = position();
        // An entry that claims more than its folder holds leaves no way to the next one.
        if (header.dataBytes > end - dataStart) return false;
        const std::int64_t dataEnd = dataStart + header.dataBytes;
        const std::string entryPath = path + "\\" + header.name;
        // A name that would climb out of its folder is refused; its data is passed over.
        if (!header.hasSafeName())
            succeeded = false;
        else if (header.isFolder())
            succeeded = extractFolder(entryPath, dataEnd, depth + 1) && succeeded;
        else
            succeeded = extractFile(entryPath, header.dataBytes, header.size) && succeeded;
        // From the entry's own end, so that a partial read of a bad entry does not lose the place.
        if (!moveTo(dataEnd)) return false;
    }
    return false;
}

bool SetupDocumentBundle::extractFile(const std::string& path, std::uint32_t dataBytes, std::int32_t size) {
    const std::string systemPath = systemPathOf(path);
    if (!overwrite.get() && platform::fileExists(systemPath)) return true;
    std::string bytes;
    if (size >= 1) {
        // A stated size beyond any document is refused before a byte is allocated for it.
        if (size > kMaximumFileBytes) return false;
        try {
            std::string compressed(dataBytes, '\0');
            if (!stream->read(compressed.data(), static_cast<std::streamsize>(dataBytes))) return false;
            // Inflated before the file is touched: a broken entry never empties a file that was there.
            if (!inflateExactly(compressed, bytes, size)) return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::ofstream file(systemPath, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

bool restoreBundleFolder(const std::string& folderName, const std::string& destination, bool overwrite) {
    if (!resourceExists(SetupDocumentBundle::kResourceName)) return false;
    try {
        SetupDocumentBundle bundle(loadResourceData(SetupDocumentBundle::kResourceName));
        bundle.overwrite.set(overwrite);
        return bundle.restoreFolder(folderName, destination);
    } catch (const EResource&) {
        // The table may lose the file between the test and the load.
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void setPresetRescanHook(PresetRescanHook hook) {
    const std::lock_guard guard(rescanLock);
    rescanHook = std::move(hook);
}

bool restoreSetupDocuments(bool overwrite, const std::string& presetFolder) {
    const VersionInfo* info = VersionInfo::shared();
    if (info == nullptr) return false;
    restoreBundleFolder("ApplicationData", info->dataFolder(), overwrite);
    const std::string root = presetFolder.empty() ? info->defaultPresetFolder() : presetFolder;
    const bool restored = restoreBundleFolder("FactoryPresets", root, overwrite);
    PresetRescanHook hook;
    {
        const std::lock_guard guard(rescanLock);
        hook = rescanHook;
    }
    if (hook) hook(root);
    return restored;
}
