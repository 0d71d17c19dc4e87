#pragma once

#include "dravenlit/core/Property.h"

#include <vector>

/** An owner that keeps every property it is told of, in order. */
struct RecordingPropertyOwner : PropertyOwner {
    std::vector<AbstractProperty*> told;
    void propertyChanged(AbstractProperty& property) override { told.push_back(&property); }
};
