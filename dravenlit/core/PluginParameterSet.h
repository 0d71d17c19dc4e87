#pragma once

#include "dravenlit/core/GenericParameterOwner.h"

#include <string>
#include <vector>

/** A group of parameters (one EQ band, for instance) that stands for one VST 3 unit. It is the owner its
    members are made with and forwards everything but its member list and unit id to its parent, so members
    get the parent's indices and the parent hears of their changes. Lives in its array or owner; no lock. */
class PluginParameterSet : public GenericParameterOwner {
public:
    /** Takes its unit id from parent.unitIdForName(name). */
    PluginParameterSet(GenericParameterOwner& parent, const std::string& name);
    PluginParameterSet(const PluginParameterSet&) = delete;
    PluginParameterSet& operator=(const PluginParameterSet&) = delete;

    void beginChange() override;
    void addResponder(GenericParameterResponder* responder) override;
    void endChange() override;
    /** The members of this set. */
    int parameterCount() const override;
    /** The member at that position of this set, or null. */
    AbstractPluginParameter* parameter(int index) const override;
    int unitId() const override { return ownUnitId; }
    void parameterChanged(int index, float value, std::int32_t flags) override;
    /** Appends parameter to the members and answers the parent's index for it. */
    int addParameter(AbstractPluginParameter& parameter) override;
    int unitIdForName(const std::string& name) override;

    ~PluginParameterSet() override = default;
    /** Fills in texts, units and ranges of the members; the product's set overrides it. */
    virtual void initializeParameters() {}

    void appendParametersTo(std::vector<AbstractPluginParameter*>& list) const;

private:
    int ownUnitId;
    GenericParameterOwner& parentOwner;
    std::vector<AbstractPluginParameter*> members;
};
