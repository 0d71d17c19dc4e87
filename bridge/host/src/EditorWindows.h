#pragma once

// The auxiliary host's editor windows: the embedded editor panel (dialog 105), the separated editor window
// and the settings dialog (dialog 107). Each forwards its messages to its HostSession, as the design's
// window procedures do; all of them live on the main thread.

#include "platform/x11/Controls.h"
#include "platform/x11/Dialog.h"
#include "platform/x11/Window.h"

#include <memory>

namespace bridge {

class HostSession;

/** Control ids and timers of the editor windows. */
namespace editor {
inline constexpr int kPanelSettingsButton = 1001;
inline constexpr int kPanelProductWord = 1002;
inline constexpr int kPanelPicture = 1007;
inline constexpr int kPanelVersion = 1008;
inline constexpr int kPanelIdleTimer = 0;
inline constexpr int kPanelRepaintTimer = 1;
inline constexpr int kSeparatedIdleTimer = 69;
/** Height of the strip below the plug-in's editor in the panel, in pixels. */
inline constexpr int kStripHeight = 34;
/** The strip's columns: the product word and the version, and the Settings button. */
inline constexpr int kStripTextLeft = 38;
inline constexpr int kStripButtonLeft = 78;
/** The panel's width for a plug-in without an editor, whose panel is the strip alone: it holds the picture,
    the product word, the version and the Settings button. */
inline constexpr int kStripOnlyWidth = 160;
} // namespace editor

/** The product picture of the panel's strip (bitmap 101): 32 x 32 pixels, drawn here. */
platform::x11::Image productPicture();
/** The strip's product word "Corvala" on the panel's face, in the largest size of the dialog's face up to
    its 8 points that ends before the Settings button; empty when no font can be found. */
platform::x11::Image productWordPicture();

/** The embedded editor panel: dialog 105, a child of the host's hidden main window until the proxy moves it
    into a window of the DAW. The plug-in's editor is a child of it. */
class EditorPanel : public platform::x11::Dialog {
public:
    EditorPanel(platform::x11::Connection& connection, platform::x11::WindowId parent, HostSession& session);
    static platform::x11::DialogTemplate makeTemplate();
    /** From now on no message reaches the session (before the session destroys the panel itself). */
    void detach() { owner = nullptr; }
    HostSession* session() const { return owner; }

    void onResize(platform::x11::Size size) override;
    void onCommand(int controlId, int notification) override;
    void onTimer(int timerId) override;
    void onClose() override;
    void onShow(bool isShown) override;
    void onMouseDown(int button, platform::x11::Point at) override;
    void onDestroyed() override;

private:
    HostSession* owner;
};

/** The separated editor window: a top-level window with both scroll bars and a content window, the
    plug-in's parent, that scrolling moves inside a viewport. */
class SeparatedEditorWindow : public platform::x11::Window {
public:
    SeparatedEditorWindow(platform::x11::Connection& connection, const platform::x11::WindowStyle& style,
                          HostSession& session, platform::x11::Size content);
    ~SeparatedEditorWindow() override;
    void detach() { owner = nullptr; }

    platform::x11::WindowId contentId() const;
    platform::x11::ScrollBar& horizontalBar() { return *horizontal; }
    platform::x11::ScrollBar& verticalBar() { return *vertical; }
    /** The client area left to the content: the client size less the bars. */
    platform::x11::Size viewportSize() const;
    void setContentSize(platform::x11::Size size);
    /** Puts the content at minus the scroll offsets in the viewport. */
    void placeContent(int horizontalOffset, int verticalOffset);

    void onMove(platform::x11::Point topLeft) override;
    void onResize(platform::x11::Size size) override;
    void onTimer(int timerId) override;
    void onScroll(platform::x11::ScrollBar& bar, int request, int trackPosition) override;
    void onClose() override;
    void onDestroyed() override;

private:
    void layoutChildren(platform::x11::Size size);

    HostSession* owner;
    std::unique_ptr<platform::x11::Window> viewport;
    std::unique_ptr<platform::x11::Window> content;
    std::unique_ptr<platform::x11::ScrollBar> horizontal;
    std::unique_ptr<platform::x11::ScrollBar> vertical;
};

/** Control ids of the settings dialog. */
namespace settings {
inline constexpr int kClose = 1009;
inline constexpr int kPerformanceMode = 1007;
inline constexpr int kGetTimeHack = 1006;
inline constexpr int kThreadSafety = 1008;
inline constexpr int kHelp = 1011;
inline constexpr int kForceGuiRefresh = 1013;
inline constexpr int kDirtyClose = 1014;
inline constexpr int kPreventMainHostControl = 1015;
inline constexpr int kSluggishGui = 1016;
inline constexpr int kChildClipping = 1017;
inline constexpr int kSeparatedGui = 1018;
inline constexpr int kExistingHost = 1019;
inline constexpr int kOpcode19 = 1020;
inline constexpr int kLegacyIntegrated = 1021;
inline constexpr int kEditFile = 1022;
inline constexpr int kResampler = 1023;
inline constexpr int kResamplerSettings = 1024;
inline constexpr int kFirstCommand = 1006;
inline constexpr int kLastCommand = 1023;
} // namespace settings

/** The settings dialog 107, "Bridged plugin settings": top-level, topmost, centred, modal over the panel. */
class SettingsDialog : public platform::x11::Dialog {
public:
    SettingsDialog(platform::x11::Connection& connection, platform::x11::WindowId owner,
                   HostSession& session);
    static platform::x11::DialogTemplate makeTemplate();
    void detach() { owner = nullptr; }

    void onCommand(int controlId, int notification) override;

protected:
    void onPaint(platform::x11::Canvas& canvas) override;

private:
    HostSession* owner;
};

} // namespace bridge
