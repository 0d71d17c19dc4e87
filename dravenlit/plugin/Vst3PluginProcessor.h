#pragma once

#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "platform/vst3/Component.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class CriticalSection;
class HostParameterList;

/** The processing half of a framework plug-in as a VST 3 host sees it: it owns only the product's processor
    (remade on every change of channel layout) and the host parameter list over it, takes the host's buses,
    state and blocks, and talks to the controller (Vst3PluginController) through messages. process runs on
    the host's audio thread without a lock and without allocating; so may setProcessing, which only marks
    the reset that the next process call does. Everything else runs on the host's main thread, where notify
    and the processor's replacement hold the processor's lock. No exception leaves a host call: it answers
    kOutOfMemory or kInternalError. */
class Vst3PluginProcessor : public platform::vst3::AudioEffect,
                            public GenericPluginProcessor::ProcessorAdapter {
public:
    /** The factory's creation function: context is the product's ProductFactory. Null on failure. */
    static Steinberg::FUnknown* create(void* context);

    /** Throws std::bad_alloc, and std::runtime_error when the product refuses to make its processor. */
    explicit Vst3PluginProcessor(const ProductFactory& product);
    ~Vst3PluginProcessor() override;

    /** After terminate, the instance starts afresh: a new product processor for the stereo layout, its
        defaults, no host state. */
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    /** Ends the product's processor and its host list; initialize may follow. */
    Steinberg::tresult PLUGIN_API terminate() override;

    /** Applies a sample rate a state asked for while the host processed. */
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    /** Refuses a record that does not read whole, with nothing changed. A plain record for the mono layout
        without compatibility bit 0 sets the rate to 44100 at once while the host does not process; while it
        does, the rate waits for processing to stop on the main thread, or for setActive, and a later
        setupProcessing's own rate supersedes it. */
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    /** While the host processes, an arrangement that would change the layout or the buses is refused with
        nothing changed. */
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 inputCount,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 outputCount) override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    /** Any thread: switching on only marks the processor's reset for the next process call. */
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // GenericPluginProcessor::ProcessorAdapter. VST 3 carries no program change from the processor.
    void midiProgramChange(std::int32_t bank, std::int32_t program) override;
    /** Audio thread, inside process: an output change of the notice id. */
    void messageToInterface(std::int32_t code) override;
    /** Inside process: output changes of every host id of the parameter; elsewhere nothing. */
    void processorParameterChanged(std::int32_t index) override;

    GenericPluginProcessor* productProcessor() const { return processor.get(); }
    HostParameterList* hostParameters() const { return hostList.get(); }
    bool hasReceivedState() const { return stateReceived; }
    float bypassValue() const { return static_cast<float>(reservedCache[0].load()); }
    std::string storedPresetName() const;
    std::int32_t compatibilityWord() const { return compatibility; }

private:
    /** Audio buses built aside, so that they replace the component's without a step that can fail. */
    struct AudioBusSet {
        platform::vst3::BusList inputs{Steinberg::Vst::kAudio, Steinberg::Vst::kInput};
        platform::vst3::BusList outputs{Steinberg::Vst::kAudio, Steinberg::Vst::kOutput};
    };
    /** The buses of owner's layout. keepCentre: the host asked for the lone centre speaker, which the mono
        layout then keeps. Throws std::bad_alloc. */
    /** The lock, the product's processor for the stereo layout and the host list over it, and the rest of
        the instance as construction leaves it; a failure (std::bad_alloc, std::runtime_error when the product
        refuses) changes nothing. */
    void startAfresh();
    static AudioBusSet makeAudioBuses(const GenericPluginProcessor& owner, bool keepCentre);
    void installAudioBuses(AudioBusSet& buses) noexcept;
    /** A new processor for the layout takes over the old one's values, map, latency and bypass; everything
        that can fail is done before the swap, under the lock. false when the product refused or memory ran
        out (the old processor, host list and buses stay). */
    bool replaceProcessor(std::int32_t layout);
    /** Main thread, while the host does not process: the 44100 a state asked for. */
    void applyPendingFallbackRate();
    /** notify's body; main thread. */
    Steinberg::tresult handleMessage(Steinberg::Vst::IMessage* message);
    /** process's body; audio thread. */
    Steinberg::tresult processBlock(Steinberg::Vst::ProcessData& data);
    void applyPoint(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    /** Applies the points at position and answers where the next piece ends: the smallest later offset of
        any point, or frames. */
    std::int32_t applyPointsAt(Steinberg::Vst::IParameterChanges* changes, std::int32_t position,
                               std::int32_t frames);
    /** Hands the host events from position up to end (the block's last piece takes the later ones too). */
    void deliverEvents(Steinberg::Vst::IEventList* events, std::int32_t position, std::int32_t end,
                       std::int32_t frames);
    void deliverMidi(const MidiMessage& message, std::int32_t offset);
    void addOutputChange(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    void sendProcessState();
    bool insideProcess() const {
        return processThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    ProductFactory factory;
    std::unique_ptr<GenericPluginProcessor> processor;
    std::unique_ptr<HostParameterList> hostList;
    std::unique_ptr<CriticalSection> lock;
    std::string presetName;
    /** Bypass, notice, all-changed counter and gain reduction, as last set. */
    std::array<std::atomic<double>, vst3protocol::kCachedReservedIds> reservedCache{};
    std::int32_t compatibility = 1;
    bool stateReceived = false;
    bool centreRequested = false;
    /** Between setProcessing(true) and setProcessing(false); written on any thread. */
    std::atomic<bool> processing{false};
    /** Set by setProcessing(true): the next process call resets the processor first. */
    std::atomic<bool> resetPending{false};
    /** A state's 44100 that waits for processing to stop; main thread. */
    bool fallbackRatePending = false;
    /** The thread that initialised the processor: the host's main thread. */
    std::atomic<std::thread::id> mainThread{};
    /** The previous host block's length, by which a musical position that stands still advances; audio
        thread. */
    std::int32_t previousHostFrames = 0;
    /** A host state's bypass waits here for the next block, where the audio thread switches it. */
    std::atomic<bool> bypassPending{false};
    /** Samples of silence for input channels the host does not give, as long as the largest block. */
    std::vector<float> zeros;
    // The running call's channels (main input and side chain), at the host block's start and at the piece's.
    std::array<const float*, 2 * GenericPluginProcessor::kMaximumChannels> inputPointers{};
    std::array<const float*, 2 * GenericPluginProcessor::kMaximumChannels> pieceInputs{};
    std::array<float*, GenericPluginProcessor::kMaximumChannels> outputPointers{};
    std::array<float*, GenericPluginProcessor::kMaximumChannels> pieceOutputs{};
    /** The thread inside process, the default id outside it: the adapter's output changes belong to that call
        alone. (A thread-local would be allocated lazily on the audio thread in a loaded module.) */
    std::atomic<std::thread::id> processThread{};
    /** The running call's output changes; audio thread only. */
    Steinberg::Vst::IParameterChanges* outputChanges = nullptr;
    /** The running call's position in the host block; audio thread only. */
    std::int32_t blockPosition = 0;
    // Reused for messages; main thread, under the lock.
    std::stringstream messageStream;
};
