/*
 * Stores references as versioned binary records and turns a numeric code into hexadecimal text and
 * back. A ReferenceRecord writes its version, kind and two names, checks the storage mode, and
 * then adds the code as text; read goes through the same order. FileReference stores two ids
 * behind a version of its own.
 */
#include "kv70/repository/ReferenceRecord.h"

#include <cstdio>
#include <string>

#include "kv70/platform/Stream.h"

namespace Zh::MELO {

namespace {

constexpr std::int32_t kRecordVersion = 1;
constexpr std::size_t kCodeDigitsRead = 3;

// The mode is tested as a bit mask, so a storage opened for both reading and writing passes either
// check.
bool isOpenFor(const Zbl::Stream& stream, std::int32_t mode) {
    const Zbl::IStorage* storage = stream.getStorage();
    return storage && storage->isGood() && (storage->mode() & mode) != 0;
}

std::uint32_t hexDigit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return static_cast<std::uint32_t>(unit - u'0');
    if (unit >= u'a' && unit <= u'f') return static_cast<std::uint32_t>(unit - u'a' + 10);
    if (unit >= u'A' && unit <= u'F') return static_cast<std::uint32_t>(unit - u'A' + 10);
    // Other characters count as zero instead of stopping the conversion, so "1g2" gives 0x102,
    // which is 258.
    return 0;
}

} // namespace

// Pads with zeros to at least three lowercase digits: 26 becomes "01a". The buffer has room for
// the eight digits of a 32-bit value and the terminator.
Zbl::String ReferenceRecord::codeText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%03x", value);
    return Zbl::String::fromAscii(text);
}

std::uint32_t ReferenceRecord::codeFromText(const Zbl::String& text) {
    // Only the characters that are there are read: a text shorter than three gives what it holds.
    std::uint32_t value = 0;
    // Each step shifts the value by one hexadecimal digit. For "01a" it goes 0, 1, then 1 * 16 +
    // 10 = 26.
    for (std::size_t i = 0; i < text.size() && i < kCodeDigitsRead; ++i)
        value = value * 16 + hexDigit(text[i]);
    return value;
}

bool ReferenceRecord::write(Zbl::Stream& stream) const {
    stream.writeInt32(kRecordVersion);
    stream.writeInt32(kind);
    stream.writeWString(firstName);
    stream.writeWString(secondName);
    if (!isOpenFor(stream, Zbl::IStorage::kWrite)) return false;
    stream.writeWString(codeText(code));
    return stream.isGood();
}

bool ReferenceRecord::read(Zbl::Stream& stream) {
    if (stream.readInt32() != kRecordVersion) return false;
    // Kind and names are stored as they arrive, while code waits for the final stream check. Do
    // not use the record after false.
    kind = stream.readInt32();
    firstName = stream.readWString();
    secondName = stream.readWString();
    if (!isOpenFor(stream, Zbl::IStorage::kRead)) return false;
    const Zbl::String text = stream.readWString();
    if (!stream.isGood()) return false;
    code = codeFromText(text);
    return true;
}

Zbl::String ReferenceRecord::toText() const {
    return Zbl::String::fromAscii(std::to_string(kind)) + u"," + codeText(code) + u"," + firstName + u"," +
           secondName;
}

// A new reference starts with a freshly generated item id, which read replaces with the stored
// one.
FileReference::FileReference() : item(Uuid::generate()) {}

bool FileReference::read(Zbl::Stream& stream) {
    if (stream.readInt32() != 1) return false;
    file.read(stream);
    item.read(stream);
    return stream.isGood();
}

void FileReference::write(Zbl::Stream& stream) const {
    stream.writeInt32(1);
    file.write(stream);
    item.write(stream);
}

} // namespace Zh::MELO
