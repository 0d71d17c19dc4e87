#pragma once

#include <cstdint>
#include <string>

class AbstractPluginParameter;
class GenericParameterResponder;

/** What every parameter reports to: the plug-in core, the processor, or a parameter set that forwards to one
    of them. Parameters register from their constructors and report from setValue; the owner decides on which
    threads that happens. */
class GenericParameterOwner {
public:
    virtual ~GenericParameterOwner() = default;

    /** Opens a group of changes; endChange closes it. */
    virtual void beginChange() = 0;
    /** Registers an object told about changes at owner level (not owned). */
    virtual void addResponder(GenericParameterResponder* responder) = 0;
    virtual void endChange() = 0;
    virtual int parameterCount() const = 0;
    /** The parameter with that index, or null when the index is not below parameterCount(). */
    virtual AbstractPluginParameter* parameter(int index) const = 0;
    /** The group (VST 3 unit) this owner stands for; 0 for the plug-in core and the processor. */
    virtual int unitId() const = 0;
    /** A parameter's stored value changed. value is the new value (the parameter's own domain, not plain
        and not unit range); flags come untouched from the parameter's setValue. */
    virtual void parameterChanged(int index, float value, std::int32_t flags) = 0;
    /** Registers a parameter that is still being constructed (call nothing on it) and answers its index. */
    virtual int addParameter(AbstractPluginParameter& parameter) = 0;
    /** The id of the group with that name, registering the name on first use. */
    virtual int unitIdForName(const std::string& name) = 0;
};
