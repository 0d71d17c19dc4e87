/*
 * Presents a container that may be split over several part files as one seekable storage, and can
 * narrow it to a single item. Opening checks the parts and TOCs, follows the sub-path through
 * nested parsers and, for writing, brings the multi-part metadata block up to date as its last
 * step. FileContainerStorage is both the storage and the embedded parser, so lookups move the same
 * position and change the same state that its users see. FileContainerItemStorage owns such a
 * container and exposes one item's bytes as a window.
 */
#include "kv70/platform/ContainerStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Format.h"

namespace Zh::Zbl {

namespace {

using namespace container;

constexpr std::uint64_t kPiece = 0xFFFFFFFF;
constexpr std::uint64_t kWindowLimit = 0xFFFFFFFF;

const FileType* defaultFileType() {
    return FileTypeRegistry::global().getType(FileTypeRegistry::kDefaultType);
}

// Gives no value for a path without a system form, a missing file or a directory, so an empty file
// (0) stays distinct from an absent one.
std::optional<std::int64_t> systemFileSize(const String& text) {
    const std::optional<std::string> system = systemPathFor(text);
    struct stat info {};
    if (!system || ::stat(system->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace

FileContainerStorage::FileContainerStorage() : FileContainerParser(static_cast<Storage&>(*this)) {}

FileContainerStorage::~FileContainerStorage() {
    close();
    childParser.reset();
}

void FileContainerStorage::setDiagnostic(const char16_t* format, const String& first) {
    diagnostic = formatString(format, first);
}

void FileContainerStorage::setDiagnostic(const char16_t* format, const String& first, const String& second) {
    diagnostic = formatString(format, first, second);
}

// close() comes first so that the parts are released before their files are removed, and it leaves
// createdParts alone, which still holds their system paths. The result is false so that a caller
// can return the call itself.
bool FileContainerStorage::failOpen() {
    close();
    // A failed open for writing takes back the part files that it made.
    for (const std::string& created : createdParts)
        ::unlink(created.c_str());
    createdParts.clear();
    return false;
}

// Counts part 0 without looking and then follows the numbers up to the first gap: with 4 declared
// and part 2 missing the answer is 2, even if part 3 exists. A count read from the file is thus
// bounded by the files that are there. A declared count of 0 gives 1.
std::int32_t FileContainerStorage::presentPartCount(std::uint32_t declared) const {
    std::int32_t present = 1;
    while (static_cast<std::uint32_t>(present) < declared && present < INT32_MAX &&
           systemFileSize(getPartPath(present)).has_value())
        ++present;
    return present;
}

// While opening is set, openPart neither makes undeclared parts nor rewrites the multi-part block.
// The kAnyRevision passed to the update below means that the carried value is kept.
bool FileContainerStorage::open(const Path& path, std::int32_t mode, std::int32_t, std::int64_t newPartSize) {
    bool existing = false;
    opening = true;
    const bool opened = openUnchanged(path, mode, newPartSize, existing);
    opening = false;
    if (!opened) return false;
    // The block is brought up to date last, so that a failure before it (a broken chain, an item that is not
    // there) has written nothing.
    if (isWriting() && !updateMultiPartBlock(kAnyRevision, String())) {
        setDiagnostic(existing ? u"Error: open failed - open part (existing file: %1%)."
                               : u"Error: open failed - open part (new file: %1%).",
                      path.fullPath() + path.containerSubPath());
        return failOpen();
    }
    currentState = kGood;
    return true;
}

bool FileContainerStorage::openUnchanged(const Path& path, std::int32_t mode, std::int64_t newPartSize,
                                         bool& existing) {
    if (isOpen()) close();
    createdParts.clear();
    // Reading is added because the metadata and TOCs are read back even when the container is
    // opened for writing.
    mode |= kRead;
    const bool writing = (mode & kWrite) != 0;
    if (writing) fixedPartSize = newPartSize;
    const String fullText = path.fullPath() + path.containerSubPath();
    auto takeNames = [&] {
        accessMode = mode;
        splitPath(path.fullPath());
        subPathText = path.containerSubPath();
        containerType = path.fileType() ? path.fileType() : defaultFileType();
    };

    metadataList.clear();
    metadataOffsets.clear();
    existing = isContainerFile(path, &metadataList);
    if (existing) {
        takeNames();
        std::uint32_t declared = 1;
        for (const MetadataBlock& block : metadataList)
            if (block.hasMarker() && block.kind() == kMultiPartBlockKind) {
                declared = std::max<std::uint32_t>(block.partCount(), 1);
                carried = block.carriedValue();
                break;
            }
        // The part count comes from the file: parts that are not there are neither listed nor allocated.
        if (static_cast<std::uint32_t>(presentPartCount(declared)) < declared) {
            setDiagnostic(u"Error: open failed - integrity check (existing file: %1%).", fullText);
            return failOpen();
        }
        // The part count is set before the check reads through the parts, since openPart refuses
        // an index outside the list while opening.
        setPartCount(static_cast<std::int32_t>(declared), false);
        if (!checkIntegrity()) {
            setDiagnostic(u"Error: open failed - integrity check (existing file: %1%).", fullText);
            return failOpen();
        }
        if (!openPart(0)) {
            setDiagnostic(u"Error: open failed - open part (existing file: %1%).", fullText);
            return failOpen();
        }
        // The sub-path is passed as a copy: openContentFromSubpath takes a reference and clears
        // subPathText before it parses, which would empty its own argument.
        if (!subPathText.empty() && !openContentFromSubpath(String(subPathText), kAnyRevision)) {
            setDiagnostic(u"Error: open failed - open subpath (existing file: %1%, subpath: %2%).", fullText,
                          path.containerSubPath());
            return failOpen();
        }
        return true;
    }
    // isContainerFile may have listed blocks before it gave up on the file, so the list is
    // emptied. From here the file is missing or was not recognised as a container: reading needs
    // it to exist, while writing lets openPart make it.
    metadataList.clear();
    if (!writing && !systemFileSize(path.fullPath())) {
        setDiagnostic(u"Error: open failed (new file: %1%, subpath: %2%).", fullText,
                      path.containerSubPath());
        folderText.clear();
        baseNameText.clear();
        extensionText.clear();
        return false;
    }
    takeNames();
    if (partCount() == 0) setPartCount(1, false);
    if (!openPart(0)) {
        setDiagnostic(u"Error: open failed - open part (new file: %1%).", fullText);
        return failOpen();
    }
    if (!subPathText.empty() && !openContentFromSubpath(String(subPathText), kAnyRevision)) {
        setDiagnostic(u"Error: open failed - open subpath (new file: %1%, subpath: %2%).", fullText,
                      path.containerSubPath());
        return failOpen();
    }
    return true;
}

// The folder keeps its last backslash: C:\x\data.v1.bin splits into C:\x\, data.v1 and bin.
// Without a backslash the whole text becomes the folder and the names stay empty, so part 0 is the
// text itself and part 1 adds .part1 to it.
void FileContainerStorage::splitPath(const String& text) {
    folderText = text;
    baseNameText.clear();
    extensionText.clear();
    const std::size_t slash = text.rfind(u'\\');
    if (slash == String::npos) return;
    folderText = text.substr(0, slash + 1);
    const String fileName = text.substr(slash + 1);
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == String::npos) {
        baseNameText = fileName;
    } else {
        baseNameText = fileName.substr(0, dot);
        extensionText = fileName.substr(dot + 1);
    }
}

String FileContainerStorage::getPartFileName(std::int32_t index) const {
    if (!isOpen()) return String();
    return partFileName(baseNameText, extensionText, index);
}

String FileContainerStorage::getPartPath(std::int32_t index) const {
    return folderText + getPartFileName(index);
}

// Opens one part and puts it into the list; a part already open is answered with true and changes
// nothing, currentPart included. When a part joins a container already open for writing, the
// multi-part block is updated, since it records the number of parts.
bool FileContainerStorage::openPart(std::int32_t index) {
    if (!isOpen() || index < 0) return false;
    if (partAt(index)) return true;
    const bool writing = isWriting();
    // While opening, only the parts the container declares are opened: a position past them is a fault of
    // the file, not a reason to make a part.
    if (!isInList(index) && (!writing || opening)) return false;
    Path partPath(getPartPath(index));
    partPath.setFileType(index == 0 ? containerType : defaultFileType());
    if (writing) {
        // Parts are made here, not by the file storage, which makes only files of a registered type.
        if (const std::optional<std::string> system = systemPathFor(partPath.fullPath())) {
            // O_EXCL makes the call fail for a file that exists, so createdParts lists just the
            // files made here and failOpen cannot remove one that was there before. A failure is
            // not reported at this point, because the open below decides.
            const int created = ::open(system->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (created >= 0) {
                ::close(created);
                createdParts.push_back(*system);
            }
        }
    }
    auto part = std::make_unique<FileStorage>();
    if (!part->open(partPath, accessMode, lockSetting)) return false;
    if (!writing && part->size() == 0) {
        diagnostic = u"Error: openPart failed (invalid file with size = 0).";
        return false;
    }
    if (!setPart(index, std::move(part))) return false;
    currentPart = index;
    baseOffset = partOffset(index);
    if (writing && !opening && !updateMultiPartBlock(kAnyRevision, String())) {
        diagnostic = u"Error: openPart failed (multi data update error).";
        // The part leaves the list again, so that a later open of it asks again rather than passing.
        closePart(index);
        return false;
    }
    return true;
}

void FileContainerStorage::close() {
    tocList.clear();
    metadataList.clear();
    folderText.clear();
    baseNameText.clear();
    extensionText.clear();
    subPathText.clear();
    metadataText.clear();
    metadataOffsets.clear();
    containerType = nullptr;
    carried = 0;
    // A storage opened again answers no item of an earlier open.
    childParser.reset();
    MultiPartStorage::close();
}

void FileContainerStorage::flushCurrent() {
    if (FileStorage* part = partAt(currentPart)) part->flush();
    dirty = true;
}

std::int64_t FileContainerStorage::partSize(std::int32_t index) {
    if (!isOpen() || !isInList(index)) return 0;
    if (FileStorage* part = partAt(index)) return part->size();
    return systemFileSize(getPartPath(index)).value_or(0);
}

// Maps a container offset to a part and to the offset where that part starts. With parts of 100
// and 50 bytes open for reading, 120 gives part 1 starting at 100, and 150 gives false, as it lies
// past the last byte. For writing, fixedPartSize stands in for the real sizes, so an offset in a
// part that does not exist yet can be placed too.
bool FileContainerStorage::locateOffset(std::int64_t offset, std::int32_t& partIndex,
                                        std::int64_t& partStart) {
    partIndex = 0;
    partStart = 0;
    if (!isOpen() || offset < 0) return false;
    const bool writing = isWriting();
    auto sizeOf = [&](std::int32_t index) { return writing ? fixedPartSize : partSize(index); };
    const std::int64_t first = sizeOf(0);
    if (first <= 0) return false;
    if (offset < first) return true;
    // An offset on a boundary belongs to the start of the next part, if there is one or one may be
    // made.
    if (offset == first && (writing || partCount() >= 2)) {
        partIndex = 1;
        partStart = first;
        return true;
    }
    std::int64_t end = first;
    std::int32_t index = 0;
    // The loop starts at part 1 and runs at most partCount() times, so it can try one index beyond
    // the list. For writing that is the next part to make; for reading partSize gives 0 there and
    // the search fails.
    for (std::int32_t k = 0; k < partCount(); ++k) {
        ++index;
        const std::int64_t size = sizeOf(index);
        if (size <= 0) return false;
        const std::int64_t previousEnd = end;
        if (__builtin_add_overflow(end, size, &end)) return false;
        if (offset < end) {
            partIndex = index;
            partStart = previousEnd;
            return true;
        }
        if (offset == end && (writing || k + 2 < partCount())) {
            partIndex = index + 1;
            partStart = end;
            return true;
        }
    }
    return false;
}

// Calls the 32-bit read in pieces: a count of 0x100000005 becomes 0xFFFFFFFF bytes and then 6. A
// short piece ends the loop, so the result can be less than count.
std::uint64_t FileContainerStorage::read64(void* buffer, std::uint64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (total < count) {
        const auto piece = static_cast<std::uint32_t>(std::min(count - total, kPiece));
        const std::uint32_t got = read(out + total, piece);
        total += got;
        if (got < piece) break;
    }
    return total;
}

std::uint64_t FileContainerStorage::write64(const void* buffer, std::uint64_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (total < count) {
        const auto piece = static_cast<std::uint32_t>(std::min(count - total, kPiece));
        const std::uint32_t written = write(in + total, piece);
        total += written;
        // As for one piece: what reached the parts is answered, with the failure state.
        if (written < piece) break;
    }
    return total;
}

// Translates an item's place into the part that holds its start. For an item larger than that
// part, the part and offset are worked out afresh from the container offset. An empty item is
// refused, which also turns away items that findEntry could not place.
bool FileContainerStorage::makeRegion(const ContainerEntryInfo& item, ContainerRegion& region) {
    region.contentStart = item.contentStart;
    region.contentSize = item.contentSize;
    region.partIndex = item.partIndex;
    const auto part = static_cast<std::int32_t>(item.partIndex);
    const std::int64_t partBegin = partOffset(part);
    region.offsetInPart = item.contentStart - static_cast<std::uint64_t>(partBegin);
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(partSize(part), 0));
    region.sizeInPart = std::min(item.contentSize, size);
    if (size < item.contentSize) {
        std::int32_t index = 0;
        std::int64_t start = 0;
        if (!locateOffset(static_cast<std::int64_t>(item.contentStart), index, start)) return false;
        region.partIndex = static_cast<std::uint32_t>(index);
        region.offsetInPart = item.contentStart - static_cast<std::uint64_t>(start);
    }
    return item.contentSize != 0;
}

// Follows the chain to the innermost parser, the item at which the sub-path ends. With no item
// open the answer is 0, and so is that of getContentSize, which FileContainerItemStorage::open
// tests.
std::uint64_t FileContainerStorage::getContentStart() const {
    const FileContainerParser* innermost = child();
    if (!innermost) return 0;
    while (innermost->child())
        innermost = innermost->child();
    return innermost->region().contentStart;
}

std::uint64_t FileContainerStorage::getContentSize() const {
    const FileContainerParser* innermost = child();
    if (!innermost) return 0;
    while (innermost->child())
        innermost = innermost->child();
    return innermost->region().contentSize;
}

bool FileContainerStorage::closeNested() {
    childParser.reset();
    subPathText.clear();
    return true;
}

// Walks the sub-path one segment at a time, with the lookup made by the parser that the previous
// segment opened. Earlier nested parsers are dropped first, because a parser with a child refuses
// lookups; a failure drops the new ones too. Text without a leading '<' selects nothing and gives
// false.
bool FileContainerStorage::openContentFromSubpath(const String& subPath, std::uint32_t revision) {
    closeNested();
    FileContainerParser* current = this;
    String text = subPath;
    auto fail = [&](const char16_t* format) {
        setDiagnostic(format, subPath);
        closeNested();
        return false;
    };
    while (!text.empty() && text[0] == u'<') {
        const std::optional<SubPathSegment> segment = firstSubPathSegment(text);
        ContainerEntryInfo item;
        ContainerRegion region;
        switch (segment->kind) {
        case SubPathSegment::Kind::malformedIdSeparator:
            return fail(u"Error: openContentFromSubpath failed (%1% - malformed/no id sep).");
        case SubPathSegment::Kind::malformedId:
            return fail(u"Error: openContentFromSubpath failed (%1% - malformed/no id).");
        case SubPathSegment::Kind::id:
            if (!current->findEntryById(segment->id, revision, item) || !makeRegion(item, region))
                return fail(u"Error: openContentFromSubpath failed (%1% - error/id not found).");
            break;
        case SubPathSegment::Kind::name:
            if (!current->findEntryByName(segment->name, revision, item) || !makeRegion(item, region))
                return fail(u"Error: openContentFromSubpath failed (%1% - error/name not found).");
            break;
        }
        auto nested =
            std::make_unique<FileContainerParser>(static_cast<Storage&>(*this), std::move(item), region);
        FileContainerParser* next = nested.get();
        current->setChild(std::move(nested));
        current = next;
        if (segment->kind == SubPathSegment::Kind::name && segment->isLast) break;
        text.erase(0, segment->length);
    }
    // The stored sub-path is rebuilt from entry names, so "<<12>" becomes "<a" for an item named
    // a.
    if (child()) {
        subPathText.clear();
        return child()->buildSubPath(subPathText);
    }
    setDiagnostic(u"Error: openContentFromSubpath failed (%1% - error/no valid subpath).", subPath);
    return false;
}

// Checks that the data areas of the listed TOCs end within the container: a data start of 500 with
// 300 bytes of data needs a total of at least 800. An empty list passes, so a container that holds
// just its metadata block can be opened.
bool FileContainerStorage::checkIntegrity() {
    if (!isOpen()) return false;
    if (tocList.empty()) scanTocs();
    // The ends are compared with the parts' sizes rather than sought: in write mode a seek past the last part
    // would make one. Every TOC is placed with the chain's record size, where the walk and the lookups
    // read its records; its own record kind would move a later TOC's data area away from its bytes.
    const std::uint32_t recordSize = chainRecordSize();
    const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(totalSize(), 0));
    bool intact = true;
    for (const TocInfo& toc : tocList) {
        const std::optional<std::uint64_t> start =
            dataStart(toc.tocStart, toc.entryCount, recordSize, toc.hasIdTable);
        std::uint64_t end = 0;
        if (!start || __builtin_add_overflow(*start, toc.dataSize, &end) || end > total) intact = false;
    }
    return intact;
}

// Rereads the metadata blocks from the start and then restores the position. metadataList and
// metadataOffsets grow in step, so one index gives a block and its place. Blocks of other kinds
// are not listed but still count towards blockStart. With several multi-part blocks, the last one
// read sets carried and the part count, which is capped at the parts present.
bool FileContainerStorage::readMetadata() {
    metadataList.clear();
    const std::int64_t saved = tell64();
    if (partCount() == 0) setPartCount(1, false);
    seek64(0, kFromStart);
    MetadataBlock block;
    metadataOffsets.clear();
    std::int64_t blockStart = 0;
    while (isGood() && read(block.data(), kMetadataBlockSize) == kMetadataBlockSize && block.hasMarker()) {
        if (block.kind() == kMultiPartBlockKind) {
            metadataList.push_back(block);
            metadataOffsets.push_back(blockStart);
            carried = block.carriedValue();
            setPartCount(presentPartCount(block.partCount()), false);
        } else if (block.kind() == kTextBlockKind) {
            metadataList.push_back(block);
            metadataOffsets.push_back(blockStart);
            metadataText = block.text();
        }
        const std::uint32_t payload = block.payloadSize();
        blockStart += kMetadataBlockSize + std::int64_t{payload};
        if (payload == 0) continue;
        const std::int64_t position = tell64();
        if (position < 0 || payload > totalSize() - position) break; // skipped only within the file
        seek64(payload, kFromCurrent);
    }
    restorePosition(saved);
    return true;
}

// Rewrites the multi-part block, or appends one, to record the current part count. On a storage
// open for reading it just rereads the metadata and succeeds. A carriedValue of kAnyRevision keeps
// the present value.
bool FileContainerStorage::updateMultiPartBlock(std::uint32_t carriedValue, const String&) {
    readMetadata();
    if (!isWriting()) return true;
    const std::int64_t saved = tell64();
    std::int64_t position = 0;
    // The block is expected right behind the text blocks, or at offset 0 if there are none. This
    // is an assumption about the order of blocks, so what is read there is checked before it is
    // overwritten.
    for (const MetadataBlock& block : metadataList)
        if (block.kind() == kTextBlockKind) position += kMetadataBlockSize + block.payloadSize();
    seek64(position, kFromStart);
    if (!isGood()) {
        restorePosition(saved);
        return false;
    }
    // Only a multi-part block is rewritten, or one is written where the data ends: whatever else lies
    // here (a TOC header, another block, a plain file's bytes) stays untouched, and the update fails.
    MetadataBlock block;
    const std::uint32_t got = read(block.data(), kMetadataBlockSize);
    const bool isMultiPart =
        got == kMetadataBlockSize && block.hasMarker() && block.kind() == kMultiPartBlockKind;
    // A new empty file arrives here with position and total size both 0 and nothing read, which
    // allows its first block to be written.
    if (!isMultiPart && !(got == 0 && position == totalSize())) {
        diagnostic = formatString(u"Error: updateMultiPartBlock refused (no multi-part block at offset %1%).",
                                  position);
        restorePosition(saved);
        return false;
    }
    // The block keeps its own carried value, not that of another multi-part block read after it.
    const std::uint32_t kept = isMultiPart ? block.carriedValue() : carried;
    const std::uint32_t newCarried = carriedValue == kAnyRevision ? kept : carriedValue;
    const auto count = static_cast<std::uint32_t>(std::max(partCount(), 1));
    if (isMultiPart) {
        MetadataBlock before = block;
        block.setCarriedValue(newCarried);
        block.setPartCount(count);
        // An unchanged block is not written again, so an update that alters nothing leaves the
        // file's bytes alone.
        if (std::memcmp(before.data(), block.data(), kMetadataBlockSize) == 0) {
            carried = newCarried;
            restorePosition(saved);
            return true;
        }
    } else {
        block = MetadataBlock::multiPart(newCarried, count);
    }
    seek64(position, kFromStart);
    if (!isGood() || write(block.data(), kMetadataBlockSize) < kMetadataBlockSize) {
        restorePosition(saved);
        return false;
    }
    // The lists are corrected in place rather than reread; equal sizes mean that the index of the
    // offset is valid for the block list as well.
    const auto listed = std::find(metadataOffsets.begin(), metadataOffsets.end(), position);
    if (listed != metadataOffsets.end() && metadataOffsets.size() == metadataList.size()) {
        metadataList[static_cast<std::size_t>(listed - metadataOffsets.begin())] = block;
    } else {
        metadataList.push_back(block);
        metadataOffsets.push_back(position);
    }
    carried = newCarried;
    flushCurrent();
    restorePosition(saved);
    return true;
}

// Recognises a container by a metadata marker or, failing that, by a valid TOC header at the
// start. Without a list the first marker settles it; with one the blocks are walked and appended,
// and a payload that claims more than the file holds gives false. The list can therefore have
// grown although the answer is false.
bool isContainerFile(const Path& path, std::vector<MetadataBlock>* metadataList) {
    FileStorage file;
    if (!file.open(path, IStorage::kRead, FileStorage::kNoLock) || !file.isGood()) return false;
    std::int64_t position = 0;
    MetadataBlock block;
    std::uint32_t got = file.read(block.data(), kMetadataBlockSize);
    if (!metadataList) {
        if (got == kMetadataBlockSize && block.hasMarker()) return true;
    } else {
        bool grew = false;
        while (got == kMetadataBlockSize && block.hasMarker()) {
            metadataList->push_back(block);
            grew = true;
            position += kMetadataBlockSize;
            const std::uint32_t payload = block.payloadSize();
            if (payload != 0) {
                if (payload > file.bytesRemaining()) return false;
                position += payload;
                file.seek64(position, IStorage::kFromStart);
                if (!file.isGood()) return false;
            }
            got = file.read(block.data(), kMetadataBlockSize);
        }
        if (grew) return true;
    }
    file.seek64(position, IStorage::kFromStart);
    std::uint8_t record[kLargeRecordSize];
    if (file.read(record, kSmallRecordSize) < kSmallRecordSize) return false;
    if (readUint32(record, kRecordKind) == kLargeRecordKind &&
        file.read(record + kSmallRecordSize, kLargeRecordSize - kSmallRecordSize) <
            kLargeRecordSize - kSmallRecordSize)
        return false;
    return isValidTocHeader(record);
}

// For a path into a container the size is the item's, found by opening the container. Failure, a
// missing file and a directory give 0, so 0 does not tell an empty file from an absent one.
std::int64_t getFileSize(const Path& path) {
    if (path.kind() == Path::kFile && !path.containerSubPath().empty()) {
        FileContainerStorage container;
        if (!container.open(path, IStorage::kRead, 0, FileContainerStorage::kUnlimited)) return 0;
        return static_cast<std::int64_t>(container.getContentSize());
    }
    return systemFileSize(path.fullPath()).value_or(0);
}

// Because makeRegion refuses empty items, an item of size 0 counts as not existing.
bool containerSubPathExists(const String& containerPath, const String& subPath) {
    FileContainerStorage container;
    if (!container.open(Path(containerPath), IStorage::kRead, 0, FileContainerStorage::kUnlimited))
        return false;
    return container.openContentFromSubpath(subPath, kAnyRevision);
}

// The window is closed here because members are destroyed before the base class: the base would
// otherwise still point at a container already gone.
FileContainerItemStorage::~FileContainerItemStorage() {
    close();
}

// Builds the container aside and takes it over after the last check, so a failure leaves
// containerStorage empty. The window gets a plain pointer, and containerStorage keeps the
// container alive for it.
bool FileContainerItemStorage::open(const Path& path, std::int32_t mode, std::int32_t lock) {
    close();
    auto container = std::make_unique<FileContainerStorage>();
    container->setLock(lock);
    if (!container->open(path, mode, 0, FileContainerStorage::kUnlimited)) return false;
    const std::uint64_t start = container->getContentStart();
    // Start and size together must stay within 32 bits: from 0xFFFFFF00 an item of 0xFF bytes is
    // taken and one of 0x100 is refused. A size of 0 means that the path selected no item.
    const std::uint64_t size = container->getContentSize();
    // The window counts positions in 32 bits: an item that ends past them would be read at wrapped positions.
    if (size == 0 || start + size > kWindowLimit) return false;
    container->seek64(static_cast<std::int64_t>(start), kFromStart);
    if (!container->isGood()) return false;
    if (!RangeLimitingStorage::open(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(size),
                                    container.get(), false))
        return false;
    containerStorage = std::move(container);
    itemSize = size;
    locked = lock != 0;
    return true;
}

void FileContainerItemStorage::close() {
    RangeLimitingStorage::close();
    containerStorage.reset();
    itemSize = 0;
    locked = false;
}

std::uint32_t FileContainerItemStorage::write(const void* buffer, std::uint32_t count) {
    if (!isGood() || !containerStorage) return 0;
    const std::int64_t relative = tell64();
    if (relative < 0) return 0;
    // seek64 refuses targets outside 0 to itemSize, which keeps this subtraction from wrapping.
    // With an item of 100 bytes, position 90 and a count of 20, at most 10 bytes are written and
    // the storage fails.
    const std::uint64_t room = itemSize - static_cast<std::uint64_t>(relative);
    if (count <= room) {
        // A container that takes fewer bytes (a part it cannot open, a full disk) fails the window too, so
        // that a writer that checks only the state sees it.
        const std::uint32_t written = RangeLimitingStorage::write(buffer, count);
        if (written < count) currentState = kFailed;
        return written;
    }
    // A write never runs into the items that follow: the bytes that fit are written and the window fails.
    const std::uint32_t written =
        room != 0 ? RangeLimitingStorage::write(buffer, static_cast<std::uint32_t>(room)) : 0;
    currentState = kFailed;
    return written;
}

// Works out the target just to check it, then passes the original offset and whence on. The end
// position itself is allowed, so an item of 100 bytes accepts 0 to 100. A refused seek fails the
// storage without moving it, while an unknown whence is ignored and leaves the state as it was.
void FileContainerItemStorage::seek64(std::int64_t offset, std::int32_t whence) {
    if (!containerStorage) return;
    const auto size = static_cast<std::int64_t>(itemSize);
    std::int64_t target = 0;
    if (whence == kFromStart) {
        target = offset;
    } else if (whence == kFromCurrent) {
        const std::int64_t relative = tell64();
        if (relative < 0 || __builtin_add_overflow(relative, offset, &target)) target = -1;
    } else if (whence == kFromEnd) {
        // An offset from the end counts backwards as a positive number: 10 in an item of 100 bytes
        // means 90.
        target = offset >= 0 && offset <= size ? size - offset : -1;
    } else {
        return;
    }
    // The container is never moved outside the item: in write mode a seek past its end would make parts.
    if (target < 0 || target > size) {
        currentState = kFailed;
        return;
    }
    RangeLimitingStorage::seek64(offset, whence);
}

} // namespace Zh::Zbl
