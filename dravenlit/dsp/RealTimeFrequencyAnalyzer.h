#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/wave/AlignedBuffer.h"
#include "dravenlit/wave/BasicBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

class FFTBuffer;
class FFTPlan;

/** Turns recorded audio into magnitude spectra for the spectrum displays. Each SpectrumMeasurement pairs one
    audio source (a real-time audio buffer's measurement, connected by the owner) with one spectrum; the
    analysis runs when a display locks a spectrum, with 75 % overlap, one N-point transform per hop and
    channel, and shows the peak over the channels and over all hops since the previous lock. Owned by the
    plug-in window; everything here runs on the interface thread (the sources' own locks keep the audio
    thread out of the recorded blocks). */
class RealTimeFrequencyAnalyzer {
public:
    /** Channels analysed per measurement; a source with more has the rest ignored. */
    static constexpr std::int32_t kChannelSlots = 10;
    static constexpr std::int32_t kReverbMeasurements = 2;
    static constexpr std::int32_t kReverbChannelSlots = 2;
    static constexpr std::int32_t kReverbFftSize = 2048;
    static constexpr float kReverbWindowParameter = 120.0f;
    static constexpr std::int32_t kKaiserWindow = 3;

    /** One spectrum: magnitudes of bins 0 .. N/2, each |X[k]| times the window gain, so that a sine at a bin
        centre reads its amplitude. */
    class SpectrumMeasurement : public SpectrumSource {
    public:
        SpectrumMeasurement(RealTimeFrequencyAnalyzer& analyzer, std::int32_t capacity);

        /** The first lock of the analyser (of any of its measurements) runs the analysis. */
        void lock() override;
        void unlock() override;
        const float* spectrumData() const override { return spectrum.data(); }
        /** The current transform size N (the values above N/2 are 0). */
        std::int32_t spectrumSize() const override;
        /** Counts the hops analysed. */
        std::int32_t spectrumTag() const override { return updateCounter; }

        /** source may be null: then no measurement of the analyser is updated. Not owned. */
        void setSource(AudioSource* newSource) { source = newSource; }
        AudioSource* audioSource() const { return source; }

    private:
        friend class RealTimeFrequencyAnalyzer;

        RealTimeFrequencyAnalyzer& owner;
        AudioSource* source = nullptr;
        wave::BasicBlock<float> spectrum;
        std::int32_t updateCounter = 0;
    };

    /** The capacity is max(firstSize, secondSize) raised to a power of two (8 .. 2^24); the window is
        Kaiser with windowParameter dB of side-lobe attenuation. ticks: the clock of the pause limit (null:
        the monotonic clock). Throws std::bad_alloc. */
    RealTimeFrequencyAnalyzer(std::int32_t measurementCount, std::int32_t firstSize, std::int32_t secondSize,
                              float windowParameter, IntervalTimer::TickSource ticks = nullptr);
    /** The reverb window's analyser: two measurements (input and output) of kReverbChannelSlots channels,
        transforms of kReverbFftSize points, a Kaiser window of kReverbWindowParameter dB. Throws
        std::bad_alloc. */
    RealTimeFrequencyAnalyzer();
    virtual ~RealTimeFrequencyAnalyzer();
    RealTimeFrequencyAnalyzer(const RealTimeFrequencyAnalyzer&) = delete;
    RealTimeFrequencyAnalyzer& operator=(const RealTimeFrequencyAnalyzer&) = delete;

    /** The display time constant in whole milliseconds that goes with a transform size (at most 1.5 s). */
    static std::int32_t analyzerResponseTime(std::int32_t fftSize);
    /** The per-frame coefficient c of a display that follows the spectrum by y += c (x - y) at
        framesPerSecond: y reaches 90 % of a step after the response time. 1 (no smoothing) for a time or rate
        that is not positive. */
    static float responseCoefficient(std::int32_t fftSize, float framesPerSecond);

    /** Window kind (0 rectangular, 1 Hann, 2 Hamming, 3 Kaiser) and parameter (Kaiser's attenuation in dB)
        for the next analysis. */
    void setWindow(std::int32_t kind, float parameter);

    std::int32_t measurementCount() const { return static_cast<std::int32_t>(measurements.size()); }
    /** Channels analysed per measurement; a source with more has the rest ignored. */
    std::int32_t channelSlots() const { return slotsPerMeasurement; }
    SpectrumMeasurement& measurement(std::int32_t index) {
        return *measurements[static_cast<std::size_t>(index)];
    }
    std::int32_t capacity() const;
    /** 2 / the window's sum, for the window of the last analysis. */
    float windowGain() const { return gain; }

    /** Requested transform size; the next analysis uses the next power of two, held to 8 .. capacity. */
    Property<std::int32_t> fftSize;

private:
    void lockAnalyzer();
    void unlockAnalyzer();
    void update();
    void prepareWindow(std::int32_t n);
    /** Copies count samples at offset of block of every measurement's source into the rings at position. */
    void copyInput(std::int32_t block, std::int32_t offset, std::int32_t count);
    void analyseHop(std::int32_t n, bool isFirstHop);
    wave::BasicBlock<float>& ring(std::int32_t measurementIndex, std::int32_t channel) {
        return *history[static_cast<std::size_t>(measurementIndex * slotsPerMeasurement + channel)];
    }
    RealTimeFrequencyAnalyzer(std::int32_t measurementCount, std::int32_t channelSlots, std::int32_t firstSize,
                              std::int32_t secondSize, float windowParameter, IntervalTimer::TickSource ticks);
    std::int32_t channelsOf(const AudioSource& source) const;

    std::int32_t slotsPerMeasurement;
    std::unique_ptr<FFTPlan> plan;
    std::vector<std::unique_ptr<FFTBuffer>> transforms;
    std::vector<std::unique_ptr<wave::BasicBlock<float>>> history;
    std::vector<std::unique_ptr<SpectrumMeasurement>> measurements;
    AlignedBuffer<float> windowTable;
    std::int32_t windowKind = kKaiserWindow;
    float windowParameter;
    std::int32_t windowSize = 0; // the size the table was made for; 0: to be made
    float gain = 0.0f;
    bool filled = false;
    std::int32_t lockCount = 0;
    std::int32_t position = 0;
    std::unique_ptr<IntervalTimer> timer;
};
