/*
 * Reads settings from one key below the given hive. Each read opens the key anew and keeps no
 * handle between calls. A missing key or value is no error: numbers and texts fall back to the
 * default, and bytes come back empty.
 */
#include "dravenlit/core/RegistryReader.h"

#include "dravenlit/core/Folders.h"

#include <algorithm>
#include <optional>
#include <utility>

RegistryReader::RegistryReader(std::string path, platform::Hive hive) : keyPath(std::move(path)), root(hive) {}

void RegistryReader::binary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const std::optional<platform::SettingsKey> key = platform::SettingsKey::open(root, keyPath);
    if (!key) return;
    std::optional<std::vector<std::uint8_t>> stored = key->readBytes(name);
    // An oversized value reads the same as an absent one: bytes was cleared at the start and stays
    // empty.
    if (!stored || stored->size() > kLargestBinary) return;
    bytes = std::move(*stored);
}

std::int32_t RegistryReader::integer(const std::string& name, std::int32_t, std::int32_t defaultValue) {
    const std::optional<platform::SettingsKey> key = platform::SettingsKey::open(root, keyPath);
    if (!key) return defaultValue;
    const std::optional<std::uint32_t> stored = key->readNumber(name);
    if (!stored) return defaultValue;
    // Stored numbers are unsigned: 4294967295 comes back as -1, the reverse of the writer's cast.
    return static_cast<std::int32_t>(*stored);
}

std::string RegistryReader::text(const std::string& name, const std::string&, const std::string& defaultValue) {
    const std::optional<platform::SettingsKey> key = platform::SettingsKey::open(root, keyPath);
    if (!key) return defaultValue;
    std::optional<std::string> stored = key->readText(name);
    if (!stored) return defaultValue;
    // A stored text ends at its first zero byte.
    stored->erase(std::min(stored->find('\0'), stored->size()));
    // Text that is not UTF-8 is damage, not a setting.
    if (!stored->empty() && utf8ToWide(*stored).empty()) return defaultValue;
    return *stored;
}
