/*
 * Takes snapshots of a plug-in's parameter values, preset identity and interface state and puts
 * them back, for undo and redo and for switching between two settings. Both uses build on one list
 * of entries of fixed size: the undo history walks it as a ring, the compare states hold two
 * slots. Each snapshot notes a compare slot, so an undo step can first switch to that slot and
 * then restore the values. The two helpers reach each other through the plug-in, where either may
 * be absent. A state is pushed after a change, so the first entry has to be stored when the
 * interface opens, or the first undo would have nothing to return to.
 */
#include "dravenlit/plugin/StateHistory.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/CriticalSection.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr const char* kInitialStateDescription = "Initial state";

} // namespace

// A negative count gives an empty list; converted directly to size_t it would ask for an enormous
// one.
GenericPlugin::StateList::StateList(GenericPlugin& core, std::int32_t entryCount)
    : plugin(core), entries(static_cast<std::size_t>(std::max(entryCount, std::int32_t{0}))) {}

void GenericPlugin::StateList::store(std::int32_t index, const std::string& description,
                                     std::int32_t compareSlot) {
    if (index < 0 || index >= size()) return;
    Entry& target = entries[static_cast<std::size_t>(index)];
    target.description = description;
    const PresetState& preset = plugin.presetState();
    target.presetName = preset.name.get();
    target.presetPath = preset.path.get();
    target.presetModified = preset.modified.get();
    target.compareSlot = compareSlot;
    target.values.clear();
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        const AbstractPluginParameter* held = plugin.parameter(i);
        // A missing parameter is stored as 0 rather than skipped, so that position i of the values
        // stays parameter i.
        target.values.push_back(held != nullptr ? held->value() : 0.0f);
    }
    target.extraState = plugin.interfaceState;
    target.stored = true;
}

void GenericPlugin::StateList::restore(std::int32_t index) {
    if (index < 0 || index >= size()) return;
    const Entry& source = entries[static_cast<std::size_t>(index)];
    // An entry never stored holds no state: giving its empty values would zero the parameters.
    if (!source.stored) return;

    // The interface's renderer waits while the state goes in, so that no frame shows half of it.
    InterfaceUse use(plugin);
    // Stays empty when no interface is attached or it has no lock. Declared after the interface
    // use, it is released before that use ends, while the listener that owns the lock is still
    // held.
    std::optional<ScopedLock> rendering;
    if (Listener* attached = use.listener())
        if (CriticalSection* lock = attached->renderLock()) rendering.emplace(*lock);
    plugin.beginChange();
    // The smaller count rules: with 10 stored values and 12 parameters, the first 10 are set and
    // the last two keep what they have.
    const int count = std::min(plugin.parameterCount(), static_cast<int>(source.values.size()));
    for (int i = 0; i < count; ++i)
        if (AbstractPluginParameter* target = plugin.parameter(i))
            target->setValue(source.values[static_cast<std::size_t>(i)], 0);
    plugin.allChanged();
    plugin.endChange();

    // After the values: setting them marked the preset modified, and the entry's own mark wins.
    PresetState& preset = plugin.presetState();
    // Compared before the path is overwritten. Host and interface hear of a preset change when the
    // path differs; a step within one preset sends just the restored event.
    const bool otherPreset = source.presetPath != preset.path.get();
    preset.name.set(source.presetName);
    preset.path.set(source.presetPath);
    preset.modified.set(source.presetModified);
    if (otherPreset) {
        if (Adapter* host = plugin.hostAdapter()) host->presetNameChanged(0);
        plugin.sendInterfaceEvent(Listener::kPresetChanged, 0);
    }
    // Put back before the event goes out, so that a listener reading it in answer finds the
    // restored state.
    plugin.interfaceState = source.extraState;
    plugin.sendInterfaceEvent(Listener::kStateRestored, 0);
}

GenericPlugin::UndoHistory::UndoHistory(GenericPlugin& core) : plugin(core), states(core, kEntryCount) {}

std::int32_t GenericPlugin::UndoHistory::compareSlot() const {
    // Without compare states, snapshots are filed under slot 0.
    const CompareStates* compare = plugin.compareStates();
    return compare != nullptr ? compare->current : 0;
}

void GenericPlugin::UndoHistory::push(const std::string& description) {
    // The ring moves on first and then writes, so the current entry holds the newest state. Old
    // redo entries further on keep their data, but a redo count of 0 puts them out of reach.
    current = (current + 1) % kEntryCount;
    states.store(current, description, compareSlot());
    redoCount = 0;
    // Not the ring size: the 100th undo would wrap onto the entry just written.
    undoCount = std::min(undoCount + 1, kLargestUndoCount);
}

void GenericPlugin::UndoHistory::step(std::int32_t delta) {
    // The remainder of a negative number is not positive in C++: a step of -1 from entry 0 gives
    // -1, and adding the ring size turns that into the last entry.
    current = ((current + delta) % kEntryCount + kEntryCount) % kEntryCount;
    CompareStates* compare = plugin.compareStates();
    const StateList::Entry& landed = states.entry(current);
    if (landed.stored) {
        // Must come before the restore: select saves the live values into the slot being left, and
        // after the restore they would be gone.
        if (compare != nullptr) compare->select(landed.compareSlot);
        states.restore(current);
    }
    if (compare != nullptr) compare->modified = true;
}

// Compares parameters alone; a new preset name or interface state is no change here. A current
// entry without values counts as changed as soon as the plug-in has a parameter.
bool GenericPlugin::UndoHistory::hasChanged() const {
    const std::vector<float>& stored = states.entry(current).values;
    if (plugin.parameterCount() != static_cast<int>(stored.size())) return true;
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        const AbstractPluginParameter* held = plugin.parameter(i);
        const float present = held != nullptr ? held->value() : 0.0f;
        if (std::fabs(present - stored[static_cast<std::size_t>(i)]) >
            AbstractPluginParameter::kChangeThreshold)
            return true;
    }
    return false;
}

void GenericPlugin::UndoHistory::undo() {
    if (undoCount < 1) return;
    // The counts move one from undo to redo: 3 and 0 become 2 and 1. The entry itself stays in the
    // ring for redo to step back onto.
    step(-1);
    --undoCount;
    redoCount = std::min(redoCount + 1, kLargestUndoCount);
}

void GenericPlugin::UndoHistory::redo() {
    if (redoCount < 1) return;
    step(1);
    undoCount = std::min(undoCount + 1, kLargestUndoCount);
    --redoCount;
}

void GenericPlugin::UndoHistory::editEnded() {
    // An edit that ends within the threshold of the current snapshot adds no step.
    if (!hasChanged()) return;
    push(std::string{});
    if (CompareStates* compare = plugin.compareStates()) compare->modified = true;
}

void GenericPlugin::UndoHistory::interfaceOpened() {
    // All three are 0 just until the first push, so opening again before it refreshes entry 0, and
    // opening later leaves the history alone.
    if (redoCount != 0 || undoCount != 0 || current != 0) return;
    states.store(0, kInitialStateDescription, compareSlot());
}

GenericPlugin::CompareStates::CompareStates(GenericPlugin& core) : plugin(core), states(core, 2) {}

// Saves the live state into the slot being left and changes the number, but loads nothing: the
// caller restores afterwards, toggle from the slot, an undo step from its own entry.
void GenericPlugin::CompareStates::select(std::int32_t slot) {
    if (slot == current || slot < 0 || slot >= states.size()) return;
    states.store(current, std::string{}, current);
    current = slot;
}

void GenericPlugin::CompareStates::copyToOther() {
    // 1 - current names the other of the two slots, 0 for 1 and 1 for 0. Both then agree, hence
    // the cleared mark.
    states.store(1 - current, std::string{}, current);
    modified = false;
}

void GenericPlugin::CompareStates::toggle() {
    select((current + 1) % 2);
    states.restore(current);
    // Pushed last, so that the snapshot holds the restored values and notes the new slot: the
    // toggle itself can be undone.
    if (UndoHistory* history = plugin.undoHistory()) history->push(std::string{});
}

void GenericPlugin::CompareStates::interfaceOpened() {
    // Runs once. Both slots start with the same state, so a first toggle without edits changes no
    // value.
    if (initialised) return;
    states.store(current, std::string{}, current);
    copyToOther();
    initialised = true;
}
