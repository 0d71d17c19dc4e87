#pragma once

#include <cstdint>

#include "kv70/framework/interface/IInstrument.h"

namespace Qaln::COMP {
class Component;
class ComponentAudioBase;
class ParameterBase;
} // namespace Qaln::COMP
namespace Qaln::DB {
struct PresetLink;
}

namespace Qaln::COMP {
class HostLink;
}
namespace Zh::VST {
struct HostDetection;
}

namespace Qaln::APP {

class PlugIn;

/** KV 70's instrument: runs the component's audio in sub-blocks cut at parameter events and at the 128-frame
    control tick, forwards parameters and programs to the component and the preset manager, and reads and
    writes the chunk. Owned by the interface base of its plug-in. process runs on the audio thread, the rest
    on the interface thread. */
class AudioClass : public Zh::Trel::IInstrument {
public:
    static constexpr std::int32_t kTickLength = 128; // frames
    static constexpr std::int32_t kChunkId = 0x5A68243E;
    static constexpr std::int32_t kChunkVersion = 1;
    /** readHostState's answers. */
    static constexpr std::int32_t kHostStateLoaded = 1;
    static constexpr std::int32_t kHostStateRefused = 2;
    static constexpr std::int32_t kHostStateBadVersion = 6;

    explicit AudioClass(PlugIn& plugIn);
    /** The pieces apart, for a test component; host is what the adapter detected. */
    AudioClass(Zh::Trel::InterfaceBase* base, COMP::Component& component, DB::PresetLink& link,
               COMP::HostLink& hostLink, const Zh::VST::HostDetection& host);
    ~AudioClass() override;

    bool init() override;
    void exit() override;
    void notifyEditorOpened() override;
    void notifyEditorClosed() override;
    void process() override;
    void setSampleRate(std::uint32_t rate) override;
    void suspend() override;
    std::int32_t latency() override;
    std::int32_t getProgram() override;
    void setProgram(std::int32_t index, bool flag) override;
    void getProgramName(std::int32_t index, Zh::Zbl::String& name) override;
    void getParameterName(std::int32_t index, std::int32_t nameLength, Zh::Zbl::String& name) override;
    void getParameterInfo(std::int32_t index, Zh::Trel::InstrumentParameterInfo& info) override;
    float getParameter(std::int32_t index) override;
    void setParameter(std::int32_t index, float value, std::int32_t mode) override;
    bool getParameterText(std::int32_t index, float normalizedValue, Zh::Zbl::String& text) override;
    bool writeState(Zh::Zbl::Stream& stream, bool isPreset) override;
    bool readState(Zh::Zbl::Stream& stream, bool isPreset) override;
    std::int32_t readHostState(Zh::Zbl::Stream& stream) override;

    bool isProgramChangeArmed() const { return programChangeArmed; }
    std::int32_t tickPosition() const { return ticked; }
    /** The seam of the creation-failure tests: with this variable set in the environment init refuses. */
    static constexpr const char* kRefuseInitVariable = "KV70_TEST_REFUSE_INIT";

private:
    COMP::ParameterBase* parameterAt(std::int32_t index) const;
    /** Every parameter event of the block, as the audio is skipped. */
    void applyAllEvents();
    /** Runs load; when it fails, or leaves a value that is not a number, every value is put back. */
    template <class Load>
    bool loadKeepingValues(const Load& load);

    COMP::Component& component;
    DB::PresetLink& link;
    COMP::HostLink& hostLink;
    const Zh::VST::HostDetection& host;
    float* buffers[4] = {};
    std::int32_t bufferCount = 2;
    std::int32_t ticked = 0;
    bool programChangeArmed = true;
    bool isRateSet = false;
    bool isWaveLab = false;
};

} // namespace Qaln::APP
