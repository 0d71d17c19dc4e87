#pragma once

#include "products/lum-vale/LumValeParameters.h"
#include "products/lum-vale/PanningGeometry.h"
#include "products/lum-vale/PathDelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

/** Lum Vale's audio object: the ten host parameters, their texts, the binary XML state and the panning engine
    (four delay rings, the settings being played and those being faded to over 100 ms). Created by the plug-in
    factory, owned by the VST 2 adapter. processBlock runs on the host's audio thread under JUCE's callback
    lock; setParameter may come from any thread and takes no lock; each change is told to the editor as an
    action message delivered on JUCE's message thread. A change made on another thread (the host's audio
    thread among them) only marks its index; the message thread sends the messages of the marked indices on
    its next courier tick, so that no other thread allocates or locks for them. */
class WendrakeAudioProcessor : public juce::AudioProcessor, public juce::ActionBroadcaster {
public:
    static constexpr std::int32_t kPluginVersion = 0x10001;
    static constexpr std::int32_t kOlderPluginVersion = 0x10000;

    WendrakeAudioProcessor();
    ~WendrakeAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int expectedBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override {}

    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumParameters() override { return lumvale::kParameterCount; }
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    void setParameter(int index, float value) override;
    bool isParameterAutomatable(int) const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override;
    /** Refuses, changing nothing, bytes not in copyXmlToBinary's form, another tag or version, and a state
        holding a value that is not a finite number. */
    void setStateInformation(const void* data, int sizeInBytes) override;

    static juce::String getParameterShortLabel(int index);
    static juce::String getParameterUnit(int index);

    // The engine's state, read by the tests.
    const lumvale::PathSettings& currentSettings() const { return current; }
    const lumvale::PathSettings& targetSettings() const { return target; }
    std::int32_t getFadeLength() const { return fadeLength; }
    std::int32_t getFadePosition() const { return fadePosition; }
    std::int32_t getPendingChanges() const { return pendingChanges.load(std::memory_order_relaxed); }
    const lumvale::PathDelay& delayLine(int path) const { return delayLines[static_cast<std::size_t>(path)]; }

private:
    void computeTargetSettings();
    void processPiece(float* left, float* right, std::int32_t frames);
    void sendMarkedChanges();

    /** Sends the action messages of the changes other threads marked, on the message thread. */
    struct ChangeCourier : juce::Timer {
        explicit ChangeCourier(WendrakeAudioProcessor& processor) : owner(processor) {}
        void timerCallback() override { owner.sendMarkedChanges(); }
        WendrakeAudioProcessor& owner;
    };

    // Written from any thread (host automation, the editor, a state), read by the audio thread.
    std::array<std::atomic<float>, lumvale::kParameterCount> parameters;
    std::atomic<std::int32_t> pendingChanges{0};
    // One bit per parameter index changed off the message thread and not yet told.
    std::atomic<std::uint32_t> markedChanges{0};
    // JUCE's message thread once known: asking JUCE takes a lock, which the audio thread must not.
    std::atomic<std::thread::id> messageThread{};
    ChangeCourier courier{*this};
    std::int32_t appliedChanges = 0;
    std::array<float, lumvale::kParameterCount> snapshot{};
    std::array<std::unique_ptr<float[]>, 2> scratch;
    std::int32_t scratchSize = 0;
    std::array<lumvale::PathDelay, 4> delayLines;
    lumvale::PathSettings current;
    lumvale::PathSettings target;
    std::int32_t fadeLength = 0;
    std::int32_t fadePosition = 0;
    double preparedRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WendrakeAudioProcessor)
};

/** The design's plug-in factory: installs the look and feel on its first call in the process (after each start
    of JUCE), then answers a new processor, or null when memory runs out. */
juce::AudioProcessor* createPluginFilter();
