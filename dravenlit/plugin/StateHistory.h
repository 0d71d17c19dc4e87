#pragma once

#include "dravenlit/plugin/GenericPlugin.h"

#include <cstdint>
#include <string>
#include <vector>

/** Stored snapshots of one core's state: the sound parameter values, the current preset and the interface's
    view state. The undo history keeps a ring of them, the A/B comparison two. Interface thread. */
class GenericPlugin::StateList {
public:
    struct Entry {
        std::string description;
        std::string presetName;
        std::string presetPath;
        bool presetModified = false;
        std::int32_t compareSlot = 0;
        std::vector<float> values;
        std::string extraState;
        /** Whether the entry was ever stored; an entry that was not is never restored. */
        bool stored = false;
    };

    StateList(GenericPlugin& core, std::int32_t entryCount);
    virtual ~StateList() = default;
    StateList(const StateList&) = delete;
    StateList& operator=(const StateList&) = delete;

    /** Takes the core's present state into entry index; compareSlot is the A/B slot current now. An index
        outside the list stores nothing. */
    void store(std::int32_t index, const std::string& description, std::int32_t compareSlot);
    /** Gives the core the entry's state as one change of all parameters; tells the host and the interface of
        a different preset, then the interface of the restored state. Nothing for an entry never stored. */
    void restore(std::int32_t index);
    std::int32_t size() const { return static_cast<std::int32_t>(entries.size()); }
    /** index 0 to size() - 1. */
    const Entry& entry(std::int32_t index) const { return entries[static_cast<std::size_t>(index)]; }

private:
    GenericPlugin& plugin;
    std::vector<Entry> entries;
};

/** The undo history: a ring of 100 stored states, the entry current holding the present one. Owned by the
    core; interface thread. undoCount and redoCount stop one below the ring size, so that undo never wraps
    onto the newest state. */
class GenericPlugin::UndoHistory {
public:
    static constexpr std::int32_t kEntryCount = 100;
    static constexpr std::int32_t kLargestUndoCount = kEntryCount - 1;

    explicit UndoHistory(GenericPlugin& core);
    virtual ~UndoHistory() = default;

    /** Stores the present state as the next entry; the redo steps are dropped. */
    void push(const std::string& description);
    /** Moves by delta entries round the ring and restores that entry (selecting its A/B slot first); marks
        the A/B comparison modified. */
    void step(std::int32_t delta);
    /** Whether the present values differ from the current entry's by more than the change threshold, or their
        number does. */
    bool hasChanged() const;

    // Commands of the interface.
    /** Nothing while undoCount is 0. */
    void undo();
    /** Nothing while redoCount is 0. */
    void redo();
    /** At the end of a parameter edit: a push when something changed. */
    void editEnded();
    /** When the core's first interface opens: the initial state, once. */
    void interfaceOpened();

    std::int32_t redoCount = 0;
    std::int32_t undoCount = 0;
    std::int32_t current = 0;

    const StateList& storedStates() const { return states; }

private:
    /** The A/B slot current now, 0 while the core has no A/B comparison. */
    std::int32_t compareSlot() const;

    GenericPlugin& plugin;
    StateList states;
};

/** The A/B comparison: two stored states, one of them current (0 A, 1 B). modified is set by every completed
    edit and every undo or redo step and cleared when both slots are made equal. Owned by the core; interface
    thread. */
class GenericPlugin::CompareStates {
public:
    explicit CompareStates(GenericPlugin& core);
    virtual ~CompareStates() = default;

    /** Stores the present state into the current slot and makes slot current, without restoring. Nothing
        for the current slot or one that is neither 0 nor 1. */
    void select(std::int32_t slot);
    /** The present state into the other slot; the two are equal then. */
    void copyToOther();

    // Commands of the interface.
    /** A to B or B to A: the other slot's state is restored and an undo step pushed. */
    void toggle();
    /** When the core's first interface opens: both slots take the present state, once. */
    void interfaceOpened();

    std::int32_t current = 0;
    bool modified = false;
    bool initialised = false;

    const StateList& storedStates() const { return states; }

private:
    GenericPlugin& plugin;
    StateList states;
};
