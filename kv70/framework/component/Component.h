#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kv70/framework/component/ComponentForm.h"
#include "kv70/repository/Handles.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::MELO {
class Repository;
class SoundInfo;
} // namespace Zh::MELO

namespace Qaln::COMP {

class ComponentAudioBase;
class HostLink;
class ParameterBase;

/** What a component's init hands it. */
struct ComponentContext {
    HostLink* hostLink = nullptr;
};

/** The framework's unit of product function: its audio object with the parameters and up to two forms that
    show it; the state stream and preset load and save. Owned by the plug-in object; the interface thread
    drives it (state, forms, presets), the audio thread reaches its audio object. */
class Component {
public:
    static constexpr std::int32_t kStateVersion = 1;
    enum FormMode : std::int32_t { kMainForm = 0, kAlternativeForm = 1, kNoForm = 2 };

    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void notifyForm(std::int32_t first, std::int32_t second, std::int32_t third);
    virtual ~Component();
    virtual bool init(const ComponentContext& context);
    virtual void exit();
    virtual std::int32_t productCode() = 0;
    virtual void setFormMode(std::int32_t mode, void* container);
    virtual std::int32_t formMode() { return mode; }
    virtual bool createForms(void* container);
    virtual bool createMainForm(void* container);
    virtual bool createAlternativeForm(void* container);
    virtual bool hasForm();
    virtual bool hasMainFormResource() { return mainFormResource() != 0; }
    virtual bool hasAlternativeFormResource() { return alternativeFormResource() != 0; }
    virtual ComponentForm* currentForm();
    virtual void editorOpened();
    virtual void editorClosed();
    virtual void setSampleRate(float rate, std::int32_t blockSize);
    virtual void deactivate(bool ramp);
    virtual void activate(bool ramp);
    virtual bool isInactive();
    virtual bool hasSecondaryInput() { return secondaryInput; }
    virtual void setSecondaryInput(bool flag) { secondaryInput = flag; }
    virtual std::int32_t getLatency();
    virtual void parameterChanged(ParameterBase& parameter);
    virtual ComponentAudioBase* createAudio(HostLink* hostLink) = 0;
    virtual ComponentForm* newMainForm() = 0;
    virtual ComponentForm* newAlternativeForm() = 0;
    virtual std::int32_t mainFormResource() { return 0; }
    virtual std::int32_t alternativeFormResource() { return 0; }
    virtual bool loadPreset(Zh::MELO::Repository& repository, Zh::MELO::HPreset preset, bool flag);
    virtual bool savePreset(Zh::MELO::Repository& repository, Zh::MELO::HPreset preset, bool flag);
    /** False, with the form mode and activation unchanged, for another version, a form mode outside 0 to 2
        or a parameter read that fails. */
    virtual bool readState(Zh::Zbl::Stream& stream, std::int64_t size, bool flag);
    virtual bool writeState(Zh::Zbl::Stream& stream, bool flag);
    virtual bool readSoundInfo(const Zh::MELO::SoundInfo&) { return true; }
    virtual bool writeSoundInfo(Zh::MELO::SoundInfo&) { return true; }

    void forgetForm(ComponentForm* form);
    ComponentForm* alternativeForm();
    ComponentForm* mainForm() const { return main.get(); }
    ComponentAudioBase* audio() const { return audioObject.get(); }
    bool isInitialised() const { return initialised; }
    bool isChangeReported() const { return changeReported.load(std::memory_order_acquire); }
    /** The preset manager marks a state it loads from a chunk as modified, and clears the mark on a save. */
    void setChangeReported(bool isReported) { changeReported.store(isReported, std::memory_order_release); }
    /** Interface thread: a stored parameter's change since the last take reaches the main form's header
        update mark now, when the shown form has its link to the main form; whether it did. */
    bool takeHeaderUpdateMark();
    float sampleRate() const { return rate; }

private:
    /** The form of the current mode when it exists; nothing is made. */
    ComponentForm* shownForm() const;
    bool makeForm(std::unique_ptr<ComponentForm>& slot, ComponentForm* made, std::int32_t resource,
                  void* container);

    std::unique_ptr<ComponentAudioBase> audioObject;
    std::unique_ptr<ComponentForm> main;
    std::unique_ptr<ComponentForm> alternative;
    // Read by the parameter-change path, which may be the audio thread's, while a chunk load sets it.
    std::atomic<std::int32_t> mode{kNoForm};
    bool initialised = false;
    bool secondaryInput = false;
    std::atomic<bool> changeReported{false};
    /** A stored parameter changed while the change was not reported yet; the interface thread takes it. */
    std::atomic<bool> headerMarkPending{false};
    float rate = 1.0f;
};

} // namespace Qaln::COMP
