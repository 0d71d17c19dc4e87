#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Hive { user, machine };

/** One key of the settings store, which stands in for the registry: key paths with '\\'
    ("Software\\Corvala"), values by name of type text, 32-bit number or bytes. Each key is a folder under its
    hive's root; its values live in one human-readable file in it, rewritten whole through a temporary file
   and a rename under a lock on the key's folder, so readers never see half a file and writers in several
   processes never lose each other's values.

    Hive roots: the user hive in $XDG_CONFIG_HOME (else $HOME/.config) + "/winplatform-registry/user", the
    machine hive in machineRoot() + "/registry/machine". $WINPLATFORM_SETTINGS_ROOT, when set, moves them to
    <it>/user and <it>/machine. A key keeps the folder it was opened in.

    Key path components that are empty, "." or "..", or hold '/' or a zero byte are refused. Value names are
   any text without control characters. Names compare case-sensitively. A value read with the wrong type reads
   as none. Every change is synced to disk, file and folder, before it returns. A plain value object: any
   thread, each call on its own.

    A symbolic link inside a hive is no key of it: sub-key listings, openSubKey and removeSubKey pass it
    by, so that nothing outside the store is ever listed as a key or removed. (A path given to open or
    create is followed as the file system does.) */
class SettingsKey {
public:
    /** nullopt when the key does not exist or its path is refused. */
    static std::optional<SettingsKey> open(Hive hive, const std::string& keyPath);
    /** Opens the key, creating it and its parents when missing; nullopt when refused or not creatable. */
    static std::optional<SettingsKey> create(Hive hive, const std::string& keyPath);
    /** The hive's root, whose sub-keys are the top-level keys; never created: nullopt when missing. */
    static std::optional<SettingsKey> openRoot(Hive hive);

    /** The sub-key named name (one component) of this key, in this key's folder; nullopt when there is no
        such key or the name is refused. */
    std::optional<SettingsKey> openSubKey(const std::string& name) const;
    /** Whether this process may change the key (its folder is writable for the effective user). */
    bool isWritable() const;

    std::optional<std::string> readText(const std::string& name) const;
    std::optional<std::uint32_t> readNumber(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> readBytes(const std::string& name) const;

    // False when the name is refused, the value is too large (a value's line holds at most a mebibyte) or the
    // file cannot be written; the key is left as it was then.
    bool writeText(const std::string& name, const std::string& value);
    bool writeNumber(const std::string& name, std::uint32_t value);
    bool writeBytes(const std::string& name, const std::vector<std::uint8_t>& value);
    /** False when there was no such value or the file cannot be written. */
    bool removeValue(const std::string& name);

    /** Removes the sub-key named name (one component) with its values, as a key deletion does: false when
        it does not exist, still has sub-keys of its own, holds anything else that is not the store's own, or
        cannot be removed. It goes whole or not at all: a refusal leaves its values as they were. */
    bool removeSubKey(const std::string& name);

    /** In the order they were first written. */
    std::vector<std::string> valueNames() const;
    /** Sorted by byte value; a folder whose name the store would not write for a key (a '\\' in it, say) is
        none. */
    std::vector<std::string> subKeyNames() const;

private:
    SettingsKey(Hive hive, std::string folder);

    Hive hive;
    std::string folder; // the key's own folder
};

/** For tests in one process: moves both hives under root (<root>/user, <root>/machine); nullopt goes back to
    the environment's rules. */
void setSettingsRootForTesting(std::optional<std::string> root);

} // namespace platform
