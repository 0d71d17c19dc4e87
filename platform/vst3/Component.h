#pragma once

#include "platform/vst3/Buses.h"
#include "platform/vst3/ComponentBase.h"

namespace platform::vst3 {

/** The processing half's component: its buses and the controller class it names. */
class Component : public ComponentBase, public Steinberg::Vst::IComponent {
public:
    Component();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    PLATFORM_VST3_FORWARD_REFERENCES(ComponentBase)

    /** Clears every bus list, then the base's termination. */
    Steinberg::tresult PLUGIN_API terminate() override;

    /** The id set with setControllerClass; false while none is set. */
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection direction) override;
    /** invalid argument for a bus that does not exist. */
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // For IComponent's pure slots inherited through FUnknown and IPluginBase.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override {
        return ComponentBase::initialize(context);
    }

protected:
    void setControllerClass(const Steinberg::TUID classId);
    AudioBus& addAudioInput(std::u16string name, Steinberg::Vst::SpeakerArrangement arrangement,
                            Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    AudioBus& addAudioOutput(std::u16string name, Steinberg::Vst::SpeakerArrangement arrangement,
                             Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                             Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    EventBus& addEventInput(std::u16string name, Steinberg::int32 channels = 16,
                            Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    /** Empties both audio lists. */
    void removeAudioBuses();
    /** Null for a media type and direction without a list. */
    BusList* busList(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction);

    BusList audioInputs{Steinberg::Vst::kAudio, Steinberg::Vst::kInput};
    BusList audioOutputs{Steinberg::Vst::kAudio, Steinberg::Vst::kOutput};
    BusList eventInputs{Steinberg::Vst::kEvent, Steinberg::Vst::kInput};
    BusList eventOutputs{Steinberg::Vst::kEvent, Steinberg::Vst::kOutput};

private:
    Steinberg::TUID controllerClass{};
    bool hasControllerClass = false;
};

/** A component that processes audio: the bus arrangements and the processing set-up the host gives. */
class AudioEffect : public Component, public Steinberg::Vst::IAudioProcessor {
public:
    AudioEffect();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    PLATFORM_VST3_FORWARD_REFERENCES(Component)

    /** OK only when the counts and every arrangement equal the buses' own; the buses stay as they are. */
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 inputCount,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 outputCount) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection direction, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arrangement) override;
    /** 32-bit samples only. */
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    /** Stores the set-up; false for a sample size canProcessSampleSize refuses. */
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kNoTail; }

protected:
    Steinberg::Vst::ProcessSetup processSetup{};
};

} // namespace platform::vst3
