/*
 * Picks a GLX configuration and visual for a window, and runs an OpenGL context on a window
 * created elsewhere. The configuration id from the choice is what ties the two together: the
 * window is made with the chosen visual, and the context is then created from the same id. The
 * context can be moved to another window, and another context that was current can be saved and
 * put back around its use. Once the connection is lost, the context's operations do nothing or
 * report failure, as GLX calls would need the server.
 */
#include "platform/x11/GlContext.h"

#include "platform/x11/Connection.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

namespace platform::x11 {

namespace {

// An attribute that cannot be read counts as 0, the same as one the configuration lacks.
int attributeOf(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    return glXGetFBConfigAttrib(display, config, attribute, &value) == Success ? value : 0;
}

bool hasGlx(Display* display) {
    int errorBase = 0;
    int eventBase = 0;
    return glXQueryExtension(display, &errorBase, &eventBase) == True;
}

// Compares depth and colour masks, not visual ids: a different visual with the same pixel layout
// counts as the screen's.
bool isScreenVisual(Display* display, const XVisualInfo& info) {
    const int screen = DefaultScreen(display);
    const Visual* own = DefaultVisual(display, screen);
    return info.depth == DefaultDepth(display, screen) && info.red_mask == own->red_mask &&
           info.green_mask == own->green_mask && info.blue_mask == own->blue_mask;
}

// Finds the name as a whole word in a space-separated list. A plain substring search would take
// "GLX_EXT_swap_control_tear" for "GLX_EXT_swap_control"; here the character after the match is
// '_', so the search goes on.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        // The start of the list is tested first, so that at[-1] is not read before it.
        const bool isWordStart = at == list || at[-1] == ' ';
        if (isWordStart && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

/** A mode's vertical refresh in hertz; 0 when the mode does not say (no dot clock or no totals). */
double refreshHz(const XRRModeInfo& mode) {
    if (mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0) return 0.0;
    // Refresh is the dot clock over the pixels of a whole frame, blanking included: 148500000 /
    // (2200 * 1125) = 60. Double scan sends each line twice; an interlaced field has half the
    // lines, so 74250000 / (2200 * 562.5) is 60 as well.
    double lines = static_cast<double>(mode.vTotal);
    if ((mode.modeFlags & RR_DoubleScan) != 0) lines *= 2.0;
    if ((mode.modeFlags & RR_Interlace) != 0) lines /= 2.0;
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

} // namespace

// Asks GLX for double-buffered true-colour configurations with at least 8 bits a channel, alpha
// included, and ranks those that have a visual. Empty when the connection is lost, GLX is missing
// or nothing fits.
std::optional<GlVisual> chooseGlVisual(Connection& connection) {
    if (connection.isLost()) return std::nullopt;
    Display* display = connection.display();
    if (!hasGlx(display)) return std::nullopt;
    // clang-format off
    const int attributes[] = {GLX_X_RENDERABLE, True,          GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,  GLX_RGBA_BIT,  GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                              GLX_RED_SIZE,     8,             GLX_GREEN_SIZE,    8,
                              GLX_BLUE_SIZE,    8,             GLX_ALPHA_SIZE,    8,
                              GLX_DEPTH_SIZE,   0,             GLX_STENCIL_SIZE,  0,
                              GLX_DOUBLEBUFFER, True,          None};
    // clang-format on
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    // Before the null test, so that it also runs when no configuration was found.
    connection.reclaimErrorHooks();
    if (configs == nullptr) return std::nullopt;
    // Best: no buffers beyond colour, and the screen's visual, so that the first paint can be an image.
    int picked = -1;
    int pickedRank = -1;
    for (int i = 0; i < count; ++i) {
        XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
        // Without a visual no X window can be created for the configuration.
        if (info == nullptr) continue;
        const bool isBare = attributeOf(display, configs[i], GLX_DEPTH_SIZE) == 0 &&
                            attributeOf(display, configs[i], GLX_STENCIL_SIZE) == 0;
        // Ranks run from 0 to 3. Being bare weighs more: a bare configuration with a foreign
        // visual (2) beats one with a depth buffer and the screen's visual (1).
        const int rank = (isBare ? 2 : 0) + (isScreenVisual(display, *info) ? 1 : 0);
        XFree(info);
        // Strictly greater, so among equals the first in GLX's own sort order stays. Starting at
        // -1 lets a rank of 0 be picked.
        if (rank > pickedRank) {
            picked = i;
            pickedRank = rank;
        }
    }
    std::optional<GlVisual> chosen;
    if (picked >= 0) {
        // Fetched anew, as the loop freed each visual it looked at.
        XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[picked]);
        if (info != nullptr) {
            chosen.emplace();
            chosen->configId = attributeOf(display, configs[picked], GLX_FBCONFIG_ID);
            chosen->isScreenCompatible = isScreenVisual(display, *info);
            // The shared pointer takes over the visual and releases it with XFree, the counterpart
            // of Xlib's allocation, when the last copy goes.
            chosen->visualInfo =
                std::shared_ptr<const void>(info, [](const void* p) { XFree(const_cast<void*>(p)); });
        }
    }
    XFree(configs);
    return chosen;
}

// What the context needs for its GLX calls. The connection is only referred to and must outlive
// the context, whose destructor still asks whether it is lost.
struct GlContext::Handles {
    Connection* connection = nullptr;
    Display* display = nullptr;
    ::Window window = 0;
    GLXContext context = nullptr;
};

GlContext::GlContext(std::unique_ptr<Handles> made) : handles(std::move(made)) {}

// Makes the context but does not make it current. The window should have the visual of the same
// configuration, or GLX refuses to bind the two.
std::unique_ptr<GlContext> GlContext::create(Connection& connection, WindowId window, int configId) {
    if (connection.isLost() || window == 0) return nullptr;
    Display* display = connection.display();
    if (!hasGlx(display)) return nullptr;
    // With an id given, GLX ignores other attributes, so at most one configuration comes back.
    const int attributes[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs == nullptr || count < 1) {
        if (configs != nullptr) XFree(configs);
        connection.reclaimErrorHooks();
        return nullptr;
    }
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    // Direct rendering is asked for first, then indirect through the server.
    if (context == nullptr) context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, False);
    XFree(configs);
    connection.reclaimErrorHooks();
    if (context == nullptr) return nullptr;
    auto made = std::make_unique<Handles>();
    made->connection = &connection;
    made->display = display;
    made->window = static_cast<::Window>(window);
    made->context = context;
    return std::unique_ptr<GlContext>(new GlContext(std::move(made)));
}

GlContext::~GlContext() {
    if (handles->connection->isLost()) return;
    // A context that is still current is only marked by glXDestroyContext and lives on until
    // released, so it is released first.
    if (glXGetCurrentContext() == handles->context) glXMakeCurrent(handles->display, None, nullptr);
    glXDestroyContext(handles->display, handles->context);
}

bool GlContext::makeCurrent() {
    if (handles->connection->isLost()) return false;
    return glXMakeCurrent(handles->display, handles->window, handles->context) == True;
}

// Records the calling thread's binding; restore has to run on the same thread to put it back
// there.
CurrentGlContext CurrentGlContext::save() {
    CurrentGlContext current;
    current.display = glXGetCurrentDisplay();
    current.drawable = glXGetCurrentDrawable();
    current.readable = glXGetCurrentReadDrawable();
    current.context = glXGetCurrentContext();
    return current;
}

void CurrentGlContext::restore() const {
    // If nothing was current at the time of saving, whatever is current now stays so.
    if (display == nullptr || context == nullptr) return;
    glXMakeContextCurrent(static_cast<Display*>(display), drawable, readable,
                          static_cast<GLXContext>(context));
}

// Only stores the window: the GL binding changes at the next makeCurrent.
void GlContext::setWindow(WindowId window) {
    handles->window = static_cast<::Window>(window);
}

// Releases whichever context is current on this thread, not just this one.
void GlContext::release() {
    if (handles->connection->isLost()) return;
    glXMakeCurrent(handles->display, None, nullptr);
}

void GlContext::swapBuffers() {
    if (handles->connection->isLost()) return;
    glXSwapBuffers(handles->display, handles->window);
}

// Sets the swap interval to 0 through the first extension that is both listed and resolved. The
// listing is checked because glXGetProcAddress can return a pointer for a function that is not
// supported. False means that neither way worked.
bool GlContext::disableSwapWait() {
    if (handles->connection->isLost()) return false;
    const char* extensions = glXQueryExtensionsString(handles->display, DefaultScreen(handles->display));
    if (hasExtension(extensions, "GLX_EXT_swap_control")) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        // This variant names its drawable and returns nothing, so the call itself counts as
        // success.
        if (auto set = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            set(handles->display, handles->window, 0);
            return true;
        }
    }
    // This variant acts on the current context, so makeCurrent has to come first; it returns 0 on
    // success.
    if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        using SwapIntervalMesa = int (*)(unsigned);
        if (auto set = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            return set(0) == 0;
    }
    return false;
}

// Viewable means that the window and its ancestors are mapped; it may still be covered by others.
bool GlContext::isWindowViewable() const {
    if (handles->connection->isLost()) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(handles->display, handles->window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Takes the refresh of the monitor that holds the window's centre, or else of the first active one
// with a known rate. At 60 Hz the result is about 16.67 ms.
std::optional<double> GlContext::refreshPeriodMs() const {
    if (handles->connection->isLost()) return std::nullopt;
    Display* display = handles->display;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) == 0) return std::nullopt;
    const ::Window root = DefaultRootWindow(display);
    // The window's centre on the root.
    std::optional<Point> centre;
    XWindowAttributes attributes{};
    ::Window child = 0;
    int x = 0;
    int y = 0;
    if (XGetWindowAttributes(display, handles->window, &attributes) != 0 &&
        XTranslateCoordinates(display, handles->window, root, attributes.width / 2, attributes.height / 2, &x,
                              &y, &child) != 0)
        centre = Point{x, y};
    // Returns what the server already knows, without the slow probing of outputs that
    // XRRGetScreenResources may cause.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return std::nullopt;
    double holding = 0.0;
    double anyActive = 0.0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        double hz = 0.0;
        // A CRTC without a mode is switched off; its rate stays 0 and it is passed over below.
        for (int m = 0; m < resources->nmode && crtc->mode != None; ++m)
            if (resources->modes[m].id == crtc->mode) hz = refreshHz(resources->modes[m]);
        // Right and bottom edges are exclusive: with monitors at x 0 and 1920, each 1920 wide, a
        // centre at 1920 belongs to the second alone.
        const bool holds = centre && centre->x >= crtc->x && centre->y >= crtc->y &&
                           centre->x < crtc->x + static_cast<int>(crtc->width) &&
                           centre->y < crtc->y + static_cast<int>(crtc->height);
        // The first match is kept, which settles the case of mirrored monitors.
        if (hz > 0.0 && holds && holding == 0.0) holding = hz;
        if (hz > 0.0 && anyActive == 0.0) anyActive = hz;
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    const double hz = holding > 0.0 ? holding : anyActive;
    if (!(hz > 0.0)) return std::nullopt;
    return 1000.0 / hz;
}

} // namespace platform::x11
