#pragma once

#include "dravenlit/core/LockFreeQueue.h"
#include "dravenlit/plugin/GenericPluginBase.h"
#include "dravenlit/plugin/MidiMessageReceiver.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/FloatParameter.h"
#include "dravenlit/wave/Input.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

class AbstractMusicEventReceiver;
class AudioSource;
class ControllerMapping;
class LevelSource;
class MidiDecoder;
class MidiTarget;
class SpectrumSource;

namespace wave {
class Environment;
class Producer;
} // namespace wave

/** The audio side of one plug-in instance; the product derives its processor from it. The base mirrors the
    plug-in core's parameters, carries parameter changes and MIDI events from any thread to the audio thread
    through two lock-free queues, splits every host block at event offsets and into chunks of at most the
    graph's maximum chunk, runs each chunk through its bypass stage and writes the measurements the interface
    asks for. Made by the product's constructor (which builds its channels and graph on environment(), then
    calls initialize()), driven and deleted by a host adapter. process and setTransport run on the host's
    audio thread, where nothing here allocates, locks or calls the system; the rest runs on the adapter's
    threads. */
class GenericPluginProcessor : public GenericPluginBase {
public:
    /** What the processor calls on its host adapter. messageToInterface and processorParameterChanged may
        come from the audio thread. */
    class ProcessorAdapter {
    public:
        virtual ~ProcessorAdapter() = default;
        /** A MIDI program change (bank from the bank select controllers). */
        virtual void midiProgramChange(std::int32_t bank, std::int32_t program) = 0;
        /** After a block with MIDI events: the last controller moved in it, or -1. */
        virtual void messageToInterface(std::int32_t code) = 0;
        /** The processor changed a parameter itself; the host is to hear of it. */
        virtual void processorParameterChanged(std::int32_t index) = 0;
    };

    /** One MIDI message and its sample offset in the next host block. */
    struct MidiEvent {
        MidiMessage message;
        std::uint8_t reserved = 0;
        std::int32_t offset = 0;
    };

    class BypassProcessor;

    /** One channel of the layout: the graph's inputs on the host's main and side-chain channels and the
        producer whose block is the channel's processed output. The product subclasses it to add its
        processing, makes one per layout channel and hands it to addChannel; the processor owns it. */
    class Channel {
    public:
        /** The side-chain input that reads silence unless a side chain is enabled and connected. */
        class ConnectedSideChainInput : public wave::Input {
        public:
            explicit ConnectedSideChainInput(GenericPluginProcessor& owner);

        protected:
            void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

        private:
            GenericPluginProcessor& processor;
        };

        /** Throws std::bad_alloc. */
        explicit Channel(GenericPluginProcessor& owner);
        virtual ~Channel() = default;
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        /** Audio thread: a queued change of that parameter was just applied. */
        virtual void parameterApplied(std::int32_t index);
        virtual void sampleRateChanged();

        ConnectedSideChainInput connectedSideChainInput;
        wave::Input mainInput;
        /** The side-chain channel, or the main one when no side chain is enabled. */
        wave::Input sideChainInput;
        /** Set by the product; null renders as silence. Not owned. */
        wave::Producer* output = nullptr;
    };

    /** Samples per chunk at most: the size of every block of the graph. */
    static constexpr std::int32_t kMaximumChunk = 256;
    /** The widest layout. */
    static constexpr std::int32_t kMaximumChannels = 10;
    /** Channel counts of the 15 layouts. */
    static constexpr std::array<std::int32_t, 15> kLayoutChannels = {1, 2, 3, 4, 4, 5, 6, 6,
                                                                     7, 7, 7, 8, 8, 9, 10};
    /** The control word of every block: all exceptions masked, round to nearest, denormals flushed to
        zero and read as zero. */
    static constexpr std::uint32_t kAudioControlWord = 0x9FC0;
    /** Bit 0 of a VST 3 block's flags word: the input is silent. Bit 1 on return: the output is silent. */
    static constexpr std::int32_t kInputSilent = 0x01;
    static constexpr std::int32_t kOutputSilent = 0x02;
    /** Bypass request sources. */
    static constexpr std::int32_t kBypassFromHost = 0;
    static constexpr std::int32_t kBypassFromParameter = 1;

    /** Channels of a layout 0 to 14; 0 for any other number. */
    static std::int32_t layoutChannelCount(std::int32_t layout);
    /** The process-wide setup mode the adapters copy from the plug-in core: 0 normal, 1 silence, anything
        else noise of up to 0.1. Any thread. */
    static void setSetupMode(std::int32_t mode);
    static std::int32_t setupMode();

    /** The environment (sample rate 44100, chunks of 256) exists from here on. Throws std::bad_alloc. */
    explicit GenericPluginProcessor(std::int32_t channelLayout);
    ~GenericPluginProcessor() override;

    /** Called once by the product's constructor after its parameters, channels and graph exist, under the
        process-wide processor lock. A second call does nothing. Throws std::bad_alloc. */
    void initialize();

    /** One host block. blockFlags is null (VST 2) or a VST 3 word: kInputSilent on entry; on return the
        word is 3 when the effect did not run and the output is silent, else 1 or 0. Outputs beyond the
        layout's channels are silent. Before initialize() every output is silent. Audio thread. */
    void process(const float* const* inputs, std::int32_t inputCount, float* const* outputs,
                 std::int32_t outputCount, std::int32_t frames, std::int32_t* blockFlags);
    /** Before process: tempo in beats per minute, the host's position in beats. Audio thread. */
    void setTransport(double tempo, float hostPosition);
    /** As setTransport, for an adapter that splits a host block into several process calls: a position that
        stands still is extrapolated by elapsedFrames, the samples since the previous call, rather than by the
        last process call's length. Audio thread. */
    void setTransport(double tempo, float hostPosition, std::int32_t elapsedFrames);
    /** Queues an event for the next block, unless the MIDI state parameter switches MIDI off. false when it
        was not queued. Any thread. */
    bool queueMidiEvent(const MidiEvent& event);
    /** As queueMidiEvent, but while the MIDI state parameter keeps MIDI from the receiver a controller
        message still reaches the controller learner (controllerReceived), so that the interface hears of
        every controller moved. false when nothing was queued. Any thread. */
    bool queueMidiEventForLearning(const MidiEvent& event);
    /** The interface's requests: one byte per level source (bit 0 reset, bit 1 second request). A short
        stream leaves the remaining sources alone. */
    void readRealTimeRequest(std::istream& stream);
    /** source kBypassFromHost or kBypassFromParameter; any other source is refused. Audio thread. */
    void setBypass(bool value, std::int32_t source);

    /** The product's latency in samples. */
    std::int32_t latency() const { return latencySamples.load(std::memory_order_acquire); }
    /** Sets the latency and prepares dry lines long enough for it, so that the audio thread only switches to
        them. Any thread but the audio thread; a negative latency counts as 0. */
    void setLatency(std::int32_t samples);

    void setAdapter(ProcessorAdapter* processorAdapter) { hostAdapter = processorAdapter; }
    ProcessorAdapter* adapter() const { return hostAdapter; }
    wave::Environment& environment() { return *processingEnvironment; }
    std::int32_t channelCount() const { return layoutChannelCount(layout); }
    /** Takes ownership; channel i of the layout is the i-th added. Off the audio thread. */
    void addChannel(std::unique_ptr<Channel> channel);
    Channel* channel(std::int32_t index) const;
    /** Null before initialize(). */
    BypassProcessor* bypassStage() const { return bypass.get(); }
    ControllerMapping* controllerMap() const { return controllerMapping.get(); }
    AbstractMusicEventReceiver* eventReceiver() const { return musicReceiver.get(); }
    /** Set by the adapter for every block. */
    void setSideChainConnected(bool connected) { sideChainConnected = connected; }
    bool isSideChainConnected() const { return sideChainConnected; }
    double beatPosition() const { return beatPositionNow; }
    std::int32_t midiState() const { return midiStateValue; }
    std::int32_t lastBlockSamples() const { return lastBlockFrames; }
    /** The decoder tells the processor of a controller message (MIDI learn). Audio thread. */
    void controllerReceived(std::int32_t controller);
    std::int32_t lastController() const { return lastControllerNumber; }

    // GenericParameterOwner and GenericPluginBase
    void beginChange() override;
    void endChange() override;
    /** Any thread: the hook, then the change is queued for the audio thread, then, unless flags has
        kFromHost, the adapter hears of it. A change the full queue cannot take, or one queued behind a racing
        writer's newer value, marks its parameter: the next batch resends the parameter's stored value. */
    void parameterChanged(int index, float value, std::int32_t flags) override;
    /** Queues the marker that makes every smoothed value jump to its next value; with the queue full, the
        next batch jumps all the same. */
    void allChanged() override;

    /** The gain reduction meter's reading in decibels (the lowest over all channels for a meter per channel);
        false when the product has none. Audio thread. */
    virtual bool gainReductionReading(float& /*decibels*/) { return false; }
    /** What the host is told of the tail: tailLength(). */
    virtual std::int32_t tailSamples() { return tailLength(); }
    /** The real-time data the plug-in core's sources read: recorded audio, levels, spectra, then the MIDI
        messages for the interface. Interface thread. */
    virtual void writeRealTimeData(std::ostream& stream);
    /** Samples the effect rings on after its input goes silent; -1 endless. */
    virtual std::int32_t tailLength() { return -1; }
    /** Called with (0, 1.0) when the MIDI state becomes 1. */
    virtual void midiStateHook(std::int32_t /*value1*/, float /*value2*/) {}
    /** Unused by the framework; the product's to use. */
    virtual void productHook() {}
    /** Clears the graph, completes the bypass ramp and restarts the transport. Off the audio thread, while
        the host does not process. */
    virtual void reset();
    /** The part of reset() that neither allocates nor locks (reset() adds the dry lines' preparation): for
        an adapter whose host may switch processing on from the audio thread. Audio thread, before process. */
    void resetForProcessing();
    virtual void setTransportHook(double /*tempo*/, double /*beatPosition*/) {}
    /** Points every channel's inputs at the host block (only for a plug-in that takes audio input). A
        channel the host does not deliver reads silence. Audio thread. */
    virtual void setChannelBuffers(const float* const* inputs, std::int32_t count, std::int32_t frames);
    /** Throws std::bad_alloc. */
    virtual std::unique_ptr<AbstractMusicEventReceiver> createEventReceiver();
    /** Once per process, for the first processor. */
    virtual void firstInstanceInit(std::int32_t /*flag*/) {}
    /** Capped at the environment's maximum block size. */
    virtual std::int32_t maximumChunkSize();
    /** Runs on the thread that changed the parameter, before the change is queued. */
    virtual void parameterChangedHook(int /*index*/, float /*value*/, std::int32_t /*flags*/) {}
    /** Audio thread: a queued change of that parameter reached the graph. */
    virtual void applyParameter(std::int32_t index);
    /** Audio thread: hands every queued change to the graph, then the stored value of every parameter
        marked for resending, in one batch of the forwarder list. */
    virtual void applyQueuedParameters();
    /** Audio thread: outputs[i] gets the processed block of channel i (silence where there is none). */
    virtual void renderOutputs(const float** outputs, std::int32_t count, std::int32_t frames);
    /** When the last processor of the process goes. */
    virtual void lastProcessorClosed() {}
    virtual void sampleRateChanged();
    /** Audio thread, from the MIDI decoder. */
    virtual void noteOn(std::int32_t /*note*/, float /*velocity*/) {}
    virtual void noteOff(std::int32_t /*note*/, float /*velocity*/) {}

    /** Measurement sources the product fills (not owned); sized by initialize(). */
    std::vector<AudioSource*> audioSources;
    std::vector<LevelSource*> levelSources;
    /** The base's spectrumSources is their count. */
    std::vector<SpectrumSource*> spectra;
    /** Further objects MIDI controllers can move (not owned). */
    std::vector<MidiTarget*> midiTargets;

protected:
    /** Undoes initialize() under the process-wide processor lock: the product's destructor calls it before
        its own members go, so that lastProcessorClosed still reaches the product. Runs once. */
    void teardown();

private:
    // What the two queues carry, eight bytes each.
    struct ParameterMessage {
        std::int32_t index;
        float value;
    };
    struct QueuedEvent {
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        std::uint8_t reserved;
        std::int32_t offset;
    };

    /** Any thread: the parameter's stored value is to be resent at the next batch. */
    void markForResend(int index);
    /** Audio thread: takes the marks made so far into resendTaken; false when there was none. */
    bool takeResendMarks(bool& everyParameter);
    void resendMarked(bool everyParameter);
    /** Audio thread: one change reaches the graph and the processor. */
    void deliver(int index, float value);
    void positionInputs(std::int32_t offset);
    void decode(const QueuedEvent& event);
    void fillSetupOutput(float* const* outputs, std::int32_t count, std::int32_t frames, std::int32_t mode);
    void environmentRateChanged(void* sender);

    ProcessorAdapter* hostAdapter = nullptr;
    std::unique_ptr<wave::Environment> processingEnvironment;
    std::unique_ptr<BypassProcessor> bypass;
    std::array<bool, 2> bypassSources{};
    std::vector<std::unique_ptr<Channel>> channels;
    std::int32_t pendingInterfaceCode = -1;
    std::int32_t lastBlockFrames = 0;
    std::unique_ptr<ControllerMapping> controllerMapping;
    std::unique_ptr<MidiDecoder> decoder;
    std::int32_t midiStateValue = 0;
    LockFreeQueue eventQueue;
    std::unique_ptr<AbstractMusicEventReceiver> musicReceiver;
    LockFreeQueue parameterQueue;
    // Parameters whose stored value the queue does not end on: one bit each (set by any writer, taken by the
    // audio thread), sized by initialize(); resendAll stands for every parameter, also those beyond the bits.
    std::vector<std::atomic<std::uint64_t>> resendMarks;
    std::vector<std::uint64_t> resendTaken; // audio thread
    std::atomic<bool> resendAll{false};
    // A change-of-all marker the full queue could not take.
    std::atomic<bool> jumpMissed{false};
    std::atomic<std::int32_t> changeDepth{0};
    std::unique_ptr<LockFreeQueue> midiOutput;
    double beatPositionNow = 0.0;
    float lastHostPosition = 0.0f;
    bool sideChainConnected = false;
    std::int32_t lastControllerNumber = -1;
    std::atomic<std::int32_t> latencySamples{0};
    // The host block being processed, so that every chunk can point the inputs at its own samples.
    std::array<const float*, kMaximumChannels> mainSources{};
    std::array<const float*, kMaximumChannels> sideChainSources{};
    std::int32_t hostFrames = 0;
    std::uint32_t noiseState = 1;
    bool initialized = false;
    bool counted = false;
    bool tornDown = false;
};

/** The last stage of every chunk: runs the product's graph or not, keeps the input in dry lines as long
    as the latency, and mixes processed and dry signal with a smoothed amount, so that bypass cross-fades
    over 50 ms against a dry signal delayed exactly as the processed one, and a silent input stops the graph
    after its tail. Made by the processor's initialize(), owned by it; process runs on the audio thread. */
class GenericPluginProcessor::BypassProcessor {
public:
    static constexpr float kCrossFadeMs = 50.0f;

    /** Throws std::bad_alloc. */
    explicit BypassProcessor(GenericPluginProcessor& owner);
    ~BypassProcessor();
    BypassProcessor(const BypassProcessor&) = delete;
    BypassProcessor& operator=(const BypassProcessor&) = delete;

    /** One chunk of frames samples from offset of the host block; count channels. word: 3 when the host said
        the input is silent, else 0; bit 1 is cleared when the graph ran. Audio thread. */
    void process(const float* const* inputs, std::int32_t inputCount, float* const* outputs,
                 std::int32_t count, std::int32_t offset, std::int32_t frames, std::int32_t& word);
    /** Makes dry lines of at least latency samples ready for the audio thread to take. Off the audio thread;
        false when the memory could not be had (the old lines then stay). */
    bool prepareDelays(std::int32_t latency);
    /** The next chunk completes a running ramp, ends a latency wait and starts the dry lines afresh. */
    void requestReset() { resetPending.store(true, std::memory_order_release); }

    bool isBypassed() const { return bypassed; }
    bool isWaitingForLatency() const { return waitingForLatency; }
    /** The latency the dry lines serve now. */
    std::int32_t delayLength() const { return dryLength; }
    /** Samples of tail left while the input is silent; -1 when not counting. */
    std::int32_t tailRemaining() const { return tailLeft; }
    /** 0 fully processed, 1 fully bypassed. */
    const FloatParameter& amount() const { return mix; }

private:
    friend class GenericPluginProcessor;
    struct DryLines;

    /** Entering (true) or leaving bypass. Audio thread. */
    void change(bool bypassedNow);
    void rampTo(float target);
    void jumpTo(float value);
    void takeOfferedLines();
    void followLatency();
    const float* inputAt(const float* const* inputs, std::int32_t inputCount, std::int32_t channel,
                         std::int32_t offset) const;

    GenericPluginProcessor& processor;
    FloatParameter mix;
    float lastAmount = 0.0f;
    std::int32_t delayCountdown = 0;
    bool waitingForLatency = false;
    bool bypassed = false;
    std::atomic<bool> resetPending{false};
    std::int32_t dryLength = 0;
    // The audio thread's dry lines. Longer ones are made off the audio thread and offered; the audio thread
    // takes them and returns the old ones, which the next preparation frees.
    DryLines* lines = nullptr;
    std::atomic<DryLines*> offered{nullptr};
    std::atomic<DryLines*> returned{nullptr};
    std::mutex preparation;
    std::int32_t preparedLength = 0;
    std::array<const float*, kMaximumChannels> wetChannels{};
    wave::BasicBlock<float> dryScratch;
    std::int32_t tailLeft = -1;
};
