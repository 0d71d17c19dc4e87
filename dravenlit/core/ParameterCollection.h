#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AbstractPluginParameter;
class GenericParameterOwner;

/** The ordered parameters of a plug-in core or processor (not owned), with the owner that receives
    beginChange/endChange when the collection is loaded as a whole. Interface thread. */
class ParameterCollection {
public:
    explicit ParameterCollection(GenericParameterOwner& changeOwner) : receiver(changeOwner) {}
    ParameterCollection(const ParameterCollection&) = delete;
    ParameterCollection& operator=(const ParameterCollection&) = delete;

    /** Appends parameter and answers its index. */
    int add(AbstractPluginParameter& parameter);
    int count() const { return static_cast<int>(list.size()); }
    /** The parameter at index, or null when the index is outside the collection. */
    AbstractPluginParameter* at(int index) const;
    GenericParameterOwner& owner() const { return receiver; }

    /** Sets parameter i to values[i] for i below both counts. */
    void setValues(const std::vector<float>& values, std::int32_t flags);
    /** out gets every parameter's value, in order. */
    void getValues(std::vector<float>& out) const;

    /** The plug-in id that preset files of this collection carry; empty until first needed. */
    std::string tag;

private:
    GenericParameterOwner& receiver;
    std::vector<AbstractPluginParameter*> list;
};
