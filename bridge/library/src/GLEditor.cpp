#include "bridge/library/GLEditor.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/SystemUtilities.h"
#include "bridge/library/BridgedPlugin.h"
#include "bridge/library/BridgingFiles.h"
#include "platform/settings/SettingsStore.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/GlWindow.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace bridge {

const std::array<const char*, GLEditor::kOptionCount> GLEditor::kOptionLabels = {
    "Auto-Close GUI",
    "Performance mode",
    "GUI Always on top",
    "audioMasterGetTimeHack",
    "Dirty close ( per plugin only )",
    "Sluggish GUI hack ( per plugin only )",
    "Use thread safety measures in kestrun",
    "Run in existing kestrun ( requires plugin restart )",
    "Switch to integrated GUI mode ( per plugin only, requires plugin restart )",
    "I am getting an opcode 19 error message",
};

namespace {

constexpr int kPanelWidth = 644;
constexpr int kPanelHeight = 220;
constexpr int kTimerId = 1;
constexpr std::chrono::milliseconds kTimerInterval{50};
constexpr int kMultisampleCount = 6;
constexpr const char* kEditorCaption = "Editor";

// Panel geometry, in pixels from the top left.
constexpr int kBoxLeft = 100;
constexpr int kBoxRight = 112;
constexpr int kBoxTop = 40;
constexpr int kBoxSize = 12;
constexpr int kBoxPitch = 17;
constexpr int kLabelX = 118;
constexpr int kLabelBaseline = 50;
constexpr int kButtonLeft = 260;
constexpr int kButtonTop = 80;
constexpr int kButtonRight = 380;
constexpr int kButtonBottom = 100;

// The first character of the font lists and their count.
constexpr int kFirstCharacter = 32;
constexpr int kCharacterCount = 96;
constexpr std::size_t kMaxTextLength = 255;

constexpr int kBlinkCycleEnd = 10; // the counter runs 0..11
constexpr int kBlinkShownBelow = 5;

/** The font's height and weight as the panel asks for them, and the smallest height it fits its labels to. */
constexpr int kFontHeight = 12;
constexpr int kSmallestFontHeight = 8;
constexpr int kFontWeight = 400;
/** Space kept between a label's end and the button it runs towards. */
constexpr int kLabelButtonGap = 2;

/** A registry text read through a buffer of 260 bytes: a longer value does not fit and counts as absent. */
constexpr std::size_t kRegistryTextLimit = 260;

void grey(float level) {
    glColor3f(level, level, level);
}

void outline(float left, float top, float right, float bottom) {
    glBegin(GL_LINE_LOOP);
    glVertex2f(left, top);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
    glEnd();
}

/** Two-pixel outline in the current colour. */
void drawFrame(float left, float top, float right, float bottom) {
    glLineWidth(2.0f);
    outline(left, top, right, bottom);
}

void blackOutline(float left, float top, float right, float bottom) {
    glColor3f(0.0f, 0.0f, 0.0f);
    drawFrame(left, top, right, bottom);
}

void drawRaisedButton(float left, float top, float right, float bottom) {
    glBegin(GL_QUADS);
    grey(0.9f);
    glVertex2f(left, top);
    glVertex2f(right, top);
    grey(0.45f);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
    glEnd();
    blackOutline(left, top, right, bottom);
}

void drawCheckBox(float left, float top, float right, float bottom) {
    glBegin(GL_QUADS);
    grey(0.6f);
    glVertex2f(left, top);
    grey(1.0f);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
    glEnd();
    blackOutline(left, top, right, bottom);
}

/** The box's two diagonals, each as a line loop. */
void drawCross(float left, float top, float right, float bottom) {
    glColor3f(0.0f, 0.0f, 0.0f);
    glLineWidth(2.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(left, top);
    glVertex2f(right, bottom);
    glEnd();
    glBegin(GL_LINE_LOOP);
    glVertex2f(right, top);
    glVertex2f(left, bottom);
    glEnd();
}

int boxTop(int option) {
    return kBoxTop + kBoxPitch * option;
}

bool isOnButton(int x, int y) {
    return x >= kButtonLeft + 1 && x <= kButtonRight && y >= kButtonTop + 1 && y <= kButtonBottom;
}

/** A glyph's coverage as alpha rows for glDrawPixels: bottom row first. */
std::vector<GLubyte> glyphAlpha(const platform::x11::Font::Glyph& glyph) {
    const auto width = static_cast<std::size_t>(glyph.width);
    const auto height = static_cast<std::size_t>(glyph.height);
    std::vector<GLubyte> alpha(width * height);
    for (std::size_t row = 0; row < height; ++row)
        std::copy_n(glyph.coverage.begin() + static_cast<std::ptrdiff_t>(row * width), width,
                    alpha.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * width));
    return alpha;
}

/** Moves the raster position without drawing: one clear pixel, since an empty bitmap may not move it. */
void moveRaster(GLfloat x, GLfloat y) {
    const GLubyte clear = 0;
    glBitmap(1, 1, 0.0f, 0.0f, x, y, &clear);
}

/** The bridge library's folder from the install value, or nullopt when the value is absent, does not fit
    the reader's buffer or names no folder. */
std::optional<std::string> installFolder() {
    const auto key = platform::SettingsKey::open(platform::Hive::machine, kInstallRegistryKey);
    const auto value = key ? key->readText(installRegistryValueName()) : std::nullopt;
    if (!value || value->empty() || value->size() >= kRegistryTextLimit) return std::nullopt;
    // The value names the bridge library; its file name goes (the design cuts that many characters, here the
    // name is cut after the last slash, as every other cut of a file name is).
    const auto slash = value->find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    return value->substr(0, slash + 1);
}

} // namespace

/** The panel's window: its input and timer reach the editor, as the editor's window procedure does. */
class GLEditor::PanelWindow : public platform::x11::GlWindow {
public:
    PanelWindow(GLEditor& panelEditor, platform::x11::Connection& connection,
                const platform::x11::WindowStyle& style, const platform::x11::GlFormat& format)
        : GlWindow(connection, style, format), editor(panelEditor) {}

    void onMouseDown(int button, platform::x11::Point at) override {
        if (button == 1) editor.onMouseDown(1, at.x, at.y);
    }
    void onMouseUp(int, platform::x11::Point at) override { onMouseMove(at); }
    void onMouseMove(platform::x11::Point at) override {
        // The window procedure keeps the position as two signed 16-bit values.
        editor.mouseX = static_cast<std::int16_t>(at.x);
        editor.mouseY = static_cast<std::int16_t>(at.y);
        editor.onMouseMove(editor.mouseX, editor.mouseY);
    }
    void onTimer(int timerId) override {
        if (timerId == kTimerId) editor.onTimer();
    }

private:
    GLEditor& editor;
};

GLEditor::GLEditor(ProxyEffect& owner) : AEffEditor(&owner), proxy(owner) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = kPanelHeight;
    rect.right = kPanelWidth;
}

GLEditor::~GLEditor() {
    try {
        if (isOpen()) close();
        proxy.setEditorWindowPost(nullptr);
    } catch (...) {
    }
}

bool GLEditor::getRect(ERect** out) {
    *out = &rect;
    return true;
}

bool GLEditor::open(void* ptr) {
    if (isOpen()) close();
    systemWindow = ptr;
    parent = static_cast<platform::x11::WindowId>(reinterpret_cast<std::uintptr_t>(ptr));
    connection = platform::x11::Connection::open();
    if (!connection || parent == 0) return true;

    const platform::x11::GlFormat first{16, 0, 16, 0, true, 0};
    createChildWindow(first);
    // A DAW's window that is gone already leaves nothing to choose a format for.
    if (window->exists() && !window->hasContext())
        showMessage("ChoosePixelFormat failed - proxy's GUI may not be displayed correctly.", kEditorCaption);
    if (window->hasContext()) {
        window->makeCurrent();
        chooseMultisampleFormat();
    }
    if (window->hasContext()) {
        createFont();
        loadIcon();
        setupProjection();
        compileLists();
    }
    isDrawing = true;
    proxy.setEditorWindowPost(this);
    return true;
}

void GLEditor::createChildWindow(const platform::x11::GlFormat& format) {
    platform::x11::WindowStyle style;
    style.parent = parent;
    style.frame = platform::x11::Rect::at(0, 0, width(), height());
    style.title = "GLEditor";
    style.isVisible = true;
    style.hasCloseBox = false;
    window = std::make_unique<PanelWindow>(*this, *connection, style, format);
    window->setTimer(kTimerId, kTimerInterval);
}

void GLEditor::chooseMultisampleFormat() {
    if (platform::x11::GlWindow::extensions().find("GL_ARB_multisample") == std::string::npos) return;
    const platform::x11::GlFormat multisampled{24, 8, 16, 0, true, kMultisampleCount};
    if (!platform::x11::GlWindow::isFormatAvailable(*connection, multisampled)) return;
    window.reset();
    createChildWindow(multisampled);
    if (!window->hasContext()) {
        // A format the server offered but could not give: the first one stays.
        window.reset();
        createChildWindow(platform::x11::GlFormat{16, 0, 16, 0, true, 0});
    }
    window->makeCurrent();
}

int GLEditor::fittedFontHeight(const std::string& family) {
    // The places are laid out for Times New Roman's widths. A wider face that stands in for it is made
    // smaller until the labels on the button's rows end before the button, which keeps its place.
    int fitted = 0;
    for (int pixels = kFontHeight; pixels >= kSmallestFontHeight; --pixels) {
        const auto font = platform::x11::Font::find(family, pixels, kFontWeight);
        if (!font) continue;
        fitted = pixels;
        bool clearsTheButton = true;
        for (int i = 0; i < kOptionCount; ++i) {
            const int baseline = kLabelBaseline + kBoxPitch * i;
            const bool isOnButtonRow = baseline > kButtonTop && baseline - pixels < kButtonBottom;
            if (isOnButtonRow && kLabelX + font->textWidth(kOptionLabels[static_cast<std::size_t>(i)]) >
                                     kButtonLeft - kLabelButtonGap)
                clearsTheButton = false;
        }
        if (clearsTheButton) break;
    }
    return fitted;
}

void GLEditor::createFont() {
    fontPixels = fittedFontHeight(kFontFamily);
    const std::unique_ptr<platform::x11::Font> font =
        fontPixels > 0 ? platform::x11::Font::find(kFontFamily, fontPixels, kFontWeight) : nullptr;
    if (!font) {
        fontPixels = 0;
        showMessage("Failed to create GUI font", kEditorCaption);
        return;
    }
    fontBase = glGenLists(kCharacterCount);
    if (fontBase == 0) return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < kCharacterCount; ++i) {
        const platform::x11::Font::Glyph& glyph = font->glyph(static_cast<char32_t>(kFirstCharacter + i));
        const bool isDrawn = glyph.width > 0 && glyph.height > 0 &&
                             glyph.coverage.size() >= static_cast<std::size_t>(glyph.width) *
                                                          static_cast<std::size_t>(glyph.height);
        glNewList(fontBase + static_cast<GLuint>(i), GL_COMPILE);
        if (isDrawn) {
            // Glyphs are blended by their coverage: a cut at half coverage loses the thin strokes of a
            // 12-pixel face. The raster goes to the glyph's bottom left and then on to the next pen position.
            const auto toLeft = static_cast<GLfloat>(glyph.left);
            const auto toBottom = static_cast<GLfloat>(glyph.top - glyph.height);
            const std::vector<GLubyte> alpha = glyphAlpha(glyph);
            moveRaster(toLeft, toBottom);
            glDrawPixels(glyph.width, glyph.height, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
            moveRaster(static_cast<GLfloat>(glyph.advance) - toLeft, -toBottom);
        } else {
            moveRaster(static_cast<GLfloat>(glyph.advance), 0.0f);
        }
        glEndList();
    }
}

void GLEditor::loadIcon() {
    const std::optional<std::string> folder = installFolder();
    if (!folder) {
        showMessage("Unable to locate proxy DLL", "Corvala");
        return;
    }
    // A missing or unreadable icon file only leaves the icon out.
    hasIcon = loadTargaTexture(*folder + "icon_f.tga", icon);
}

void GLEditor::setupProjection() {
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width(), height(), 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
}

void GLEditor::compileLists() {
    backgroundList = glGenLists(4);
    if (backgroundList == 0) return;
    checkBoxList = backgroundList + 1;
    buttonList = backgroundList + 2;
    hoverFrameList = backgroundList + 3;

    glNewList(backgroundList, GL_COMPILE);
    drawRaisedButton(0, 0, kPanelWidth, kPanelHeight);
    grey(0.3f);
    glLineWidth(1.0f);
    outline(8, 8, kPanelWidth - 8, kPanelHeight - 8);
    if (hasIcon) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, icon.id);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(30, 90);
        glTexCoord2f(1, 0);
        glVertex2f(62, 90);
        glTexCoord2f(1, 1);
        glVertex2f(62, 122);
        glTexCoord2f(0, 1);
        glVertex2f(30, 122);
        glEnd();
        // Texturing stays off for everything else: the font's bitmaps would take the icon's texels.
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    grey(0.4f);
    glVertex2f(220, 20);
    glVertex2f(420, 20);
    grey(0.0f);
    glVertex2f(420, 36);
    glVertex2f(220, 36);
    glEnd();
    glEndList();

    glNewList(checkBoxList, GL_COMPILE);
    for (int i = 0; i < kOptionCount; ++i)
        drawCheckBox(kBoxLeft, static_cast<float>(boxTop(i)), kBoxRight,
                     static_cast<float>(boxTop(i) + kBoxSize));
    glEndList();

    glNewList(buttonList, GL_COMPILE);
    drawRaisedButton(kButtonLeft, kButtonTop, kButtonRight, kButtonBottom);
    glEndList();

    glNewList(hoverFrameList, GL_COMPILE);
    glColor3f(0.8f, 0.8f, 0.0f);
    drawFrame(kButtonLeft, kButtonTop, kButtonRight, kButtonBottom);
    glEndList();
}

void GLEditor::printText(int x, int y, const std::string& text) {
    if (fontBase == 0) return;
    // Only characters that have a list are drawn: any other byte would call a list of something else.
    std::string drawn = text.substr(0, kMaxTextLength);
    for (char& c : drawn) {
        const auto code = static_cast<unsigned char>(c);
        if (code < kFirstCharacter || code >= kFirstCharacter + kCharacterCount) c = '?';
    }
    // The glyphs' pixels carry only coverage: the text's colour comes in through the colour biases.
    GLfloat colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glPixelTransferf(GL_RED_BIAS, colour[0]);
    glPixelTransferf(GL_GREEN_BIAS, colour[1]);
    glPixelTransferf(GL_BLUE_BIAS, colour[2]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glRasterPos2i(x, y);
    glListBase(fontBase - kFirstCharacter);
    glCallLists(static_cast<GLsizei>(drawn.size()), GL_UNSIGNED_BYTE, drawn.data());
    glDisable(GL_BLEND);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
}

void GLEditor::drawScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    if (backgroundList != 0) glCallList(backgroundList);

    const SharedPluginBlock* b = proxy.sharedBlock();
    const bool isDead = b != nullptr && b->get(block::kDead) != 0;
    if (!isDead && hasRemoteEditor()) {
        if (buttonList != 0) glCallList(buttonList);
        glColor3f(0.0f, 0.0f, 0.0f);
        printText(266, 94, "Hey, where's the GUI?");
        if (isHovered && hoverFrameList != 0) glCallList(hoverFrameList);
    }

    if (checkBoxList != 0) glCallList(checkBoxList);
    for (int i = 0; i < kOptionCount; ++i) {
        glColor3f(0.0f, 0.0f, 0.0f);
        printText(kLabelX, kLabelBaseline + kBoxPitch * i, kOptionLabels[static_cast<std::size_t>(i)]);
        if (bridgedPlugin != nullptr && bridgedPlugin->getOption(i) != 0)
            drawCross(kBoxLeft, static_cast<float>(boxTop(i)), kBoxRight,
                      static_cast<float>(boxTop(i) + kBoxSize));
    }

    if (isDead) {
        blinkCounter = blinkCounter > kBlinkCycleEnd ? 0 : blinkCounter + 1;
        if (blinkCounter < kBlinkShownBelow) {
            glColor3f(1.0f, 0.0f, 0.0f);
            printText(225, 32, "!! The bridged plugin may have crashed.");
        }
    } else {
        glColor3f(0.0f, 0.8f, 0.0f);
        printText(225, 32, "(This plugin is running in bridged mode)");
    }

    glColor3f(0.0f, 0.0f, 0.0f);
    printText(31, 135, "v1.74");
    printText(30, 85, "Corvala");
    printText(100, 32, "Plugin settings: ");
}

void GLEditor::onMouseDown(int button, int x, int y) {
    if (button != 1) return;
    for (int i = 0; i < kOptionCount; ++i) {
        if (x >= kBoxLeft + 1 && x <= kBoxRight && y >= boxTop(i) + 1 && y <= boxTop(i) + kBoxSize) {
            if (bridgedPlugin != nullptr)
                bridgedPlugin->setOption(i, bridgedPlugin->getOption(i) != 0 ? 0 : 1);
            proxy.saveSettings();
            return;
        }
    }
    if (isOnButton(x, y) && hasRemoteEditor()) proxy.openRemoteEditor();
}

void GLEditor::onMouseMove(int x, int y) {
    isHovered = isOnButton(x, y);
}

bool GLEditor::hasRemoteEditor() const {
    // The real plug-in's own flags, as the block carries them: the proxy's always say it has an editor.
    const SharedPluginBlock* b = proxy.sharedBlock();
    return b != nullptr && (b->get(block::kEffectFlags) & effFlagsHasEditor) != 0;
}

void GLEditor::onTimer() {
    if (isDrawing && window && window->hasContext() && window->makeCurrent()) {
        drawScene();
        window->swapBuffers();
    }
    proxy.replayAutomation();
}

int GLEditor::sampleCount() const {
    return window && window->hasContext() ? window->samples() : -1;
}

void GLEditor::idle() {
    if (!connection) return;
    editorPump.pump(*connection);
    // A panel the DAW's window took with it has no tick any more: the callback thread replays again, and what
    // was queued meanwhile is replayed here.
    if (window && !window->exists()) {
        proxy.setEditorWindowPost(nullptr);
        isDrawing = false;
        forgetGl();
        window.reset();
        proxy.replayAutomation();
    }
}

void GLEditor::postReplay() {
    // window is set and stays until close() has unregistered this editor.
    window->post([this] { proxy.replayAutomation(); });
}

void GLEditor::releaseGl() {
    if (fontBase != 0) glDeleteLists(fontBase, kCharacterCount);
    if (backgroundList != 0) glDeleteLists(backgroundList, 4);
    if (icon.id != 0) glDeleteTextures(1, &icon.id);
    forgetGl();
}

void GLEditor::forgetGl() {
    fontBase = 0;
    backgroundList = checkBoxList = buttonList = hoverFrameList = 0;
    icon = {};
    hasIcon = false;
}

void GLEditor::close() {
    proxy.setEditorWindowPost(nullptr);
    isDrawing = false;
    // The lists and the texture belong to the context: they go while it is current, before the window.
    if (window && window->hasContext() && window->makeCurrent()) {
        window->swapBuffers();
        releaseGl();
    }
    // Without the context they went with it.
    forgetGl();
    editorPump.release(window, connection);
    parent = 0;
    isHovered = false;
    blinkCounter = 0;
    systemWindow = nullptr;
}

} // namespace bridge
