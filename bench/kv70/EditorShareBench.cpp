// The processor share of KV 70's open editor with live analysis over 10 s at 44.1 kHz: the plug-in file in a
// host of the benchmark's own under an X server of its own, the host's loop calling effEditIdle every 20 ms
// and an audio thread feeding a noise burst and a tone through processReplacing at the sample rate's pace.
// Each thread's run time comes from /proc/self/task: the editor's threads together (the interface thread, the
// display's worker, the two analysers' workers and the rest but the audio thread), each of them, and the
// audio thread apart; beside the same 10 s with the editor closed.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

namespace {

namespace fs = std::filesystem;

constexpr float kRate = 44100.0f;
constexpr VstInt32 kBlock = 256;
constexpr auto kMeasured = std::chrono::seconds{10};
constexpr auto kIdleInterval = std::chrono::milliseconds{20};

/** A thread's run time so far in seconds: the scheduler's nanoseconds where it keeps them, else its ticks. */
double runSeconds(const fs::path& task) {
    std::ifstream schedstat(task / "schedstat");
    unsigned long long nanoseconds = 0;
    if (schedstat >> nanoseconds) return static_cast<double>(nanoseconds) * 1e-9;
    std::ifstream stat(task / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct ThreadTime {
    std::string name;
    double seconds = 0.0;
};

/** Every thread of the process now, by id. */
std::map<long, ThreadTime> threadTimes() {
    std::map<long, ThreadTime> times;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        ThreadTime entry;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, entry.name);
        entry.seconds = runSeconds(task.path());
        times[std::stol(task.path().filename().string())] = entry;
    }
    return times;
}

/** The host's audio thread, paced at the sample rate: a noise burst, then a tone, over and over. */
class AudioRun {
public:
    explicit AudioRun(vst2::testing::LoadedPlugin& plugin) : worker([this, &plugin] { run(plugin); }) {
        while (threadId.load() == 0)
            std::this_thread::yield();
    }
    ~AudioRun() {
        stopping = true;
        worker.join();
    }
    long id() const { return threadId.load(); }

private:
    void run(vst2::testing::LoadedPlugin& plugin) {
        threadId = static_cast<long>(syscall(SYS_gettid));
        std::vector<float> in(kBlock), outLeft(kBlock), outRight(kBlock);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        std::minstd_rand noise(87);
        std::uniform_real_distribution<float> level(-0.5f, 0.5f);
        const auto period = std::chrono::duration<double>(kBlock / kRate);
        const long burst = static_cast<long>(0.25f * kRate);
        const long cycle = static_cast<long>(1.5f * kRate);
        long frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stopping) {
            for (VstInt32 i = 0; i < kBlock; ++i, ++frame) {
                const long at = frame % cycle;
                in[static_cast<std::size_t>(i)] =
                    at < burst ? level(noise)
                               : 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(at) / kRate);
            }
            plugin.processReplacing(inputs, outputs, kBlock);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<long> threadId{0};
    std::thread worker;
};

/** A folder of the run's own for the plug-in's settings and presets, removed with the object. */
struct Folder {
    Folder() : path(fs::temp_directory_path() / ("kv70-editor-share-" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
    fs::path path;
};

/** The X server, the settings folders, the host's window and the plug-in, made for each run. */
struct Scene {
    Scene()
        : server({1024, 768}), display("DISPLAY", server.displayName()),
          machine("WINPLATFORM_MACHINE_ROOT", root / "machine"),
          documents("XDG_DOCUMENTS_DIR", root / "documents"),
          settings("WINPLATFORM_SETTINGS_ROOT", root / "settings"),
          data("XDG_DATA_HOME", root / "data") {
        if (!server.isRunning()) return;
        connection = platform::x11::Connection::open(server.displayName());
        if (!connection) return;
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, 640, 480);
        style.title = "host";
        window = std::make_unique<platform::x11::Window>(*connection, style);
        connection->sync();
        plugin.emplace(KV70_PLUGIN_FILE);
        if (plugin->effect() == nullptr) return;
        plugin->dispatch(effOpen);
        host.setSampleRate(static_cast<VstIntPtr>(kRate));
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
        plugin->dispatch(effSetBlockSize, 0, kBlock);
        plugin->dispatch(effMainsChanged, 0, 1);
        isReady = true;
    }
    ~Scene() {
        if (plugin) {
            plugin->dispatch(effMainsChanged, 0, 0);
            plugin->close();
        }
    }
    bool openEditor() { return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window->id())) != 0; }
    /** The host's loop for a while: the editor's idle call, then the host's events or a pause. */
    void turn(std::chrono::steady_clock::duration length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            plugin->dispatch(effEditIdle);
            connection->wait(kIdleInterval);
        }
    }

    Folder root;
    platform::x11::testing::XServer server;
    platform::testing::ScopedEnvironment display;
    platform::testing::ScopedEnvironment machine;
    platform::testing::ScopedEnvironment documents;
    platform::testing::ScopedEnvironment settings;
    platform::testing::ScopedEnvironment data;
    vst2::testing::ScriptedHost host;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<platform::x11::Window> window;
    std::optional<vst2::testing::LoadedPlugin> plugin;
    bool isReady = false;
};

/** 10 s measured after a second of settling; the counters are percent of one core over the wall time. */
void measure(benchmark::State& state, bool editorOpen) {
    for (auto _ : state) {
        Scene scene;
        if (!scene.isReady || (editorOpen && !scene.openEditor())) {
            state.SkipWithError("no X server, plug-in file or editor");
            return;
        }
        AudioRun audio(*scene.plugin);
        scene.turn(std::chrono::seconds{1});
        const std::map<long, ThreadTime> before = threadTimes();
        const auto start = std::chrono::steady_clock::now();
        scene.turn(kMeasured);
        const std::map<long, ThreadTime> after = threadTimes();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double editorSeconds = 0.0;
        double audioSeconds = 0.0;
        std::map<std::string, double> byName;
        for (const auto& [id, now] : after) {
            const auto earlier = before.find(id);
            const double used = now.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
            if (id == audio.id()) {
                audioSeconds += used;
                continue;
            }
            editorSeconds += used;
            byName[now.name] += used;
        }
        state.counters["threads_percent"] = 100.0 * editorSeconds / wall;
        state.counters["audio_percent"] = 100.0 * audioSeconds / wall;
        for (const auto& [name, used] : byName)
            if (100.0 * used / wall >= 0.05) state.counters["thread " + name] = 100.0 * used / wall;
        if (editorOpen) scene.plugin->dispatch(effEditClose);
    }
}

void BM_OpenEditorWithLiveAnalysis(benchmark::State& state) {
    measure(state, true);
}
BENCHMARK(BM_OpenEditorWithLiveAnalysis)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EditorClosed(benchmark::State& state) {
    measure(state, false);
}
BENCHMARK(BM_EditorClosed)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
