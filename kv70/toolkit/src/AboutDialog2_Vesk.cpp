// The toolkit's about box: its version and processor lines and its close switch.
#include "kv70/toolkit/AboutDialog2.h"

#include <string>

#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/window/Module.h"

namespace Vesk {

using Zh::Zbl::String;

namespace {

constexpr const char* kLabelKind = "Label";
constexpr const char* kSwitchKind = "Switch";

} // namespace

AboutDialog2::AboutDialog2(ManagerContainer* parentFrame) : Dialog(parentFrame, nullptr, true) {}

AboutDialog2::~AboutDialog2() {
    // The switch is a control of aboutForm, so the dialog takes itself off its listener list while
    // the form is still alive.
    if (closeSwitch != nullptr) closeSwitch->removeListener(this);
    // The form goes before the manager that the dialog part deletes.
    if (formManager != nullptr) formManager->removeForm(&aboutForm);
}

// Gives null both for an unknown id and for a control of another kind, so callers need a single
// test. The form resource decides which controls exist, and a mismatch leaves that part of the box
// unfilled.
Control* AboutDialog2::findOfKind(std::int32_t controlId, const char* kind) const {
    Control* control = aboutForm.findControl(controlId);
    return control != nullptr && control->getKindName() == kind ? control : nullptr;
}

// Order matters here: the form gets its resource manager before it loads, and its controls can be
// looked up only after load.
void AboutDialog2::fillInfo(ResourceManager* manager) {
    setResourceManager(manager);
    aboutForm.setResourceManager(manager);
    aboutForm.load(aboutFormId());
    formManager->appendForm(&aboutForm, true);

    if (Control* label = findOfKind(versionLabelId(), kLabelKind)) {
        std::string version;
        // Without a module instance the version stays empty, and the label is set to empty text.
        if (const Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance()) module->getVersionString(version);
        setLabelText(*label, String::fromUtf8(version));
    }
    if (Control* label = findOfKind(processorLabelId(), kLabelKind))
        setLabelText(*label, processorText(Zh::Zbl::systemInfo().processorFeatures));
    if (Control* control = findOfKind(closeSwitchId(), kSwitchKind)) {
        if (closeSwitch != nullptr) closeSwitch->removeListener(this);
        closeSwitch = control;
        closeSwitch->addListener(this);
    }
    // Comes last, when the label texts and the listener are already in place.
    setUpForm(aboutForm);
}

// Reacts to the close notice of the close switch alone; false leaves other notices to the
// remaining listeners.
bool AboutDialog2::controlEvent(std::int32_t controlId, std::int32_t eventId, void*) {
    if (eventId != kCloseNotice || controlId != closeSwitchId()) return false;
    endDialog();
    return true;
}

// Builds the processor line from the feature bits. With the SSE and SSE2 bits set and the words
// untranslated, inside becomes "SSE, SSE2, ", loses its last two characters and gives "IA32 (SSE,
// SSE2)".
String AboutDialog2::processorText(std::int32_t features) {
    String text = String::fromAscii("IA32");
    String inside;
    Zh::Zbl::Translator& translator = Zh::Zbl::Translator::library();
    if ((features & Zh::Zbl::kSse) != 0) inside += translator.translate("SSE, ");
    if ((features & Zh::Zbl::kSse2) != 0) inside += translator.translate("SSE2, ");
    if ((features & Zh::Zbl::kSse3) != 0) inside += translator.translate("SSE3, ");
    // With none of the three bits set the result is plain "IA32", without empty brackets.
    if (inside.empty()) return text;
    // Cuts the last separator, so a translation of these pieces must also end in a two-character
    // separator.
    inside.truncate(inside.size() >= 2 ? inside.size() - 2 : 0);
    text += String::fromAscii(" (");
    text += inside;
    text += String::fromAscii(")");
    return text;
}

// The kind name is just a string; the cast checks the real type, and a control that is no
// LabelControl is left alone.
void AboutDialog2::setLabelText(Control& label, const String& text) {
    if (auto* real = dynamic_cast<LabelControl*>(&label)) real->setText(text);
}

} // namespace Vesk
