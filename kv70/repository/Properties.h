#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kv70/platform/String.h"

namespace Zh::MELO {

/** The named values that an item exports, in the order appended; numbers as decimal text. */
class PropertyList {
public:
    void add(const char* name, const Zbl::String& value);
    void add(const char* name, std::int32_t value);
    void add(const char* name, std::int64_t value);
    void add(const char* name, std::uint64_t value);
    void add(const char* name, float value);
    void add(const Zbl::String& name, const Zbl::String& value);

    const std::vector<std::pair<Zbl::String, Zbl::String>>& entries() const { return list; }
    /** The first value of the name; null when there is none. */
    const Zbl::String* find(const char* name) const;

private:
    std::vector<std::pair<Zbl::String, Zbl::String>> list;
};

/** The named values that an item imports, ordered by name. */
class PropertyMap {
public:
    void set(const char* name, const Zbl::String& value);
    void set(const Zbl::String& name, const Zbl::String& value) { map[name] = value; }
    bool getText(const Zbl::String& name, Zbl::String& value) const;
    bool getText(const char* name, Zbl::String& value) const;
    /** The target is left as it is when the name is missing. */
    bool getInt(const char* name, std::int32_t& target) const;

private:
    std::map<Zbl::String, Zbl::String> map;
};

/** A narrow name widened byte by byte. */
Zbl::String widenName(const char* name);

} // namespace Zh::MELO
