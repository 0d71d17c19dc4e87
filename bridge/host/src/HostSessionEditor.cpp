// The editor windows of one instance: opening and closing the plug-in's editor in the embedded panel or in
// the separated window, their timers, layout and scrolling. Main thread.
#include "bridge/host/HostSession.h"

#include "bridge/host/HostDisplay.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/host/src/EditorWindows.h"
#include "platform/system/MessageBox.h"
#include "platform/x11/Connection.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace bridge {

namespace {

constexpr const char* kHostCaption = "kestrun";
constexpr const char* kNoChildWindowText = "Unable to obtain handle for child window";

constexpr const char* kPublishedHandlePrefix = kBlockBufferPrefixes[6];
static_assert(std::string_view(kPublishedHandlePrefix) == "GUI_HANDLE");
/** The published handle's buffer holds 8 bytes in every build, so that a proxy of either word size can map
    it; the host writes its own width into it and the bytes above stay 0. */
constexpr std::uint32_t kPublishedHandleBytes = 8;

constexpr auto kPanelIdleInterval = std::chrono::milliseconds{100};
constexpr auto kStripRepaintInterval = std::chrono::milliseconds{1000};
constexpr auto kSeparatedIdleInterval = std::chrono::milliseconds{100};

/** Plug-ins whose panel goes back under the host's main window before it is closed. */
constexpr VstInt32 kReparentBeforeCloseIds[] = {0x100648B0, fourCharId('d', 'm', 'n', 's'),
                                                fourCharId('r', 'p', 't', 'r')};
constexpr VstInt32 kUniqueIdHal4 = fourCharId('H', 'A', 'L', '4');
/** The separated window's content when the plug-in names no editor rectangle: 800 x 600. */
constexpr ERect kSeparatedFallbackRect{0, 0, 600, 800};

/** Editors opened and not closed by closeEditor(), in the process (the count the design keeps for OLE). */
int openEditors = 0;

void writeRect(SharedPluginBlock& b, const ERect& rect) {
    b.setElement(block::kEditorRect, 0, rect.top);
    b.setElement(block::kEditorRect, 1, rect.left);
    b.setElement(block::kEditorRect, 2, rect.bottom);
    b.setElement(block::kEditorRect, 3, rect.right);
}

int rectWidth(const ERect& rect) {
    return rect.right - rect.left;
}

int rectHeight(const ERect& rect) {
    return rect.bottom - rect.top;
}

void* windowArgument(std::uintptr_t id) {
    return reinterpret_cast<void*>(id);
}

} // namespace

int HostSession::openEditorCount() {
    return openEditors;
}

std::uintptr_t HostSession::editorWindowId() const {
    if (panel && panel->exists()) return panel->id();
    if (separatedWindow && separatedWindow->exists()) return separatedWindow->id();
    return 0;
}

bool HostSession::pluginHasEditor() const {
    const AEffect* effect = effectRecord.load();
    return effect != nullptr && (effect->flags & effFlagsHasEditor) != 0;
}

void HostSession::openEditor() {
    if (!sharedBlock) return;
    SharedPluginBlock& b = *sharedBlock;
    if (b.get(block::kEditorOpen) != 0) return;
    // A separated window would stay empty for a plug-in without an editor: the proxy's panel is all it has.
    if (b.get(block::kIntegratedMode) == 0 && !pluginHasEditor()) return;
    getEditorRect();
    ++openEditors;
    b.set(block::kEditorOpen, 1);
    if (b.get(block::kIntegratedMode) != 0)
        createEmbeddedPanel();
    else
        createSeparatedWindow();
}

void HostSession::closeEditor() {
    if (!sharedBlock) return;
    SharedPluginBlock& b = *sharedBlock;
    if (b.get(block::kEditorOpen) == 0) return;
    // Whichever window there is goes: the mode byte is the proxy's and could have changed meanwhile.
    if (separatedWindow) separatedWindow->onClose();
    destroyEmbeddedPanel();
    if (openEditors > 0) --openEditors;
    b.set(block::kEditorOpen, 0);
}

void HostSession::editorClosed() {
    if (!sharedBlock || sharedBlock->get(block::kEditorOpen) == 0) return;
    if (pluginHasEditor()) {
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (sharedBlock->get(block::kIpcThreadSafety) != 0) guard.lock();
        callPlugin(effEditClose);
    }
    sharedBlock->set(block::kEditorOpen, 0);
}

void HostSession::idleEditor() {
    std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
    if (sharedBlock->get(block::kIpcThreadSafety) != 0) guard.lock();
    if (pluginHasEditor()) callPlugin(effEditIdle);
    if (sharedBlock->get(block::kUseDeprecatedOpcodes) != 0) callPlugin(effIdle);
}

// ---- The embedded panel ----

void HostSession::createEmbeddedPanel() {
    SharedPluginBlock& b = *sharedBlock;
    if (effectRecord.load() == nullptr) {
        b.set(block::kEditorHandlePublished, 0);
        return;
    }
    // A plug-in without an editor still gets the panel, the strip alone: the proxy reports an editor for
    // every plug-in, and an empty window in the DAW would hide the bridge's settings.
    HostDisplay* display = HostDisplay::open();
    if (display != nullptr && !panel) {
        try {
            panel = std::make_unique<EditorPanel>(display->connection(), display->mainWindowId(), *this);
        } catch (...) {
            panel.reset();
        }
        if (panel && !panel->exists()) {
            panel->detach();
            display->retire(std::move(panel));
        }
    }
    if (!panel) {
        platform::showMessage(kNoChildWindowText, kHostCaption);
        b.set(block::kEditorHandlePublished, 0);
        return;
    }
    // Dialog 105 is a visible child: it shows as soon as a window that is shown holds it.
    panel->show(true);
    initPanel();
    if (!panel) {
        // The plug-in's open took the panel away: nothing is published.
        b.set(block::kEditorHandlePublished, 0);
        return;
    }

    publishedHandle = std::make_unique<RkSharedMemory>();
    if (!publishedHandle->create(kPublishedHandlePrefix + commandLineText, kPublishedHandleBytes)) {
        publishedHandle.reset();
        b.set(block::kEditorHandlePublished, 0);
        return;
    }
    const auto handle = static_cast<std::uintptr_t>(panel->id());
    // The host's own width, little-endian as the block: 4 bytes from kestrun, 8 from kestrun64.
    std::memcpy(publishedHandle->data(), &handle, sizeof handle);
    b.set(block::kEditorHandlePublished, 1);
    // The proxy, another client of the server, re-parents the panel as soon as it has its answer.
    display->connection().sync();
}

void HostSession::initPanel() {
    SharedPluginBlock& b = *sharedBlock;
    panel->setTitle("Corvala");
    // The plug-in makes its window on a connection of its own: the panel must be on the server first.
    panel->connection().sync();
    if (pluginHasEditor()) {
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (b.get(block::kIpcThreadSafety) != 0) guard.lock();
        callPlugin(effEditOpen, 0, 0, windowArgument(panel->id()));
        ERect* rect = nullptr;
        callPlugin(effEditGetRect, 0, 0, &rect);
        if (rect != nullptr) {
            editorRect = *rect;
            writeRect(b, editorRect);
        }
    }
    if (!panel) return;
    const int height = rectHeight(editorRect);
    panel->resize({std::max(1, rectWidth(editorRect)), std::max(1, height + editor::kStripHeight)});
    placeStrip(height);
    panel->lower();
    panel->setTimer(editor::kPanelIdleTimer, kPanelIdleInterval);
    panel->setTimer(editor::kPanelRepaintTimer, kStripRepaintInterval);
}

void HostSession::placeStrip(std::int32_t height) {
    panel->moveControl(editor::kPanelPicture, {1, height + 1});
    panel->moveControl(editor::kPanelProductWord, {editor::kStripTextLeft, height + 4});
    panel->moveControl(editor::kPanelVersion, {editor::kStripTextLeft, height + 18});
    panel->setControlText(editor::kPanelVersion, "v1.74");
    panel->moveControl(editor::kPanelSettingsButton, {editor::kStripButtonLeft, height + 7});
}

void HostSession::layoutPanel() {
    if (!panel || !panel->exists()) return;
    std::int32_t width = editorWidth.load();
    std::int32_t height = editorHeight.load();
    // Until the plug-in has asked for a size of its own, the rectangle it named stands.
    if (width <= 0 || height <= 0) {
        width = rectWidth(editorRect);
        height = rectHeight(editorRect);
    }
    const platform::x11::Size wanted{std::max(1, width), std::max(1, height + editor::kStripHeight)};
    // Only a real change is applied: the size's own notice comes back here.
    if (panel->clientSize() != wanted) panel->resize(wanted);
    placeStrip(height);
}

void HostSession::panelTimer(int timerId) {
    if (!panel || !sharedBlock) return;
    if (sharedBlock->get(block::kEditorOpen) == 0) {
        // Said once: the timers of a closed editor stop here.
        panel->killTimer(editor::kPanelIdleTimer);
        panel->killTimer(editor::kPanelRepaintTimer);
        platform::showMessage("Timer active! - please report this", kHostCaption);
        return;
    }
    if (timerId == editor::kPanelIdleTimer) {
        panelIdle();
    } else if (timerId == editor::kPanelRepaintTimer) {
        if (sharedBlock->get(block::kForceGuiRefresh) != 0)
            panel->invalidate();
        else
            panel->invalidate(
                {0, editorRect.bottom, editorRect.right, editorRect.bottom + editor::kStripHeight});
    }
}

void HostSession::panelIdle() {
    try {
        idleEditor();
    } catch (...) {
        printDiagnostic("\nkestrun: the editor's idle call failed\n");
    }
}

void HostSession::panelClosed() {
    if (!panel) return;
    panel->killTimer(editor::kPanelIdleTimer);
    panel->killTimer(editor::kPanelRepaintTimer);
    editorClosed();
    panel->show(false);
}

void HostSession::panelDestroyed() {
    // The DAW's window that held the panel went away, and the server took the panel and the plug-in's
    // editor window with it: the plug-in is told its editor is closed, and the panel is forgotten.
    if (!panel) return;
    panel->detach();
    if (settingsDialog) settingsDialog->end(2);
    editorClosed();
    publishedHandle.reset();
    if (HostDisplay* display = HostDisplay::existing()) display->retire(std::move(panel));
    panel.reset();
}

void HostSession::destroyEmbeddedPanel() {
    publishedHandle.reset();
    if (!panel) return;
    HostDisplay* display = HostDisplay::existing();
    if (settingsDialog) settingsDialog->end(2);
    const AEffect* effect = effectRecord.load();
    const VstInt32 id = effect != nullptr ? effect->uniqueID : sharedBlock->get(block::kEffectUniqueId);
    const bool isListed = std::find(std::begin(kReparentBeforeCloseIds), std::end(kReparentBeforeCloseIds),
                                    id) != std::end(kReparentBeforeCloseIds);
    if (display != nullptr && panel->exists() &&
        (isListed || sharedBlock->get(block::kPreventMainWindowControl) != 0)) {
        platform::x11::Connection& connection = display->connection();
        connection.sync();
        const unsigned long errorsBefore = connection.errorCount();
        panel->reparent(display->mainWindowId(), {0, 0});
        connection.sync();
        if (connection.errorCount() != errorsBefore)
            platform::showMessage("SP failed (error " + std::to_string(connection.lastErrorCode()) + ").",
                                  kHostCaption);
    }
    panel->onClose();
    if (!panel) return;
    panel->detach();
    if (display != nullptr) display->retire(std::move(panel));
    panel.reset();
}

// ---- The separated window ----

void HostSession::createSeparatedWindow() {
    HostDisplay* display = HostDisplay::open();
    if (display == nullptr || separatedWindow) {
        if (display == nullptr) platform::showMessage(kNoChildWindowText, kHostCaption);
        return;
    }
    getEffectName();
    platform::x11::WindowStyle style;
    style.title = std::string("[") + "Corvala " + "1.74" + "]" + sharedBlock->text(block::kEffectName);
    style.isVisible = false;
    // An application window of its own: a window manager would tie one owned by the hidden main window to
    // that window's (never shown) place and task-bar entry.
    style.isTopmost = sharedBlock->get(block::kGuiAlwaysOnTop) == 1;
    const int bar = platform::x11::ScrollBar::thickness();
    platform::x11::Size content{rectWidth(kSeparatedFallbackRect), rectHeight(kSeparatedFallbackRect)};
    if (!separated.isFirstOpen) content = {separated.contentWidth, separated.contentHeight};
    style.frame =
        platform::x11::Rect::at(0, 0, std::max(1, content.width + bar), std::max(1, content.height + bar));
    try {
        separatedWindow =
            std::make_unique<SeparatedEditorWindow>(display->connection(), style, *this, content);
    } catch (...) {
        separatedWindow.reset();
    }
    if (!separatedWindow || !separatedWindow->exists()) {
        if (separatedWindow) {
            separatedWindow->detach();
            display->retire(std::move(separatedWindow));
        }
        platform::showMessage(kNoChildWindowText, kHostCaption);
        return;
    }
    initSeparatedWindow();
}

void HostSession::initSeparatedWindow() {
    SharedPluginBlock& b = *sharedBlock;
    HostDisplay* display = HostDisplay::existing();
    const int bar = platform::x11::ScrollBar::thickness();
    {
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (b.get(block::kIpcThreadSafety) != 0) guard.lock();
        separated.horizontalOffset = 0;
        separated.verticalOffset = 0;
        ERect* rect = nullptr;
        callPlugin(effEditGetRect, 0, 0, &rect);
        // The plug-in makes its window on a connection of its own: the content must be on the server first.
        separatedWindow->connection().sync();
        callPlugin(effEditOpen, 0, 0, windowArgument(separatedWindow->contentId()));
        const AEffect* effect = effectRecord.load();
        if (rect == nullptr || (effect != nullptr && effect->uniqueID == kUniqueIdHal4)) {
            rect = nullptr;
            callPlugin(effEditGetRect, 0, 0, &rect);
        }
        ERect size = kSeparatedFallbackRect;
        if (rect != nullptr) {
            size = *rect;
            if (size.top == 0 && size.left == 0 && size.bottom == 0 && size.right == 0) {
                ERect* again = nullptr;
                callPlugin(effEditGetRect, 0, 0, &again);
                if (again != nullptr) size = *again;
            }
        }
        if (!separatedWindow) return; // the plug-in's calls took the window away
        if (separated.isFirstOpen) {
            separated.contentWidth = std::max(1, rectWidth(size));
            separated.contentHeight = std::max(1, rectHeight(size));
            separated.width = separated.contentWidth + bar;
            separated.height = separated.contentHeight + bar;
            separatedWindow->setContentSize({separated.contentWidth, separated.contentHeight});
            platform::x11::Point at{0, 0};
            if (display != nullptr) {
                const platform::x11::Size screen = display->connection().screenSize();
                at = {std::max(0, (screen.width - separated.width) / 2),
                      std::max(0, (screen.height - separated.height) / 2)};
            }
            separatedWindow->setFrame(platform::x11::Rect::at(at.x, at.y, separated.width, separated.height));
            separated.x = at.x;
            separated.y = at.y;
            separated.isFirstOpen = false;
        } else {
            separatedWindow->setContentSize({separated.contentWidth, separated.contentHeight});
            separatedWindow->setFrame(
                platform::x11::Rect::at(separated.x, separated.y, separated.width, separated.height));
        }
        separatedWindow->setTopmost(b.get(block::kGuiAlwaysOnTop) == 1);
    }
    separatedWindow->setTimer(editor::kSeparatedIdleTimer, kSeparatedIdleInterval);
    separatedWindow->setTitle(std::string("[") + "Corvala " + "1.74" + "]" + b.text(block::kEffectName));
    separatedWindow->show(true);
    separatedWindow->raise();
    separatedWindowResized();
    if (display != nullptr) display->connection().sync();
}

void HostSession::separatedWindowMoved(std::int32_t x, std::int32_t y) {
    separated.x = x;
    separated.y = y;
}

void HostSession::separatedWindowResized() {
    if (!separatedWindow) return;
    const platform::x11::Size size = separatedWindow->clientSize();
    if (size.width != separated.contentWidth || size.height != separated.contentHeight) {
        separated.width = size.width;
        separated.height = size.height;
    }
    const platform::x11::Size view = separatedWindow->viewportSize();
    separatedWindow->verticalBar().setInfo({0, separated.contentHeight, view.height, 0}, true);
    separatedWindow->horizontalBar().setInfo({0, separated.contentWidth, view.width, 0}, true);
    separated.horizontalOffset = 0;
    separated.verticalOffset = 0;
    separatedWindow->placeContent(0, 0);
}

namespace {

/** The position a scroll request asks for; nullopt for a request that moves nothing. Only the vertical bar
    knows top and bottom. */
std::optional<int> wantedPosition(const platform::x11::ScrollBar::Info& info, int request, int trackPosition,
                                  bool isVertical) {
    using Bar = platform::x11::ScrollBar;
    switch (request) {
    case Bar::kLineUp:
        return info.position - 1;
    case Bar::kLineDown:
        return info.position + 1;
    case Bar::kPageUp:
        return info.position - info.page;
    case Bar::kPageDown:
        return info.position + info.page;
    case Bar::kThumbTrack:
        return trackPosition;
    case Bar::kTop:
        return isVertical ? std::optional<int>(info.minimum) : std::nullopt;
    case Bar::kBottom:
        return isVertical ? std::optional<int>(info.maximum) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

void HostSession::scrollVertical(int request, int trackPosition) {
    if (!separatedWindow) return;
    platform::x11::ScrollBar& bar = separatedWindow->verticalBar();
    const int before = bar.info().position;
    const auto wanted = wantedPosition(bar.info(), request, trackPosition, true);
    if (!wanted) return;
    const int after = bar.setPosition(*wanted);
    if (after == before) return;
    separated.verticalOffset += after - before;
    separatedWindow->placeContent(separated.horizontalOffset, separated.verticalOffset);
    separatedWindow->update();
}

void HostSession::scrollHorizontal(int request, int trackPosition) {
    if (!separatedWindow) return;
    platform::x11::ScrollBar& bar = separatedWindow->horizontalBar();
    const int before = bar.info().position;
    const auto wanted = wantedPosition(bar.info(), request, trackPosition, false);
    if (!wanted) return;
    const int after = bar.setPosition(*wanted);
    if (after == before) return;
    separated.horizontalOffset += after - before;
    separatedWindow->placeContent(separated.horizontalOffset, separated.verticalOffset);
}

void HostSession::editorTimerIdle() {
    if (!sharedBlock || sharedBlock->get(block::kEditorOpen) == 0) return;
    try {
        idleEditor();
    } catch (...) {
        printDiagnostic("\nkestrun: the editor's idle call failed\n");
    }
}

void HostSession::separatedWindowClosed() {
    if (!separatedWindow) return;
    separatedWindow->killTimer(editor::kSeparatedIdleTimer);
    // The close box and the close message both end here; the window is detached first, so the plug-in's
    // editor is closed exactly once.
    separatedWindow->detach();
    editorClosed();
    if (!separatedWindow) return;
    if (HostDisplay* display = HostDisplay::existing()) display->retire(std::move(separatedWindow));
    separatedWindow.reset();
}

void HostSession::separatedWindowDestroyed() {
    if (!separatedWindow) return;
    separatedWindow->detach();
    editorClosed();
    if (HostDisplay* display = HostDisplay::existing()) display->retire(std::move(separatedWindow));
    separatedWindow.reset();
}

void HostSession::retireEditorWindows(bool isPluginCallable) {
    try {
        if (settingsDialog) settingsDialog->end(2);
        if (isPluginCallable && sharedBlock && sharedBlock->get(block::kEditorOpen) != 0) closeEditor();
        publishedHandle.reset();
        HostDisplay* display = HostDisplay::existing();
        if (panel) {
            panel->detach();
            if (display != nullptr) display->retire(std::move(panel));
        }
        if (separatedWindow) {
            separatedWindow->detach();
            if (display != nullptr) display->retire(std::move(separatedWindow));
        }
        // Without a display no window of it can exist; what is left is freed with the instance.
    } catch (...) {
        printDiagnostic("\nkestrun: the editor windows of " + commandLineText + " did not close cleanly\n");
    }
}

} // namespace bridge
