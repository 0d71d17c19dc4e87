/*
 * Writes a preset entry to a stream and reads it back field by field; the entry adds no version or
 * length of its own, so both methods must keep to the same order.
 */
#include "kv70/framework/presets/PresetEntry.h"

#include "kv70/platform/Stream.h"

namespace Qaln::DB {

void PresetEntry::write(Zh::Zbl::Stream& stream) const {
    stream.writeInt8(isFactory ? 1 : 0);
    stream.writeWString(name);
    path.write(stream);
    id.write(stream);
    soundInfo.write(stream);
    stream.writeInt8(isNone ? 1 : 0);
    stream.writeInt32(number);
}

bool PresetEntry::read(Zh::Zbl::Stream& stream) {
    // Read into scratch: a cut entry leaves this one as it was.
    PresetEntry read;
    read.isFactory = stream.readInt8() != 0;
    read.name = stream.readWString();
    read.path.read(stream);
    read.id.read(stream);
    // The sound information is not read from a stream that has already failed.
    if (!stream.isGood() || !read.soundInfo.read(stream).succeeded())
        return false;
    read.isNone = stream.readInt8() != 0;
    read.number = stream.readInt32();
    if (!stream.isGood())
        return false;
    *this = read;
    return true;
}

} // namespace Qaln::DB
