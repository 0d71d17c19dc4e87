#pragma once

#include "platform/x11/Geometry.h"

#include <memory>
#include <optional>

namespace platform::x11 {

class Connection;

/** The frame-buffer configuration of a window that another layer makes and draws into with OpenGL: 8 bits of
    red, green, blue and alpha, double-buffered, no depth or stencil buffer. */
struct GlVisual {
    /** GLX_FBCONFIG_ID: names the same configuration on every connection to the server. */
    int configId = 0;
    /** The configuration's XVisualInfo, for WindowStyle::visualInfo; alive as long as this. */
    std::shared_ptr<const void> visualInfo;
    /** The visual has the screen's depth and colour masks: an image in the screen's format can be put into a
        window of it. */
    bool isScreenCompatible = false;
};

/** The RGBA8 double-buffered configuration without depth or stencil (one with the screen's visual first);
    nullopt without GLX or without such a configuration. The connection's thread. */
std::optional<GlVisual> chooseGlVisual(Connection& connection);

/** The OpenGL context current on the calling thread (any connection's, or none), put back by restore(). */
class CurrentGlContext {
public:
    static CurrentGlContext save();
    void restore() const;

private:
    void* display = nullptr;
    unsigned long drawable = 0;
    unsigned long readable = 0;
    void* context = nullptr;
};

/** An OpenGL context for drawing into an existing window through a connection of the drawing thread's own:
    the window may belong to any connection of the server (ids are the server's). Made, made current, used and
    destroyed on the connection's thread only. */
class GlContext {
public:
    /** Null when GLX, the configuration or the context is missing. */
    static std::unique_ptr<GlContext> create(Connection& connection, WindowId window, int configId);
    /** Releases the context first when it is current on this thread. */
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    /** False when the window is gone or the server refused; nothing is current then. */
    bool makeCurrent();
    /** Draws into another window of the same configuration from the next makeCurrent on (a full-screen
        popup and back); not while current. */
    void setWindow(WindowId window);
    void release();
    void swapBuffers();
    /** Turns off waiting for the vertical blank in swapBuffers (GLX_EXT_swap_control, else
        GLX_MESA_swap_control), with the context current; false when the server offers neither. */
    bool disableSwapWait();
    /** Whether the window is mapped with all its ancestors (a round trip). */
    bool isWindowViewable() const;
    /** The refresh period in milliseconds of the monitor (XRandR CRTC) that holds the window's centre, else of
        the first active one; nullopt when no mode tells its refresh (a virtual server's modes have no dot
        clock). */
    std::optional<double> refreshPeriodMs() const;

private:
    struct Handles;
    explicit GlContext(std::unique_ptr<Handles> made);
    std::unique_ptr<Handles> handles;
};

} // namespace platform::x11
