/*
 * Connects a VST 2 host's editor calls to the plug-in's own interface window, which exists only
 * between a successful open and the next close. Sizes go to the host in pixels: the interface size
 * times the open window's display scale, or times the system's while no window is open. Edits made
 * in the window come back through the parameter calls and reach the host by way of the adapter.
 */
#include "dravenlit/plugin/Vst2PluginEditor.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/HostWindowResizer.h"
#include "dravenlit/plugin/Vst2PluginAdapter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kSizeWindow = "sizeWindow";
/** The host's canDo answer for "cannot". */
constexpr VstInt32 kHostCannot = -1;

/** Rounded half away from zero, as scaledPixels does, but kept to the field's 16 bits: a large size at a large
    scale must not wrap into a negative side. */
VstInt16 rectangleSide(std::int32_t size, float scale) {
    // The product is taken in double and clamped before the cast: 800 at 1.5 gives 1200, while
    // 30000 at 2.0 gives 60000 and is held at 32767.
    const double pixels = std::round(static_cast<double>(size) * static_cast<double>(scale));
    return static_cast<VstInt16>(std::clamp(pixels, static_cast<double>(std::numeric_limits<VstInt16>::min()),
                                            static_cast<double>(std::numeric_limits<VstInt16>::max())));
}

} // namespace

Vst2PluginEditor::Vst2PluginEditor(Vst2PluginAdapter& owner) : AEffEditor(&owner), adapter(owner) {}

Vst2PluginEditor::~Vst2PluginEditor() {
    // The window was given a reference to this editor, so it has to go first.
    close();
}

float Vst2PluginEditor::currentScale() const {
    return interfaceWindow ? interfaceWindow->displayScale() : systemDisplayScale();
}

// The host gets a pointer to a member, so the rectangle lives no longer than the editor and the
// next call overwrites it. Without a plug-in core both sides are 0 and the answer is still true.
bool Vst2PluginEditor::getRect(ERect** rectangle) {
    const GenericPlugin* plugin = adapter.plugin();
    const float displayScale = currentScale();
    rect.top = 0;
    rect.left = 0;
    rect.bottom = plugin != nullptr ? rectangleSide(plugin->interfaceHeight(), displayScale) : VstInt16{0};
    rect.right = plugin != nullptr ? rectangleSide(plugin->interfaceWidth(), displayScale) : VstInt16{0};
    *rectangle = &rect;
    return true;
}

bool Vst2PluginEditor::open(void* parent) {
    // createInterface reads the parent from this field, so it is set before the call.
    systemWindow = parent;
    if (interfaceWindow) return true;
    if (createInterface()) return true;
    // An editor whose window could not be made stays closed.
    systemWindow = nullptr;
    return false;
}

void Vst2PluginEditor::close() {
    if (interfaceWindow) {
        interfaceWindow->close();
        interfaceWindow.reset();
    }
    systemWindow = nullptr;
}

void Vst2PluginEditor::idle() {
    if (interfaceWindow) interfaceWindow->idle();
}

void Vst2PluginEditor::setContentScaleFactor(float hostScale) {
    // A display scale override other than 0 wins over whatever the host asks for.
    if (displayScaleOverride() != 0.0f) return;
    // Kept also while a window is open, so that the next window opens at the scale the host asked for last.
    scale = snapContentScale(hostScale);
    if (interfaceWindow) interfaceWindow->setDisplayScale(scale);
}

bool Vst2PluginEditor::createInterface() {
    const PluginInterfaceWindowMaker maker = pluginInterfaceWindowMaker();
    GenericPlugin* plugin = adapter.plugin();
    if (maker == nullptr || plugin == nullptr) return false;
    try {
        // The size is passed unscaled, with the scale beside it. An exception from the maker ends
        // here, and open then reports false.
        interfaceWindow = maker(*plugin, *this, reinterpret_cast<std::uintptr_t>(systemWindow),
                                static_cast<float>(plugin->interfaceWidth()),
                                static_cast<float>(plugin->interfaceHeight()), scale);
    } catch (...) {
        interfaceWindow.reset();
    }
    return interfaceWindow != nullptr;
}

void Vst2PluginEditor::parameterValueChanged(std::int32_t index, float value) {
    adapter.automate(index, value);
}

void Vst2PluginEditor::beginParameterEdit(std::int32_t index) {
    const HostParameterList* list = adapter.hostParameterList();
    if (list == nullptr) return;
    for (std::int32_t entry = list->mainEntryOf(index); entry != -1; entry = list->nextEntryOf(entry))
        adapter.beginEdit(entry);
    // The current value follows the begin calls, so the host has a starting value inside the
    // gesture.
    if (const GenericPlugin* plugin = adapter.plugin())
        if (const AbstractPluginParameter* edited = plugin->parameter(index))
            parameterValueChanged(index, edited->value());
}

void Vst2PluginEditor::endParameterEdit(std::int32_t index) {
    const HostParameterList* list = adapter.hostParameterList();
    if (list == nullptr) return;
    // Walks the same chain as beginParameterEdit, so each entry that was begun is also ended.
    for (std::int32_t entry = list->mainEntryOf(index); entry != -1; entry = list->nextEntryOf(entry))
        adapter.endEdit(entry);
}

bool Vst2PluginEditor::interfaceRequest(std::int32_t kind) {
    if (kind != kCommand80Request) return false;
    adapter.hostVendorSpecific(0, 0, nullptr, 0.0f);
    return true;
}

bool Vst2PluginEditor::requestResize(std::int32_t width, std::int32_t height) {
    if (!interfaceWindow) return false;
    const float displayScale = interfaceWindow->displayScale();
    const std::int32_t scaledWidth = scaledPixels(width, displayScale);
    const std::int32_t scaledHeight = scaledPixels(height, displayScale);
    // An answer of -1 skips the host call, 1 ends here whatever sizeWindow returns, and 0 ends
    // here only if sizeWindow succeeds. Otherwise the host's windows are resized directly.
    const VstInt32 canSize = adapter.canHostDo(kSizeWindow);
    if (canSize != kHostCannot) {
        // A host that said it can size windows is trusted with the size even when its answer is false.
        if (adapter.sizeWindow(scaledWidth, scaledHeight) || canSize != 0) return true;
    }
    const std::uintptr_t pluginWindow = interfaceWindow->nativeWindow();
    if (pluginWindow != 0) resizeHostWindows(editorHostWindowTree(), pluginWindow, scaledWidth, scaledHeight);
    return true;
}
