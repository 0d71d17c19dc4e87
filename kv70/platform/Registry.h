#pragma once

#include "kv70/platform/String.h"
#include "platform/settings/SettingsStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Zh::Zbl {

/** Where a settings read or write goes: the user key, the machine key, or (reads) the user key and then the
    machine key. Writes of scope 2 go to the user key. Any other value reads and writes nothing. */
enum RegistryScope : std::int32_t {
    kRegistryUser = 0,
    kRegistryMachine = 1,
    kRegistryUserThenMachine = 2,
};

namespace DETAIL {

/** The product's settings in the settings store: the user key "Software\Quorvane\<product>" and the machine
    key "SOFTWARE\Quorvane\<product>". Value names are narrow ASCII texts. Machine writes (of any kind) are
    refused while the machine is read-only. */
class IRegistryImpl {
public:
    virtual ~IRegistryImpl() = default;

    /** False (out = default) unless the value is found as a 32-bit number, which is the float's bits. */
    virtual bool getFloat(const char* name, float defaultValue, float& out, std::int32_t scope) = 0;
    /** False (out = default) unless the value is found as a 32-bit number. */
    virtual bool getInt(const char* name, std::int32_t defaultValue, std::int32_t& out,
                        std::int32_t scope) = 0;
    virtual bool getInt(const char* name, std::uint32_t defaultValue, std::uint32_t& out,
                        std::int32_t scope) = 0;
    /** True when the value is found: a text becomes out (up to its first zero unit); a value of another type
        leaves out unchanged. False leaves out unchanged too. */
    virtual bool getString(const char* name, String& out, std::int32_t scope) = 0;
    virtual bool setFloat(const char* name, float value, std::int32_t scope) = 0;
    virtual bool setUnsigned(const char* name, std::uint32_t value, std::int32_t scope) = 0;
    virtual bool setInt(const char* name, std::int32_t value, std::int32_t scope) = 0;
    virtual bool setString(const char* name, const String& value, std::int32_t scope) = 0;
    virtual bool createMachineKeyElevated(bool view32) = 0;
    virtual bool deleteValue(const char* name, bool machine) = 0;
    /** Deletes a sub-key (a path with '\\' names one further down) of the user or machine key with everything
        below it, deepest keys first; false on the first failure, which leaves that key and those above it. */
    virtual bool deleteKey(const char* subKeyName, bool machine) = 0;
    virtual bool isElevationAvailable() = 0;
    virtual void flush() = 0;
    virtual bool isMachineReadOnly() = 0;
    virtual void refuseMachineWrites() = 0;
};

/** IRegistryImpl on the settings store. Key paths match existing keys ignoring ASCII case, as the registry
    does (the spelling given when it exists, else the first in byte order); keys it creates take the spelling
    given. Used under RegistryLock; has no lock of its own. */
class ATLRegistryImpl : public IRegistryImpl {
public:
    ATLRegistryImpl();
    ~ATLRegistryImpl() override;
    ATLRegistryImpl(const ATLRegistryImpl&) = delete;
    ATLRegistryImpl& operator=(const ATLRegistryImpl&) = delete;

    /** Closes what was open, then opens (creating when missing) the user key and opens or creates the machine
        key, which is read-only when this process cannot write it; the 32-bit machine view is opened for
        reading in a 32-bit process only. A key that cannot be opened stays closed and reads and writes
        through it fail. */
    void open(const char* machineKeyName, const char* userKeyName);
    bool isOpen() const { return isOpened; }

    bool getFloat(const char* name, float defaultValue, float& out, std::int32_t scope) override;
    bool getInt(const char* name, std::int32_t defaultValue, std::int32_t& out, std::int32_t scope) override;
    bool getInt(const char* name, std::uint32_t defaultValue, std::uint32_t& out,
                std::int32_t scope) override;
    bool getString(const char* name, String& out, std::int32_t scope) override;
    bool setFloat(const char* name, float value, std::int32_t scope) override;
    bool setUnsigned(const char* name, std::uint32_t value, std::int32_t scope) override;
    bool setInt(const char* name, std::int32_t value, std::int32_t scope) override;
    bool setString(const char* name, const String& value, std::int32_t scope) override;
    bool createMachineKeyElevated(bool view32) override; // false: no elevation here
    bool deleteValue(const char* name, bool machine) override;
    bool deleteKey(const char* subKeyName, bool machine) override;
    bool isElevationAvailable() override; // false
    void flush() override;                // nothing: the store syncs every write to disk before it returns
    bool isMachineReadOnly() override;
    void refuseMachineWrites() override;

    struct Key; // an open key of the store with its hive and path

private:
    void close();
    /** The keys that a read of this scope asks in turn, null-terminated; none for an unknown scope. */
    void readOrder(std::int32_t scope, const Key* (&keys)[4]) const;
    /** The key a write of this scope goes to, or null when the write is refused. */
    const Key* writeTarget(std::int32_t scope) const;
    const Key* machineWriteTarget() const;
    bool readNumber(const char* name, std::uint32_t& out, std::int32_t scope) const;

    bool isOpened = false;
    std::unique_ptr<Key> userKey;
    std::unique_ptr<Key> machineKey;
    std::unique_ptr<Key> machineKey32; // read-only; only in a 32-bit process
    bool isMachineReadOnlyFlag = true;
    bool areMachineWritesRefused = false;
    std::string productKeyName;
};

/** Makes ATLRegistryImpl::open act as in a 32-bit process on a 64-bit system (this library is built for
    x86-64 only), so that tests reach the 32-bit machine view. */
void setActsAs32BitProcessForTesting(bool is32Bit);

} // namespace DETAIL

using DETAIL::ATLRegistryImpl;
using DETAIL::IRegistryImpl;

/** An existing key of the settings store, found as the registry finds keys: each component of keyPath matches
    the spelling given, else the first in byte order that differs only in ASCII case. nullopt when a
    component is missing. */
std::optional<platform::SettingsKey> openRegistryKey(platform::Hive hive, const std::string& keyPath);

/** The process-wide lock of the registry functions. It always exists, so calls before Init_Zbl or racing
    Exit_Zbl are still serialised; create and destroy only mark its life for the start and exit order. */
namespace RegistryLock {
void create();
void destroy();
bool isCreated();
} // namespace RegistryLock

/** The process-wide settings store of the product. Every function takes RegistryLock; any thread. */
namespace Registry {
/** Opens the store for the product key name (of the user and the machine key), replacing an open one;
    true. */
bool open(const char* productKeyName);
/** False when the store is closed or the value is not found; out is then the default decoded as ASCII. */
bool getString(const char* name, const char* defaultValue, String& out, std::int32_t scope);
bool getStringOr(const char* name, const String& defaultValue, String& out, std::int32_t scope);
/** Refuses every later machine write of the open store; nothing when it is closed. */
void setMachineReadOnly();
/** Flushes and destroys the open store (or, inside withStore, lets the action's store go when it returns);
    true, also when it was closed. */
bool close();
/** Calls action with the open store while holding the lock; false (no call) when the store is closed. The
    action may call the other functions (the lock is recursive), close and open included: the store it was
    given then stays alive until it returns, no longer the process's store. */
bool withStore(const std::function<void(IRegistryImpl&)>& action);
} // namespace Registry

} // namespace Zh::Zbl
