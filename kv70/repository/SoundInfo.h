#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kv70/platform/String.h"
#include "kv70/repository/Result.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

class PropertyList;
class PropertyMap;

/** The descriptive record of a sound or preset: names, a few numbers, its place in a bank hierarchy, free
    attributes with optional user-set values and free key-value properties. Held by a preset's sound-information
    item; a value, used by one thread at a time. Names in the bank path, the set and the maps are never empty. */
class SoundInfo {
public:
    static constexpr std::int32_t kRecordVersion = 2;
    static constexpr std::size_t kMaxBankPathLevels = 3;
    static constexpr std::int32_t kNotGiven = -1;

    void clear() { *this = SoundInfo(); }
    bool hasAttribute(const Zbl::String& name) const;
    /** False, with nothing changed, when a name is empty; keeps the first three names. */
    bool setBankPath(const std::vector<Zbl::String>& names);
    /** Adds the attribute when missing; an empty value removes the user-set value. True when something
        changed; false for an empty name. */
    bool setUserSetValue(const Zbl::String& name, const Zbl::String& value);
    /** Adds a non-empty attribute name; true when it was not there. */
    bool addAttribute(const Zbl::String& name);

    Result write(Zbl::Stream& stream) const;
    /** Into a cleared record: 6 for a record version other than 2 (nothing read), 8 when the stream ends or a
        count exceeds what it has left. */
    Result read(Zbl::Stream& stream);
    void toProperties(PropertyList& list) const;
    void fromProperties(const PropertyMap& map);

    bool operator==(const SoundInfo& other) const = default;

    std::int32_t majorVersion = 1;
    std::int32_t minorVersion = 0;
    Zbl::String soundName;
    Zbl::String author;
    Zbl::String vendor;
    Zbl::String comment;
    Zbl::String icon;
    std::int32_t numInputs = kNotGiven;
    std::int32_t numOutputs = kNotGiven;
    std::int32_t tempo = 0;
    std::int32_t cpuUsage = 0;
    std::int32_t memUsage = 0;
    std::int32_t loadTime = 0;
    std::int32_t reserved = 0; // meaning unsettled: carried unchanged
    std::vector<Zbl::String> bankPath;
    std::set<Zbl::String> attributes;
    std::map<Zbl::String, Zbl::String> userSetValues;
    std::map<Zbl::String, Zbl::String> properties;
};

} // namespace Zh::MELO
