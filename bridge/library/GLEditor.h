#pragma once

#include "bridge/library/EditorPump.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/library/TargaTexture.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/x11/Geometry.h"

#include <array>
#include <memory>
#include <string>

namespace platform::x11 {
class Connection;
class GlWindow;
struct GlFormat;
} // namespace platform::x11

namespace bridge {

class BridgedPlugin;

/** The separated mode's editor: the proxy's own 644 x 220 OpenGL panel in the DAW's editor window, with the
    button that brings the real plug-in's window back, the ten option check boxes and a status line. Owned by
    the proxy (setEditor). Every operation, its input handlers and its 50 ms timer run on the DAW's interface
    thread, which turns the editor's own X connection from effEditIdle; the callback thread only posts the
    automation replay (0x804B) to its window. */
class GLEditor : public AEffEditor, private EditorWindowPost {
public:
    static constexpr int kOptionCount = 10;
    /** The check boxes' labels, by option number. */
    static const std::array<const char*, kOptionCount> kOptionLabels;

    explicit GLEditor(ProxyEffect& proxy);
    ~GLEditor() override;

    /** The options the check boxes show and change; given by the proxy after construction. */
    void setPlugin(BridgedPlugin* plugin) { bridgedPlugin = plugin; }

    bool getRect(ERect** rect) override;
    /** ptr: the DAW's window id. Always true; without a display the DAW's window stays empty. */
    bool open(void* ptr) override;
    void close() override;
    /** Turns the editor's connection: input, the 50 ms timer, posted calls. */
    void idle() override;

    /** The panel's input, in panel pixels. button 1 is the left button, the only one that counts. */
    void onMouseDown(int button, int x, int y);
    void onMouseMove(int x, int y);
    /** The 50 ms tick: draws while drawing is enabled, then replays the automation queue. */
    void onTimer();

    /** The samples of the panel's pixel format (0: not multisampled); -1 while the panel has no context. */
    int sampleCount() const;
    /** The face the panel writes in, and the pixel height it takes: at most 12, less where a face wider than
        the design's would run an option's label under the button. 0 while the panel has no font. */
    static constexpr const char* kFontFamily = "Times New Roman";
    int fontHeight() const { return fontPixels; }
    /** The pixel height the panel takes for a face: 12, or less for a face wider than the design's. 0 when
        fontconfig has no face at all. */
    static int fittedFontHeight(const std::string& family);

protected:
    void setupProjection();
    void drawScene();

private:
    class PanelWindow;

    void createChildWindow(const platform::x11::GlFormat& format);
    void chooseMultisampleFormat();
    void createFont();
    void loadIcon();
    void compileLists();
    /** Deletes the lists and the texture; the context is current. */
    void releaseGl();
    void forgetGl();
    void printText(int x, int y, const std::string& text);
    /** Whether the real plug-in has an editor that the button could bring back; without one the button is
        not shown. */
    bool hasRemoteEditor() const;
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }

    // Callback thread: posts only.
    void postReplay() override;
    bool postResize() override { return false; }

    ProxyEffect& proxy;
    BridgedPlugin* bridgedPlugin = nullptr;
    ERect rect{};
    platform::x11::WindowId parent = 0;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<PanelWindow> window;
    EditorPump editorPump;
    unsigned backgroundList = 0;
    unsigned checkBoxList = 0;
    unsigned buttonList = 0;
    unsigned hoverFrameList = 0;
    unsigned fontBase = 0; // 96 lists, characters 32 to 127
    int fontPixels = 0;
    TargaTexture icon;
    bool hasIcon = false;
    bool isDrawing = false;
    bool isHovered = false;
    int blinkCounter = 0; // 0 to 11
    int mouseX = 0;
    int mouseY = 0;
};

} // namespace bridge
