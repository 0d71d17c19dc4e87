/*
 * Renders a decay image from an impulse response and a scrolling history of live spectra, both on
 * a logarithmic frequency scale, into the picture of the base class. configure builds the
 * bin-to-row tables and the image buffers, and renderStep does nothing until that has succeeded. A
 * spectrum passes through spectrumToColumn into a column history, which is transposed into an
 * image, then morphed or combined, blurred if wanted, and colour mapped. The ready, configured and
 * busy flags keep buffers from being rebuilt under a running step, while historyLock guards the
 * settings and the live history.
 */
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/platform/Thread.h"

namespace Qaln::GUI {

namespace {

constexpr std::uint32_t kBackgroundRed = 16;
constexpr std::uint32_t kBackgroundGreen = 18;
constexpr std::uint32_t kBackgroundBlue = 21;
constexpr std::int32_t kBusyPollMilliseconds = 20;
constexpr std::int32_t kRealtimeChannels = 2;

// Five floats need 20 bytes and get 32; a count of 0 still gets 16. The memory comes from
// aligned_alloc, so it has to go back through release and not through delete.
template <class T> T* allocateZeroed(std::int32_t count) {
    // Whole 16-byte groups, so that the four-wide steps may read a column's last group.
    const std::size_t bytes =
        (sizeof(T) * static_cast<std::size_t>(std::max(count, 1)) + 15) & ~std::size_t{15};
    void* memory = std::aligned_alloc(16, bytes);
    if (memory == nullptr) throw std::bad_alloc();
    std::memset(memory, 0, bytes);
    return static_cast<T*>(memory);
}

template <class T> void release(T*& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

} // namespace

// ---- History columns ----

void ColumnHistory::resize(std::int32_t count, std::int32_t columnHeight) {
    // deleteAll also sets height to 0, so the new height has to be assigned after it.
    deleteAll();
    height = columnHeight;
    columns.reserve(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k)
        columns.push_back(allocateZeroed<float>(height));
    newest = 0;
}

float* ColumnHistory::newColumn() {
    if (columns.empty()) return nullptr;
    // The oldest column comes back as the newest: the history never allocates once sized.
    const auto count = static_cast<std::int32_t>(columns.size());
    // Adding count - 1 steps one slot back without going negative: with 4 columns newest runs 0,
    // 3, 2, 1, 0.
    newest = (newest + count - 1) % count;
    float* fresh = columns[static_cast<std::size_t>(newest)];
    std::memset(fresh, 0, sizeof(float) * static_cast<std::size_t>(height));
    return fresh;
}

// k counts back in time: 0 is the newest column and count - 1 the oldest. The history must have
// been sized, since an empty one would make the remainder divide by zero.
float* ColumnHistory::column(std::int32_t k) const {
    const auto count = static_cast<std::int32_t>(columns.size());
    return columns[static_cast<std::size_t>((newest + k) % count)];
}

void ColumnHistory::clear() {
    for (float* c : columns)
        std::memset(c, 0, sizeof(float) * static_cast<std::size_t>(height));
}

void ColumnHistory::deleteAll() {
    for (float*& c : columns)
        release(c);
    columns.clear();
    newest = 0;
    height = 0;
}

// The oldest column lands at the left edge and the newest at the right. imageStride must be no
// smaller than the number of columns, or the rows would overlap.
void ColumnHistory::transposeInto(float* image, std::int32_t imageStride) const {
    const auto count = static_cast<std::int32_t>(columns.size());
    for (std::int32_t x = 0; x < count; ++x) {
        const float* c = column(count - 1 - x);
        for (std::int32_t j = 0; j < height; ++j)
            image[static_cast<std::ptrdiff_t>(j) * imageStride + x] = c[j];
    }
}

// ---- The control ----

RealtimeAudioDisplayControl::RealtimeAudioDisplayControl()
    : PictureControl(kBackgroundRed, kBackgroundGreen, kBackgroundBlue, DeferredStart{}) {
    // The lock has to exist before the worker starts, because renderStep takes it.
    historyLock.create();
    startWorker();
}

RealtimeAudioDisplayControl::~RealtimeAudioDisplayControl() {
    // The worker goes first: it reads everything below.
    COMP::ThreadWorker::stop();
    releaseBuffers();
    liveHistory.deleteAll();
    decayHistory.deleteAll();
    historyLock.destroy();
}

void RealtimeAudioDisplayControl::configure(COMP::RealtimeAudioSpectrumAnalyzer* realtime,
                                            COMP::ImpulseResponseAnalyzerBase* impulse, float sampleRate) {
    // The worker sets busy before it looks at ready: once ready is clear and busy is seen clear, no step can
    // be inside what is rebuilt here.
    ready.store(false, std::memory_order_seq_cst);
    while (busy.load(std::memory_order_seq_cst))
        Zh::Zbl::Thread::sleep(kBusyPollMilliseconds);
    configured.store(false, std::memory_order_seq_cst);
    rate = sampleRate;
    realtimeAnalyzer = realtime;
    impulseAnalyzer = impulse;
    width = std::max(getRect().width(), 0);
    height = std::max(getRect().height(), 0);
    // Rounds up to a multiple of four floats: a width of 401 gives a stride of 404.
    stride = (width + 3) & ~3;
    // half grows with the rate to hold the bin spacing: 48000, 96000 and 192000 Hz all give 46.875
    // Hz per bin. fftScale shrinks to match, so that half * fftScale is 512 in each branch.
    if (sampleRate >= 176400.0f) {
        half = 2048;
        fftScale = 0.25f;
    } else if (sampleRate >= 88200.0f) {
        half = 1024;
        fftScale = 0.5f;
    } else {
        half = 512;
        fftScale = 1.0f;
    }
    float lowest = 0.0f;
    {
        Zh::Zbl::ScopedLock guard(historyLock);
        lowest = lowestFrequency;
    }
    // A height of 1 or a lowest frequency not above 0 would divide by zero or take the log of nothing.
    if (realtime == nullptr || impulse == nullptr || !(sampleRate > 0.0f) || width <= 0 || height < 2 ||
        !(lowest > 0.0f)) {
        // The negated comparisons reject NaN as well. ready and configured stay clear, so the
        // worker goes on skipping its steps.
        releaseBuffers();
        return;
    }
    realtime->prepare(kRealtimeChannels, half, impulse->maximumLength() / width, width, false);
    decayAnalyzer.setup(half, width, false);
    decaySpectrumCount = decayAnalyzer.spectraPerAnalysis();
    if (!buildMapping()) {
        releaseBuffers();
        return;
    }
    realtime->pause(!live.load(std::memory_order_acquire));
    morph = 1.0f;
    // Sends the first step through rebuildDecay even if the impulse analyser has no new result, so
    // the new decay image gets filled.
    pendingChange.store(true, std::memory_order_release);
    // The flags go up last, once the buffers and tables are in place, because renderStep starts
    // using them as soon as it sees both.
    configured.store(true, std::memory_order_seq_cst);
    ready.store(true, std::memory_order_seq_cst);
}

bool RealtimeAudioDisplayControl::buildMapping() {
    float lowest = 0.0f;
    float highest = 0.0f;
    {
        Zh::Zbl::ScopedLock guard(historyLock);
        liveHistory.resize(width, height);
        lowest = lowestFrequency;
        highest = highestFrequency;
    }
    if (!(highest > 0.0f)) return false;
    decayHistory.resize(width, height);
    // Frees the buffers of an earlier configuration before their pointers are overwritten below.
    releaseBuffers();
    // One block: taken from the heap one by one, the images lie 16 bytes apart modulo 4 KiB, where the image
    // steps' loads from one wait on their stores into the next.
    imageBlock.allocate(kImageCount, stride * height);
    for (std::int32_t k = 0; k < kImageCount; ++k)
        images[k] = imageBlock.image(k);
    decaySpectra.assign(static_cast<std::size_t>(std::max(decaySpectrumCount, 0)), nullptr);
    for (float*& spectrum : decaySpectra)
        spectrum = allocateZeroed<float>(half);
    liveSpectrum = allocateZeroed<float>(half);
    columnBuffer = allocateZeroed<float>(height);
    peakRow = allocateZeroed<float>(height);
    weights = allocateZeroed<float>(height);
    rowFactor = allocateZeroed<float>(height);
    rowOfBin = allocateZeroed<std::int32_t>(half);
    impulseBuffer = allocateZeroed<float>(impulseAnalyzer->maximumLength());

    const double logLow = std::log10(static_cast<double>(lowest));
    const double logHigh = std::log10(static_cast<double>(highest));
    rowFrequency.assign(static_cast<std::size_t>(height), 0.0f);
    for (std::int32_t j = 0; j < height; ++j) {
        // Rows are evenly spaced in log frequency with the lowest at row 0: 20 to 20000 Hz over 4
        // rows gives 20, 200, 2000 and 20000 Hz.
        const double frequency = std::pow(10.0, logLow + j * (logHigh - logLow) / (height - 1));
        rowFrequency[static_cast<std::size_t>(j)] = static_cast<float>(frequency);
        rowFactor[j] = static_cast<float>(std::sqrt(frequency));
    }

    gapList.clear();
    excess = 0;
    std::int32_t previous = 0;
    // Each bin goes to the row nearest in frequency. Bin frequencies rise, so the search resumes
    // at the previous row. With the rows 20, 200, 2000 and 20000 Hz, a 1500 Hz bin moves on from
    // 200 (1300 away) to 2000 (500 away) and stops there.
    for (std::int32_t i = 0; i < half; ++i) {
        const float frequency = static_cast<float>(i) * rate * 0.5f / static_cast<float>(half);
        std::int32_t row = previous;
        while (row + 1 < height && std::fabs(rowFrequency[static_cast<std::size_t>(row + 1)] - frequency) <
                                       std::fabs(rowFrequency[static_cast<std::size_t>(row)] - frequency))
            ++row;
        rowOfBin[i] = row;
        weights[row] += 1.0f;
        // The rows jumped over hold no bin. Going from row 3 to row 7 records (3, 7), and
        // spectrumToColumn later fills rows 4 to 6.
        if (row > previous + 1) gapList.emplace_back(previous, row);
        previous = row;
    }
    // Bins above the highest row frequency pile up in the last row. Those over the cap are the
    // highest bins of all, so shortening usedBins drops exactly them: with a cap of 10, 40 bins in
    // that row leave an excess of 30, and 482 of 512 bins are used.
    float& top = weights[height - 1];
    if (top > topRowCap) {
        excess = static_cast<std::int32_t>(top - topRowCap);
        top = topRowCap;
    }
    usedBins = half - excess;
    // Turns bin counts into averaging weights: four bins in a row count 0.25 each. An empty row
    // gets 1 to avoid dividing by zero.
    for (std::int32_t r = 0; r < height; ++r)
        weights[r] = weights[r] > 0.0f ? 1.0f / weights[r] : 1.0f;
    return true;
}

// The image pointers lie inside imageBlock, so they are cleared rather than freed singly. No
// render step may be running here. The two histories are left as they are.
void RealtimeAudioDisplayControl::releaseBuffers() {
    for (float*& image : images)
        image = nullptr;
    imageBlock.release();
    for (float*& spectrum : decaySpectra)
        release(spectrum);
    decaySpectra.clear();
    release(liveSpectrum);
    release(columnBuffer);
    release(peakRow);
    release(weights);
    release(rowFactor);
    release(rowOfBin);
    release(impulseBuffer);
    rowFrequency.clear();
    gapList.clear();
    usedBins = 0;
    excess = 0;
}

// Uses the same handshake as configure, then frees the buffers. It does not end the worker thread
// itself, and a later configure can bring the rendering back.
void RealtimeAudioDisplayControl::stop() {
    ready.store(false, std::memory_order_seq_cst);
    configured.store(false, std::memory_order_seq_cst);
    while (busy.load(std::memory_order_seq_cst))
        Zh::Zbl::Thread::sleep(kBusyPollMilliseconds);
    releaseBuffers();
}

// ---- Settings ----

void RealtimeAudioDisplayControl::setColourWeights(float w0, float w1, float w2) {
    Zh::Zbl::ScopedLock guard(historyLock);
    colourWeights[0] = w0;
    colourWeights[1] = w1;
    colourWeights[2] = w2;
    // If two weights tie for the largest, as in 0.5, 0.5, 0.2, no branch applies and dominant
    // keeps its former value.
    if (w0 > w1 && w0 > w2)
        dominant = 0;
    else if (w1 > w0 && w1 > w2)
        dominant = 1;
    else if (w2 > w0 && w2 > w1)
        dominant = 2;
}

void RealtimeAudioDisplayControl::setBlurWidth(float sigma) {
    Zh::Zbl::ScopedLock guard(historyLock);
    BlurCoefficients coefficients;
    // The flag and the factors change under one lock, so renderStep copies a matching pair.
    blurOn = blurCoefficients(sigma, coefficients);
    blurFactors = coefficients;
}

void RealtimeAudioDisplayControl::setLevels(float decayLow, float decayHigh, float liveLow, float liveHigh) {
    {
        Zh::Zbl::ScopedLock guard(historyLock);
        levels = {decayLow, decayHigh, liveLow, liveHigh};
    }
    // Before configuration the levels are just stored, as configure raises pendingChange itself.
    // Afterwards the decay image is rebuilt, while live columns already in the history keep the
    // levels they were made with.
    if (!isConfigured()) return;
    pendingChange.store(true, std::memory_order_release);
    wake();
}

void RealtimeAudioDisplayControl::setFrequencyRange(float lowest, float highest) {
    // The range is only stored here; the row tables follow it at the next configure.
    Zh::Zbl::ScopedLock guard(historyLock);
    lowestFrequency = lowest;
    highestFrequency = highest;
}

void RealtimeAudioDisplayControl::setActive(bool active) {
    live.store(active, std::memory_order_release);
    if (realtimeAnalyzer != nullptr) realtimeAnalyzer->pause(!active);
    if (!active) {
        Zh::Zbl::ScopedLock guard(historyLock);
        liveHistory.clear();
        // renderStep reads this image under the same lock. The pointer is null while no images are
        // built.
        if (images[kLive] != nullptr) liveHistory.transposeInto(images[kLive], stride);
    }
    if (isConfigured()) wake();
}

// The history is cleared because columns taken at the old hop would not fit the new time axis. The
// hop spreads the length over the width: 2 seconds at 48000 Hz across 400 columns gives 240
// samples.
void RealtimeAudioDisplayControl::setLength(float seconds) {
    {
        Zh::Zbl::ScopedLock guard(historyLock);
        liveHistory.clear();
    }
    if (realtimeAnalyzer != nullptr && width > 0)
        realtimeAnalyzer->setHop(static_cast<std::int32_t>(rate * seconds / static_cast<float>(width)));
}

bool RealtimeAudioDisplayControl::spectraWaiting() const {
    return realtimeAnalyzer != nullptr && realtimeAnalyzer->waitingCount() > 0;
}

// ---- Imaging ----

void RealtimeAudioDisplayControl::spectrumToColumn(const float* spectrum, float* destination, bool emphasis,
                                                   float low, float high) {
    const DisplayKernelSet& steps = kernels();
    // This scratch column is shared by the decay and live paths, so calls must not overlap; both
    // run inside renderStep.
    float* column = columnBuffer;
    std::memset(column, 0, sizeof(float) * static_cast<std::size_t>(height));
    for (std::int32_t i = 0; i < usedBins; ++i) {
        const std::int32_t r = rowOfBin[i];
        column[r] += weights[r] * spectrum[i] * fftScale;
    }
    steps.levelsToDb(column, rowFactor, height);
    // Empty rows are filled after levelsToDb, so the line is straight in converted levels: -40 at
    // row 3 and -20 at row 7 give -35, -30 and -25 between them.
    for (const auto& [r0, r1] : gapList) {
        if (r0 >= r1) continue;
        const float step = (column[r1] - column[r0]) / static_cast<float>(r1 - r0);
        for (std::int32_t k = 1; k < r1 - r0; ++k)
            column[r0 + k] = column[r0] + static_cast<float>(k) * step;
    }
    steps.columnLevels(column, emphasis ? peakRow : nullptr, height, low, high);
    // Flips the column, so that the highest frequency comes first and ends up in image row 0.
    for (std::int32_t j = 0; j < height; ++j)
        destination[j] = column[height - 1 - j];
}

void RealtimeAudioDisplayControl::rebuildDecay(const Levels& current) {
    const std::int32_t maximum = impulseAnalyzer->maximumLength();
    impulseAnalyzer->readResult(impulseBuffer);
    const std::int32_t frames = std::clamp(impulseAnalyzer->resultLength(), 0, maximum);
    if (frames > 0 && decaySpectrumCount > 0) {
        decayAnalyzer.analyze(impulseBuffer, decaySpectra.data(), frames, false);
    } else {
        for (float* spectrum : decaySpectra)
            std::memset(spectrum, 0, sizeof(float) * static_cast<std::size_t>(half));
    }
    const std::size_t imageBytes = sizeof(float) * static_cast<std::size_t>(stride * height);
    // The morph starts from what is shown now, so a result that arrives halfway through an earlier
    // morph causes no jump.
    std::memcpy(images[kPrevious], images[kShown], imageBytes);
    const std::int32_t count = std::min(decaySpectrumCount, width);
    // Spectrum i goes to column(width - 1 - i), which transposeInto places at image column i, so
    // the decay runs from left to right. If there are fewer spectra than columns, the rest keep
    // the zeros from resize.
    for (std::int32_t i = 0; i < count; ++i)
        spectrumToColumn(decaySpectra[static_cast<std::size_t>(i)], decayHistory.column(width - 1 - i), false,
                         current.decayLow, current.decayHigh);
    decayHistory.transposeInto(images[kDecay], stride);
    morph = 0.0f;
}

void RealtimeAudioDisplayControl::morphStep() {
    if (morph < 1.0f) {
        // Each step covers a fixed share of the remaining way: with a kMorphStep of 0.25, morph
        // would run 0, 0.25, 0.4375.
        const float next = morph + (1.0f - morph) * kMorphStep;
        // The step vanishes in float just below 1: there the morph is done, or it would never end.
        morph = next == morph ? 1.0f : next;
    } else {
        morph = 1.0f;
    }
    const std::int32_t count = stride * height;
    // kShown is rewritten in full at each step, which keeps the in-place blur in renderStep from
    // building up.
    if (morph == 1.0f)
        std::memcpy(images[kShown], images[kDecay], sizeof(float) * static_cast<std::size_t>(count));
    else
        kernels().morph(images[kPrevious], images[kDecay], images[kShown], count, morph);
}

void RealtimeAudioDisplayControl::liveIntake(const Levels& current) {
    // The caller holds historyLock. The count is taken once, so spectra arriving during the loop
    // wait for the next step.
    const std::int32_t waiting = realtimeAnalyzer->waitingCount();
    for (std::int32_t k = 0; k < waiting; ++k) {
        if (!realtimeAnalyzer->read(liveSpectrum)) break;
        spectrumToColumn(liveSpectrum, liveHistory.newColumn(), true, current.liveLow, current.liveHigh);
    }
    liveHistory.transposeInto(images[kLive], stride);
}

bool RealtimeAudioDisplayControl::renderStep() {
    // Each way out has to clear busy again, or configure and stop would wait forever.
    busy.store(true, std::memory_order_seq_cst);
    if (!configured.load(std::memory_order_seq_cst) || !ready.load(std::memory_order_seq_cst)) {
        busy.store(false, std::memory_order_seq_cst);
        return true;
    }
    Levels current;
    ColourMapping mapping;
    BlurCoefficients blurNow;
    bool blurring = false;
    {
        // One copy serves the whole step, so a setter called meanwhile cannot mix old and new
        // values within a frame.
        Zh::Zbl::ScopedLock guard(historyLock);
        current = levels;
        std::copy(std::begin(colourWeights), std::end(colourWeights), mapping.weights);
        mapping.dominant = dominant;
        blurNow = blurFactors;
        blurring = blurOn;
    }
    const DisplayKernelSet& k = kernels();
    // Kept out of the condition below, where a new result would short-circuit the exchange and
    // leave the flag set for a needless second rebuild.
    const bool changed = pendingChange.exchange(false, std::memory_order_acq_rel);
    if (impulseAnalyzer->hasNewResult() || changed) rebuildDecay(current);
    morphStep();
    if (blurring) k.blur(images[kShown], width, stride, height, blurNow);
    const float* show = images[kShown];
    mapping.scale = decayWeight;
    if (live.load(std::memory_order_acquire)) {
        {
            // The lock spans intake and combining because setActive and setLength clear the live
            // history, and setActive also rewrites the live image.
            Zh::Zbl::ScopedLock guard(historyLock);
            if (spectraWaiting()) liveIntake(current);
            k.combine(images[kLive], images[kShown], images[kCombined], stride * height, liveWeight,
                      decayWeight);
        }
        if (blurring) k.blur(images[kCombined], width, stride, height, blurNow);
        show = images[kCombined];
        // combine has already been given decayWeight, so scaling by it here would apply it twice.
        mapping.scale = 1.0f;
    }
    // On null the frame lock is already released, so endFrame must not run. The sizes are clamped
    // because resizePictures can change the picture without configure updating width and height.
    if (Zh::Rwo::Picture* picture = beginFrame()) {
        k.colourMap(show, std::min(width, picture->getWidth()), stride,
                    std::min(height, picture->getHeight()), picture->getPixels(), picture->getWidth(),
                    mapping);
        endFrame();
    }
    busy.store(false, std::memory_order_seq_cst);
    return true;
}

} // namespace Qaln::GUI
