/*
 * Holds named values as wide text for exporting and importing item data. PropertyList keeps
 * entries in the order they were added, while PropertyMap keeps one value per name. Numbers become
 * text on the way in, and narrow names pass through widenName so that lookups compare the same
 * form.
 */
#include "kv70/repository/Properties.h"

#include <string>

#include "kv70/platform/Format.h"

namespace Zh::MELO {

// Widens byte by byte, with null giving an empty text. The step through unsigned char stops sign
// extension: byte 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9.
Zbl::String widenName(const char* name) {
    Zbl::String wide;
    for (; name && *name; ++name)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*name)));
    return wide;
}

void PropertyList::add(const char* name, const Zbl::String& value) {
    list.emplace_back(widenName(name), value);
}

void PropertyList::add(const char* name, std::int32_t value) {
    add(name, Zbl::String::fromAscii(std::to_string(value)));
}

void PropertyList::add(const char* name, std::int64_t value) {
    add(name, Zbl::String::fromAscii(std::to_string(value)));
}

void PropertyList::add(const char* name, std::uint64_t value) {
    add(name, Zbl::String::fromAscii(std::to_string(value)));
}

void PropertyList::add(const char* name, float value) {
    add(name, Zbl::formatString(u"%1%", Zbl::FormatArg(value)));
}

void PropertyList::add(const Zbl::String& name, const Zbl::String& value) {
    list.emplace_back(name, value);
}

// Searches from the front, so the first of several equal names wins. The result points into the
// list itself.
const Zbl::String* PropertyList::find(const char* name) const {
    const Zbl::String wide = widenName(name);
    for (const auto& [key, value] : list)
        if (key == wide) return &value;
    return nullptr;
}

void PropertyMap::set(const char* name, const Zbl::String& value) {
    map[widenName(name)] = value;
}

// When the name is absent, value stays untouched, so callers can preset a default.
bool PropertyMap::getText(const Zbl::String& name, Zbl::String& value) const {
    const auto found = map.find(name);
    if (found == map.end()) return false;
    value = found->second;
    return true;
}

bool PropertyMap::getText(const char* name, Zbl::String& value) const {
    return getText(widenName(name), value);
}

bool PropertyMap::getInt(const char* name, std::int32_t& target) const {
    Zbl::String text;
    if (!getText(name, text)) return false;
    text.toLong(&target);
    return true;
}

} // namespace Zh::MELO
