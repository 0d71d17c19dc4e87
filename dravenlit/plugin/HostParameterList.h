#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class GenericPluginBase;

/** The flat list of host parameters that stays compatible from product version to version: each version
    appends the parameters it added, and each enumerated parameter that a version extended gets one more
    entry ("Ex " + its name) covering the new slice of its entries. A value written to any entry reaches the
    matching parameter of the plug-in core and of the bound processor. Built once by the host adapter after
    core and processor exist, deleted with the adapter; its shape never changes afterwards, only the stored
    host values do (any host thread). */
class HostParameterList {
public:
    /** Text shown for a host value that lies outside its entry's slice. */
    static constexpr const char* kOtherText = "(Other)";
    static constexpr const char* kExtensionPrefix = "Ex";
    /** A value whose unit range on an extension entry exceeds this lies in that extension's slice. */
    static constexpr float kGoverningThreshold = 0.001f;

    /** Builds the entries from the core's parameters and version ends, then names them. */
    explicit HostParameterList(GenericPluginBase& plugin);
    HostParameterList(const HostParameterList&) = delete;
    HostParameterList& operator=(const HostParameterList&) = delete;

    /** The processor whose parameters mirror the core's; null unbinds and returns only once no host value
        that another thread is setting still uses the old processor, so it may then be deleted. */
    void bindProcessor(GenericPluginBase* processor);

    /** The host's parameter count. */
    std::int32_t entryCount() const { return static_cast<std::int32_t>(entries.size()); }
    /** The plug-in parameter an entry stands for; -1 outside the list. */
    std::int32_t parameterIndexAt(std::int32_t entry) const;
    /** The version level whose slice the entry covers; -1 outside the list. */
    std::int32_t levelAt(std::int32_t entry) const;
    /** The parameter's next entry after this one, -1 at the end of its chain or outside the list. */
    std::int32_t nextEntryOf(std::int32_t entry) const;
    /** A parameter's first entry; -1 for an index that is no parameter. */
    std::int32_t mainEntryOf(std::int32_t parameterIndex) const;
    /** The host-facing name; empty outside the list. */
    std::string nameAt(std::int32_t entry) const;

    /** The stored host value (0 to 1); 0 outside the list. */
    float hostValueAt(std::int32_t entry) const;
    /** Stores the value and, unless a later extension of the parameter holds a value in its own slice,
        sets the parameter of core and processor from it without reporting back to the host. Nothing
        outside the list. */
    void setHostValue(std::int32_t entry, float hostValue);
    /** The entry whose slice holds the value (the main entry when no extension does); -1 for an index that
        is no parameter. */
    std::int32_t governingEntry(std::int32_t parameterIndex, float value) const;
    /** The parameter's value as the entry's host value; 0 outside the list. */
    float toHostValue(std::int32_t entry, float value) const;
    /** The parameter's default as the entry's host value; 0 outside the list. */
    float defaultHostValue(std::int32_t entry) const;
    /** The parameter's display text of the host value on that entry, kOtherText when the value lies
        outside the entry's slice; empty outside the list. */
    std::string hostDisplayText(std::int32_t entry, float hostValue) const;
    /** Stores every entry's host value of its parameter's current value; changed (when given) receives the
        entries whose value moved by more than the change threshold. */
    void refreshHostValues(std::vector<std::int32_t>* changed);

private:
    struct Entry {
        Entry(float value, std::int32_t parameter, std::int32_t version)
            : hostValue(value), parameterIndex(parameter), level(version) {}
        Entry(const Entry& other)
            : hostValue(other.hostValue.load(std::memory_order_relaxed)), parameterIndex(other.parameterIndex),
              level(other.level), next(other.next), name(other.name) {}
        Entry& operator=(const Entry&) = delete;

        std::atomic<float> hostValue;
        std::int32_t parameterIndex;
        std::int32_t level;
        std::int32_t next = -1;
        std::string name;
    };

    void build();
    void nameExtensions();
    bool isEntry(std::int32_t entry) const { return entry >= 0 && entry < entryCount(); }

    GenericPluginBase& plugin;
    std::vector<std::int32_t> mainEntries;
    std::atomic<GenericPluginBase*> processor{nullptr};
    /** setHostValue calls between taking the bound processor and finishing with it. */
    std::atomic<std::int32_t> processorUsers{0};
    std::vector<Entry> entries;
};
