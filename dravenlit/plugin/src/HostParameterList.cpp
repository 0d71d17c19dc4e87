/*
 * Presents the plug-in's parameters to a host as a flat list whose earlier entries keep their
 * places as versions add parameters or extend ranges. A parameter has one main entry, and each
 * extension of its range adds another entry, linked through next. Host values arrive in
 * setHostValue, which finds the entry that governs the parameter and passes its value to the core
 * and to the bound processor. In the other direction, refreshHostValues recomputes the entries
 * from the core's values. The list is built once, in the constructor, and the lookups rely on its
 * order.
 */
#include "dravenlit/plugin/HostParameterList.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/plugin/GenericPluginBase.h"

#include <algorithm>
#include <cmath>
#include <thread>

// The order matters: naming walks the chains that build creates.
HostParameterList::HostParameterList(GenericPluginBase& owner) : plugin(owner) {
    build();
    nameExtensions();
}

// Goes version by version, adding the version's new parameters first and then the extensions of
// older ones. With version ends 3 and 5, seven parameters, and parameter 1 extended in the second
// version, entries 0 to 2 are parameters 0 to 2, entries 3 and 4 are parameters 3 and 4, entry 5
// extends parameter 1, and entries 6 and 7 are parameters 5 and 6.
void HostParameterList::build() {
    const std::int32_t count = plugin.parameterCount();
    mainEntries.assign(static_cast<std::size_t>(count), -1);
    const std::vector<std::int32_t>& versionEnds = plugin.versionEnds;
    std::int32_t previous = 0;
    for (std::int32_t v = 0;; ++v) {
        // The table ends at -1 or at its last element. One more round follows the listed versions
        // and takes the remaining parameters.
        const bool listed = static_cast<std::size_t>(v) < versionEnds.size() &&
                            versionEnds[static_cast<std::size_t>(v)] != -1;
        const bool last = !listed;
        // A version table that shrinks or overshoots the parameters cannot take a parameter twice or one
        // that does not exist.
        const std::int32_t end =
            last ? count : std::clamp(versionEnds[static_cast<std::size_t>(v)], previous, count);

        for (std::int32_t p = previous; p < end; ++p) {
            // Recorded before the append, when the entry count is still the index the new entry
            // will get.
            mainEntries[static_cast<std::size_t>(p)] = entryCount();
            const AbstractPluginParameter& parameter = *plugin.parameter(p);
            entries.emplace_back(parameter.toUnitRange(parameter.value(), v), p, v);
        }
        for (std::int32_t p = 0; p < previous; ++p) {
            const AbstractPluginParameter& parameter = *plugin.parameter(p);
            // Level v - 1 is the one before this version; -1 there means the range was not
            // extended and no entry is needed.
            if (parameter.maximumForLevel(v - 1) == -1) continue;
            // The parameter was extended in this version: its chain gets one more entry.
            for (std::int32_t x = entryCount() - 1; x >= 0; --x) {
                // Searching from the back finds the parameter's newest entry, the tail of its
                // chain. As entries are only appended, indices rise along every chain, and
                // setHostValue depends on that.
                if (entries[static_cast<std::size_t>(x)].parameterIndex == p) {
                    entries[static_cast<std::size_t>(x)].next = entryCount();
                    break;
                }
            }
            entries.emplace_back(parameter.toUnitRange(parameter.value(), v), p, v);
        }
        previous = end;
        if (last) break;
    }
}

// The first extension carries the bare prefix and later ones a number starting at 2: for a
// parameter Gain, the chain reads Gain, prefix Gain, prefix2 Gain.
void HostParameterList::nameExtensions() {
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(mainEntries.size()); ++p) {
        const std::string& hostName = plugin.parameter(p)->hostName();
        std::int32_t j = 0;
        for (std::int32_t x = mainEntries[static_cast<std::size_t>(p)]; x != -1;
             x = entries[static_cast<std::size_t>(x)].next, ++j) {
            std::string& name = entries[static_cast<std::size_t>(x)].name;
            if (j == 0)
                name = hostName;
            else if (j == 1)
                name = std::string(kExtensionPrefix) + " " + hostName;
            else
                name = std::string(kExtensionPrefix) + std::to_string(j) + " " + hostName;
        }
    }
}

// Only binding null waits, so the old processor must be unbound this way before it is deleted.
// Don't unbind from within a setHostValue call on the same thread: its own count would keep the
// loop from ending.
void HostParameterList::bindProcessor(GenericPluginBase* bound) {
    processor.store(bound);
    // A host may automate from any thread while the adapter replaces the processor: the old one is deleted
    // only after every call that took it has finished with it.
    if (bound == nullptr)
        while (processorUsers.load() != 0)
            std::this_thread::yield();
}

// Like the lookups below, answers -1 for an index outside the list.
std::int32_t HostParameterList::parameterIndexAt(std::int32_t entry) const {
    return isEntry(entry) ? entries[static_cast<std::size_t>(entry)].parameterIndex : -1;
}

std::int32_t HostParameterList::levelAt(std::int32_t entry) const {
    return isEntry(entry) ? entries[static_cast<std::size_t>(entry)].level : -1;
}

std::int32_t HostParameterList::nextEntryOf(std::int32_t entry) const {
    return isEntry(entry) ? entries[static_cast<std::size_t>(entry)].next : -1;
}

std::int32_t HostParameterList::mainEntryOf(std::int32_t parameterIndex) const {
    if (parameterIndex < 0 || parameterIndex >= static_cast<std::int32_t>(mainEntries.size())) return -1;
    return mainEntries[static_cast<std::size_t>(parameterIndex)];
}

std::string HostParameterList::nameAt(std::int32_t entry) const {
    return isEntry(entry) ? entries[static_cast<std::size_t>(entry)].name : std::string{};
}

float HostParameterList::hostValueAt(std::int32_t entry) const {
    return isEntry(entry) ? entries[static_cast<std::size_t>(entry)].hostValue.load(std::memory_order_relaxed)
                          : 0.0f;
}

// Stores the value even when it has no effect now, because it may govern later. Suppose entry 1
// has extension 5: while 5 holds a value in its slice, writes to 1 are only remembered. When the
// host moves 5 out of its slice, entry 1 governs again and its remembered value is applied.
void HostParameterList::setHostValue(std::int32_t entry, float hostValue) {
    if (!isEntry(entry)) return;
    Entry& written = entries[static_cast<std::size_t>(entry)];
    written.hostValue.store(hostValue, std::memory_order_relaxed);

    const std::int32_t p = written.parameterIndex;
    const AbstractPluginParameter& parameter = *plugin.parameter(p);
    std::int32_t governing = mainEntries[static_cast<std::size_t>(p)];
    float unused = 0.0f;
    for (std::int32_t x = entries[static_cast<std::size_t>(governing)].next; x != -1;
         x = entries[static_cast<std::size_t>(x)].next) {
        const Entry& extension = entries[static_cast<std::size_t>(x)];
        // The conversion fails for a value outside the extension's slice, so the last extension
        // that succeeds wins; the converted number itself is not needed here.
        if (parameter.fromUnitRange(extension.hostValue.load(std::memory_order_relaxed), extension.level, unused))
            governing = x;
    }
    // A later extension holds a value in its own slice: that value stands, the old entry's does not.
    if (governing > entry) return;

    const Entry& source = entries[static_cast<std::size_t>(governing)];
    const float unit = source.hostValue.load(std::memory_order_relaxed);
    float value = 0.0f;
    if (AbstractPluginParameter* core = plugin.parameter(p); core->fromUnitRange(unit, source.level, value))
        core->setValue(value, GenericPluginBase::kFromHost);
    // Counted before the pointer is read. Either bindProcessor sees the count and waits, or this
    // call already reads null; the reverse order would leave a gap in which the processor could be
    // deleted.
    processorUsers.fetch_add(1);
    if (GenericPluginBase* bound = processor.load()) {
        AbstractPluginParameter* mirrored = bound->parameter(p);
        if (mirrored != nullptr && mirrored->fromUnitRange(unit, source.level, value))
            mirrored->setValue(value, GenericPluginBase::kFromHost);
    }
    // Must stay after the last use of the processor, since this lets a waiting bindProcessor
    // continue.
    processorUsers.fetch_sub(1);
}

// Finds the entry from a plain value rather than from the stored host values: the last extension
// whose unit value exceeds the threshold, or else the main entry. Gives -1 for an unknown
// parameter.
std::int32_t HostParameterList::governingEntry(std::int32_t parameterIndex, float value) const {
    std::int32_t governing = mainEntryOf(parameterIndex);
    if (governing == -1) return -1;
    const AbstractPluginParameter& parameter = *plugin.parameter(parameterIndex);
    for (std::int32_t x = entries[static_cast<std::size_t>(governing)].next; x != -1;
         x = entries[static_cast<std::size_t>(x)].next) {
        if (parameter.toUnitRange(value, entries[static_cast<std::size_t>(x)].level) > kGoverningThreshold)
            governing = x;
    }
    return governing;
}

float HostParameterList::toHostValue(std::int32_t entry, float value) const {
    if (!isEntry(entry)) return 0.0f;
    const Entry& chosen = entries[static_cast<std::size_t>(entry)];
    return plugin.parameter(chosen.parameterIndex)->toUnitRange(value, chosen.level);
}

float HostParameterList::defaultHostValue(std::int32_t entry) const {
    if (!isEntry(entry)) return 0.0f;
    const Entry& chosen = entries[static_cast<std::size_t>(entry)];
    const AbstractPluginParameter& parameter = *plugin.parameter(chosen.parameterIndex);
    return parameter.toUnitRange(parameter.defaultValue(), chosen.level);
}

std::string HostParameterList::hostDisplayText(std::int32_t entry, float hostValue) const {
    if (!isEntry(entry)) return {};
    const Entry& chosen = entries[static_cast<std::size_t>(entry)];
    const AbstractPluginParameter& parameter = *plugin.parameter(chosen.parameterIndex);
    float value = 0.0f;
    // The value belongs to another entry's slice, so this entry has no number of its own to show.
    if (!parameter.fromUnitRange(hostValue, chosen.level, value)) return kOtherText;
    return parameter.displayText(value);
}

// Updates whole chains, since one change can move a parameter out of one slice and into another.
// Indices of changed entries are appended to the given list, which is not cleared first; null
// skips the report.
void HostParameterList::refreshHostValues(std::vector<std::int32_t>* changed) {
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(mainEntries.size()); ++p) {
        const AbstractPluginParameter& parameter = *plugin.parameter(p);
        const float current = parameter.value();
        for (std::int32_t x = mainEntries[static_cast<std::size_t>(p)]; x != -1;
             x = entries[static_cast<std::size_t>(x)].next) {
            Entry& refreshed = entries[static_cast<std::size_t>(x)];
            const float now = parameter.toUnitRange(current, refreshed.level);
            // The exchange stores the new value and returns the old one in a single step, so a
            // host write cannot slip in between. Even a change too small to report is stored.
            const float before = refreshed.hostValue.exchange(now, std::memory_order_relaxed);
            if (changed != nullptr && std::fabs(now - before) > AbstractPluginParameter::kChangeThreshold)
                changed->push_back(x);
        }
    }
}
