/*
 * Ties a component's audio object to its forms and its saved state. init makes the audio object;
 * without one, activation does nothing and reading or writing state fails. Two slots hold the
 * forms and mode says which one is shown, while currentForm makes a missing form on demand and
 * moves mode to one that exists. Parameter changes may come from the audio thread, so they only
 * leave atomic marks, and takeHeaderUpdateMark later passes the header mark to the main form.
 * Presets go through writeState and readState, followed by the sound info.
 */
#include "kv70/framework/component/Component.h"

#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/ComponentForm.h"
#include "kv70/framework/component/EffectBase.h"
#include "kv70/platform/Stream.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/SoundInfo.h"

namespace Qaln::COMP {

void Component::notifyForm(std::int32_t first, std::int32_t second, std::int32_t third) {
    if (ComponentForm* form = shownForm())
        form->notify(first, second, third);
}

Component::~Component() {
    // The forms go first, since they read parameters that belong to the audio object; that one is
    // then exited before it is deleted.
    main.reset();
    alternative.reset();
    if (audioObject && audioObject->isInitialised())
        audioObject->exit();
    audioObject.reset();
    mode = kNoForm;
}

bool Component::init(const ComponentContext& context) {
    if (initialised)
        return true;
    // After exit the old audio object still exists and is replaced here, so pointers to it or its
    // parameters do not survive a second init. If its init fails, initialised stays false and the
    // next call starts again with a new object.
    audioObject.reset(createAudio(context.hostLink));
    if (!audioObject || !audioObject->init())
        return false;
    initialised = true;
    return true;
}

void Component::exit() {
    initialised = false;
    if (audioObject && audioObject->isInitialised())
        audioObject->exit();
}

void Component::setFormMode(std::int32_t newMode, void* container) {
    mode = newMode;
    if (mode == kNoForm)
        return;
    // Has to run before the resource is chosen, because it may change mode. If the alternative
    // form is asked for but cannot be made, currentForm falls back to the main form, and the main
    // resource is loaded.
    ComponentForm* form = currentForm();
    if (!form || form->hasStateMark())
        return;
    form->setContainer(container);
    form->loadResource(mode == kMainForm ? mainFormResource() : alternativeFormResource());
}

bool Component::createForms(void* container) {
    // Both results are taken before they are combined; a direct && would skip the alternative form
    // if the main one failed.
    const bool madeMain = createMainForm(container);
    const bool madeAlternative = createAlternativeForm(container);
    return madeMain && madeAlternative;
}

bool Component::makeForm(std::unique_ptr<ComponentForm>& slot, ComponentForm* made, std::int32_t resource,
                         void* container) {
    // Owns the new form from the start, so it is deleted if there is no container. That case
    // leaves the slot empty and still counts as success. The slot is filled last, so shownForm
    // does not return a form that is only half set up.
    std::unique_ptr<ComponentForm> form(made);
    if (!form || !container)
        return true;
    form->setContainer(container);
    form->loadResource(resource);
    form->setSampleRate(rate);
    slot = std::move(form);
    return true;
}

bool Component::createMainForm(void* container) {
    // The old form is dropped before the resource test, so a component without a main form
    // resource ends with an empty slot.
    main.reset();
    if (!hasMainFormResource())
        return true;
    return makeForm(main, newMainForm(), mainFormResource(), container);
}

bool Component::createAlternativeForm(void* container) {
    alternative.reset();
    if (!hasAlternativeFormResource())
        return true;
    return makeForm(alternative, newAlternativeForm(), alternativeFormResource(), container);
}

// Looks only at the slot mode selects and makes nothing, unlike currentForm.
bool Component::hasForm() {
    if (mode == kMainForm)
        return main != nullptr;
    if (mode == kAlternativeForm)
        return alternative != nullptr;
    return false;
}

ComponentForm* Component::shownForm() const {
    if (mode == kMainForm)
        return main.get();
    if (mode == kAlternativeForm)
        return alternative.get();
    return nullptr;
}

ComponentForm* Component::currentForm() {
    if (mode == kMainForm && !main && hasMainFormResource())
        main.reset(newMainForm());
    else if (mode == kAlternativeForm)
        alternativeForm();
    if (ComponentForm* form = shownForm())
        return form;
    // Reached when mode is kNoForm or its form could not be made. The main form is tried first,
    // then the alternative, and mode follows the one found; if neither exists, mode stays as it
    // was.
    if (!main && hasMainFormResource())
        main.reset(newMainForm());
    if (main) {
        mode = kMainForm;
        return main.get();
    }
    if (alternativeForm()) {
        mode = kAlternativeForm;
        return alternative.get();
    }
    return nullptr;
}

ComponentForm* Component::alternativeForm() {
    if (!alternative && hasAlternativeFormResource()) {
        alternative.reset(newAlternativeForm());
        if (alternative)
            alternative->setSampleRate(rate);
    }
    return alternative.get();
}

// Uses release, not reset: the slot gives the form up without deleting it, so deleting it is no
// longer this component's task. A form in neither slot is ignored.
void Component::forgetForm(ComponentForm* form) {
    if (main.get() == form)
        main.release();
    if (alternative.get() == form)
        alternative.release();
}

void Component::editorOpened() {
    if (ComponentForm* form = shownForm())
        form->editorOpened();
}

void Component::editorClosed() {
    if (ComponentForm* form = shownForm())
        form->editorClosed();
}

void Component::setSampleRate(float newRate, std::int32_t blockSize) {
    // Kept even without an audio object, because forms made later are given this rate.
    rate = newRate;
    if (audioObject)
        audioObject->setSampleRate(newRate, blockSize);
    if (ComponentForm* form = shownForm())
        form->setSampleRate(newRate);
}

void Component::deactivate(bool ramp) {
    if (audioObject)
        audioObject->deactivate(ramp);
}

void Component::activate(bool ramp) {
    if (audioObject)
        audioObject->activate(ramp);
}

bool Component::isInactive() {
    if (!audioObject)
        return false;
    const Zh::DSP::EffectBase* effect = audioObject->effect();
    // An audio object without an effect counts as inactive, no audio object at all as active. An
    // effect still fading out is not bypassed yet and so is active too.
    return !effect || effect->runState() == Zh::DSP::EffectBase::kBypassed;
}

std::int32_t Component::getLatency() {
    return audioObject ? audioObject->getLatency() : 0;
}

void Component::parameterChanged(ParameterBase& parameter) {
    if (audioObject)
        audioObject->parameterChanged(parameter);
    if (!parameter.hasFlags(ParameterBase::kStored))
        return;
    // Maybe the audio thread, while the interface thread makes or drops the forms: the mark waits for it.
    if (!isChangeReported())
        headerMarkPending.store(true, std::memory_order_release);
    // Set after the test above, so the first change to a parameter recalled with presets can still
    // leave its header mark.
    if (parameter.hasFlags(ParameterBase::kRecalledWithPresets))
        changeReported.store(true, std::memory_order_release);
}

bool Component::takeHeaderUpdateMark() {
    // Taking and clearing the mark is one step, so a change arriving just after it sets a new one.
    // The mark is used up even if the forms below cannot take it.
    if (!headerMarkPending.exchange(false, std::memory_order_acq_rel))
        return false;
    ComponentForm* form = shownForm();
    if (!form || !form->hasMainFormLink() || !main)
        return false;
    main->setHeaderUpdateMark();
    return true;
}

bool Component::loadPreset(Zh::MELO::Repository& repository, Zh::MELO::HPreset preset, bool flag) {
    const bool read = repository.loadPresetState(preset, [this, flag](Zh::Zbl::Stream& stream, std::uint64_t size) {
        return readState(stream, static_cast<std::int64_t>(size), flag);
    });
    if (!read)
        return false;
    const Zh::MELO::SoundInfo* info = repository.getSoundInfo(preset);
    // The parameters are already loaded at this point, so false from here does not mean the
    // component is unchanged.
    return info && readSoundInfo(*info);
}

bool Component::savePreset(Zh::MELO::Repository& repository, Zh::MELO::HPreset preset, bool flag) {
    const bool written = repository.storePresetState(
        preset, [this, flag](Zh::Zbl::Stream& stream) { return writeState(stream, flag); });
    if (!written)
        return false;
    Zh::MELO::SoundInfo info;
    if (!writeSoundInfo(info))
        return false;
    // Reached only once the state is stored and the sound info filled in; if filling it in fails,
    // the preset's state has been stored all the same.
    repository.setSoundInfo(preset, info);
    return true;
}

bool Component::writeState(Zh::Zbl::Stream& stream, bool flag) {
    if (!audioObject)
        return false;
    // The header takes 9 bytes: 4 for the version, 4 for the mode and 1 for the inactive mark,
    // with the parameters after it. readState must follow the same order.
    stream.writeInt32(kStateVersion);
    stream.writeInt32(mode);
    stream.writeInt8(isInactive() ? 1 : 0);
    audioObject->writeParameters(stream, flag);
    return stream.isGood();
}

bool Component::readState(Zh::Zbl::Stream& stream, std::int64_t, bool flag) {
    if (!audioObject)
        return false;
    if (stream.readInt32() != kStateVersion || !stream.isGood())
        return false;
    const std::int32_t storedMode = stream.readInt32();
    const bool wasInactive = stream.readInt8() != 0;
    // A mode no form answers to is refused, not stored.
    if (!stream.isGood() || storedMode < kMainForm || storedMode > kNoForm)
        return false;
    // Mode and run state are touched only after the parameters were read, so a failure up to here
    // leaves both as they were.
    if (!audioObject->readParameters(stream, flag))
        return false;
    // A state saved with no form shown comes back with the main form selected.
    mode = storedMode == kNoForm ? kMainForm : storedMode;
    // Switches only if the run state differs, and without a ramp, so loading does not start a
    // fade.
    if (wasInactive != isInactive()) {
        if (wasInactive)
            deactivate(false);
        else
            activate(false);
    }
    // Cleared last, because setting the parameters above announces changes that can set it again.
    changeReported.store(false, std::memory_order_release);
    return true;
}

} // namespace Qaln::COMP
