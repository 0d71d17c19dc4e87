#include "kv70/platform/Registry.h"

#include "platform/settings/SettingsStore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace Zh::Zbl {
namespace DETAIL {

struct ATLRegistryImpl::Key {
    platform::SettingsKey key;
};

namespace {

constexpr const char* kUserKeyPrefix = "Software\\Quorvane\\";
constexpr const char* kMachineKeyPrefix = "SOFTWARE\\Quorvane\\";
constexpr const char* kMachineKey32Prefix = "SOFTWARE\\Wow6432Node\\Quorvane\\";

std::atomic<bool> actsAs32BitProcess{false};

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        components.push_back(path.substr(start, end - start));
        if (end == path.size()) return components;
        start = end + 1;
    }
}

std::string joined(const std::string& parent, const std::string& component) {
    return parent.empty() ? component : parent + "\\" + component;
}

/** The spelling under which a sub-key exists: the one asked for, else the first in byte order that differs
    only in case, so that of "KV 70" and "kv 70" a search for "Kv 70" always finds "KV 70". */
std::optional<std::string> existingSubKey(const platform::SettingsKey& parent, const std::string& component) {
    const std::vector<std::string> names = parent.subKeyNames();
    if (std::find(names.begin(), names.end(), component) != names.end()) return component;
    for (const std::string& name : names) {
        if (equalsIgnoringAsciiCase(name, component)) return name;
    }
    return std::nullopt;
}

struct Resolved {
    std::string path;                         // existing components as stored, the rest as given
    std::optional<platform::SettingsKey> key; // the key itself when every component exists
};

/** Follows the path from the hive's root one existing key at a time, each component matched as
    existingSubKey does. */
Resolved resolve(platform::Hive hive, const std::string& path) {
    Resolved resolved;
    const std::vector<std::string> components = componentsOf(path);
    std::optional<platform::SettingsKey> parent = platform::SettingsKey::openRoot(hive);
    std::size_t i = 0;
    for (; i < components.size() && parent; ++i) {
        const std::optional<std::string> existing = existingSubKey(*parent, components[i]);
        if (!existing) break;
        resolved.path = joined(resolved.path, *existing);
        parent = parent->openSubKey(*existing);
    }
    if (i == components.size() && parent) resolved.key = std::move(parent);
    for (; i < components.size(); ++i)
        resolved.path = joined(resolved.path, components[i]);
    return resolved;
}

using Key = ATLRegistryImpl::Key;

std::unique_ptr<Key> openKey(platform::Hive hive, const std::string& path) {
    Resolved resolved = resolve(hive, path);
    if (!resolved.key) return nullptr;
    return std::make_unique<Key>(Key{std::move(*resolved.key)});
}

std::unique_ptr<Key> createKey(platform::Hive hive, const std::string& path) {
    Resolved resolved = resolve(hive, path);
    if (resolved.key) return std::make_unique<Key>(Key{std::move(*resolved.key)});
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(hive, resolved.path);
    if (!key) return nullptr;
    return std::make_unique<Key>(Key{std::move(*key)});
}

std::string textOf(const char* name) {
    return name != nullptr ? std::string{name} : std::string{};
}

/** The stored spelling of a value name, as the registry compares names ignoring case; nullopt when the key
    has no such value. */
std::optional<std::string> existingValueName(const platform::SettingsKey& key, const std::string& name) {
    const std::vector<std::string> names = key.valueNames();
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    for (const std::string& stored : names) {
        if (equalsIgnoringAsciiCase(stored, name)) return stored;
    }
    return std::nullopt;
}

/** A write replaces a value whose name differs only in case rather than adding a second one. */
std::string writtenValueName(const platform::SettingsKey& key, const std::string& name) {
    return existingValueName(key, name).value_or(name);
}

/** Deletes the sub-key name of parent with everything below it, deepest keys first, each found in the folder
    of the key above it; false at the first key that cannot be removed, which keeps its values, as do the keys
    above it. */
bool removeTree(platform::SettingsKey& parent, const std::string& name) {
    std::optional<platform::SettingsKey> key = parent.openSubKey(name);
    if (!key) return false;
    for (const std::string& subKey : key->subKeyNames()) {
        if (!removeTree(*key, subKey)) return false;
    }
    return parent.removeSubKey(name);
}

} // namespace

ATLRegistryImpl::ATLRegistryImpl() = default;

ATLRegistryImpl::~ATLRegistryImpl() = default;

void ATLRegistryImpl::close() {
    userKey.reset();
    machineKey.reset();
    machineKey32.reset();
    isOpened = false;
}

void ATLRegistryImpl::open(const char* machineKeyName, const char* userKeyName) {
    close();
    productKeyName = textOf(machineKeyName);
    userKey = createKey(platform::Hive::user, kUserKeyPrefix + textOf(userKeyName));

    const std::string machinePath = kMachineKeyPrefix + productKeyName;
    if (areMachineWritesRefused) {
        machineKey = openKey(platform::Hive::machine, machinePath);
        isMachineReadOnlyFlag = true;
    } else {
        machineKey = createKey(platform::Hive::machine, machinePath);
        // An existing key opens whoever owns it: one that an installer made for another user is read-only.
        isMachineReadOnlyFlag = machineKey == nullptr || !machineKey->key.isWritable();
        if (!machineKey) machineKey = openKey(platform::Hive::machine, machinePath);
    }
    if (actsAs32BitProcess.load()) {
        machineKey32 = openKey(platform::Hive::machine, kMachineKey32Prefix + productKeyName);
    }
    isOpened = true;
}

void ATLRegistryImpl::readOrder(std::int32_t scope, const Key* (&keys)[4]) const {
    std::fill(std::begin(keys), std::end(keys), nullptr);
    std::size_t count = 0;
    const auto add = [&](const std::unique_ptr<Key>& key) {
        if (key) keys[count++] = key.get();
    };
    switch (scope) {
    case kRegistryUser:
        add(userKey);
        break;
    case kRegistryMachine:
        add(machineKey);
        add(machineKey32);
        break;
    case kRegistryUserThenMachine:
        add(userKey);
        add(machineKey);
        add(machineKey32);
        break;
    default:
        break; // an unknown scope reads nothing
    }
}

const ATLRegistryImpl::Key* ATLRegistryImpl::machineWriteTarget() const {
    // The store would let a key opened for reading be written: the read-only rule is checked here, for
    // every kind of machine write.
    if (areMachineWritesRefused || isMachineReadOnlyFlag) return nullptr;
    return machineKey.get();
}

const ATLRegistryImpl::Key* ATLRegistryImpl::writeTarget(std::int32_t scope) const {
    switch (scope) {
    // A user's setting never lands in the machine key unless scope 1 asks for it.
    case kRegistryUser:
    case kRegistryUserThenMachine:
        return userKey.get();
    case kRegistryMachine:
        return machineWriteTarget();
    default:
        return nullptr; // an unknown scope writes nothing
    }
}

bool ATLRegistryImpl::readNumber(const char* name, std::uint32_t& out, std::int32_t scope) const {
    const Key* keys[4];
    readOrder(scope, keys);
    for (const Key* const* at = keys; *at != nullptr; ++at) {
        const platform::SettingsKey& key = (*at)->key;
        const std::optional<std::string> stored = existingValueName(key, textOf(name));
        if (!stored) continue;
        // Only a number answers: a text or bytes value of the same name is no 32-bit value.
        if (const std::optional<std::uint32_t> number = key.readNumber(*stored)) {
            out = *number;
            return true;
        }
    }
    return false;
}

bool ATLRegistryImpl::getFloat(const char* name, float defaultValue, float& out, std::int32_t scope) {
    std::uint32_t bits = 0;
    if (!readNumber(name, bits, scope)) {
        out = defaultValue;
        return false;
    }
    out = std::bit_cast<float>(bits);
    return true;
}

bool ATLRegistryImpl::getInt(const char* name, std::int32_t defaultValue, std::int32_t& out,
                             std::int32_t scope) {
    std::uint32_t number = 0;
    if (!readNumber(name, number, scope)) {
        out = defaultValue;
        return false;
    }
    out = static_cast<std::int32_t>(number);
    return true;
}

bool ATLRegistryImpl::getInt(const char* name, std::uint32_t defaultValue, std::uint32_t& out,
                             std::int32_t scope) {
    if (!readNumber(name, out, scope)) {
        out = defaultValue;
        return false;
    }
    return true;
}

bool ATLRegistryImpl::getString(const char* name, String& out, std::int32_t scope) {
    const Key* keys[4];
    readOrder(scope, keys);
    for (const Key* const* at = keys; *at != nullptr; ++at) {
        const platform::SettingsKey& key = (*at)->key;
        const std::optional<std::string> stored = existingValueName(key, textOf(name));
        if (!stored) continue;
        // A value of another type is found all the same, and leaves the caller's text as it was.
        if (const std::optional<std::string> text = key.readText(*stored)) {
            const std::string_view untilZero{text->data(), std::min(text->find('\0'), text->size())};
            out = String::fromUtf8(
                NarrowStringRef{untilZero.data(), static_cast<std::int32_t>(untilZero.size())});
        }
        return true;
    }
    return false;
}

bool ATLRegistryImpl::setFloat(const char* name, float value, std::int32_t scope) {
    return setInt(name, std::bit_cast<std::int32_t>(value), scope);
}

bool ATLRegistryImpl::setUnsigned(const char* name, std::uint32_t value, std::int32_t scope) {
    return setInt(name, static_cast<std::int32_t>(value), scope);
}

bool ATLRegistryImpl::setInt(const char* name, std::int32_t value, std::int32_t scope) {
    const Key* target = writeTarget(scope);
    if (!target) return false;
    platform::SettingsKey key = target->key;
    return key.writeNumber(writtenValueName(key, textOf(name)), static_cast<std::uint32_t>(value));
}

bool ATLRegistryImpl::setString(const char* name, const String& value, std::int32_t scope) {
    const Key* target = writeTarget(scope);
    if (!target) return false;
    platform::SettingsKey key = target->key;
    return key.writeText(writtenValueName(key, textOf(name)), String::toUtf8(value));
}

bool ATLRegistryImpl::createMachineKeyElevated(bool) {
    return false;
}

bool ATLRegistryImpl::deleteValue(const char* name, bool machine) {
    const Key* target = machine ? machineWriteTarget() : userKey.get();
    if (!target) return false;
    platform::SettingsKey key = target->key;
    const std::optional<std::string> stored = existingValueName(key, textOf(name));
    return stored && key.removeValue(*stored);
}

bool ATLRegistryImpl::deleteKey(const char* subKeyName, bool machine) {
    const Key* target = machine ? machineWriteTarget() : userKey.get();
    if (!target) return false;
    // A path of sub-keys is followed below the target key; the last one goes, from its own parent.
    const std::vector<std::string> components = componentsOf(textOf(subKeyName));
    std::optional<platform::SettingsKey> parent = target->key;
    for (std::size_t i = 0; i + 1 < components.size() && parent; ++i) {
        const std::optional<std::string> stored = existingSubKey(*parent, components[i]);
        parent = stored ? parent->openSubKey(*stored) : std::nullopt;
    }
    if (!parent) return false;
    const std::optional<std::string> stored = existingSubKey(*parent, components.back());
    return stored && removeTree(*parent, *stored);
}

bool ATLRegistryImpl::isElevationAvailable() {
    return false;
}

void ATLRegistryImpl::flush() {}

bool ATLRegistryImpl::isMachineReadOnly() {
    return isMachineReadOnlyFlag;
}

void ATLRegistryImpl::refuseMachineWrites() {
    areMachineWritesRefused = true;
    isMachineReadOnlyFlag = true;
}

void setActsAs32BitProcessForTesting(bool is32Bit) {
    actsAs32BitProcess.store(is32Bit);
}

} // namespace DETAIL

std::optional<platform::SettingsKey> openRegistryKey(platform::Hive hive, const std::string& keyPath) {
    return DETAIL::resolve(hive, keyPath).key;
}


namespace {

std::recursive_mutex& registryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::atomic<bool> isRegistryLockCreated{false};
// Shared with a running withStore action, so that the action may close or reopen the store it is given.
std::shared_ptr<ATLRegistryImpl> registryStore; // guarded by registryMutex()

} // namespace

namespace RegistryLock {

void create() {
    isRegistryLockCreated.store(true);
}

void destroy() {
    isRegistryLockCreated.store(false);
}

bool isCreated() {
    return isRegistryLockCreated.load();
}

} // namespace RegistryLock

namespace Registry {

bool open(const char* productKeyName) {
    const std::lock_guard lock(registryMutex());
    auto store = std::make_shared<ATLRegistryImpl>();
    store->open(productKeyName, productKeyName);
    registryStore = std::move(store);
    return true;
}

bool getStringOr(const char* name, const String& defaultValue, String& out, std::int32_t scope) {
    const std::lock_guard lock(registryMutex());
    if (registryStore && registryStore->getString(name, out, scope)) return true;
    out = defaultValue;
    return false;
}

bool getString(const char* name, const char* defaultValue, String& out, std::int32_t scope) {
    return getStringOr(name, String::fromAscii(NarrowStringRef{defaultValue}), out, scope);
}

void setMachineReadOnly() {
    const std::lock_guard lock(registryMutex());
    if (registryStore) registryStore->refuseMachineWrites();
}

bool close() {
    const std::lock_guard lock(registryMutex());
    if (registryStore) {
        registryStore->flush();
        registryStore.reset();
    }
    return true;
}

bool withStore(const std::function<void(IRegistryImpl&)>& action) {
    const std::lock_guard lock(registryMutex());
    const std::shared_ptr<ATLRegistryImpl> store = registryStore;
    if (!store) return false;
    action(*store);
    return true;
}

} // namespace Registry

} // namespace Zh::Zbl
