#pragma once

#include "dravenlit/core/SettingSerializer.h"
#include "platform/settings/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Reads settings from one key of the settings store. Each operation opens the key, reads one value and
    lets the key go again; a key that cannot be opened reads as a missing value. Numbers are the store's
    32-bit numbers, booleans any of them (non-zero is true), texts its texts (up to the first zero byte,
    valid UTF-8 only), reals texts in "%.15g". Any value of another type reads as the default. */
class RegistryReader : public SettingSerializer {
public:
    /** Binary values larger than this are refused: settings are small, a larger value is damage. */
    static constexpr std::size_t kLargestBinary = 65536;

    explicit RegistryReader(std::string path, platform::Hive hive = platform::Hive::user);

    bool isWriting() const override { return false; }
    void binary(const std::string& name, std::vector<std::uint8_t>& bytes) override;
    std::int32_t integer(const std::string& name, std::int32_t value, std::int32_t defaultValue) override;
    std::string text(const std::string& name, const std::string& value, const std::string& defaultValue) override;

    const std::string keyPath;
    const platform::Hive root;
};
