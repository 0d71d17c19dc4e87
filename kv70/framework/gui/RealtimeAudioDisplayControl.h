#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "kv70/framework/analysis/SpectrumAnalyzer.h"
#include "kv70/framework/gui/DisplayImageBlock.h"
#include "kv70/framework/gui/DisplayKernels.h"
#include "kv70/framework/gui/PictureControl.h"
#include "kv70/platform/CriticalSection.h"

namespace Qaln::COMP {
class ImpulseResponseAnalyzerBase;
class RealtimeAudioSpectrumAnalyzer;
} // namespace Qaln::COMP

namespace Qaln::GUI {

/** Columns of H floats, newest first, a fixed number of them: a new column recycles the oldest, so that
    nothing is allocated once sized. Guarded by its owner's lock. */
class ColumnHistory {
public:
    ColumnHistory() = default;
    ColumnHistory(const ColumnHistory&) = delete;
    ColumnHistory& operator=(const ColumnHistory&) = delete;
    ~ColumnHistory() { deleteAll(); }

    /** Frees every column, then that many zeroed columns of height floats. */
    void resize(std::int32_t columns, std::int32_t height);
    /** The oldest column, zeroed, now the newest (index 0); none without columns. */
    float* newColumn();
    /** Column k, 0 the newest. */
    float* column(std::int32_t k) const;
    void clear();
    void deleteAll();
    std::int32_t columnCount() const { return static_cast<std::int32_t>(columns.size()); }
    std::int32_t columnHeight() const { return height; }
    /** Row j of the image takes element j of every column, the oldest column leftmost. */
    void transposeInto(float* image, std::int32_t stride) const;

private:
    std::vector<float*> columns;
    std::int32_t newest = 0;
    std::int32_t height = 0;
};

/** The analysis display: a decay image made from the impulse-response analyser's result and a scrolling
    picture of the real-time analyser's live spectra, frequency upwards and time to the right, rendered on
    the picture control's worker, one frame per paint. Kind "RealtimeAudioDisplayControl"; allocated 16-byte
    aligned. Settings, configure, set active, set length and stop come from the interface thread; the render
    step runs on the worker (or, in tests and benchmarks, on a caller while the worker sleeps). */
class alignas(16) RealtimeAudioDisplayControl : public PictureControl {
public:
    static const char* kindName() { return "RealtimeAudioDisplayControl"; }
    static Vesk::Control* create() { return new RealtimeAudioDisplayControl; }

    static constexpr float kTopRowBinCap = 50.0f;
    static constexpr float kMorphStep = 0.05f;

    RealtimeAudioDisplayControl();
    ~RealtimeAudioDisplayControl() override;

    /** Waits (20 ms polls) for a render step to end, then rebuilds the analysers' set-up and the mapping at
        the control's size. Nothing is configured, and nothing renders, when the control has no width, a
        height below 2, or the frequency range is not above 0. */
    void configure(COMP::RealtimeAudioSpectrumAnalyzer* realtime, COMP::ImpulseResponseAnalyzerBase* impulse,
                   float sampleRate);
    /** Frees the images and tables once no render step runs; nothing renders until the next configure. */
    void stop();

    void setColourWeights(float w0, float w1, float w2);
    /** σ not above 0 draws without blur. */
    void setBlurWidth(float sigma);
    /** dB; a range whose low equals its high maps everything to 0. While configured, asks for a new decay
        image and wakes the worker. */
    void setLevels(float decayLow, float decayHigh, float liveLow, float liveHigh);
    /** Hz; takes effect at the next configure. */
    void setFrequencyRange(float lowest, float highest);
    /** Live analysis shown: the real-time analyser paused exactly when not; off clears the live picture. */
    void setActive(bool active);
    /** Clears the live history; the hop becomes sample rate × seconds / W frames. */
    void setLength(float seconds);
    bool spectraWaiting() const;
    /** The image steps' form, the four-wide one unless a comparison asks for the scalar references; any
       thread, from the next step on. */
    void setKernels(const DisplayKernelSet& set) { kernelChoice.store(&set, std::memory_order_relaxed); }
    const DisplayKernelSet& kernels() const { return *kernelChoice.load(std::memory_order_relaxed); }

    /** The worker's step: nothing unless configured and ready; else the decay image when a new result or a
        level change asks for one, the morph, the live intake and the combination, the blur and the colour
        mapping into the back picture. */
    bool renderStep();

    // What the mapping and the images are, for tests and benchmarks.
    bool isConfigured() const { return configured.load(std::memory_order_acquire); }
    std::int32_t halfSize() const { return half; }
    float spectrumScale() const { return fftScale; }
    std::int32_t imageWidth() const { return width; }
    std::int32_t imageHeight() const { return height; }
    std::int32_t imageStride() const { return stride; }
    std::int32_t topRowExcess() const { return excess; }
    std::int32_t dominantChannel() const { return dominant; }
    const BlurCoefficients& blur() const { return blurFactors; }
    bool isBlurOn() const { return blurOn; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& gaps() const { return gapList; }
    const float* rowWeights() const { return weights; }
    const std::int32_t* binRows() const { return rowOfBin; }
    const std::vector<float>& rowFrequencies() const { return rowFrequency; }
    const float* rowFactors() const { return rowFactor; }
    float morphFactor() const { return morph; }
    const float* liveImage() const { return images[kLive]; }
    const float* decayImage() const { return images[kDecay]; }
    const float* shownImage() const { return images[kShown]; }
    const float* combinedImage() const { return images[kCombined]; }
    /** Maps a spectrum of halfSize magnitudes into destination (H floats, top row first). */
    void spectrumToColumn(const float* spectrum, float* destination, bool emphasis, float low, float high);

protected:
    bool workStep() override { return renderStep(); }

private:
    enum Image { kLive, kPrevious, kShown, kDecay, kCombined, kImageCount };
    struct Levels {
        float decayLow = -120.0f;
        float decayHigh = 0.0f;
        float liveLow = -120.0f;
        float liveHigh = 0.0f;
    };

    bool buildMapping();
    void releaseBuffers();
    void rebuildDecay(const Levels& levels);
    void morphStep();
    void liveIntake(const Levels& levels);

    std::atomic<bool> configured{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> live{true};
    std::atomic<bool> pendingChange{false};
    std::atomic<const DisplayKernelSet*> kernelChoice{&sse::kernels};
    float rate = 0.0f;
    float fftScale = 1.0f;
    std::int32_t half = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t decaySpectrumCount = 0;
    float decayWeight = 0.3f;
    float liveWeight = 0.5f;
    float morph = 1.0f;
    COMP::RealtimeAudioSpectrumAnalyzer* realtimeAnalyzer = nullptr;
    COMP::ImpulseResponseAnalyzerBase* impulseAnalyzer = nullptr;
    COMP::SpectrumAnalyzer decayAnalyzer;
    float* impulseBuffer = nullptr;
    DisplayImageBlock imageBlock;
    float* images[kImageCount] = {};
    float* liveSpectrum = nullptr;
    std::vector<float*> decaySpectra;
    float* columnBuffer = nullptr;
    float* peakRow = nullptr;
    float* weights = nullptr;
    std::int32_t* rowOfBin = nullptr;
    std::int32_t usedBins = 0;
    float topRowCap = kTopRowBinCap;
    std::int32_t excess = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> gapList;
    ColumnHistory liveHistory;
    ColumnHistory decayHistory;
    std::vector<float> rowFrequency;
    float* rowFactor = nullptr;
    // The live history and the settings the render step reads, against the interface thread.
    Zh::Zbl::CriticalSection historyLock;
    Levels levels;
    float lowestFrequency = 20.0f;
    float highestFrequency = 10000.0f;
    float colourWeights[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t dominant = 1;
    BlurCoefficients blurFactors;
    bool blurOn = false;
};

} // namespace Qaln::GUI
