/*
 * Writes settings to one key, asking for that key anew for each value. Failure is silent: without
 * a key nothing is stored and the caller gets no sign of it. Numbers and texts are returned as
 * they were passed in, so the answer tells nothing about what was stored.
 */
#include "dravenlit/core/RegistryWriter.h"

#include "dravenlit/core/Folders.h"

#include <optional>
#include <utility>

RegistryWriter::RegistryWriter(std::string path, platform::Hive hive) : keyPath(std::move(path)), root(hive) {}

void RegistryWriter::binary(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(root, keyPath);
    if (key) key->writeBytes(name, bytes);
}

std::int32_t RegistryWriter::integer(const std::string& name, std::int32_t value, std::int32_t) {
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(root, keyPath);
    // Negative numbers keep their 32 bits: -1 is stored as 4294967295.
    if (key) key->writeNumber(name, static_cast<std::uint32_t>(value));
    return value;
}

std::string RegistryWriter::text(const std::string& name, const std::string& value, const std::string&) {
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(root, keyPath);
    if (!key) return value;
    // Stored as the system stores text: up to the first zero byte, and empty when it is no UTF-8.
    std::string stored = value.substr(0, value.find('\0'));
    if (!stored.empty() && utf8ToWide(stored).empty()) stored.clear();
    key->writeText(name, stored);
    return value;
}
