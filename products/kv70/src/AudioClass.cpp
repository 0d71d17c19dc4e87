/*
 * Runs the plug-in's audio and answers the host about parameters, programs and saved state.
 * process cuts a host block into pieces that end at the next event or the next tick, copies each
 * piece into aligned work buffers, lets the component's audio work on them in place and copies the
 * result out. Parameter changes, from events or from direct calls, go through setParameter, where
 * an index is a position in the list of host-visible parameters. Both ways of loading a state go
 * through loadKeepingValues, which puts the parameter values back if the load is refused.
 */
#include "products/kv70/AudioClass.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <strings.h>

#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/interface/InterfaceBase.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Stream.h"
#include "kv70/repository/ReferenceRecord.h"
#include "products/kv70/PlugIn.h"

namespace Qaln::APP {

namespace {

constexpr std::size_t kBufferAlignment = 16;
constexpr std::int32_t kLittleEndian = 1;
constexpr std::int32_t kHostCodeOther = 99;
constexpr std::int32_t kProgramSlots = 128;

/** Whether a preset file named by the host may be loaded: an absolute path of the preset type with no
    container part, naming an existing regular file itself (not a link to elsewhere). */
bool isLoadablePresetFile(const Zh::Zbl::Path& path) {
    if (path.isEmpty() || path.kind() != Zh::Zbl::Path::kFile || path.isRelative() ||
        !path.containerSubPath().empty() || path.linkOrigin() != nullptr)
        return false;
    const std::string extension =
        Zh::Zbl::String::toUtf8(Zh::Zbl::StringRef(path.getExtension()));
    // The size test makes the four-character comparison cover the whole extension: "PLOX" passes,
    // "plox2" does not.
    if (extension.size() != 4 || strncasecmp(extension.c_str(), "plox", 4) != 0) return false;
    const std::optional<std::string> system = Zh::Zbl::systemPathFor(path.fullPath());
    if (!system) return false;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link is reported as a link and refused. If
    // the query fails the type is not regular either, and the answer is false without an
    // exception.
    return std::filesystem::symlink_status(*system, error).type() == std::filesystem::file_type::regular;
}

} // namespace

AudioClass::AudioClass(PlugIn& plugIn)
    : AudioClass(static_cast<Zh::Trel::InterfaceBase*>(&plugIn), plugIn.component(), plugIn.presetLink(),
                 plugIn.hostLink(), plugIn.hostDetection()) {}

AudioClass::AudioClass(Zh::Trel::InterfaceBase* base, COMP::Component& ownerComponent, DB::PresetLink& presetLink,
                       COMP::HostLink& changeLink, const Zh::VST::HostDetection& detected)
    : IInstrument(base, PlugIn::kParameters), component(ownerComponent), link(presetLink), hostLink(changeLink),
      host(detected) {
    // Buffers 0 and 1 carry the main input and later the output; 2 and 3 exist only with a
    // secondary input. The count is settled here, and process relies on it when it fills them.
    bufferCount = component.hasSecondaryInput() ? 4 : 2;
    for (std::int32_t b = 0; b < bufferCount; ++b) {
        // One tick length is enough room, because process never handles more than kTickLength -
        // ticked frames in one piece.
        buffers[b] = static_cast<float*>(::operator new[](kTickLength * sizeof(float),
                                                           std::align_val_t{kBufferAlignment}));
        std::fill_n(buffers[b], kTickLength, 0.0f);
    }
}

AudioClass::~AudioClass() {
    // Memory from the aligned new must go back through the aligned delete with the same alignment.
    // Entries that were not allocated are skipped.
    for (float* buffer : buffers)
        if (buffer != nullptr) ::operator delete[](buffer, std::align_val_t{kBufferAlignment});
}

bool AudioClass::init() {
    // The mere presence of the variable makes init fail, even with an empty value.
    if (!IInstrument::init() || std::getenv(kRefuseInitVariable) != nullptr) return false;
    if (!component.init({&hostLink})) return false;
    // Kept for process, which does not read a second input bus in this host.
    isWaveLab = host.hostCode == kHostCodeOther && std::strcmp(host.product, "WaveLab") == 0;
    return true;
}

void AudioClass::exit() {
    // The reverse of init: the component goes before the base it was started on.
    component.exit();
    IInstrument::exit();
}

void AudioClass::notifyEditorOpened() {
    IInstrument::notifyEditorOpened();
    component.editorOpened();
}

void AudioClass::notifyEditorClosed() {
    IInstrument::notifyEditorClosed();
    component.editorClosed();
}

// Sets the parameters from the block's events without regard to their frame positions. process
// uses it on the paths where no audio is rendered, so a change sent during silence is not lost.
void AudioClass::applyAllEvents() {
    Zh::Trel::EventList& events = owningInterface()->blockEvents();
    for (const Zh::Trel::InstrumentEvent* event = events.first(); event != nullptr; event = events.after(*event))
        if (event->type == Zh::Trel::InstrumentEvent::kParameter) setParameter(event->index, event->value(), 2);
}

// Renders one host block. The loop below has to end each piece where a parameter changes or a tick
// falls, which is why a block may take several passes.
void AudioClass::process() {
    Zh::Trel::BusList* inputList = &inputBuses();
    Zh::Trel::BusList* outputList = &outputBuses();
    COMP::ComponentAudioBase* audio = component.audio();
    if (inputList->count() == 0 || outputList->count() == 0 || audio == nullptr) {
        applyAllEvents();
        return;
    }
    Zh::Trel::AudioBlock& input = inputList->block(0);
    Zh::Trel::AudioBlock& output = outputList->block(0);
    Zh::Trel::AudioBlock* secondary = nullptr;
    // The second bus is the side signal only when there are exactly two and the host is not
    // WaveLab; otherwise the main input serves as its own side signal.
    if (component.hasSecondaryInput())
        secondary = inputList->count() == 2 && !isWaveLab ? &inputList->block(1) : &inputList->block(0);
    if (input.isAllSilent() || input.channelCount() == 0 || output.isAllSilent() || output.channelCount() == 0) {
        // The audio is skipped, the host's changes are not: they apply as at frame 0.
        applyAllEvents();
        // Nothing is written to the output here, and its silence flags stay as they came.
        return;
    }
    audio->activate(false);

    const float* inLeft = input.channel(0);
    // With any channel count other than 2 the left channel feeds both sides.
    const float* inRight = input.channelCount() == 2 ? input.channel(1) : inLeft;
    float* outLeft = output.channel(0);
    // The flag is dropped because real samples are about to be written to this channel.
    output.setSilent(0, false);
    float* outRight = nullptr;
    if (output.channelCount() == 2) {
        // Without exactly two output channels the right result is computed but not copied out.
        outRight = output.channel(1);
        output.setSilent(1, false);
    }
    const float* sideLeft = nullptr;
    const float* sideRight = nullptr;
    const bool hasSide = secondary != nullptr && !secondary->isAllSilent() && secondary->channelCount() > 0;
    if (hasSide) {
        sideLeft = secondary->isSilent(0) ? nullptr : secondary->channel(0);
        // A missing or silent right side channel takes whatever the left has, which may be null.
        // The reverse does not hold: a silent left stays null and is filled with zeros below, even
        // if the right has signal.
        sideRight = secondary->channelCount() > 1 && !secondary->isSilent(1) ? secondary->channel(1) : sideLeft;
    }

    Zh::Trel::EventList& events = owningInterface()->blockEvents();
    const Zh::Trel::InstrumentEvent* cursor = nullptr;
    Zh::Trel::InstrumentEvent event;
    const std::int32_t frames = static_cast<std::int32_t>(input.frameCount());
    for (std::int32_t t = 0; t < frames;) {
        // Reset for every piece, so a position left from an earlier pass cannot bound this one; -1
        // means no further event was given.
        std::int32_t next = -1;
        while (events.nextAt(cursor, static_cast<std::uint32_t>(t), event, next))
            if (event.type == Zh::Trel::InstrumentEvent::kParameter) setParameter(event.index, event.value(), 2);
        // The piece runs up to the next event if there is one, otherwise to the end of the block.
        const std::int32_t end = next != -1 && next >= t ? next : frames;
        // At least one frame, so the loop advances even when next equals t, and at most what is
        // left of the tick. If kTickLength were 32 with 28 frames ticked, t = 0 and the next event
        // at 10, the piece would be min(10, 4) = 4 frames, and the event would be reached in a
        // later piece.
        const std::int32_t step = std::min(std::max(end - t, 1), kTickLength - ticked);
        // Keeps the copies inside the host's buffers, should the next event lie beyond the block.
        const std::int32_t count = std::min(step, frames - t);
        std::memcpy(buffers[0], inLeft + t, sizeof(float) * static_cast<std::size_t>(count));
        std::memcpy(buffers[1], inRight + t, sizeof(float) * static_cast<std::size_t>(count));
        if (hasSide || bufferCount == 4) {
            // Refilled for each piece, with zeros where there is no source, so no samples of an
            // earlier piece remain in them.
            for (std::int32_t b = 2; b < 4 && b < bufferCount; ++b) {
                const float* source = b == 2 ? sideLeft : sideRight;
                if (source != nullptr)
                    std::memcpy(buffers[b], source + t, sizeof(float) * static_cast<std::size_t>(count));
                else
                    std::fill_n(buffers[b], count, 0.0f);
            }
        }
        // The count carries over from one call to the next, so ticks keep their spacing whatever
        // block size the host uses.
        ticked += count;
        if (ticked >= kTickLength) {
            ticked -= kTickLength;
            // The tick comes before the piece that completes it is processed. In the example of 28
            // + 4 = 32, those last 4 frames already run with what the tick has updated.
            audio->tick();
        }
        audio->process(count, buffers);
        std::memcpy(outLeft + t, buffers[0], sizeof(float) * static_cast<std::size_t>(count));
        if (outRight != nullptr)
            std::memcpy(outRight + t, buffers[1], sizeof(float) * static_cast<std::size_t>(count));
        t += count;
    }
}

void AudioClass::setSampleRate(std::uint32_t rate) {
    // The component is taken out of action while the rate changes and put back only if it was
    // active before.
    const bool wasActive = !component.isInactive();
    if (wasActive) component.deactivate(false);
    component.setSampleRate(static_cast<float>(rate), kTickLength);
    // The first rate the host sets also loads the first factory preset. Later rate changes leave
    // the current sound alone.
    if (!isRateSet) {
        link.manager.loadFirstFactoryPreset();
        isRateSet = true;
    }
    if (wasActive) component.activate(false);
}

void AudioClass::suspend() {
    if (component.audio() != nullptr) component.audio()->deactivate(false);
}

std::int32_t AudioClass::latency() {
    return component.getLatency();
}

std::int32_t AudioClass::getProgram() {
    return link.manager.currentIndex();
}

// readState disarms this call and the call itself arms it again. After a chunk load, setProgram(0)
// is ignored and a following setProgram(5) loads program 5.
void AudioClass::setProgram(std::int32_t index, bool /*flag*/) {
    // The host's program change that follows a chunk load would undo it: only the one after selects.
    if (programChangeArmed) link.manager.loadAt(index);
    programChangeArmed = true;
}

// Index -1 asks for the current program's name. An index beyond the list clears the name, while
// one that is within the list but not below kProgramSlots leaves it as it came: with 200 entries,
// 150 changes nothing.
void AudioClass::getProgramName(std::int32_t index, Zh::Zbl::String& name) {
    if (index == -1) {
        name = link.manager.currentName();
        return;
    }
    const std::int32_t entries = static_cast<std::int32_t>(link.manager.currentList().size());
    if (index > entries)
        name.clear();
    else if (index >= 0 && index < kProgramSlots)
        name = link.manager.nameAt(index);
}

// The one place where a host index is checked. It gives null without audio, for a negative index
// or past the end of the list, and the callers treat null as a parameter that does not exist.
COMP::ParameterBase* AudioClass::parameterAt(std::int32_t index) const {
    COMP::ComponentAudioBase* audio = component.audio();
    if (audio == nullptr || index < 0) return nullptr;
    const auto& visible = audio->hostVisibleParameters();
    return static_cast<std::size_t>(index) < visible.size() ? visible[static_cast<std::size_t>(index)] : nullptr;
}

void AudioClass::getParameterName(std::int32_t index, std::int32_t nameLength, Zh::Zbl::String& name) {
    // A negative length would turn into a huge unsigned one in the cast, so it counts as 0.
    if (COMP::ParameterBase* parameter = parameterAt(index))
        name = parameter->name().left(static_cast<std::size_t>(std::max(nameLength, 0)));
}

void AudioClass::getParameterInfo(std::int32_t index, Zh::Trel::InstrumentParameterInfo& info) {
    COMP::ComponentAudioBase* audio = component.audio();
    if (audio == nullptr) return;
    COMP::ParameterInfo record;
    record.nameLimit = info.nameLength;
    if (!audio->getParameterInfo(index, record)) return;
    // Here a length of zero or less means no cut, unlike in getParameterName.
    info.name = info.nameLength > 0 ? record.name.left(static_cast<std::size_t>(info.nameLength)) : record.name;
    info.label = record.units;
    info.minimum = record.minimum;
    info.maximum = record.maximum;
    info.defaultValue = record.defaultValue;
    info.stepKind = record.stepKind;
}

float AudioClass::getParameter(std::int32_t index) {
    COMP::ParameterBase* parameter = parameterAt(index);
    return parameter != nullptr ? parameter->normalizedValue() : 0.0f;
}

void AudioClass::setParameter(std::int32_t index, float value, std::int32_t /*mode*/) {
    COMP::ParameterBase* parameter = parameterAt(index);
    if (parameter == nullptr) return;
    // The host made this change: it is not reported back to it.
    const bool wasSilent = parameter->hasFlags(COMP::ParameterBase::kSilent);
    parameter->setFlags(COMP::ParameterBase::kSilent);
    parameter->setNormalizedValue(value);
    // A parameter that was already silent before the call stays silent.
    if (!wasSilent) parameter->clearFlags(COMP::ParameterBase::kSilent);
}

// Formats the value passed in, not the parameter's current one, and changes nothing. False means
// there is no such parameter or it has no display routine.
bool AudioClass::getParameterText(std::int32_t index, float normalizedValue, Zh::Zbl::String& text) {
    COMP::ParameterBase* parameter = parameterAt(index);
    if (parameter == nullptr || !parameter->displayRoutine()) return false;
    text = parameter->displayRoutine()(normalizedValue);
    return true;
}

// Runs load and reports whether its result was kept. Without audio there are no values to save or
// check, so the answer is load's own.
template <class Load>
bool AudioClass::loadKeepingValues(const Load& load) {
    // The preset manager may set some values before it refuses a state, and takes values that are not
    // numbers: a refused load, or one that would leave a value not a number, puts every value back.
    COMP::ComponentAudioBase* audio = component.audio();
    std::vector<float> values;
    if (audio != nullptr)
        for (const auto& parameter : audio->parameters())
            values.push_back(parameter->normalizedValue());
    bool isTaken = load();
    if (isTaken && audio != nullptr)
        for (const auto& parameter : audio->parameters())
            if (!std::isfinite(parameter->normalizedValue())) isTaken = false;
    // Bounded by both sizes, so the indexing holds even if the load changed the number of
    // parameters.
    if (!isTaken && audio != nullptr)
        for (std::size_t i = 0; i < values.size() && i < audio->parameters().size(); ++i) {
            COMP::ParameterBase& parameter = *audio->parameters()[i];
            const float value = parameter.normalizedValue();
            // Only values that differ are set again. A NaN is unequal to itself, so the second
            // test keeps one that was there before the load from counting as a change.
            if (value != values[i] && !(std::isnan(value) && std::isnan(values[i])))
                parameter.setNormalizedValue(values[i]);
        }
    return isTaken;
}

// The identifier and version come first, then the preset manager's state; readState expects the
// same order and byte order.
bool AudioClass::writeState(Zh::Zbl::Stream& stream, bool /*isPreset*/) {
    stream.setByteOrder(kLittleEndian);
    if (owningInterface() == nullptr) return false;
    stream.writeInt32(kChunkId);
    stream.writeInt32(kChunkVersion);
    return link.manager.saveState(stream);
}

bool AudioClass::readState(Zh::Zbl::Stream& stream, bool /*isPreset*/) {
    stream.setByteOrder(kLittleEndian);
    if (owningInterface() == nullptr) return false;
    // Cleared before the header is checked, so even a refused chunk makes the next setProgram be
    // ignored.
    programChangeArmed = false;
    const std::int32_t id = stream.readInt32();
    const std::int32_t version = stream.readInt32();
    // The stream is tested once after both reads, so a chunk too short for its header is refused
    // before any value is touched.
    if (!stream.isGood() || id != kChunkId || version != kChunkVersion) return false;
    if (!loadKeepingValues([&] { return link.manager.loadState(stream); })) return false;
    // The host is told only after the load was accepted.
    owningInterface()->programsChanged();
    owningInterface()->parametersChanged(-1);
    return true;
}

// Loads the preset file that a host's state refers to. A version other than 1 has its own result
// code; an unreadable reference, an unsuitable file and a failed load all give kHostStateRefused.
std::int32_t AudioClass::readHostState(Zh::Zbl::Stream& stream) {
    stream.readInt32(); // the kind: any is accepted
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood() || version != 1) return kHostStateBadVersion;
    Zh::MELO::FileReference reference;
    if (!reference.read(stream) || !stream.isGood() || owningInterface() == nullptr) return kHostStateRefused;
    // Only an existing preset file itself is read, as repository data; nothing else the host names is followed.
    if (!isLoadablePresetFile(reference.file)) return kHostStateRefused;
    return loadKeepingValues([&] { return link.manager.loadFile(reference.file); }) ? kHostStateLoaded
                                                                                   : kHostStateRefused;
}

} // namespace Qaln::APP
