// The test product's editor view: its forms from the module's resources in a toolkit window.
#include "kv70/toolkit/tests/product/TestProductEditor.h"

#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/window/WindowParams.h"

namespace toolkit_product {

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
