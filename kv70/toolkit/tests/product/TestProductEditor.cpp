// The test product's editor view: its forms from the module's resources in a toolkit window.
#include "kv70/toolkit/tests/product/TestProductEditor.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "kv70/toolkit/AboutDialog2.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/window/WindowParams.h"

namespace toolkit_product {

namespace {

using Zh::Zbl::String;

/** The product's About box over its own about form. */
class ProductAbout : public Vesk::AboutDialog2 {
public:
    using AboutDialog2::AboutDialog2;

protected:
    std::int32_t aboutFormId() override { return kAboutForm; }
    std::int32_t versionLabelId() override { return kAboutVersionLabel; }
    std::int32_t processorLabelId() override { return kAboutProcessorLabel; }
    std::int32_t closeSwitchId() override { return kAboutCloseSwitch; }
};

template <std::size_t N> void copyUtf8(char (&out)[N], const String& text) {
    std::snprintf(out, N, "%s", String::toUtf8(text).c_str());
}

void copyLabelText(char (&out)[64], Vesk::Form& form, std::int32_t id) {
    if (auto* label = dynamic_cast<Vesk::LabelControl*>(form.findControl(id)))
        copyUtf8(out, label->getItem().getText());
    else
        out[0] = '\0';
}

std::int32_t pageIndexOf(std::int32_t formId) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kPages)); ++i)
        if (kPages[i].formId == formId) return i;
    return -1;
}

} // namespace

EditorView::EditorView() : window(std::make_unique<EditorWindow>()) {}

// The window and its manager go before the form they show; the form, its sub-forms' forms and so all their
// pictures before the maps (the members' order).
EditorView::~EditorView() {
    if (window->getFormManager() != nullptr) window->getFormManager()->removeAllForms();
    window.reset();
}

bool EditorView::load(std::int32_t width, std::int32_t height) {
    if (!resources.open(kPictureMap, kFontMap)) return false;
    window->setResourceManager(&resources);
    content.setResourceManager(&resources);
    if (!content.load(kContentForm)) return false;
    const Extent size = contentSize();
    content.setDefaultSize({size.width, size.height});
    content.resize({width, height});
    window->getFormManager()->appendForm(&content, true);
    const std::int32_t values = pageIndexOf(kValuesPage);
    auto* page = dynamic_cast<Vesk::SubFormControl*>(content.findControl(pageControlId(values)));
    if (page == nullptr || page->getInnerForm() == nullptr) return false;
    for (Vesk::Control* control : page->getInnerForm()->getControls())
        control->addListener(this);
    return true;
}

bool EditorView::open(std::uintptr_t hostWindow, AudioEffectX* host) {
    const Zh::Zbl::Point size = window->getFormManager()->getMaxFormSize();
    Zh::Rwo::VSTWindowParams params;
    params.params.flags = kWindowFlags;
    params.params.extraFlags = kWindowExtraFlags;
    params.params.rect = {0, 0, size.x, size.y};
    params.hostParent = static_cast<Zh::Rwo::NativeHandle>(hostWindow);
    params.host = host;
    return window->open(params);
}

void EditorView::resizeContent(std::int32_t width, std::int32_t height) {
    window->getFormManager()->resizeForm(&content, width, height);
}

} // namespace toolkit_product

namespace toolkit_product {

bool EditorView::showPage(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kPages))) return false;
    const Extent origin = pageOrigin(index);
    content.scrollTo(-origin.width, -origin.height, false);
    return true;
}

Vesk::Control* EditorView::findPageControl(std::int32_t index, std::int32_t controlId) const {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kPages))) return nullptr;
    auto* page = dynamic_cast<Vesk::SubFormControl*>(content.findControl(pageControlId(index)));
    if (page == nullptr || page->getInnerForm() == nullptr) return nullptr;
    return page->getInnerForm()->findControl(controlId);
}

String EditorView::shownText(Vesk::Control& control) {
    if (auto* field = dynamic_cast<Vesk::TextEditControl*>(&control)) return field->getText();
    if (auto* field = dynamic_cast<Vesk::ValueEditControl*>(&control)) return field->getText();
    if (auto* label = dynamic_cast<Vesk::LabelControl*>(&control)) return label->getItem().getText();
    return String();
}

bool EditorView::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (eventId != Vesk::kValueCommittedNotice && eventId != Vesk::kInteractionBeganNotice &&
        eventId != Vesk::kInteractionEndedNotice)
        return false;
    if (reports.count == ReportLog::kCapacity) {
        reports.overflowed = true;
        return false;
    }
    ControlReport& report = reports.reports[reports.count++];
    report = {};
    report.controlId = controlId;
    report.eventId = eventId;
    if (eventId != Vesk::kValueCommittedNotice || payload == nullptr) return false;
    Vesk::Control* control = findPageControl(pageIndexOf(kValuesPage), controlId);
    const std::string kind = control != nullptr ? control->getKindName() : std::string();
    if (kind == Vesk::SelectorControl::kindName()) {
        report.value = static_cast<const Vesk::SelectorReport*>(payload)->value;
    } else if (kind == Vesk::ValueEditControl::kindName()) {
        const auto* value = static_cast<const Vesk::ValueReport*>(payload);
        report.value = value->value.asDouble();
    } else if (kind == Vesk::TextEditControl::kindName()) {
        const auto* commit = static_cast<const Vesk::TextCommit*>(payload);
        if (commit->text != nullptr) copyUtf8(report.text, *commit->text);
    } else if (kind == Vesk::SwitchControl::kindName()) {
        report.value = static_cast<const Vesk::SwitchReport*>(payload)->state;
        if (controlId == kAboutSwitch) aboutAsked = true;
    }
    return false;
}

void EditorView::takeReports(ReportLog& log) {
    log.count = reports.count;
    log.overflowed = reports.overflowed;
    for (std::int32_t i = 0; i < reports.count; ++i)
        log.reports[i] = reports.reports[i];
    reports.count = 0;
    reports.overflowed = false;
}

void EditorView::runAboutWhenAsked() {
    if (!aboutAsked) return;
    aboutAsked = false;
    ProductAbout dialog(window.get());
    dialog.fillInfo(&resources);
    copyLabelText(about.version, dialog.getAboutForm(), kAboutVersionLabel);
    copyLabelText(about.processor, dialog.getAboutForm(), kAboutProcessorLabel);
    Zh::Rwo::WindowParams params;
    params.flags = Zh::Rwo::WindowParams::kHasTitle;
    params.title = String::fromAscii(kAboutTitle);
    dialog.open(params);
    ++about.endedRuns;
}

} // namespace toolkit_product
