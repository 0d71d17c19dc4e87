#pragma once

#include "dravenlit/core/ManagedObject.h"
#include "dravenlit/core/Property.h"

#include <cstdint>

/** The state of an item that can be switched off or left out altogether (a band of a display). */
enum class ItemEnableState : std::int32_t { disabled = 0, enabled = 1, unused = 2 };

/** Passes an enable state on to a bool assignable as "enabled": true only for ItemEnableState::enabled.
    Made by the product, which keeps it as long as the parameter that assigns it; the target is not owned.
    Used on whichever thread assigns it. */
class ItemEnableStateToEnabledAdapter : public ManagedObject, public ValueAssignable<ItemEnableState> {
public:
    explicit ItemEnableStateToEnabledAdapter(ValueAssignable<bool>& enabledTarget) : target(enabledTarget) {}

    void setValue(const ItemEnableState& state, const void* sender) override {
        target.setValue(state == ItemEnableState::enabled, sender);
    }

private:
    ValueAssignable<bool>& target;
};
