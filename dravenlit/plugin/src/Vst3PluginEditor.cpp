#include "dravenlit/plugin/Vst3PluginEditor.h"

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/HostWindowResizer.h"
#include "dravenlit/plugin/Vst3PluginController.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

using namespace Steinberg;

namespace {

/** Unscaled pixels of a host's device pixels, to the nearest whole pixel. */
std::int32_t unscaledPixels(int32 devicePixels, float scale) {
    return static_cast<std::int32_t>(
        std::lround(static_cast<double>(devicePixels) / static_cast<double>(scale)));
}

/** The device pixels from start to end raised to the least the core allows (exactly its size on a side it
    fixes), compared in device pixels: an unscaled comparison would take a side up to half a scaled pixel
    short of the least. */
void constrainSide(int32 start, int32& end, std::int32_t least, bool fixed, float scale) {
    const std::int32_t leastPixels = scaledPixels(least, scale);
    const std::int64_t pixels = std::int64_t{end} - start;
    if (pixels < leastPixels || (fixed && pixels != leastPixels)) end = start + leastPixels;
}

} // namespace

/** What the host's run loop calls: the window's descriptor became readable, or the timer came due. The run
    loop keeps references of its own and may call once more or release late, so the handler is cut from the
    view before the view lets it go. */
class Vst3PluginEditor::HostPump final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit HostPump(Vst3PluginEditor& editor) : view(&editor) {}
    virtual ~HostPump() = default;
    HostPump(const HostPump&) = delete;
    HostPump& operator=(const HostPump&) = delete;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override {
        if (object == nullptr) return kInvalidArgument;
        if (platform::vst3::offerInterface<FUnknown>(iid, static_cast<Linux::IEventHandler*>(this), object) ||
            platform::vst3::offerInterface<Linux::IEventHandler>(iid, this, object) ||
            platform::vst3::offerInterface<Linux::ITimerHandler>(iid, this, object))
            return kResultOk;
        *object = nullptr;
        return kNoInterface;
    }
    // Both interfaces' slots count on the one object.
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override {
        uint32 left = 0;
        if (references.drop(left)) delete this;
        return left;
    }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { turn(); }
    void PLUGIN_API onTimer() override { turn(); }

    void cut() { view = nullptr; }

private:
    void turn() {
        // The turn may close the window and so unregister and release this handler.
        const auto self = platform::vst3::Ref<HostPump>::share(this);
        if (view != nullptr) view->pumpWindow();
    }

    Vst3PluginEditor* view;
    platform::vst3::ReferenceCount references;
};

/** Brackets one listener call from the window: the view stays alive while it runs (the host may release it
    meanwhile), and the windows closed during it are deleted once the outermost call has returned. */
class Vst3PluginEditor::WindowCall {
public:
    explicit WindowCall(Vst3PluginEditor& editor)
        : view(editor), keepAlive(editor.destroying ? platform::vst3::Ref<IPlugView>()
                                                    : platform::vst3::Ref<IPlugView>::share(&editor)) {
        ++view.windowCallDepth;
    }
    // The reference goes after the body: the view it may delete then finds no window of this call's left.
    ~WindowCall() {
        if (--view.windowCallDepth > 0) return;
        std::vector<std::unique_ptr<PluginInterfaceWindow>> done = std::move(view.closedWindows);
        view.closedWindows.clear();
    }
    WindowCall(const WindowCall&) = delete;
    WindowCall& operator=(const WindowCall&) = delete;

private:
    Vst3PluginEditor& view;
    platform::vst3::Ref<IPlugView> keepAlive;
};

Vst3PluginEditor::Vst3PluginEditor(Vst3PluginController& owner) : controller(&owner) {
    owner.viewOpened(this);
    updateRect();
}

Vst3PluginEditor::~Vst3PluginEditor() {
    destroying = true;
    closeWindow();
    closedWindows.clear();
    if (controller != nullptr) controller->viewClosed(this);
}

void Vst3PluginEditor::closeWindow() {
    // Out of the run loop before the window closes: its descriptor goes with it.
    stopHostPump();
    if (!interfaceWindow) return;
    // Out of the member first: a call the closing window makes sees no window to work on.
    std::unique_ptr<PluginInterfaceWindow> closing = std::move(interfaceWindow);
    closing->close();
    if (windowCallDepth == 0) return;
    try {
        closedWindows.push_back(std::move(closing));
    } catch (...) {
        // Lost rather than deleted under its own running code.
        static_cast<void>(closing.release());
    }
}

tresult PLUGIN_API Vst3PluginEditor::queryInterface(const TUID iid, void** object) {
    if (object == nullptr) return kInvalidArgument;
    // Presonus's view scaling has the SDK's content scale id: the SDK's subobject answers for both.
    if (platform::vst3::offerInterface<Vst::IParameterFinder>(iid, this, object) ||
        platform::vst3::offerInterface<IPlugViewContentScaleSupport>(iid, this, object))
        return kResultOk;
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
    if (interfaceWindow || plugin == nullptr || maker == nullptr)
        return interfaceWindow ? kResultOk : kResultFalse;
    try {
        interfaceWindow = maker(*plugin, *this, reinterpret_cast<std::uintptr_t>(parent),
                                static_cast<float>(plugin->interfaceWidth()),
                                static_cast<float>(plugin->interfaceHeight()), scaleFactor());
    } catch (...) {
        interfaceWindow.reset();
    }
    if (!interfaceWindow) {
        EditorView::removed();
        return kResultFalse;
    }
    updateRect();
    startHostPump();
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::removed() {
    closeWindow();
    return EditorView::removed();
}

tresult PLUGIN_API Vst3PluginEditor::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    if (canResize() != kResultTrue) return kResultFalse;
    GenericPlugin* plugin = controller->plugin();
    const float scale = scaleFactor();
    // The core keeps the size also while a window shows it, so that the rectangle follows the host's size and
    // the next window opens at it; the window takes the size as the core keeps it (raised to its least for a
    // host that asked no size constraint first), so that window and rectangle agree.
    plugin->setInterfaceSize(unscaledPixels(newSize->getWidth(), scale),
                             unscaledPixels(newSize->getHeight(), scale));
    if (interfaceWindow)
        interfaceWindow->setContentSize(static_cast<float>(plugin->interfaceWidth()),
                                        static_cast<float>(plugin->interfaceHeight()));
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
    // The core's least size; a side it fixes answers its size even to the largest wish.
    std::int32_t leastWidth = 0;
    std::int32_t leastHeight = 0;
    plugin->minimumInterfaceSize(leastWidth, leastHeight);
    std::int32_t anyWidth = std::numeric_limits<std::int32_t>::max();
    std::int32_t anyHeight = std::numeric_limits<std::int32_t>::max();
    plugin->minimumInterfaceSize(anyWidth, anyHeight);
    // A side the core accepts stays exactly as the host proposed it: scaling it there and back could move it
    // by a pixel, and a host would answer with another resize.
    constrainSide(proposed->left, proposed->right, leastWidth, anyWidth == leastWidth, scale);
    constrainSide(proposed->top, proposed->bottom, leastHeight, anyHeight == leastHeight, scale);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::findParameter(int32 xPos, int32 yPos, Vst::ParamID& resultTag) {
    if (!interfaceWindow) return kResultFalse;
    const float scale = scaleFactor();
    const std::int32_t index =
        interfaceWindow->parameterAt(static_cast<float>(xPos) / scale, static_cast<float>(yPos) / scale);
    if (index < 0) return kResultFalse;
    resultTag = static_cast<Vst::ParamID>(index);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginEditor::setContentScaleFactor(float factor) {
    if (displayScaleOverride() != 0.0f) return kResultOk;
    const float scale = snapContentScale(factor);
    if (interfaceWindow) interfaceWindow->setDisplayScale(scale);
    if (controller != nullptr) controller->setViewScale(scale);
    updateRect();
    return kResultOk;
}

void Vst3PluginEditor::parameterValueChanged(std::int32_t index, float value) {
    const WindowCall call(*this);
    if (controller != nullptr) controller->automate(index, value);
}

void Vst3PluginEditor::parameterContextMenu(std::int32_t index, float x, float y) {
    // The host may render, call back, remove the view, terminate the controller or release the view while
    // its menu is open: view and window stay alive until the menu is done, and the lock is taken again only
    // on the window that let it go and is still open.
    const WindowCall call(*this);
    if (controller == nullptr) return;
    Vst::IComponentHandler3* handler = controller->componentHandler3();
    if (handler == nullptr) return;
    PluginInterfaceWindow* lockedWindow = interfaceWindow.get();
    // The window's point is in unscaled pixels, the host's menu takes the view's.
    const float scale = scaleFactor();
    const std::int32_t depth = lockedWindow != nullptr ? lockedWindow->releaseRenderLock() : 0;
    const Vst::ParamID id = static_cast<Vst::ParamID>(index);
    if (Vst::IContextMenu* menu = handler->createContextMenu(this, index == -1 ? nullptr : &id)) {
        menu->popup(static_cast<UCoord>(x * scale), static_cast<UCoord>(y * scale));
        menu->release();
    }
    if (lockedWindow != nullptr && interfaceWindow.get() == lockedWindow)
        lockedWindow->reacquireRenderLock(depth);
}

void Vst3PluginEditor::endParameterEdit(std::int32_t index) {
    const WindowCall call(*this);
    if (controller != nullptr) controller->endParameterEdit(index);
}

bool Vst3PluginEditor::requestResize(std::int32_t width, std::int32_t height) {
    const WindowCall call(*this);
    if (!interfaceWindow) return false;
    const float scale = scaleFactor();
    const std::int32_t scaledWidth = scaledPixels(width, scale);
    const std::int32_t scaledHeight = scaledPixels(height, scale);
    rect = ViewRect(0, 0, scaledWidth, scaledHeight);
    ViewRect wanted = rect;
    IPlugFrame* hostFrame = frame();
    if (hostFrame != nullptr && hostFrame->resizeView(this, &wanted) == kResultTrue) return true;
    // The host may have removed the view while it was asked.
    if (!interfaceWindow) return true;
    const std::uintptr_t pluginWindow = interfaceWindow->nativeWindow();
    if (pluginWindow != 0) resizeHostWindows(editorHostWindowTree(), pluginWindow, scaledWidth, scaledHeight);
    return true;
}

void Vst3PluginEditor::beginParameterEdit(std::int32_t index) {
    const WindowCall call(*this);
    if (controller != nullptr) controller->beginParameterEdit(index);
}

float Vst3PluginEditor::scaleFactor() const {
    float scale = smallestMonitorScale();
    if (interfaceWindow)
        scale = interfaceWindow->displayScale();
    else if (const float fixed = displayScaleOverride(); fixed != 0.0f)
        scale = fixed;
    else if (controller != nullptr && controller->viewScale() != 0.0f)
        scale = controller->viewScale();
    // Sizes and points are scaled with it: only a scale the interface draws at keeps them in step.
    return snapContentScale(scale);
}

void Vst3PluginEditor::updateRect() {
    // Without the controller the core is gone: the view keeps the rectangle it has.
    const GenericPlugin* plugin = controller != nullptr ? controller->plugin() : nullptr;
    if (plugin == nullptr) return;
    const float scale = scaleFactor();
    rect = ViewRect(0, 0, scaledPixels(plugin->interfaceWidth(), scale),
                    scaledPixels(plugin->interfaceHeight(), scale));
    if (interfaceWindow) controller->setViewScale(scale);
}

void Vst3PluginEditor::startHostPump() {
    if (!interfaceWindow || hostPump) return;
    auto loop = platform::vst3::Ref<Linux::IRunLoop>::query(frame());
    if (!loop) return;
    HostPump* made = new (std::nothrow) HostPump(*this);
    if (made == nullptr) return;
    auto pump = platform::vst3::Ref<HostPump>::adopt(made);
    runLoop = loop;
    hostPump = pump;
    const int descriptor = interfaceWindow->eventDescriptor();
    // A host that calls the handler at once does not turn the window before both registrations stand: that
    // turn could end the window between them.
    pumping = true;
    descriptorRegistered =
        descriptor >= 0 && loop->registerEventHandler(pump.get(), descriptor) == kResultOk;
    // The timer also serves what the descriptor cannot show: events the connection has already read, the
    // window's timers and its service tick.
    timerRegistered = loop->registerTimer(pump.get(), kPumpIntervalMs) == kResultOk;
    pumping = false;
    if (!descriptorRegistered && !timerRegistered) stopHostPump();
}

void Vst3PluginEditor::stopHostPump() {
    if (!hostPump) return;
    const platform::vst3::Ref<HostPump> pump = std::move(hostPump);
    const platform::vst3::Ref<Linux::IRunLoop> loop = std::move(runLoop);
    pump->cut();
    if (descriptorRegistered) loop->unregisterEventHandler(pump.get());
    if (timerRegistered) loop->unregisterTimer(pump.get());
    descriptorRegistered = false;
    timerRegistered = false;
}

void Vst3PluginEditor::pumpWindow() {
    // A host loop turned from inside the window's own call (a dialog of the host's) must not turn the window
    // again beneath it.
    if (!interfaceWindow || pumping) return;
    const WindowCall call(*this);
    pumping = true;
    try {
        interfaceWindow->idle();
    } catch (...) {
        // Nothing may leave through the host's loop; the next turn tries again.
    }
    pumping = false;
}

void Vst3PluginEditor::controllerGone() {
    closeWindow();
    controller = nullptr;
}
