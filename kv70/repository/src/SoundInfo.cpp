/*
 * Carries a sound's descriptive data between memory, a binary record and a flat list of text
 * properties. The binary side has a fixed order with no tags, so write and read must change
 * together; the property side finds values by key, with numbered keys for lists. Both ways in pass
 * attributes and user set values through addAttribute and setUserSetValue, so a name with a value
 * is also an attribute. They add to the collections already held and do not empty them first.
 */
#include "kv70/repository/SoundInfo.h"

#include <string>

#include "kv70/platform/Stream.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {

// Write stores the whole bank path as a single level, while read also takes records with more
// levels and keeps names from the first.
constexpr std::int32_t kWrittenBankLevels = 1;
// The smallest stored text is its count alone; a pair is two of them.
constexpr std::int64_t kSmallestText = 4;
constexpr std::int64_t kSmallestPair = 8;

// Builds a numbered property key: the prefix "sound-info-property-" with 2 and "-key" gives
// "sound-info-property-2-key".
Zbl::String numbered(const char* prefix, std::size_t n, const char* suffix = "") {
    return widenName((std::string(prefix) + std::to_string(n) + suffix).c_str());
}

// An empty value means removal, so this function puts no empty values into the map, and an empty
// key is ignored. A repeated key takes the last value given.
void setOrRemove(std::map<Zbl::String, Zbl::String>& map, const Zbl::String& key, const Zbl::String& value) {
    if (key.empty()) return;
    if (value.empty())
        map.erase(key);
    else
        map[key] = value;
}

// Leaves the target alone when the key is absent. When it is present the target is replaced, and
// value starts at 0 so that there is a defined number even if toLong stores none.
void readNumber(const PropertyMap& map, const char* key, std::int32_t& target) {
    Zbl::String text;
    if (!map.getText(key, text)) return;
    std::int32_t value = 0;
    text.toLong(&value);
    target = value;
}

} // namespace

bool SoundInfo::hasAttribute(const Zbl::String& name) const {
    return !name.empty() && attributes.count(name) != 0;
}

// Looks at all the names before it changes anything: one empty name, even past the limit, refuses
// the call and leaves the old path. A longer path is cut, so five names leave the first three.
bool SoundInfo::setBankPath(const std::vector<Zbl::String>& names) {
    for (const Zbl::String& name : names)
        if (name.empty()) return false;
    bankPath.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(
                                                       names.size() < kMaxBankPathLevels ? names.size()
                                                                                         : kMaxBankPathLevels));
    return true;
}

bool SoundInfo::addAttribute(const Zbl::String& name) {
    return !name.empty() && attributes.insert(name).second;
}

// Returns whether anything changed. An empty value removes the stored one but keeps the name as an
// attribute: for a new name the first such call returns true because the attribute was added, and
// the same call again returns false.
bool SoundInfo::setUserSetValue(const Zbl::String& name, const Zbl::String& value) {
    if (name.empty()) return false;
    const bool isAdded = attributes.insert(name).second;
    if (value.empty()) return userSetValues.erase(name) != 0 || isAdded;
    const auto found = userSetValues.find(name);
    const bool isChanged = found == userSetValues.end() || found->second != value;
    userSetValues[name] = value;
    return isAdded || isChanged;
}

Result SoundInfo::write(Zbl::Stream& stream) const {
    stream.writeInt32(kRecordVersion);
    stream.writeInt32(majorVersion);
    stream.writeInt32(minorVersion);
    for (const Zbl::String* text : {&soundName, &author, &vendor, &comment, &icon})
        stream.writeWString(*text);
    for (const std::int32_t number : {numInputs, numOutputs, tempo, cpuUsage, memUsage, loadTime, reserved})
        stream.writeInt32(number);
    stream.writeInt32(kWrittenBankLevels);
    stream.writeInt32(static_cast<std::int32_t>(bankPath.size()));
    for (const Zbl::String& name : bankPath)
        stream.writeWString(name);
    stream.writeInt32(static_cast<std::int32_t>(attributes.size()));
    for (const Zbl::String& name : attributes)
        stream.writeWString(name);
    stream.writeInt32(static_cast<std::int32_t>(userSetValues.size()));
    for (const auto& [name, value] : userSetValues) {
        stream.writeWString(name);
        stream.writeWString(value);
    }
    stream.writeInt32(static_cast<std::int32_t>(properties.size()));
    for (const auto& [key, value] : properties) {
        stream.writeWString(key);
        stream.writeWString(value);
    }
    return Result::kSuccess;
}

// Fields are assigned as they are read, so a failure part way leaves the object partly filled; the
// caller has to go by the result.
Result SoundInfo::read(Zbl::Stream& stream) {
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;
    if (version != kRecordVersion) return Result::kBadVersion;
    majorVersion = stream.readInt32();
    minorVersion = stream.readInt32();
    for (Zbl::String* text : {&soundName, &author, &vendor, &comment, &icon})
        *text = stream.readWString();
    for (std::int32_t* number : {&numInputs, &numOutputs, &tempo, &cpuUsage, &memUsage, &loadTime, &reserved})
        *number = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;

    // Every count below is checked against the bytes left before anything is made for it.
    const std::int32_t levels = stream.readInt32();
    // A level takes at least the four bytes of its own name count, so 3 levels need 12 bytes left.
    if (!layering::countFits(stream, levels, 4)) return Result::kFailed;
    for (std::int32_t level = 0; level < levels; ++level) {
        const std::int32_t count = stream.readInt32();
        if (!stream.isGood() || !layering::countFits(stream, count, kSmallestText)) return Result::kFailed;
        for (std::int32_t i = 0; i < count; ++i) {
            Zbl::String name = stream.readWString();
            if (!stream.isGood()) return Result::kFailed;
            // Only the first level holds the path; deeper levels and names past the third are consumed.
            if (level == 0 && bankPath.size() < kMaxBankPathLevels && !name.empty())
                bankPath.push_back(std::move(name));
        }
    }
    const std::int32_t attributeCount = stream.readInt32();
    if (!stream.isGood() || !layering::countFits(stream, attributeCount, kSmallestText)) return Result::kFailed;
    for (std::int32_t i = 0; i < attributeCount; ++i) {
        Zbl::String name = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        addAttribute(name);
    }
    const std::int32_t userSetCount = stream.readInt32();
    if (!stream.isGood() || !layering::countFits(stream, userSetCount, kSmallestPair)) return Result::kFailed;
    for (std::int32_t i = 0; i < userSetCount; ++i) {
        const Zbl::String name = stream.readWString();
        const Zbl::String value = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        // A name missing from the attribute list is added to it here, which toProperties depends
        // on: it reaches user set values only by way of the attributes.
        setUserSetValue(name, value);
    }
    const std::int32_t propertyCount = stream.readInt32();
    if (!stream.isGood() || !layering::countFits(stream, propertyCount, kSmallestPair)) return Result::kFailed;
    for (std::int32_t i = 0; i < propertyCount; ++i) {
        const Zbl::String key = stream.readWString();
        const Zbl::String value = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        setOrRemove(properties, key, value);
    }
    return Result::kSuccess;
}

void SoundInfo::toProperties(PropertyList& list) const {
    list.add("sound-info-sound-info-version", kRecordVersion);
    list.add("sound-info-major-version", majorVersion);
    list.add("sound-info-minor-version", minorVersion);
    list.add("sound-info-sound-name", soundName);
    list.add("sound-info-author", author);
    list.add("sound-info-vendor", vendor);
    list.add("sound-info-comment", comment);
    list.add("sound-info-icon", icon);
    list.add("sound-info-tempo", tempo);
    list.add("sound-info-cpu-usage", cpuUsage);
    list.add("sound-info-mem-usage", memUsage);
    list.add("sound-info-load-time", loadTime);
    // A number not given is exported as empty text, and fromProperties skips empty text for these
    // two, so the mark is not turned into 0 on the way back.
    const auto optional = [](std::int32_t number) {
        return number == kNotGiven ? Zbl::String() : Zbl::String::fromAscii(std::to_string(number));
    };
    list.add("sound-info-num-inputs", optional(numInputs));
    list.add("sound-info-num-outputs", optional(numOutputs));
    for (std::size_t n = 0; n < bankPath.size(); ++n)
        list.add(numbered("sound-info-bank-path-1-item-", n + 1), bankPath[n]);
    // The position counts attributes and not values, so a value shares its attribute's number: if
    // only the second attribute has one, its key ends in 2 and there is no value key ending in 1.
    std::size_t position = 1;
    for (const Zbl::String& name : attributes) {
        list.add(numbered("sound-info-attribute-", position), name);
        if (const auto found = userSetValues.find(name); found != userSetValues.end())
            list.add(numbered("sound-info-attribute-user-set-", position), found->second);
        ++position;
    }
    position = 1;
    for (const auto& [key, value] : properties) {
        list.add(numbered("sound-info-property-", position, "-key"), key);
        list.add(numbered("sound-info-property-", position, "-value"), value);
        ++position;
    }
}

void SoundInfo::fromProperties(const PropertyMap& map) {
    readNumber(map, "sound-info-major-version", majorVersion);
    readNumber(map, "sound-info-minor-version", minorVersion);
    readNumber(map, "sound-info-tempo", tempo);
    readNumber(map, "sound-info-cpu-usage", cpuUsage);
    readNumber(map, "sound-info-mem-usage", memUsage);
    readNumber(map, "sound-info-load-time", loadTime);
    map.getText("sound-info-sound-name", soundName);
    map.getText("sound-info-author", author);
    map.getText("sound-info-vendor", vendor);
    map.getText("sound-info-comment", comment);
    map.getText("sound-info-icon", icon);
    Zbl::String text;
    if (map.getText("sound-info-num-inputs", text) && !text.empty()) readNumber(map, "sound-info-num-inputs", numInputs);
    if (map.getText("sound-info-num-outputs", text) && !text.empty())
        readNumber(map, "sound-info-num-outputs", numOutputs);
    // Numbering must run from 1 without a gap: with items 1, 2 and 4 the loop ends at 3. An empty
    // name or one past the limit is passed over without ending it.
    for (std::size_t n = 1; map.getText(numbered("sound-info-bank-path-1-item-", n), text); ++n)
        if (n <= kMaxBankPathLevels && !text.empty()) bankPath.push_back(text);
    for (std::size_t n = 1; map.getText(numbered("sound-info-attribute-", n), text); ++n) {
        const Zbl::String name = text;
        addAttribute(name);
        if (map.getText(numbered("sound-info-attribute-user-set-", n), text)) setUserSetValue(name, text);
    }
    // A pair needs both halves: the first number that lacks its key or its value ends the list.
    for (std::size_t n = 1;; ++n) {
        Zbl::String key;
        Zbl::String value;
        if (!map.getText(numbered("sound-info-property-", n, "-key"), key) ||
            !map.getText(numbered("sound-info-property-", n, "-value"), value))
            break;
        setOrRemove(properties, key, value);
    }
}

} // namespace Zh::MELO
