#pragma once

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/ValueFormatting.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/** A choice among numbered entries; T is an enumeration, int or bool. Its value is the entry index, between
    minimumIndex and maximumIndex; with a value table, index i stands for valueTable[i - firstIndex], without
    one the index is the entry itself. Entry names (one comma-separated text) make its text; level ranges let
    one parameter appear to hosts as several entries that each cover a slice of the indices. Lives in its
    owner as any parameter; no lock. */
template <class T> class IndexedPluginParameter : public AbstractPluginParameter {
    static_assert(std::is_enum_v<T> || std::is_integral_v<T>, "entries are enumerations, int or bool");

public:
    /** A slice of the entries shown to hosts as its own entry: up to maximumIndex, for levels up to level. */
    struct LevelRange {
        int maximumIndex;
        int level;
    };

    /** Indices 0…1, no table, no names; defaultEntry is the default and the current entry. */
    IndexedPluginParameter(GenericParameterOwner& owner, std::string name, T defaultEntry = T{})
        : AbstractPluginParameter(owner, Kind::indexed, std::move(name)), defaultChoice(defaultEntry),
          currentChoice(defaultEntry) {}

    /** false, with nothing changed, when maximumIndex < minimumIndex. */
    bool setRange(int minimumIndex, int maximumIndex) {
        if (maximumIndex < minimumIndex) return false;
        lowestIndex = minimumIndex;
        highestIndex = maximumIndex;
        return true;
    }
    /** Entry names as one comma-separated text ("Disabled,Enabled"); name i belongs to index minimum + i. */
    void setNames(std::string_view commaList) {
        splitCommaList(commaList, ownNames);
        names = &ownNames;
    }
    /** Uses a list of names that outlives the parameter (shared by several parameters). */
    void shareNames(const std::vector<std::string>& list) { names = &list; }
    const std::vector<std::string>* entryNames() const { return names; }
    /** Index firstIndex + i stands for entry table[i]. false, with nothing changed, for an empty table. */
    bool setValueTable(std::vector<int> table, int firstIndex) {
        if (table.empty()) return false;
        valueTable = std::move(table);
        tableStart = firstIndex;
        return true;
    }
    void setLevelRanges(std::vector<LevelRange> ranges) { levelRanges = std::move(ranges); }
    /** Changes the default only; the current entry stays. */
    void setDefaultEntry(T entry) { defaultChoice = entry; }

    T entry() const { return currentChoice.load(std::memory_order_acquire); }
    T defaultEntry() const { return defaultChoice; }

    /** The index of entry: the entry itself without a table; with one its position plus firstIndex, or
        firstIndex when the table does not hold it. */
    int indexOfValue(T entry) const {
        if (valueTable.empty()) return toInt(entry);
        const auto found = std::find(valueTable.begin(), valueTable.end(), toInt(entry));
        if (found == valueTable.end()) return tableStart;
        return tableStart + static_cast<int>(found - valueTable.begin());
    }
    /** The entry of index as an int: the index itself without a table, else the table entry at index -
        firstIndex, held within the table (before it the first entry, beyond it the last). */
    int valueAt(int index) const { return toInt(entryFor(index)); }
    /** setValue(indexOfValue(entry), 0); answers entry. */
    T selectValue(T entry) {
        setValue(static_cast<float>(indexOfValue(entry)), 0);
        return entry;
    }

    /** Listeners (not owned) get the entry, not the index. */
    void addListener(ValueAssignable<T>& listener) { listeners.push_back(&listener); }
    /** false when listener was not added. */
    bool removeListener(ValueAssignable<T>& listener) {
        const auto found = std::find(listeners.begin(), listeners.end(), &listener);
        if (found == listeners.end()) return false;
        listeners.erase(found);
        return true;
    }

    float toUnitRange(float x) const override {
        const long long span = spanOf(lowestIndex, highestIndex);
        if (span == 0) return 0.0f;
        return static_cast<float>(static_cast<double>(truncated(x) - lowestIndex) /
                                  static_cast<double>(span));
    }
    /** The nearest index; a unit number below 0 gives the minimum, above 1 the maximum. */
    float fromUnitRange(float unit) const override {
        return static_cast<float>(lowestIndex + nearestStep(unit, spanOf(lowestIndex, highestIndex)));
    }
    float toUnitRange(float x, int level) const override {
        if (levelRanges.empty()) return toUnitRange(x);
        const Slice slice = sliceOf(level);
        const long long i = truncated(x);
        if (i <= slice.lower || i > slice.upper) return 0.0f;
        return static_cast<float>(static_cast<double>(i - slice.lower) /
                                  static_cast<double>(slice.upper - slice.lower));
    }
    /** false when level lies beyond the first slice and unit picks the slice's lowest index, which belongs to
        the slice before. */
    bool fromUnitRange(float unit, int level, float& out) const override {
        if (levelRanges.empty()) {
            out = fromUnitRange(unit);
            return true;
        }
        const Slice slice = sliceOf(level);
        const long long step = nearestStep(unit, slice.upper - slice.lower);
        out = static_cast<float>(slice.lower + step);
        return !(slice.passedAny && step == 0);
    }
    /** A name (exact first, then ignoring case) gives its index; otherwise an integer within the range.
        Refused: out := value() and false. */
    bool parseText(std::string_view text, float& out) const override {
        if (names != nullptr) {
            auto match = std::find(names->begin(), names->end(), text);
            if (match == names->end())
                match = std::find_if(names->begin(), names->end(),
                                     [text](const std::string& n) { return compareNoCase(n, text) == 0; });
            if (match != names->end()) {
                // Name i belongs to index minimum + i, as displayText shows it.
                out = static_cast<float>(lowestIndex + (match - names->begin()));
                return true;
            }
        }
        const std::optional<int> typed = readTypedInteger(text);
        if (typed && *typed >= lowestIndex && *typed <= highestIndex) {
            out = static_cast<float>(*typed);
            return true;
        }
        out = value();
        return false;
    }
    /** The name of the index, or without names the entry as an integer. An index without a name shows as
        the index itself, never an exception. */
    std::string displayText(float x) const override {
        const long long i = truncated(x);
        if (names == nullptr) return formatInteger(toInt(entryFor(i)));
        const long long position = i - lowestIndex;
        if (position < 0 || position >= static_cast<long long>(names->size()))
            return formatInteger(static_cast<int>(i));
        return (*names)[static_cast<std::size_t>(position)];
    }
    /** Shortened with abbreviateName rather than cut. */
    std::string displayText(float x, int maxLength) const override {
        return abbreviateName(displayText(x), maxLength);
    }
    float defaultValue() const override { return static_cast<float>(indexOfValue(defaultChoice)); }
    int maximumForLevel(int level) const override {
        for (const LevelRange& range : levelRanges)
            if (range.level == level) return range.maximumIndex;
        return -1;
    }
    float maximum() const override { return static_cast<float>(highestIndex); }
    float minimum() const override { return static_cast<float>(lowestIndex); }
    float value() const override { return static_cast<float>(indexOfValue(entry())); }
    /** Any thread: each entry that replaced another is told to the owner once, the one left stored among
        them, though notices of racing writers may reach the owner in either order. */
    void setValue(float x, std::int32_t flags) override {
        const int i = clampIndex(truncated(x));
        const T chosen = entryFor(i);
        T seen = currentChoice.load(std::memory_order_acquire);
        // Compared and replaced as one step, as the host's thread and a mapped MIDI controller both write.
        do {
            if (i == indexOfValue(seen)) return;
        } while (!currentChoice.compare_exchange_weak(seen, chosen, std::memory_order_acq_rel,
                                                      std::memory_order_acquire));
        owner().parameterChanged(index(), static_cast<float>(i), flags);
    }
    bool isNumeric() const override { return names == nullptr || names->empty(); }
    void notifyListeners(float x) override {
        const T chosen = entryFor(clampIndex(truncated(x)));
        for (ValueAssignable<T>* listener : listeners)
            listener->setValue(chosen, this);
    }

private:
    struct Slice {
        long long lower;
        long long upper;
        bool passedAny;
    };

    static int toInt(T entry) { return static_cast<int>(entry); }
    static T fromInt(int i) {
        if constexpr (std::is_same_v<T, bool>)
            return i != 0;
        else
            return static_cast<T>(i);
    }
    /** x toward zero as an index; NaN and values beyond int count as the far ends. */
    static long long truncated(float x) {
        if (std::isnan(x)) return std::numeric_limits<int>::min();
        const double limited =
            std::clamp(static_cast<double>(x), static_cast<double>(std::numeric_limits<int>::min()),
                       static_cast<double>(std::numeric_limits<int>::max()));
        return static_cast<long long>(limited);
    }
    static long long spanOf(long long lower, long long upper) { return upper > lower ? upper - lower : 0; }
    /** The step nearest to unit × span, within 0…span. */
    static long long nearestStep(float unit, long long span) {
        if (span <= 0 || std::isnan(unit)) return 0;
        const double d = static_cast<double>(span);
        const double steps = std::trunc((0.5 / d + static_cast<double>(unit)) * d);
        return static_cast<long long>(std::clamp(steps, 0.0, d));
    }
    static std::optional<int> readTypedInteger(std::string_view text) {
        std::size_t p = 0;
        while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r')))
            ++p;
        if (p < text.size() && text[p] == '+') ++p;
        int number = 0;
        const auto [end, error] = std::from_chars(text.data() + p, text.data() + text.size(), number);
        if (error != std::errc{} || end == text.data() + p) return std::nullopt;
        return number;
    }
    int clampIndex(long long i) const {
        return static_cast<int>(std::clamp<long long>(i, lowestIndex, highestIndex));
    }
    T entryFor(long long i) const {
        if (valueTable.empty()) return fromInt(static_cast<int>(i));
        const long long last = static_cast<long long>(valueTable.size()) - 1;
        return fromInt(valueTable[static_cast<std::size_t>(std::clamp<long long>(i - tableStart, 0, last))]);
    }
    /** The level's slice: the first range whose level is at least level gives the upper index, every range
        passed before it the lower one. */
    Slice sliceOf(int level) const {
        Slice slice{lowestIndex, highestIndex, false};
        for (const LevelRange& range : levelRanges) {
            if (range.level >= level) {
                slice.upper = range.maximumIndex;
                return slice;
            }
            slice.lower = range.maximumIndex;
            slice.passedAny = true;
        }
        return slice;
    }

    T defaultChoice;
    int highestIndex = 1;
    int lowestIndex = 0;
    std::vector<int> valueTable;
    int tableStart = 0;
    // Written by the host's parameter thread and by the audio thread (a mapped MIDI controller).
    std::atomic<T> currentChoice;
    const std::vector<std::string>* names = nullptr;
    std::vector<std::string> ownNames;
    std::vector<LevelRange> levelRanges;
    std::vector<ValueAssignable<T>*> listeners;
};
