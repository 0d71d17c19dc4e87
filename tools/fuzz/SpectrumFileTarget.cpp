// libFuzzer target: a ".spectrum" file for the reader of a laid-out presenter, in normal and accumulating mode.
// A read is whole or refused with the display unchanged; an accepted file draws only finite levels and what it
// left saves to a file that reads back to the same levels.
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/interface/SpectrumPresenter.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for a live measurement with a flat spectrum that never changes. The locks can be empty
// because nothing here writes to bins after construction.
class Measurement : public SpectrumSource {
public:
    void lock() override {}
    void unlock() override {}
    const float* spectrumData() const override { return bins.data(); }
    std::int32_t spectrumSize() const override { return static_cast<std::int32_t>(bins.size()); }
    std::int32_t spectrumTag() const override { return 1; }

    std::vector<float> bins = std::vector<float>(2048, 0.05f);
};

// A presenter with its own source, brought to a displayed state by two updates before a file is
// read. Don't copy it: the copied presenter could still point at the first object's source.
struct Shown {
    explicit Shown(bool accumulating) : presenter(&source) {
        presenter.resolution.set(256);
        presenter.accumulate.set(accumulating);
        presenter.update(0.0f);
        presenter.update(300.0f);
    }
    // Interleaves displayed and current level per point, so one vector comparison covers both.
    std::vector<float> levels() const {
        std::vector<float> v;
        for (std::int32_t k = 0; k < presenter.pointCount(); ++k) {
            v.push_back(presenter.pointDisplayed(k));
            v.push_back(presenter.pointCurrent(k));
        }
        return v;
    }
    // Must stay declared before presenter, whose constructor takes its address; it is also
    // destroyed after it.
    Measurement source;
    SpectrumPresenter presenter;
};

// Aborting makes libFuzzer report the input as a crash and keep it.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "spectrum file target: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process; the process id keeps parallel fuzzing jobs from overwriting each
    // other's file.
    static const std::string saved =
        (std::filesystem::temp_directory_path() / ("spectrum-fuzz-" + std::to_string(::getpid()) + ".spectrum"))
            .string();
    for (const bool accumulating : {false, true}) {
        Shown shown(accumulating);
        SpectrumPresenter& presenter = shown.presenter;
        const std::vector<float> before = shown.levels();
        // The explicit size keeps zero bytes inside the input, and each mode gets a new reader
        // that starts at the first byte.
        BinaryMemoryReader reader(std::string(reinterpret_cast<const char*>(data), size));
        if (!presenter.readSpectrumFile(reader)) {
            // Exact comparison: a NaN level would also fail here, as it never equals itself.
            check(shown.levels() == before, "a refused file changed the display");
            check(presenter.live.get(), "a refused file turned live off");
            continue;
        }
        if (!accumulating) {
            check(presenter.saveSpectrumFile(saved), "what was read does not save");
            Shown other(false);
            BinaryFileReader savedReader(saved);
            check(other.presenter.readSpectrumFile(savedReader), "the writer's own file is refused");
            // Runs before the next update, so it compares the levels just as both reads left them.
            for (std::int32_t k = 0; k < presenter.pointCount(); ++k)
                check(other.presenter.pointDisplayed(k) == presenter.pointDisplayed(k), "a saved level changed");
        }
        const float* row = presenter.update(16.0f);
        for (std::int32_t k = 0; k < presenter.outputCount(); ++k)
            check(std::isfinite(row[k]), "an accepted file drew a level that is not finite");
    }
    return 0;
}
