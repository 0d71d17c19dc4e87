/*
 * Hosts a plug-in's interface window inside a VST3 view and converts between the host's device
 * pixels and the core's unscaled pixels. Host calls such as attaching, resizing and rescaling go
 * inward to the core and the window, while edits, menus and resize requests from the window go
 * outward through the controller or the host's frame. The window lives from a successful
 * attached() until removed(), controllerGone() or destruction, so the methods test it, and the
 * controller, before use. A change of size or scale has to be followed by a new rect, which
 * updateRect() derives from the core's size and scaleFactor().
 */
#include "dravenlit/core/Vst3PluginEditor.h"

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GenericPlugin.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/HostWindowResizer.h"
#include "dravenlit/core/Vst3PluginController.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace {

/** Unscaled pixels of a host's device pixels, to the nearest whole pixel. */
std::int32_t unscaledPixels(int32 devicePixels, float scale) {
    // At scale 1.5, 1000 device pixels are 666.67 unscaled ones and become 667. The scale must not
    // be zero.
    return static_cast<std::int32_t>(
        std::lround(static_cast<double>(devicePixels) / static_cast<double>(scale)));
}

} // namespace

// The rectangle is set before a window exists, so that the view already has a size for the host to
// lay out.
Vst3PluginEditor::Vst3PluginEditor(Vst3PluginController& owner) : controller(&owner) {
    owner.viewOpened(this);
    updateRect();
}

Vst3PluginEditor::~Vst3PluginEditor() {
    // The window was made with references to the core and to this view, so it must go before the
    // controller hears that the view has closed.
    if (interfaceWindow) {
        interfaceWindow->close();
        interfaceWindow.reset();
    }
    // After controllerGone() the pointer is null and nobody is left to tell.
    if (controller != nullptr) controller->viewClosed(this);
}

tresult PLUGIN_API Vst3PluginEditor::queryInterface(const TUID iid, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (platform::vst3::offerInterface<Vst::IParameterFinder>(iid, this, object) ||
        platform::vst3::offerInterface<Presonus::IPlugInViewScaling>(iid, this, object) ||
        platform::vst3::offerInterface<IPlugViewContentScaleSupport>(iid, this, object))
        return kResultOk;
    // The interfaces added by this class are offered first; the base class answers for the rest.
    return EditorView::queryInterface(iid, object);
}

tresult PLUGIN_API Vst3PluginEditor::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kNotImplemented;
}

tresult PLUGIN_API Vst3PluginEditor::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    EditorView::attached(parent, type);
    GenericPlugin* plugin = controller != nullptr ? controller->plugin() : nullptr;
    const PluginInterfaceWindowMaker maker = pluginInterfaceWindowMaker();
    // A repeated attach keeps the window it finds and reports success. Without a core or a window
    // maker there is nothing to show.
    if (interfaceWindow || plugin == nullptr || maker == nullptr)
        return interfaceWindow ? kResultOk : kResultFalse;
    // An exception must not cross the plug-in boundary into the host, so a failed construction
    // becomes kResultFalse. The size goes in unscaled, with the scale beside it.
    try {
        interfaceWindow = maker(*plugin, *this, reinterpret_cast<std::uintptr_t>(parent),
                                static_cast<float>(plugin->interfaceWidth()),
                                static_cast<float>(plugin->interfaceHeight()), scaleFactor());
    } catch (...) {
        interfaceWindow.reset();
    }
    if (!interfaceWindow) return kResultFalse;
    // From here scaleFactor() asks the window itself, whose scale may differ from the one passed
    // in, so the rectangle is computed again and the controller learns the scale.
    updateRect();
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::removed() {
    if (interfaceWindow) {
        interfaceWindow->close();
        interfaceWindow.reset();
    }
    return EditorView::removed();
}

tresult PLUGIN_API Vst3PluginEditor::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // A true answer also proves that the controller and its core exist, which is why the next line
    // uses them untested.
    if (canResize() != kResultTrue) return kResultFalse;
    GenericPlugin* plugin = controller->plugin();
    const float scale = scaleFactor();
    const std::int32_t width = unscaledPixels(newSize->getWidth(), scale);
    const std::int32_t height = unscaledPixels(newSize->getHeight(), scale);
    if (interfaceWindow)
        interfaceWindow->setContentSize(static_cast<float>(width), static_cast<float>(height));
    // The core keeps the size also while a window shows it, so that the rectangle follows the host's size and
    // the next window opens at it.
    plugin->setInterfaceSize(width, height);
    // The rectangle comes from the size the core now holds, not from a copy of newSize.
    updateRect();
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::canResize() {
    const GenericPlugin* plugin = controller != nullptr ? controller->plugin() : nullptr;
    return plugin != nullptr && plugin->isResizable() ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3PluginEditor::checkSizeConstraint(ViewRect* proposed) {
    if (proposed == nullptr) return kInvalidArgument;
    if (canResize() != kResultTrue) return kResultFalse;
    const GenericPlugin* plugin = controller->plugin();
    const float scale = scaleFactor();
    const std::int32_t wantedWidth = unscaledPixels(proposed->getWidth(), scale);
    const std::int32_t wantedHeight = unscaledPixels(proposed->getHeight(), scale);
    std::int32_t width = wantedWidth;
    std::int32_t height = wantedHeight;
    // The core may change both values in place. At scale 2 a proposed width of 300 asks for 150;
    // if the core answers 200, the right edge moves to left + 400. The left and top edges stay
    // put.
    plugin->minimumInterfaceSize(width, height);
    // A side the core accepts stays exactly as the host proposed it: scaling it there and back could move it
    // by a pixel, and a host would answer with another resize.
    if (width != wantedWidth) proposed->right = proposed->left + scaledPixels(width, scale);
    if (height != wantedHeight) proposed->bottom = proposed->top + scaledPixels(height, scale);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::findParameter(int32 xPos, int32 yPos, Vst::ParamID& resultTag) {
    if (!interfaceWindow) return kResultFalse;
    const float scale = scaleFactor();
    // The window is asked in unscaled pixels, kept as fractions: at scale 2 the host's x of 301
    // becomes 150.5.
    const std::int32_t index =
        interfaceWindow->parameterAt(static_cast<float>(xPos) / scale, static_cast<float>(yPos) / scale);
    if (index < 0) return kResultFalse;
    // A parameter's index serves directly as its VST3 ID. When no parameter is hit, resultTag is
    // left as it was.
    resultTag = static_cast<Vst::ParamID>(index);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::setContentScaleFactor(float factor) {
    // A fixed scale overrules the host, whose request is accepted but changes nothing.
    if (displayScaleOverride() != 0.0f) return kResultOk;
    const float scale = snapContentScale(factor);
    // The window must take the scale before updateRect(), which reads it back from there. The
    // controller keeps it for times without a window.
    if (interfaceWindow) interfaceWindow->setDisplayScale(scale);
    if (controller != nullptr) controller->setViewScale(scale);
    updateRect();
    return kResultOk;
}

void Vst3PluginEditor::parameterValueChanged(std::int32_t index, float value) {
    if (controller != nullptr) controller->automate(index, value);
}

void Vst3PluginEditor::parameterContextMenu(std::int32_t index, float x, float y) {
    if (controller == nullptr) return;
    Vst::IComponentHandler3* handler = controller->componentHandler3();
    if (handler == nullptr) return;
    // The host may render, call back or even remove the view while its menu is open: the view stays alive
    // until the menu is done, and the lock is taken again only on the window that let it go.
    platform::vst3::Ref<IPlugView> keepAlive = platform::vst3::Ref<IPlugView>::share(this);
    PluginInterfaceWindow* lockedWindow = interfaceWindow.get();
    // The returned depth says how many levels of the lock to take back after the menu.
    const std::int32_t depth = lockedWindow != nullptr ? lockedWindow->releaseRenderLock() : 0;
    const Vst::ParamID id = static_cast<Vst::ParamID>(index);
    // An index of -1 means no particular parameter, which the host is told with a null ID. The
    // menu comes with a reference that has to be released here.
    if (Vst::IContextMenu* menu = handler->createContextMenu(this, index == -1 ? nullptr : &id)) {
        menu->popup(static_cast<UCoord>(x), static_cast<UCoord>(y));
        menu->release();
    }
    // The old pointer is compared before it is used, because the window may have been destroyed
    // while the menu was open.
    if (lockedWindow != nullptr && interfaceWindow.get() == lockedWindow)
        lockedWindow->reacquireRenderLock(depth);
}

void Vst3PluginEditor::endParameterEdit(std::int32_t index) {
    if (controller != nullptr) controller->endParameterEdit(index);
}

bool Vst3PluginEditor::requestResize(std::int32_t width, std::int32_t height) {
    if (!interfaceWindow) return false;
    const float scale = scaleFactor();
    const std::int32_t scaledWidth = scaledPixels(width, scale);
    const std::int32_t scaledHeight = scaledPixels(height, scale);
    // The rectangle is set before the host is asked, since the host may call back into the view
    // during resizeView(). It gets a copy to work on.
    rect = ViewRect(0, 0, scaledWidth, scaledHeight);
    ViewRect wanted = rect;
    IPlugFrame* hostFrame = frame();
    if (hostFrame != nullptr && hostFrame->resizeView(this, &wanted) == kResultTrue) return true;
    const std::uintptr_t pluginWindow = interfaceWindow->nativeWindow();
    // With no frame, or one that declines, the native windows around the plug-in are resized
    // directly.
    if (pluginWindow != 0) resizeHostWindows(editorHostWindowTree(), pluginWindow, scaledWidth, scaledHeight);
    return true;
}

void Vst3PluginEditor::beginParameterEdit(std::int32_t index) {
    if (controller != nullptr) controller->beginParameterEdit(index);
}

// The live window's scale comes first, then the fixed override, then the scale the controller
// remembers, and last the smallest monitor scale. Zero means unset for the override and the
// remembered scale.
float Vst3PluginEditor::scaleFactor() const {
    if (interfaceWindow) return interfaceWindow->displayScale();
    if (const float fixed = displayScaleOverride(); fixed != 0.0f) return fixed;
    if (controller != nullptr && controller->viewScale() != 0.0f) return controller->viewScale();
    return smallestMonitorScale();
}

void Vst3PluginEditor::updateRect() {
    // Without the controller the core is gone: the view keeps the rectangle it has.
    const GenericPlugin* plugin = controller != nullptr ? controller->plugin() : nullptr;
    if (plugin == nullptr) return;
    const float scale = scaleFactor();
    rect = ViewRect(0, 0, scaledPixels(plugin->interfaceWidth(), scale),
                    scaledPixels(plugin->interfaceHeight(), scale));
    // Only a live window's scale is remembered, so a monitor's scale used as a fallback does not
    // stick.
    if (interfaceWindow) controller->setViewScale(scale);
}

// The window closes while the core it refers to can still be reached; afterwards the null pointer
// turns the remaining calls into refusals or no-ops.
void Vst3PluginEditor::controllerGone() {
    if (interfaceWindow) {
        interfaceWindow->close();
        interfaceWindow.reset();
    }
    controller = nullptr;
}
