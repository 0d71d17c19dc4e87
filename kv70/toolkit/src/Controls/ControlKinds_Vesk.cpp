/*
 * Keeps a process-wide list that maps kind names to factories and makes controls from it by name.
 * Registration has to come before creation, since an unknown name gives null.
 */
#include "kv70/toolkit/Controls/ControlKinds.h"

#include <utility>
#include <vector>

#include "kv70/toolkit/Controls/Control.h"

namespace Vesk {

namespace {

struct KindEntry {
    std::string name;
    ControlFactory factory;
};

// A local static is built on first use, so registering during static initialisation works whatever
// the order of the source files.
std::vector<KindEntry>& kinds() {
    static std::vector<KindEntry> registry;
    return registry;
}

} // namespace

// Duplicates are not rejected: the search takes the earliest entry of a name, so a later one is
// never reached.
void registerControlKindName(const char* name, ControlFactory factory) {
    kinds().push_back({name != nullptr ? name : "", factory});
}

void registerControlKind(ControlKindNameFunction name, ControlFactory factory) {
    registerControlKindName(name(), factory);
}

Control* createControl(const std::string& kindName) {
    for (const KindEntry& entry : kinds()) {
        if (entry.name != kindName) continue;
        Control* made = entry.factory != nullptr ? entry.factory() : nullptr;
        if (made != nullptr) made->setKindName(entry.name);
        return made;
    }
    return nullptr;
}

// The class name is tried first, and the kind is the fallback when no control comes of it. The
// class name is recorded even on a fallback control.
Control* createControlForEntry(const std::string& kindName, const std::string& className) {
    Control* made = className.empty() ? nullptr : createControl(className);
    if (made == nullptr) made = createControl(kindName);
    if (made != nullptr && !className.empty()) made->setClassName(className);
    return made;
}

void clearControlKinds() {
    kinds().clear();
}

} // namespace Vesk
