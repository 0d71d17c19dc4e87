/*
 * Creates a window that carries its own OpenGL context in a requested pixel format. The format is
 * settled before the X window exists, since a window's visual is fixed at creation; the context is
 * made afterwards from the same configuration. When any of this fails, the object remains but
 * without a context, and drawing calls do nothing or return false, so callers should ask
 * hasContext. Drawing needs makeCurrent before GL calls and swapBuffers after them.
 */
#include "platform/x11/GlWindow.h"

#include "platform/x11/Connection.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform::x11 {

// The chosen configuration and, once created, the GLX context. Its destructor frees only the
// visual; the GLX context is left to ~GlWindow, which knows whether the connection still stands.
struct GlWindow::Context {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;
    int samples = 0;
    bool isDoubleBuffered = true;
    GLXContext context = nullptr;

    ~Context() {
        if (visual != nullptr) XFree(visual);
    }
};

namespace {

int attributeOf(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    return glXGetFBConfigAttrib(display, config, attribute, &value) == Success ? value : 0;
}

} // namespace

// Returns the configuration without a GLX context, or null if none meets the format. The caller
// owns the result and, through it, the visual.
std::unique_ptr<GlWindow::Context> GlWindow::choose(Connection& connection, const GlFormat& format) {
    if (connection.isLost()) return nullptr;
    Display* display = connection.display();
    const int screen = DefaultScreen(display);
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) return nullptr;

    // The colour bits spread over red, green and blue as Windows' pixel formats do (16: 5-6-5 at least 5
    // each).
    const int perChannel = format.colourBits >= 24   ? 8
                           : format.colourBits >= 15 ? 5
                           : format.colourBits > 0   ? 1
                                                     : 0;
    // Sizes are minimums, so GLX may return more than asked. A request for 32 or 24 colour bits
    // asks for 8 a channel, 16 for 5, 8 for 1, and 0 sets no demand.
    std::vector<int> attributes = {GLX_X_RENDERABLE,  True,
                                   GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                   GLX_RENDER_TYPE,   GLX_RGBA_BIT,
                                   GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                                   GLX_RED_SIZE,      perChannel,
                                   GLX_GREEN_SIZE,    perChannel,
                                   GLX_BLUE_SIZE,     perChannel,
                                   GLX_ALPHA_SIZE,    format.alphaBits,
                                   GLX_DEPTH_SIZE,    format.depthBits,
                                   GLX_STENCIL_SIZE,  format.stencilBits,
                                   GLX_DOUBLEBUFFER,  format.isDoubleBuffered ? True : False};
    if (format.samples > 0) {
        attributes.insert(attributes.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, format.samples});
    }
    // GLX reads the list up to None, so this must stay the last entry.
    attributes.push_back(None);

    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes.data(), &count);
    if (configs == nullptr) return nullptr;
    // The best match whose visual has the screen's depth: a window of another depth inside a host's window
    // is not shown by every server (and its pixels are undefined to XGetImage).
    const int screenDepth = DefaultDepth(display, screen);
    int picked = -1;
    // GLX sorts the best match first, so the search stops at the first one of the right depth.
    for (int i = 0; i < count && picked < 0; ++i) {
        XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
        if (info != nullptr && info->depth == screenDepth) picked = i;
        if (info != nullptr) XFree(info);
    }
    // None has the screen's depth: the best match is taken all the same.
    if (picked < 0 && count > 0) picked = 0;
    std::unique_ptr<Context> chosen;
    if (picked >= 0) {
        XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[picked]);
        // A sample count means something only if the configuration has sample buffers.
        const int samples = attributeOf(display, configs[picked], GLX_SAMPLE_BUFFERS) > 0
                                ? attributeOf(display, configs[picked], GLX_SAMPLES)
                                : 0;
        // The visual passes to the Context here; on the other branch nobody owns it, so it is
        // freed.
        if (info != nullptr && samples >= format.samples) {
            chosen = std::make_unique<Context>();
            chosen->display = display;
            chosen->config = configs[picked];
            chosen->visual = info;
            chosen->samples = samples;
            chosen->isDoubleBuffered = attributeOf(display, configs[picked], GLX_DOUBLEBUFFER) != 0;
        } else if (info != nullptr) {
            XFree(info);
        }
    }
    // Frees only the array. The GLXFBConfig handle kept in the Context stays usable.
    XFree(configs);
    return chosen;
}

// Runs the full choice and discards it, so the answer agrees with what the constructor would find.
// No window or context is created.
bool GlWindow::isFormatAvailable(Connection& connection, const GlFormat& format) {
    return choose(connection, format) != nullptr;
}

// The style only borrows the visual, which the Context goes on owning. Null leaves the choice of
// visual to Window.
WindowStyle GlWindow::withVisual(WindowStyle style, const Context* chosen) {
    style.visualInfo = chosen != nullptr ? chosen->visual : nullptr;
    return style;
}

// Chooses first and delegates, so that the visual is known when the Window base is built.
GlWindow::GlWindow(Connection& connection, WindowStyle style, const GlFormat& format)
    : GlWindow(connection, style, choose(connection, format)) {}

// The base is initialized before the member, so chosen is still filled when withVisual reads it
// and is moved only afterwards.
GlWindow::GlWindow(Connection& connection, const WindowStyle& style, std::unique_ptr<Context> chosen)
    : Window(connection, withVisual(style, chosen.get())), context(std::move(chosen)) {
    // The window draws itself with OpenGL: its canvas is not put on the screen.
    paintsWithCanvas = false;
    if (!context) return;
    // Dropping the Context frees the visual and makes hasContext false.
    if (!exists() || connection.isLost()) {
        context.reset();
        return;
    }
    Display* display = context->display;
    context->context = glXCreateNewContext(display, context->config, GLX_RGBA_TYPE, nullptr, True);
    if (context->context == nullptr)
        context->context = glXCreateNewContext(display, context->config, GLX_RGBA_TYPE, nullptr, False);
    // Placed before the check, so it runs whether or not a context was made.
    reinstallErrorHooks();
    if (context->context == nullptr) context.reset();
}

// Runs before the Window base is destroyed, so the context is released while its window is still
// there. On a lost connection the GLX context is not destroyed, as that would need the server.
GlWindow::~GlWindow() {
    if (!context || context->context == nullptr) return;
    if (!connection().isLost()) {
        if (glXGetCurrentContext() == context->context) glXMakeCurrent(context->display, None, nullptr);
        glXDestroyContext(context->display, context->context);
    }
    context->context = nullptr;
}

bool GlWindow::hasContext() const {
    return context != nullptr && context->context != nullptr;
}

int GlWindow::samples() const {
    return hasContext() ? context->samples : 0;
}

bool GlWindow::makeCurrent() {
    if (!hasContext() || !exists() || connection().isLost()) return false;
    return glXMakeCurrent(context->display, id(), context->context) == True;
}

void GlWindow::swapBuffers() {
    if (!hasContext() || !exists() || connection().isLost()) return;
    // Without a back buffer there is nothing to swap. glFlush sends the pending commands of
    // whichever context is current, so this one must be.
    if (context->isDoubleBuffered)
        glXSwapBuffers(context->display, id());
    else
        glFlush();
}

std::string GlWindow::extensions() {
    // glGetString needs a current context; any will do, and the answer describes that one.
    if (glXGetCurrentContext() == nullptr) return {};
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace platform::x11
