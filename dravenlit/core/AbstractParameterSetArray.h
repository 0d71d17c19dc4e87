#pragma once

#include <vector>

class AbstractPluginParameter;
class PluginParameterSet;

/** An array of parameter sets (the bands of an equaliser) seen as one run of parameter indices. The base of
    ParameterSetArray<T>, which owns the sets. No lock. */
class AbstractParameterSetArray {
public:
    virtual ~AbstractParameterSetArray() = default;

    /** Every parameter of every set, sets in order. */
    virtual void appendParameters(std::vector<AbstractPluginParameter*>& list) const;
    /** Whether index lies within the array's run of indices; -1 asks whether it covers any parameter. */
    virtual bool covers(int index) const;
    virtual int count() const = 0;
    /** The set at position i, or null. */
    virtual PluginParameterSet* set(int i) const = 0;
    /** Every parameter of every set to its default, with flags 0. */
    virtual void resetToDefaults();
    /** Index of the first set's first parameter; -1 with no set or an empty first set. */
    virtual int firstParameterIndex() const;

    /** Index of the last set's last parameter; firstParameterIndex() with no set or an empty last set. */
    int lastParameterIndex() const;
};
