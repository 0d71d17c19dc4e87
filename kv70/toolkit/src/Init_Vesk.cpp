// The toolkit's start and exit.
#include "kv70/toolkit/Init_Vesk.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/GenericControl.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/LevelMonitorControl.h"
#include "kv70/toolkit/Controls/ListControl2.h"
#include "kv70/toolkit/Controls/ObjectBoxControl.h"
#include "kv70/toolkit/Controls/ScopeControl.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/ShadeAreaControl.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/TreeControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Menus/ButtonMenuControl.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/window/Init_Rwo.h"

namespace Vesk {

namespace {

// The source and lines that the start's fatal reports name: callers and tests know them.
constexpr const char* kStartSource = "src\\Init_Vesk";
constexpr int kSecondStartLine = 71;
constexpr int kWrongLibraryLine = 150;
constexpr int kLowHalfLine = 153;
constexpr int kCallerRangeLine = 156;
constexpr std::uint32_t kPlatformVersion = 0x2030000;

// Set as the last step of Init_Vesk and cleared by Exit_Vesk. Besides answering isToolkitStarted,
// it tells a second start from a first one and decides whether there is a region pool to leave.
bool isStarted = false;

/** The toolkit's control kinds, in their fixed order; each kind takes its place as it is built. */
void registerStandardKinds() {
    registerControlKind(&ButtonMenuControl::kindName, &ButtonMenuControl::create);
    registerControlKind(&ButtonMenuControl2::kindName, &ButtonMenuControl2::create);
    registerControlKind(&GenericControl::kindName, &GenericControl::create);
    registerControlKind(&LabelControl::kindName, &LabelControl::create);
    registerControlKind(&LevelMonitorControl::kindName, &LevelMonitorControl::create);
    // The same create function serves two kinds here, as it does for the scope, selector, shade
    // area and switch controls below; only the kind name differs.
    registerControlKind(&LevelMonitorControl::secondKindName, &LevelMonitorControl::create);
    registerControlKind(&ListControl2::kindName, &ListControl2::create);
    registerControlKind(&ObjectBoxControl::kindName, &ObjectBoxControl::create);
    registerControlKind(&ScopeControl::kindName, &ScopeControl::create);
    registerControlKind(&ScopeControl::secondKindName, &ScopeControl::create);
    registerControlKind(&SelectorControl::kindName, &SelectorControl::create);
    registerControlKind(&SelectorControl::secondKindName, &SelectorControl::create);
    registerControlKind(&ShadeAreaControl::kindName, &ShadeAreaControl::create);
    registerControlKind(&ShadeAreaControl::secondKindName, &ShadeAreaControl::create);
    registerControlKind(&StackedSubFormControl::kindName, &StackedSubFormControl::create);
    registerControlKind(&SubFormControl::kindName, &SubFormControl::create);
    registerControlKind(&SwitchControl::kindName, &SwitchControl::create);
    registerControlKind(&SwitchControl::secondKindName, &SwitchControl::create);
    registerControlKind(&TextEditControl::kindName, &TextEditControl::create);
    registerControlKind(&TreeControl::kindName, &TreeControl::create);
    registerControlKind(&ValueEditControl::kindName, &ValueEditControl::create);
}

} // namespace

// The version checks come first, then the region pool, then the control kinds, and the flag last.
// The only false result comes from a region pool that could not be set up; a version mismatch goes
// to a fatal report instead.
bool Init_Vesk(std::uint32_t libraryVersion, std::uint32_t callerVersion) {
    // A new start needs an Exit_Vesk after the last successful one, since only that clears the
    // flag.
    if (isStarted) Zh::Zbl::fatalError(kStartSource, kSecondStartLine);
    Zh::Zbl::checkVersion(kPlatformVersion, Zh::Zbl::kClientVersion);
    // The window layer's own check, with the words this toolkit was built against.
    static_assert(Zh::Rwo::kLibraryVersion == 0x4010000 && Zh::Rwo::kCallerVersion == 0x70001);
    if (libraryVersion != kLibraryVersion) Zh::Zbl::fatalError(kStartSource, kWrongLibraryLine);
    // The low half must be exactly 1, whatever the high half holds: 0x70001 and 0x80001 both pass
    // here, 0x70002 does not.
    if ((callerVersion & 0xFFFF) != 1) Zh::Zbl::fatalError(kStartSource, kLowHalfLine);
    // Together with the test above this pins the high half to 7: 0x80001 got through that one and
    // is stopped here.
    if (callerVersion < 0x70000 || callerVersion > 0x7FFFF)
        Zh::Zbl::fatalError(kStartSource, kCallerRangeLine);
    bool pooled = false;
    // An exception from the pool counts as a plain failure, so callers see a false result and no
    // exception from this step.
    try {
        pooled = Zh::Zbl::initRegionPool();
    } catch (...) {
        pooled = false;
    }
    if (!pooled) {
        // isStarted is still false at this point, so this clears the form classes and control
        // kinds but does not leave a pool that was never set up.
        Exit_Vesk();
        return false;
    }
    // Registered only once the pool is there, so a failed start adds no kinds.
    registerStandardKinds();
    isStarted = true;
    return true;
}

// Works without a successful start and may be called twice: the registries are cleared each time,
// while the pool is left only once per start. It is left last, after both registries have been
// emptied.
void Exit_Vesk() {
    clearFormClasses();
    clearControlKinds();
    if (isStarted) Zh::Zbl::exitRegionPool();
    isStarted = false;
}

bool isToolkitStarted() {
    return isStarted;
}

std::uint32_t getClientVersion() {
    return kClientVersion;
}

} // namespace Vesk
