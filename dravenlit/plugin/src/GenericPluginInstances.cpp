#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/StateHistory.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

/** Case-insensitive first, bytes to break ties: a total order, so only equal names compare equal. */
bool sortsBefore(const std::string& left, const std::string& right) {
    const auto folded = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    const auto [leftEnd, rightEnd] = std::mismatch(left.begin(), left.end(), right.begin(), right.end(),
                                                   [&](char l, char r) { return folded(l) == folded(r); });
    if (leftEnd != left.end() && rightEnd != right.end()) return folded(*leftEnd) < folded(*rightEnd);
    if (left.size() != right.size()) return left.size() < right.size();
    return left < right;
}

/** Under the plug-in lock, after a name changed. */
void sortInstanceList() {
    std::vector<GenericPlugin*>& instances = processWide().instances;
    std::stable_sort(instances.begin(), instances.end(),
                     [](const GenericPlugin* left, const GenericPlugin* right) {
                         return sortsBefore(left->instanceName(), right->instanceName());
                     });
}

/** A name as the list and the hosts may show it: control characters (C0, DEL, C1) dropped and at most
    kMaximumInstanceNameLength characters kept; a name comes from the user or a host's track name. */
std::string cleanedName(const std::string& name) {
    std::string cleaned;
    cleaned.reserve(std::min(name.size(), std::size_t{4} * GenericPlugin::kMaximumInstanceNameLength));
    std::int32_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (byte == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation && characters++ == GenericPlugin::kMaximumInstanceNameLength) break;
        cleaned.push_back(static_cast<char>(byte));
    }
    return cleaned;
}

} // namespace

// Every name and number below is read and written under the plug-in lock: the interface threads of several
// instances and the host's chunk calls reach them at the same time.

std::int32_t GenericPlugin::instanceNumber() {
    ScopedLock guard(pluginLock());
    std::int32_t& next = processWide().nextInstanceNumber;
    if (ownNumber == -1) ownNumber = next < kLargestInstanceNumber ? next++ : next;
    return ownNumber;
}

std::int32_t GenericPlugin::assignedInstanceNumber() const {
    ScopedLock guard(pluginLock());
    return ownNumber;
}

std::string GenericPlugin::instanceName() const {
    ScopedLock guard(pluginLock());
    return ownName;
}

bool GenericPlugin::hasAutomaticName() const {
    ScopedLock guard(pluginLock());
    return automaticName;
}

std::string GenericPlugin::hostTrackName() const {
    ScopedLock guard(pluginLock());
    return trackName;
}

void GenericPlugin::updateInstanceName(const std::string& requested) {
    {
        ScopedLock guard(pluginLock());
        const std::string name = cleanedName(requested);
        if (!automaticName && (name.empty() || name == ownName)) return;
        std::string candidate = name;
        if (automaticName) {
            std::string base = trackName;
            if (base.empty()) {
                const VersionInfo* product = VersionInfo::shared();
                if (product != nullptr) base = product->productName();
            }
            const std::vector<GenericPlugin*>& instances = processWide().instances;
            const auto takenByOther = [&](const std::string& wanted) {
                return std::any_of(instances.begin(), instances.end(), [&](const GenericPlugin* other) {
                    return other != this && other->ownName == wanted;
                });
            };
            // On a list sorted by name this is the first core that does not sort before the candidate;
            // looking at every core keeps the answer unique also while the list order is off. Each step past
            // a candidate needs another core that holds it, so the search ends within the list's length.
            candidate = base;
            for (std::int32_t i = 2; takenByOther(candidate); ++i)
                candidate = base + " (" + std::to_string(i) + ")";
        }
        if (candidate == ownName) return;
        ownName = std::move(candidate);
        sortInstanceList();
    }
    // Outside the lock: the interface may ask another instance for its name from another thread meanwhile.
    sendInterfaceEvent(Listener::kInstanceNameChanged, 0);
}

void GenericPlugin::setInstanceName(const std::string& wanted) {
    // Copied under the lock: the list of another instance renames this one from its own interface thread.
    std::string name;
    {
        ScopedLock guard(pluginLock());
        name = cleanedName(wanted);
        // Nothing but control characters is refused; only an empty name asks for automatic naming.
        if (!wanted.empty() && name.empty()) return;
        if (automaticName && name.empty()) return;
        if (!automaticName && name == ownName) return;
        automaticName = name.empty();
    }
    updateInstanceName(name);
    if (Adapter* host = adapter.load()) host->presetNameChanged(1);
}

void GenericPlugin::setHostTrackName(const std::string& text) {
    if ((flags & kNamedInstance) == 0) return;
    {
        ScopedLock guard(pluginLock());
        std::string cleaned = cleanedName(text);
        if (cleaned == trackName) return;
        trackName = std::move(cleaned);
        if (!automaticName) return;
    }
    updateInstanceName(std::string{});
}

void GenericPlugin::adoptInstanceNumber(std::int32_t number) {
    // A negative number is none; the numbering must still have room for further numbers after it.
    if (number < 0 || number >= kLargestInstanceNumber) return;
    ScopedLock guard(pluginLock());
    if (number == ownNumber) return;
    ProcessWide& shared = processWide();
    const bool taken = std::any_of(shared.instances.begin(), shared.instances.end(),
                                   [&](const GenericPlugin* other) { return other->ownNumber == number; });
    if (taken) return;
    ownNumber = number;
    shared.nextInstanceNumber = std::max(shared.nextInstanceNumber, number + 1);
}

std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> GenericPlugin::otherInstances() {
    ScopedLock guard(pluginLock());
    std::vector<std::unique_ptr<InstanceProxy>> others;
    const std::vector<GenericPlugin*>& instances = processWide().instances;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        GenericPlugin* other = instances[i];
        if (other == this) continue;
        auto proxy = std::make_unique<InstanceProxy>(other->instanceNumber(), static_cast<std::int32_t>(i));
        proxy->setChannelCount(other->audioSourceProxyCount());
        others.push_back(std::move(proxy));
    }
    return others;
}

void GenericPlugin::restoreInstanceName(bool automatic, const std::string& name) {
    {
        ScopedLock guard(pluginLock());
        automaticName = automatic;
        std::string cleaned = cleanedName(name);
        if (cleaned == ownName) return;
        ownName = std::move(cleaned);
        sortInstanceList();
    }
    sendInterfaceEvent(Listener::kInstanceNameChanged, 0);
}

void GenericPlugin::makeStateHistory() {
    undo = std::make_unique<UndoHistory>(*this);
    compare = std::make_unique<CompareStates>(*this);
}
