// A full repaint of a typical plug-in window (a background picture, 24 knobs, a label under each) of
// 1200 x 800 points at display scale 2 (2400 x 1600 pixels) by both window kinds in the same run, in real
// windows under an X server of the benchmark's own (Mesa's software rasteriser for OpenGL):
// "software" paints the tree into the backing bitmap (the window's shared picture, which the server reads
// without a copy) and puts it into the window, up to the server's answer; "opengl" is the render thread's frame and swap, finished with glFinish, as it measures it.
// The context names the processor and the OpenGL renderer: llvmpipe shares the frame out to a thread per
// core the process may use, so a run pinned to fewer cores is slower.
#include "bench/common/ProcessorMain.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/linux/AcceleratedLinuxWindowControl.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"

#include "platform/x11/Connection.h"
#include "platform/x11/GlWindow.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace xt = platform::x11::testing;

constexpr float kWidth = 1200.0f;
constexpr float kHeight = 800.0f;
constexpr float kScale = 2.0f;
constexpr int kColumns = 8;
constexpr int kRows = 3;
constexpr float kKnobSide = 64.0f;
constexpr int kRange = 1000;

std::unique_ptr<gui::Bitmap> disc(gui::UserInterface& ui, gui::Color color, float side) {
    std::unique_ptr<gui::Bitmap> b = ui.createBitmap();
    b->setSize(side, side);
    b->clear();
    const float centre = static_cast<float>(b->width()) / 2.0f, radius = centre - 2.0f;
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - centre, dy = static_cast<float>(y) + 0.5f - centre;
            const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            const float light = 1.0f - 0.35f * (dy / radius + 1.0f) / 2.0f;
            b->plotPixel(x, y,
                         {static_cast<std::uint8_t>(static_cast<float>(color.red) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.green) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.blue) * light),
                          static_cast<std::uint8_t>(255.0f * coverage)});
        }
    return b;
}

/** A vertical gradient with a grid of faint lines: a panel picture of the window's size. */
std::unique_ptr<gui::Bitmap> panel(gui::UserInterface& ui) {
    std::unique_ptr<gui::Bitmap> b = ui.createBitmap();
    b->setSize(kWidth, kHeight);
    for (int y = 0; y < b->height(); ++y) {
        const auto shade = static_cast<std::uint8_t>(40 + 40 * y / std::max(b->height(), 1));
        for (int x = 0; x < b->width(); ++x) {
            const bool isLine = x % 40 == 0 || y % 40 == 0;
            b->plotPixel(x, y, {shade, static_cast<std::uint8_t>(shade + (isLine ? 12 : 0)),
                                static_cast<std::uint8_t>(shade + 20), 255});
        }
    }
    return b;
}

class Caption final : public gui::Control {
public:
    Caption(gui::UserInterface& ui, const std::string& label) : Control(ui), text(ui.createText()) {
        text->size.set(11.0f);
        text->color.set(gui::Color{0xF0, 0xF0, 0xF0, 255});
        text->text.set(label);
    }
    void draw(gui::Canvas& canvas) override { canvas.drawText(*text, {0.0f, 0.0f}, 255); }

private:
    std::unique_ptr<gui::Text> text;
};

/** The window of one kind in the server's root window, with the scene on it. */
class SceneWindow {
public:
    SceneWindow(const std::string& display, std::int32_t mode) {
        setGraphicsAccelerationMode(GraphicsAccelerationMode{mode});
        host = platform::x11::Connection::open(display);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, static_cast<int>(kWidth * kScale),
                                              static_cast<int>(kHeight * kScale));
        hostWindow = std::make_unique<platform::x11::Window>(*host, style);
        host->sync();
        ui = std::make_unique<gui::LinuxInterface>(
            hostWindow->id(), gui::BasicRect<float>{0, 0, kWidth * kScale, kHeight * kScale}, kScale);
        control = ui->windowControl();
        if (control == nullptr) return;
        gui::RootControl::Lock held(*control);
        ui->setBackgroundImage(*panel(*ui));
        knobStyle = new gui::Knob::Style(*ui);
        knobStyle->body = disc(*ui, {70, 80, 110, 255}, kKnobSide);
        knobStyle->bodyHighlight = disc(*ui, {110, 130, 180, 255}, kKnobSide);
        knobStyle->pointer = disc(*ui, {250, 200, 60, 120}, kKnobSide);
        knobStyle->pointerHover = disc(*ui, {255, 240, 160, 120}, kKnobSide);
        const float pitchX = kWidth / kColumns;
        const float pitchY = kHeight / kRows;
        for (int i = 0; i < kColumns * kRows; ++i) {
            const float x = pitchX * static_cast<float>(i % kColumns) + (pitchX - kKnobSide) / 2.0f;
            const float y = pitchY * static_cast<float>(i / kColumns) + (pitchY - kKnobSide) / 2.0f;
            auto* knob = new gui::Knob(*ui, *knobStyle);
            knob->setPosition({x, y});
            knob->parent.set(control);
            knob->maximum.set(kRange);
            knob->value.set(i * 37 % kRange);
            auto* caption = new Caption(*ui, "Parameter " + std::to_string(i + 1));
            caption->setFrame(x - 8.0f, y + kKnobSide + 4.0f, x + kKnobSide + 40.0f, y + kKnobSide + 24.0f);
            caption->parent.set(control);
        }
    }
    ~SceneWindow() {
        if (control != nullptr) control->releaseLock();
        ui.reset();
        hostWindow.reset();
        host.reset();
        setGraphicsAccelerationMode(kDefaultGraphicsAcceleration);
    }
    void invalidateAll() {
        gui::RootControl::Lock held(*control);
        control->invalidateRect(control->bounds());
    }
    void turn() {
        host->pump();
        control->waitAndPump(1);
    }

    std::unique_ptr<platform::x11::Connection> host;
    std::unique_ptr<platform::x11::Window> hostWindow;
    std::unique_ptr<gui::LinuxInterface> ui;
    gui::LinuxWindowControl* control = nullptr;
    gui::Knob::Style* knobStyle = nullptr;   // the interface deletes it
};

xt::XServer& server() {
    static xt::XServer shared(platform::x11::Size{2560, 1700});
    // The window layer opens its connection on $DISPLAY.
    static const bool isNamed = shared.isRunning() && ::setenv("DISPLAY", shared.displayName().c_str(), 1) == 0;
    (void)isNamed;
    return shared;
}

void softwareRepaint(benchmark::State& state) {
    if (!server().isRunning()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    SceneWindow window(server().displayName(), 0);
    auto* native = dynamic_cast<gui::NativeLinuxWindowControl*>(window.control);
    if (native == nullptr || !native->exists()) {
        state.SkipWithError("no software window");
        return;
    }
    for (int i = 0; i < 20; ++i)
        window.turn();
    for (auto _ : state) {
        window.invalidateAll();
        // The invalid window paints at the pump's turn; the round trip waits for the server's put.
        native->pump();
        native->x11Connection()->sync();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void openGlRepaint(benchmark::State& state) {
    if (!server().isRunning()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    SceneWindow window(server().displayName(), 1);
    auto* accelerated = dynamic_cast<gui::AcceleratedLinuxWindowControl*>(window.control);
    if (accelerated == nullptr || !accelerated->exists()) {
        state.SkipWithError("no OpenGL window (the software kind was made)");
        return;
    }
    accelerated->measureFrames(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (accelerated->presentedFrames() < 2 && std::chrono::steady_clock::now() < deadline)
        window.turn();
    for (auto _ : state) {
        const std::uint64_t before = accelerated->presentedFrames();
        window.invalidateAll();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{2};
        while (accelerated->presentedFrames() == before && std::chrono::steady_clock::now() < limit)
            window.turn();
        state.SetIterationTime(static_cast<double>(accelerated->lastFrameTime().count()) * 1e-6);
    }
}

BENCHMARK(softwareRepaint)->Name("repaint/1200x800@2/software")->Unit(benchmark::kMillisecond);
BENCHMARK(openGlRepaint)->Name("repaint/1200x800@2/opengl")->UseManualTime()->Unit(benchmark::kMillisecond);

/** GL_RENDERER of a context like the window's on the benchmark's server. */
std::string rendererName() {
    if (!server().isRunning()) return "no X server";
    std::unique_ptr<platform::x11::Connection> connection = platform::x11::Connection::open(server().displayName());
    if (!connection) return "no connection";
    platform::x11::GlFormat format;
    format.colourBits = 24;
    format.alphaBits = 8;
    format.depthBits = 0;
    platform::x11::WindowStyle style;
    style.frame = platform::x11::Rect::at(0, 0, 16, 16);
    platform::x11::GlWindow window(*connection, style, format);
    if (!window.hasContext() || !window.makeCurrent()) return "no OpenGL context";
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name != nullptr ? name : "unknown";
}

} // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("gl_renderer", rendererName());
    return benchmain::run(argc, argv);
}
