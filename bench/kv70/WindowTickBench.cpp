// One tick of the toolkit test product's editor window (collect, draw into the back buffer, present) at
// 1000 x 700 with its 97 sub-form controls, after one tile changed and after invalidateAll, and the whole
// window's collect and draw alone, beside cairo painting the same pictures and fills into an image surface;
// and the processor share of the open window over 10 s of ticks where nothing changes. Under a test X server
// of its own.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/tests/product/TestProductEditor.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductResources.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

namespace {

using namespace toolkit_product;

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
// Thickness in pixels of the two bars that paint fills along the right and bottom edges; they meet
// in a kBar by kBar corner.
constexpr int kBar = 12;
constexpr std::uint32_t kTrackColour = 0xFFB0B0B0;
constexpr std::uint32_t kThumbColour = 0xFF516861;

// Never called: only its address matters, which Scene hands over as the module handle.
void anchor() {}

// The least a module can be: start-up reports success and shut-down does nothing, since Scene does
// the set-up itself.
class BenchModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

// Counts the time of all the process's threads, so work done off the calling thread is part of the
// idle share too.
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/** The X server, the host's window and the editor view at 1000 x 700, made once for the run. */
struct Scene {
    // DISPLAY is set in the initialiser list, before any toolkit call in the body could look for a
    // server. When the server is not running the constructor leaves early with isReady still
    // false, and the window benchmarks skip.
    Scene() : server({1100, 800}), display("DISPLAY", server.displayName()) {
        if (!server.isRunning()) return;
        auto* module = new BenchModule;
        Zh::Rwo::AppModule::startUp();
        // The module and its resources are registered under this one handle, so both calls below
        // must be given the same value.
        const auto handle = reinterpret_cast<Zh::Rwo::ModuleHandle>(&anchor);
        module->setInstanceHandle(handle);
        registerResources(handle);
        Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, Zh::Rwo::kCallerVersion);
        Vesk::Init_Vesk(Vesk::kLibraryVersion, Zh::Rwo::kCallerVersion);
        host = platform::x11::Connection::open(server.displayName());
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, kWidth, kHeight);
        hostWindow = std::make_unique<platform::x11::Window>(*host, style);
        // The view gets the host window only as an id, so the request that creates it is put
        // through to the server before open uses that id.
        host->sync();
        view = std::make_unique<EditorView>();
        // open is tried only after load has succeeded.
        isReady = view->load(kWidth, kHeight) && view->open(hostWindow->id(), nullptr);
        auto* page = dynamic_cast<Vesk::SubFormControl*>(view->getContent().findControl(pageControlId(0)));
        // Row 1, column 3 when tiles are counted row by row from zero: the tile that
        // BM_CairoOneTile clips to, so both sides repaint the same one.
        if (page != nullptr && page->getInnerForm() != nullptr)
            changing = page->getInnerForm()->findControl(kTileColumns + 3);
        // BM_WindowTickOneChange dereferences changing without a test of its own, so a page or
        // tile that was not found has to make the scene unready.
        isReady = isReady && changing != nullptr;
        // The drawing that follows the opening of a window is spent here, not in the first timed
        // tick.
        for (int i = 0; i < 5; ++i)
            tick();
    }
    // Sends the timer event by hand instead of waiting for a real timer, then services the
    // interface thread, so the calling benchmark decides when a tick happens and times it from end
    // to end.
    void tick() {
        Zh::Rwo::TimerEvent event;
        view->getWindow().sendEvent(Zh::Rwo::kTimerEvent, &event);
        Zh::Rwo::serviceInterfaceThread();
    }

    // Must stay declared before display, whose initialiser reads this server's display name:
    // members are built in the order of their declaration.
    platform::x11::testing::XServer server;
    platform::testing::ScopedEnvironment display;
    std::unique_ptr<platform::x11::Connection> host;
    std::unique_ptr<platform::x11::Window> hostWindow;
    std::unique_ptr<EditorView> view;
    // Borrowed from the page's inner form, never deleted here.
    Vesk::Control* changing = nullptr;
    bool isReady = false;
};

// Built at the first call, so a run filtered to the cairo cases starts no X server. The object is
// never deleted, and the window benchmarks share it with whatever state the one before left.
Scene& scene() {
    static Scene* made = new Scene;
    return *made;
}

void BM_WindowTickOneChange(benchmark::State& state) {
    // Fetched ahead of the loop, so that building the scene on first use is not timed.
    Scene& s = scene();
    if (!s.isReady) {
        state.SkipWithError("no X server or no editor view");
        return;
    }
    for (auto _ : state) {
        // Needed before each tick: without it the tick has no change to draw and measures what
        // BM_IdleWindowProcessorShare does.
        s.changing->invalidate(0);
        s.tick();
    }
}
BENCHMARK(BM_WindowTickOneChange)->Unit(benchmark::kMicrosecond);

void BM_WindowTickWhole(benchmark::State& state) {
    Scene& s = scene();
    if (!s.isReady) {
        state.SkipWithError("no X server or no editor view");
        return;
    }
    for (auto _ : state) {
        s.view->getContent().invalidateAll();
        s.tick();
    }
}
BENCHMARK(BM_WindowTickWhole)->Unit(benchmark::kMicrosecond);

/** The whole window's collect and draw into the back buffer alone, without presenting it: what cairo's side
    does. */
void BM_WindowDrawWhole(benchmark::State& state) {
    Scene& s = scene();
    if (!s.isReady) {
        state.SkipWithError("no X server or no editor view");
        return;
    }
    Vesk::FormManager& manager = *s.view->getWindow().getFormManager();
    for (auto _ : state) {
        s.view->getContent().invalidateAll();
        // A fresh region for each pass, so nothing collected in the pass before is carried over.
        Zh::Zbl::Region region;
        manager.collectInvalidRegion(region);
        manager.drawForms(s.view->getWindow().getBackBuffer(), region);
    }
}
BENCHMARK(BM_WindowDrawWhole)->Unit(benchmark::kMicrosecond);

// ---- cairo: the same pictures and fills ----

struct CairoScene {
    // No result is checked here: on failure cairo returns an error surface rather than null, and
    // isReady reads the status afterwards.
    CairoScene() {
        const std::string folder = KV70_TOOLKIT_TEST_PRODUCT_PICTURES;
        background = cairo_image_surface_create_from_png((folder + "/background.png").c_str());
        panel = cairo_image_surface_create_from_png((folder + "/panel.png").c_str());
        tile = cairo_image_surface_create_from_png((folder + "/tile.png").c_str());
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cr = cairo_create(target);
    }
    ~CairoScene() {
        // The context holds a reference of its own to target; this drops it, and the loop then
        // drops the one held by the member. Error surfaces may be destroyed in the same way.
        cairo_destroy(cr);
        for (cairo_surface_t* surface : {target, background, panel, tile})
            cairo_surface_destroy(surface);
    }
    bool isReady() const {
        for (cairo_surface_t* surface : {target, background, panel, tile})
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
        return true;
    }

    /** One part of a nine-part picture over a rectangle, repeated. */
    void part(cairo_surface_t* source, int sx, int sy, int sw, int sh, double x, double y, double w,
              double h) {
        // The middle strips come out empty or negative when the rectangle is no larger than its
        // two borders; they are left out.
        if (w <= 0 || h <= 0) return;
        // Repeating a sub-surface wraps at the edges of this part; repeating the whole picture
        // would bring its neighbouring parts in.
        cairo_surface_t* piece = cairo_surface_create_for_rectangle(source, sx, sy, sw, sh);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(piece);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t matrix;
        // A pattern's matrix maps from the target to the pattern, hence the minus signs: with x =
        // 10, target column 10 reads column 0 of the piece.
        cairo_matrix_init_translate(&matrix, -x, -y);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        // The context keeps the pattern as its source, and the pattern keeps the piece, so both
        // local references can be dropped now.
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(piece);
    }
    // Source is a square of side size with borders b wide. Corners keep their size, edges repeat
    // along one direction and the centre along both. With size 32 and b 8 the middle m is 16, so
    // over a width of 100 the 84 pixels between the corners show it 5.25 times.
    void nineParts(cairo_surface_t* source, int size, int b, double x, double y, double w, double h) {
        const int m = size - 2 * b;
        part(source, 0, 0, b, b, x, y, b, b);
        part(source, b, 0, m, b, x + b, y, w - 2 * b, b);
        part(source, size - b, 0, b, b, x + w - b, y, b, b);
        part(source, 0, b, b, m, x, y + b, b, h - 2 * b);
        part(source, b, b, m, m, x + b, y + b, w - 2 * b, h - 2 * b);
        part(source, size - b, b, b, m, x + w - b, y + b, b, h - 2 * b);
        part(source, 0, size - b, b, b, x, y + h - b, b, b);
        part(source, b, size - b, m, b, x + b, y + h - b, w - 2 * b, b);
        part(source, size - b, size - b, b, b, x + w - b, y + h - b, b, b);
    }
    // Colour is alpha, red, green, blue from the top byte down: 0xFF516861 gives red 0x51 = 81 /
    // 255, about 0.32, and alpha 1.
    void fill(std::uint32_t colour, double x, double y, double w, double h) {
        cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                              (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    }
    /** The window's picture under a clip rectangle: background, panel, the tiles there and the bars. */
    void paint(double clipX, double clipY, double clipW, double clipH) {
        // Clips only ever shrink by intersection, so without this save and its restore the next
        // paint would be limited to this one's rectangle.
        cairo_save(cr);
        cairo_rectangle(cr, clipX, clipY, clipW, clipH);
        cairo_clip(cr);
        // Replaces what the last iteration left in the target instead of blending with it; the
        // layers above go back to OVER.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        const Extent content = contentSize();
        nineParts(background, kBackgroundSize, kBackgroundBorder, 0, 0, content.width, content.height);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // An Extent used as a position: width holds x and height holds y.
        const Extent origin = pageOrigin(0);
        nineParts(panel, kPanelSize, kPanelBorder, origin.width, origin.height, kPages[0].size.width,
                  kPages[0].size.height);
        for (int row = 0; row < kTileRows; ++row)
            for (int column = 0; column < kTileColumns; ++column) {
                const double x = origin.width + kTileInset + column * kTileStep;
                const double y = origin.height + kTileInset + row * kTileStep;
                // Skips tiles wholly outside the clip; one that merely touches its edge counts as
                // outside. The clip would hide them anyway, but the calls would still cost time.
                if (x >= clipX + clipW || y >= clipY + clipH || x + kTileSize <= clipX ||
                    y + kTileSize <= clipY)
                    continue;
                cairo_set_source_surface(cr, tile, x, y);
                cairo_rectangle(cr, x, y, kTileSize, kTileSize);
                cairo_fill(cr);
            }
        // The tracks stop kBar short of the corner, which the last fill covers: this one is 12
        // wide from x = 988 and 688 high. The thumbs are inset by 2 on each side, with fixed
        // places and lengths.
        fill(kTrackColour, kWidth - kBar, 0, kBar, kHeight - kBar);
        fill(kThumbColour, kWidth - kBar + 2, 14, kBar - 4, 600);
        fill(kTrackColour, 0, kHeight - kBar, kWidth - kBar, kBar);
        fill(kThumbColour, 14, kHeight - kBar + 2, 900, kBar - 4);
        fill(kTrackColour, kWidth - kBar, kHeight - kBar, kBar, kBar);
        cairo_restore(cr);
        // Any drawing cairo still holds back is finished inside the timed iteration.
        cairo_surface_flush(target);
    }

    cairo_surface_t* background = nullptr;
    cairo_surface_t* panel = nullptr;
    cairo_surface_t* tile = nullptr;
    cairo_surface_t* target = nullptr;
    cairo_t* cr = nullptr;
};

void BM_CairoOneTile(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // pictures are loaded anew each time, outside the timed loop.
    CairoScene s;
    if (!s.isReady()) {
        state.SkipWithError("the pictures did not load");
        return;
    }
    const Extent origin = pageOrigin(0);
    const double x = origin.width + kTileInset + 3 * kTileStep;
    const double y = origin.height + kTileInset + kTileStep;
    for (auto _ : state)
        s.paint(x, y, kTileSize, kTileSize);
}
BENCHMARK(BM_CairoOneTile)->Unit(benchmark::kMicrosecond);

void BM_CairoWhole(benchmark::State& state) {
    CairoScene s;
    if (!s.isReady()) {
        state.SkipWithError("the pictures did not load");
        return;
    }
    for (auto _ : state)
        s.paint(0, 0, kWidth, kHeight);
}
BENCHMARK(BM_CairoWhole)->Unit(benchmark::kMicrosecond);

/** The window's ticks every 40 ms for 10 s with nothing changed; the process's processor time as a share of
    one core over the wall time. */
void BM_IdleWindowProcessorShare(benchmark::State& state) {
    Scene& s = scene();
    if (!s.isReady) {
        state.SkipWithError("no X server or no editor view");
        return;
    }
    for (auto _ : state) {
        const double startCpu = processorSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds{10}) {
            s.tick();
            // Due times advance from the schedule, not from the end of the tick, so a tick's own
            // length does not stretch the period: about 250 ticks in 10 s. After a late tick
            // sleep_until returns at once until the schedule is caught up.
            next += std::chrono::milliseconds{40};
            std::this_thread::sleep_until(next);
        }
        // The wall time is measured because the last sleep can run past 10 s. As an example, 0.05
        // s of processor time over 10 s gives 0.5 percent.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["core_percent"] = 100.0 * (processorSeconds() - startCpu) / wall;
    }
}
// One iteration already lasts 10 s, so the count is fixed rather than left to the library to
// raise.
BENCHMARK(BM_IdleWindowProcessorShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
