#pragma once

#include <cstdint>

#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"
#include "kv70/repository/SoundInfo.h"
#include "kv70/repository/Uuid.h"

namespace Zh::Zbl {
class Stream;
}

namespace Qaln::DB {

/** One preset known to the database, and the record of the current preset. A value. */
struct PresetEntry {
    bool isFactory = true;
    bool isNone = true;
    std::int32_t number = 0;
    Zh::Zbl::String name;
    Zh::Zbl::Path path;
    Zh::MELO::Uuid id;
    Zh::MELO::SoundInfo soundInfo;

    /** Same file (full path and container sub-path) and same item identifier. */
    bool sameAs(const PresetEntry& other) const { return path.isSameAs(other.path) && id == other.id; }
    void write(Zh::Zbl::Stream& stream) const;
    /** False, with the entry unchanged, when the stream cannot deliver a whole entry. */
    bool read(Zh::Zbl::Stream& stream);
};

} // namespace Qaln::DB
