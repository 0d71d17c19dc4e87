#pragma once

#include "platform/x11/Window.h"

#include <memory>
#include <string>

namespace platform::x11 {

/** The pixel format an OpenGL window asks for. samples > 0 asks for a multisampled format. */
struct GlFormat {
    int colourBits = 16;
    int alphaBits = 0;
    int depthBits = 16;
    int stencilBits = 0;
    bool isDoubleBuffered = true;
    int samples = 0;
};

/** A window with an OpenGL (GLX) context of its own. Connection's thread only; the context is current on
    that thread after makeCurrent(). */
class GlWindow : public Window {
public:
    /** Whether the server offers a format like this one (for a multisampled format: with at least that
        many samples). */
    static bool isFormatAvailable(Connection& connection, const GlFormat& format);

    /** The window is made with the format's visual; when no format fits, with the screen's visual and no
        context (hasContext() false). */
    GlWindow(Connection& connection, WindowStyle style, const GlFormat& format);
    ~GlWindow() override;

    bool hasContext() const;
    /** The samples of the format the window got (0: not multisampled). */
    int samples() const;
    bool makeCurrent();
    void swapBuffers();
    /** glGetString(GL_EXTENSIONS) of the current context. */
    static std::string extensions();

private:
    struct Context;
    /** The format's frame-buffer configuration and visual; null when the server offers none that fits. */
    static std::unique_ptr<Context> choose(Connection& connection, const GlFormat& format);
    GlWindow(Connection& connection, const WindowStyle& style, std::unique_ptr<Context> chosen);
    static WindowStyle withVisual(WindowStyle style, const Context* chosen);

    std::unique_ptr<Context> context;
};

} // namespace platform::x11
