/*
 * Keeps registered parameters in a vector, so a parameter's index is its position in the order of
 * registration. Calls that report something are only counted or stored, for tests to read from the
 * public members. The parameters and responders are held as plain pointers and not owned.
 */
#pragma once

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/GenericParameterOwner.h"

#include <algorithm>
#include <string>
#include <vector>

/** Stands in for the plug-in core: numbers the parameters that register and records what they report. */
class FakeParameterOwner : public GenericParameterOwner {
public:
    struct Change {
        int index;
        float value;
        std::int32_t flags;
        float storedWhenTold; // the parameter's value() at the time of the notice
    };

    void beginChange() override { ++begun; }
    void addResponder(GenericParameterResponder* responder) override { responders.push_back(responder); }
    void endChange() override { ++ended; }
    int parameterCount() const override { return static_cast<int>(parameters.size()); }
    AbstractPluginParameter* parameter(int index) const override {
        if (index < 0 || index >= parameterCount()) return nullptr;
        return parameters[static_cast<std::size_t>(index)];
    }
    int unitId() const override { return 0; }
    void parameterChanged(int index, float value, std::int32_t flags) override {
        // Reads the value during the call, which lets a test prove that it was stored before the
        // notice. An index that was never registered throws from at().
        changes.push_back({index, value, flags, parameters.at(static_cast<std::size_t>(index))->value()});
    }
    int addParameter(AbstractPluginParameter& added) override {
        parameters.push_back(&added);
        return parameterCount() - 1;
    }
    // Ids start at 1 in the order the names first appear, and a repeated name gets its old id:
    // "A", "B", "A" give 1, 2, 1.
    int unitIdForName(const std::string& name) override {
        auto found = std::find(unitNames.begin(), unitNames.end(), name);
        if (found == unitNames.end()) found = unitNames.insert(unitNames.end(), name);
        return static_cast<int>(found - unitNames.begin()) + 1;
    }

    std::vector<AbstractPluginParameter*> parameters;
    std::vector<Change> changes;
    std::vector<std::string> unitNames;
    std::vector<GenericParameterResponder*> responders;
    int begun = 0;
    int ended = 0;
};
