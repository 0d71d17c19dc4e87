#pragma once

#include "dravenlit/core/Property.h"

#include <string>

/** The current preset of one plug-in core: its name, the path of its file (empty when it has none) and
    whether a parameter changed since it was loaded or saved. Each property tells the owner of a real change.
    Owned by the plug-in core; interface thread, except that a parameter change on any thread marks it
    modified. */
class PresetState {
public:
    explicit PresetState(PropertyOwner* owner = nullptr) : name(owner), path(owner), modified(owner, false) {}

    Property<std::string> name;
    Property<std::string> path;
    Property<bool> modified;
};
