// The threaded picture control: its back picture in the background colour, paints that copy it and wake the
// worker, frames swapped in whole while paints copy, the redraw request on the form's tick, and the worker
// stopped before the pictures go.
#include "kv70/framework/gui/PictureControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"

namespace picture_control_test {

using Qaln::GUI::PictureControl;
using Zh::Zbl::Rect;

constexpr std::uint32_t kBackground = 0xFF101215u; // (16, 18, 21)
constexpr std::uint32_t kCanvas = 0xFF000000u;

/** Renders each wake a frame of one colour that changes frame by frame, row by row with a yield between the
    halves, so that a paint copying a picture being written would catch two colours. */
class FramePainter : public PictureControl {
public:
    FramePainter() : PictureControl(16, 18, 21, DeferredStart{}) { startWorker(); }
    ~FramePainter() override { stop(); }
    std::atomic<std::uint32_t> steps{0};

protected:
    bool workStep() override {
        steps.fetch_add(1, std::memory_order_acq_rel);
        if (Zh::Rwo::Picture* picture = beginFrame()) {
            const std::uint32_t colour = 0xFF000000u | ((frameCount() + 1) * 0x010305u & 0x00FFFFFFu);
            for (std::int32_t y = 0; y < picture->getHeight(); ++y) {
                if (y == picture->getHeight() / 2) std::this_thread::yield();
                for (std::int32_t x = 0; x < picture->getWidth(); ++x)
                    picture->getPixels()[y * picture->getWidth() + x] = colour;
            }
            endFrame();
        }
        return true;
    }
};

template <class Condition> bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Painted : ::testing::Test {
    void SetUp() override {
        form.setSize({64, 40});
        form.loadResources();
        control = new FramePainter;
        control->setRect({10, 6, 42, 26});
        control->setVisible(true);
        form.addControl(control);
        form.clearInvalidRegion();
        canvas.resize(64, 40, true);
        canvas.clear(kCanvas);
    }
    void paint() { control->drawRegion(canvas, Zh::Zbl::Region(control->getRect())); }

    Vesk::Form form;
    FramePainter* control = nullptr;
    Zh::Rwo::Picture canvas;
};

TEST_F(Painted, copiesTheBackgroundAtItsPlaceThenEachFrameAfterTheFormsTick) {
    paint();
    EXPECT_EQ(canvas.pixelAt(10, 6), kBackground) << "the loaded picture is the background colour";
    EXPECT_EQ(canvas.pixelAt(41, 25), kBackground);
    EXPECT_EQ(canvas.pixelAt(9, 6), kCanvas) << "nothing left of the control";
    EXPECT_EQ(canvas.pixelAt(42, 25), kCanvas) << "nothing right of it";
    EXPECT_EQ(canvas.pixelAt(10, 26), kCanvas) << "nothing below it";

    ASSERT_TRUE(waitFor([&] { return control->frameCount() == 1; })) << "the paint woke the worker";
    EXPECT_EQ(control->getInvalidBits(), 0u) << "the worker itself never touches the form";
    form.tickTimers(nullptr);
    EXPECT_NE(control->getInvalidBits(), 0u)
        << "the form's tick turns the redraw request into an invalidation";
    control->validate();
    form.tickTimers(nullptr);
    EXPECT_EQ(control->getInvalidBits(), 0u) << "one request, one invalidation";

    paint();
    const std::uint32_t frame = canvas.pixelAt(10, 6);
    EXPECT_NE(frame, kBackground) << "the second paint shows the rendered frame";
    EXPECT_EQ(canvas.pixelAt(41, 25), frame);
    EXPECT_EQ(control->backPixel(0, 0), frame);
}

TEST_F(Painted, neverCopiesAFrameBeingRendered) {
    // Paints as fast as they go while the worker renders one frame a wake, until a hundred frames met them.
    std::int32_t torn = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (std::int32_t round = 0;
         (round < 3000 || control->frameCount() < 100) && std::chrono::steady_clock::now() < deadline;
         ++round) {
        paint();
        const std::uint32_t top = canvas.pixelAt(10, 6);
        const std::uint32_t bottom = canvas.pixelAt(41, 25);
        if (top != bottom) ++torn;
    }
    EXPECT_EQ(torn, 0) << "a copied picture always holds one whole frame";
    EXPECT_GE(control->frameCount(), 100u);
}

TEST(PictureControl, namesItsWorkerAndStopsItBeforeThePicturesGo) {
    Vesk::Form form;
    form.setSize({32, 32});
    form.loadResources();
    auto* control = new FramePainter;
    control->setRect({0, 0, 32, 32});
    form.addControl(control);
    const std::int32_t threadId = control->native().id();
    ASSERT_GT(threadId, 0);
    const std::string comm = "/proc/self/task/" + std::to_string(threadId) + "/comm";
    EXPECT_TRUE(waitFor([&] {
        std::ifstream in(comm);
        std::string name;
        std::getline(in, name);
        return name == "PictureControlT";
    })) << "the system keeps 15 characters of "
        << PictureControl::kThreadName;

    // A paint wakes the worker; the form deletes the control while the frame may still be rendering.
    Zh::Rwo::Picture canvas;
    canvas.resize(32, 32, true);
    control->drawRegion(canvas, Zh::Zbl::Region(control->getRect()));
    form.deleteControl(control->getId());
    // The system removes a joined thread's entry a moment after the join returns.
    EXPECT_TRUE(waitFor([&] { return !std::ifstream(comm).good(); }))
        << "the worker is joined by the control's destructor";
}

TEST(PictureControl, rendersNothingWithoutASize) {
    Vesk::Form form;
    form.loadResources();
    auto* control = new FramePainter;
    form.addControl(control); // an empty rectangle
    Zh::Rwo::Picture canvas;
    canvas.resize(8, 8, true);
    canvas.clear(kCanvas);
    control->drawRegion(canvas, Zh::Zbl::Region(Rect{0, 0, 8, 8}));
    ASSERT_TRUE(waitFor([&] { return control->steps.load() == 1; }));
    EXPECT_EQ(control->frameCount(), 0u) << "no picture to render into";
    EXPECT_EQ(canvas.pixelAt(0, 0), kCanvas);
}

} // namespace picture_control_test
