// One frame of the equaliser's window with the analyser panel open while 2, 8 or 16 other instances share the
// process, against the same window with the panel closed (the peer). A frame is what the window's animator
// tick does at 25 frames a second (every display pulls its spectra; the panel's rows copy and analyse the
// other instances' recorded output) followed by the whole window painted at 850 x 540 on the software canvas.
// Each frame first brings 40 ms of fresh audio to every instance's recorders (not timed). "lockHold" runs the
// same frames and measures how long they hold the process-wide instance lock: per frame (lockHoldUs), at the
// longest single hold (longestHoldUs) and how often they take it (locksPerFrame). The program replaces the
// mutex entries for that (x86-64 glibc; a sanitized build skips it).
// "idleWindow" is the open window at rest: no spectrum shown (pre and post off, no external one), silence in
// every recorder, the panel closed. It runs 10 s of the manual clock (the animator at 25 fps and the refresh
// timer fire as due) and repaints only what the window marked dirty, as a window layer does; coreShare is the
// interface thread's CPU time over those 10 s, in percent of one core (the aim: under 1).
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/plugin/SourceProxies.h"
#include "products/kel-m/interface/ExternalSpectrumList.h"
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kFrameMs = 1000 / KelMInterface::kAnimatorFrameRate;
constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kBlockSize = 512;
/** 40 ms at 44.1 kHz, in whole blocks. */
constexpr std::int32_t kBlocksPerFrame = 3;
/** Records of different noise, taken in turn. */
constexpr int kRecordCount = 8;
constexpr std::int32_t kOutputSource = 1;
constexpr std::int32_t kMainSources = 3;

/** One real-time record of the recorders: noise shaped a little differently each time. */
std::string noiseRecord(std::uint32_t seed, float deviation = 0.1f) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, std::max(deviation, 1.0e-9f));
    std::ostringstream bytes;
    BinaryDataWriter out(bytes);
    out.writeInt32(kChannels);
    out.writeInt32(kBlocksPerFrame);
    out.writeInt32(kBlockSize);
    float low = 0.0f;
    const float smoothing = 0.5f + 0.05f * static_cast<float>(seed % 8);
    for (std::int32_t b = 0; b < kBlocksPerFrame; ++b)
        for (std::int32_t c = 0; c < kChannels; ++c)
            for (std::int32_t i = 0; i < kBlockSize; ++i) {
                low = deviation > 0.0f ? smoothing * low + (1.0f - smoothing) * noise(random) : 0.0f;
                out.writeFloat(low);
            }
    return bytes.str();
}

void feed(AudioSourceProxy* proxy, const std::string& record) {
    if (proxy == nullptr) return;
    std::istringstream in(record);
    BinaryDataReader reader(in);
    proxy->readRealTimeData(reader);
}

struct Scene {
    Scene(int otherCount, bool panelOpen, bool silent = false) : target(fixture.ui->createBitmap()) {
        for (int i = 0; i < kRecordCount; ++i)
            records.push_back(noiseRecord(static_cast<std::uint32_t>(17 + i), silent ? 0.0f : 0.1f));
        for (int i = 0; i < otherCount; ++i) {
            others.push_back(KelMPlugin::create(KelMWindowFixture::kStereo));
            others.back()->setInstanceName("Track " + std::to_string(i + 1));
        }
        KelMInterface& window = *fixture.window;
        target->setSize(fixture.root().bounds().width(), fixture.root().bounds().height());
        if (panelOpen) window.analyzerButton->on.set(true);
        // The panel's fade, the rows' first analyses and the presenters' ballistics settle before timing.
        for (int i = 0; i < 50; ++i)
            frame();
    }
    void feedAll() {
        const std::string& record = records[static_cast<std::size_t>(turn++ % kRecordCount)];
        for (std::int32_t s = 0; s < kMainSources; ++s)
            feed(fixture.plugin->audioSourceProxy(s), record);
        for (auto& other : others)
            feed(other->audioSourceProxy(kOutputSource), record);
    }
    void frame() {
        feedAll();
        drawFrame();
    }
    void drawFrame() {
        fixture.ui->advance(kFrameMs);
        gui::Control::paintTree(fixture.root(), target->getCanvas());
    }
    int shownRows() const {
        const ExternalSpectrumList& list = *fixture.window->externalSpectrumList;
        int n = 0;
        for (std::int32_t i = 0; i < list.rowCount(); ++i)
            n += list.row(i).visible.get() ? 1 : 0;
        return n;
    }

    KelMWindowFixture fixture;
    std::vector<std::unique_ptr<KelMPlugin>> others;
    std::unique_ptr<gui::Bitmap> target;
    std::vector<std::string> records;
    int turn = 0;
};

void windowFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        scene.feedAll();
        state.ResumeTiming();
        scene.drawFrame();
        benchmark::DoNotOptimize(scene.target->pixels());
    }
    state.counters["rows"] = scene.shownRows();
    // 1 when the list still matches the instances: the refresh timer then rebuilt nothing during the frames.
    state.counters["upToDate"] = scene.fixture.window->externalSpectrumList->isUpToDate() ? 1 : 0;
}

std::int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool setParameter(KelMWindowFixture& fixture, const char* name, float value) {
    const std::int32_t index = fixture.window->parameterIndex(name);
    if (index < 0) return false;
    fixture.plugin->parameter(index)->setValue(value, 0);
    fixture.window->parameterChanged(index);
    return true;
}

void idleWindow(benchmark::State& state) {
    constexpr std::uint32_t kSpanMs = 10000;
    Scene scene(0, false, true);
    KelMWindowFixture& fixture = scene.fixture;
    if (!setParameter(fixture, "Analyzer Show Pre-Processing", 0.0f) ||
        !setParameter(fixture, "Analyzer Show Post-Processing", 0.0f)) {
        state.SkipWithError("the window has no analyser show parameters");
        return;
    }
    // The external spectrum's default is already none (-1): a plain-valued index, left as it is.
    std::unique_ptr<gui::Bitmap> window = fixture.ui->createBitmap();
    window->setSize(fixture.root().bounds().width(), fixture.root().bounds().height());
    gui::Control::paintTree(fixture.root(), window->getCanvas());
    // Meters fall and hold times run out before the window counts as at rest.
    for (std::uint32_t t = 0; t < 5000; t += kFrameMs) {
        scene.feedAll();
        fixture.ui->advance(kFrameMs);
        fixture.root().paintDirty(*window);
    }
    std::int64_t busyNs = 0;
    std::int64_t dirtyFrames = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (std::uint32_t t = 0; t < kSpanMs; t += kFrameMs) {
            state.PauseTiming();
            scene.feedAll();
            state.ResumeTiming();
            const std::int64_t before = threadCpuNs();
            fixture.ui->advance(kFrameMs);
            dirtyFrames += fixture.root().dirtyRegion().isEmpty() ? 0 : 1;
            fixture.root().paintDirty(*window);
            busyNs += threadCpuNs() - before;
            ++frames;
        }
        benchmark::DoNotOptimize(window->pixels());
    }
    const double spans = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["coreShare"] =
        static_cast<double>(busyNs) / spans / (static_cast<double>(kSpanMs) * 1.0e6) * 100.0;
    // Frames that repainted anything, in percent: 0 when nothing at rest marks itself dirty.
    state.counters["dirtyFrames"] =
        100.0 * static_cast<double>(dirtyFrames) / static_cast<double>(std::max<std::int64_t>(frames, 1));
}

#if !defined(PROJECT_SANITIZER_ADDRESS) && !defined(PROJECT_SANITIZER_THREAD)
/** How long the interface thread holds the process-wide instance lock: from its outermost acquisition to
    its last release, summed, and the longest single hold. */
struct LockHolds {
    pthread_mutex_t* watched = nullptr;
    std::chrono::steady_clock::time_point since;
    std::int64_t heldNs = 0;
    std::int64_t longestNs = 0;
    std::int64_t acquisitions = 0;
    int depth = 0;
    bool finding = false;
    bool counting = false;
};
/** Each thread its own: only the bench thread finds the mutex and counts. */
thread_local LockHolds holds;

void lockTaken(pthread_mutex_t* mutex) {
    if (holds.finding) {
        holds.watched = mutex;
        return;
    }
    if (mutex != holds.watched || !holds.counting || holds.depth++ != 0) return;
    ++holds.acquisitions;
    holds.since = std::chrono::steady_clock::now();
}

void lockReleasing(pthread_mutex_t* mutex) {
    if (mutex != holds.watched || !holds.counting || holds.depth == 0 || --holds.depth != 0) return;
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - holds.since)
            .count();
    holds.heldNs += ns;
    holds.longestNs = std::max(holds.longestNs, ns);
}

/** The mutex inside the instance lock: the one its enter takes. */
void findInstanceLock() {
    holds.finding = true;
    pluginLock().enter();
    holds.finding = false;
    pluginLock().leave();
}

void lockHold(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    findInstanceLock();
    holds.heldNs = holds.longestNs = holds.acquisitions = 0;
    holds.depth = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.feedAll();
        holds.counting = true;
        state.ResumeTiming();
        scene.drawFrame();
        state.PauseTiming();
        holds.counting = false;
        holds.depth = 0;
        state.ResumeTiming();
        ++frames;
    }
    const double perFrame = 1.0 / static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.counters["lockHoldUs"] = static_cast<double>(holds.heldNs) / 1000.0 * perFrame;
    state.counters["longestHoldUs"] = static_cast<double>(holds.longestNs) / 1000.0;
    state.counters["locksPerFrame"] = static_cast<double>(holds.acquisitions) * perFrame;
    state.counters["rows"] = scene.shownRows();
}

#else
void lockHold(benchmark::State& state) {
    state.SkipWithError("the sanitizer's run-time owns the mutex entries");
}
#endif

} // namespace

BENCHMARK(windowFrame)
    ->ArgNames({"others", "open"})
    ->ArgsProduct({{2, 8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(idleWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(lockHold)
    ->ArgNames({"others", "open"})
    ->ArgsProduct({{2, 8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#if !defined(PROJECT_SANITIZER_ADDRESS) && !defined(PROJECT_SANITIZER_THREAD)
// The program's own entries for the mutex calls: they hand on to glibc's under its internal names and tell
// the counting about the instance lock's mutex. Only this program links them.
extern "C" {
int realMutexLock(pthread_mutex_t* mutex) __asm__("__pthread_mutex_lock");
__asm__(".symver __pthread_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
int realMutexUnlock(pthread_mutex_t* mutex) __asm__("__pthread_mutex_unlock");
__asm__(".symver __pthread_mutex_unlock,__pthread_mutex_unlock@GLIBC_2.2.5");

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    const int result = realMutexLock(mutex);
    if (result == 0) lockTaken(mutex);
    return result;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    lockReleasing(mutex);
    return realMutexUnlock(mutex);
}
}
#endif
