/*
 * Starts and stops the GUI framework for one product. Starting registers the control kinds with
 * their factories, sets control defaults, registers the preset file type, keeps the product's
 * names and installs the maker of embedded views. A flag records a completed start, and a second
 * start without an exit between them is a fatal error.
 */
#include "kv70/framework/gui/Init_Qaln.h"

#include <string_view>

#include "kv70/framework/gui/EmbeddedViewController.h"
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/framework/gui/SelectorControlQaln.h"
#include "kv70/framework/gui/SwitchControlQaln.h"
#include "kv70/framework/gui/XYControl.h"
#include "kv70/framework/interface/InterfaceVST.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/platform/Library.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Controls/ControlKinds.h"

namespace Qaln {

namespace {

// The source and line that a second start's fatal report names.
constexpr const char* kStartSource = ".\\src\\Init_Qaln";
constexpr int kSecondStartLine = 52;

bool isStarted = false;

/** The framework's names, made at load time. */
struct Names {
    Zh::Zbl::String product;
    Zh::Zbl::String folder;
    Zh::Zbl::String code;
};
// The static is built on the first call and lives until the program ends, so the references given
// out by productName and productFolderName stay valid.
Names& names() {
    static Names kept;
    return kept;
}

// Lets a kind be registered by name although creating it yields null.
Vesk::Control* noControlYet() {
    return nullptr;
}

/** The factory of a framework kind; the kinds without a class of their own yet answer no control. */
Vesk::ControlFactory factoryOf(const std::string_view kind) {
    // The comparison is between string views, so it goes by the characters of the name and not by
    // the pointer.
    if (kind == GUI::SelectorControlQaln::kindName()) return &GUI::SelectorControlQaln::create;
    if (kind == GUI::SelectorControlQalnSplitRange::kindName())
        return &GUI::SelectorControlQalnSplitRange::create;
    if (kind == GUI::SwitchControlQaln::kindName()) return &GUI::SwitchControlQaln::create;
    if (kind == GUI::RealtimeAudioDisplayControl::kindName())
        return &GUI::RealtimeAudioDisplayControl::create;
    if (kind == GUI::XYControl::kindName()) return &GUI::XYControl::create;
    return &noControlYet;
}

} // namespace

// The product name and code must not be empty, while the folder name may be. The started flag is
// set last, so isFrameworkStarted stays false after a start that returned false.
bool Init_Qaln(const Zh::Zbl::String& productName, const Zh::Zbl::String& productFolderName,
               const Zh::Zbl::String& productCode) {
    if (isStarted) Zh::Zbl::fatalError(kStartSource, kSecondStartLine);
    Zh::Zbl::checkVersion(Zh::Zbl::kLibraryVersion, Zh::Zbl::kClientVersion);
    for (const char* kind : kControlKindNames)
        Vesk::registerControlKindName(kind, factoryOf(kind));
    Vesk::setControlDefaults(17402, 0xFFC2C2C2, 0xFFFFFFFF, 0xFF000000, 0xFF646464, false);
    if (!DB::registerPresetFileType()) return false;
    Names& kept = names();
    kept.product = productName;
    if (kept.product.empty()) return false;
    kept.folder = productFolderName;
    kept.code = productCode;
    if (kept.code.empty()) return false;
    DB::setPresetFolderNames(kept.product, kept.folder);
    Zh::Trel::setEmbeddedViewMaker(&Zh::Trel::EmbeddedViewController::maker());
    isStarted = true;
    return true;
}

// The view maker is withdrawn first, so no new view is made while the rest goes. Clearing the flag
// allows another start; the kept names are not erased.
void Exit_Qaln() {
    Zh::Trel::setEmbeddedViewMaker(nullptr);
    DB::unregisterPresetFileType();
    isStarted = false;
}

bool isFrameworkStarted() {
    return isStarted;
}

const Zh::Zbl::String& productName() {
    return names().product;
}

const Zh::Zbl::String& productFolderName() {
    return names().folder;
}

} // namespace Qaln
