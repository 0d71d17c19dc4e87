#pragma once

#include "dravenlit/core/SettingSerializer.h"
#include "platform/settings/SettingsStore.h"

#include <cstdint>
#include <string>
#include <vector>

/** Writes settings into one key of the settings store, creating the key when it is missing. Each operation
    stores one value and answers it; when the key cannot be made or the value cannot be stored, nothing is
    stored and the value is still answered. Numbers and booleans go in as 32-bit numbers, texts as texts
    (up to the first zero byte; a text that is not UTF-8 as the empty text), reals as "%.15g" texts. */
class RegistryWriter : public SettingSerializer {
public:
    explicit RegistryWriter(std::string path, platform::Hive hive = platform::Hive::user);

    bool isWriting() const override { return true; }
    void binary(const std::string& name, std::vector<std::uint8_t>& bytes) override;
    std::int32_t integer(const std::string& name, std::int32_t value, std::int32_t defaultValue) override;
    std::string text(const std::string& name, const std::string& value, const std::string& defaultValue) override;

    const std::string keyPath;
    const platform::Hive root;
};
