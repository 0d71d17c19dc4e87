/*
 * Connects the host to one kernel per channel and keeps the parameters, programs and meters around
 * them. Live values are stored normalised, each with a changed flag; processBlock() copies both at
 * its start, and blockUnits(), blockBoolean() and isChangedInBlock() read those copies. resume()
 * sizes the meter rings and creates and resets the kernels, so it has to come before processing.
 * Peaks gather block by block and move into the rings under meterLock, which meterLevel() also
 * takes.
 */
#include "products/pelm-eq/PelmEffectBase.h"

#include "platform/vstgui/AEffGUIEditor.h"
#include "products/pelm-eq/PelmKernelBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace pelm {

namespace {

constexpr double kMeterPeriod = 0.06; // seconds between meter pushes
// Set at a clear, so that the next block pushes at once.
constexpr double kClearedSincePush = 1.06;
// Lifts the top of an indexed range a little, so that rounding can't drop the last index. With a
// maximum of 3, a normalised 1.0 gives 3.1, which still truncates to 3.
constexpr float kIndexedTopRaise = 0.1f;
constexpr float kIntegerRounding = 0.01f;
constexpr VstInt32 kPinFlags = kVstPinIsActive | kVstPinIsStereo;

// The first character lands in the highest byte. The array length of 5 counts the closing zero, so
// a text of any other length doesn't compile.
constexpr VstInt32 fourCharacters(const char (&text)[5]) {
    return static_cast<VstInt32>(
        (static_cast<std::uint32_t>(text[0]) << 24) | (static_cast<std::uint32_t>(text[1]) << 16) |
        (static_cast<std::uint32_t>(text[2]) << 8) | static_cast<std::uint32_t>(text[3]));
}
constexpr VstInt32 kWheelCode = fourCharacters("stCA");
constexpr VstIntPtr kWheelIndex = fourCharacters("Whee");
constexpr VstInt32 kPrecisionCode = fourCharacters("Cake");
constexpr VstIntPtr kPrecisionIndex = 0x7fff0002;

const char* const kCanDo[] = {"plugAsChannelInsert", "plugAsSend", "mixDryWet", "2in2out"};

std::size_t ringLength(double seconds) {
    // Whole push periods that fit into the time, but at least one slot: 0.2 s gives 3, and 0.05 s
    // gives 1.
    const double steps = std::trunc(seconds / kMeterPeriod);
    return steps >= 1.0 ? static_cast<std::size_t>(steps) : 1;
}

void resizeRing(std::vector<float>& ring, std::size_t length, float fill) {
    // A ring that already has the right length keeps its contents, so a caller wanting it empty
    // must clear it.
    if (ring.size() != length) ring.assign(length, fill);
}

} // namespace

void PelmEffectBase::MeterLock::lock() {
    // Held by the audio thread only for a push; the interface thread waits it out.
    while (flag.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

PelmEffectBase::PelmEffectBase(audioMasterCallback hostCallback, VstInt32 programCount,
                               VstInt32 parameterCount)
    : AudioEffectX(hostCallback, programCount, parameterCount) {
    const auto count = static_cast<std::size_t>(std::max(parameterCount, 0));
    values = std::make_unique<std::atomic<float>[]>(count);
    changed = std::make_unique<std::atomic<bool>[]>(count);
    blockValues = std::make_unique<float[]>(count);
    blockChanged = std::make_unique<bool[]>(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i].store(0.0f);
        // Set from the start, so that the first block treats each parameter as changed and the
        // kernels can pick up their initial settings.
        changed[i].store(true);
        blockValues[i] = 0.0f;
        blockChanged[i] = false;
    }
    // The entries are null until createPrograms() fills them, which is why the program methods
    // test the pointer as well as the index.
    programs.resize(static_cast<std::size_t>(std::max(programCount, 0)));
    setNumInputs(kChannels);
    setNumOutputs(kChannels);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    noTail(true);
}

PelmEffectBase::~PelmEffectBase() {
    // The kernels made in resume() are owned here.
    for (PelmKernelBase*& kernel : kernels) {
        delete kernel;
        kernel = nullptr;
    }
}

// ---- Lifecycle
// ----------------------------------------------------------------------------------------------

void PelmEffectBase::suspend() {
    resetHook();
    MeterGuard guard(meterLock);
    clearMeters();
}

void PelmEffectBase::resume() {
    // The rate is a divisor below, so an unset one is replaced by 44100.
    const double rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0;
    outputLatency = static_cast<double>(getOutputLatency()) / rate;
    {
        MeterGuard guard(meterLock);
        // The input ring spans the plug-in's own delay plus the output latency, the other two just
        // the output latency, so that the levels shown match what is heard. A delay of 0.1 s and a
        // latency of 0.05 s give 2 input slots (0.15 / 0.06 = 2.5, cut) and 1 output slot.
        const std::size_t inputLength =
            ringLength(static_cast<double>(cEffect.initialDelay) / rate + outputLatency);
        const std::size_t outputLength = ringLength(outputLatency);
        for (MeterChannel& meter : meters) {
            resizeRing(meter.inputRing, inputLength, 0.0f);
            resizeRing(meter.outputRing, outputLength, 0.0f);
            resizeRing(meter.gainRing, outputLength, 1.0f);
        }
        // This runs with meterLock held, and the lock can't be taken twice by one thread: an
        // override of the hook must not call meterLevel(), gainReduction() or meterRingLength().
        resetHook();
        clearMeters();
        pushMeters();
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        // newKernel() is a virtual call that a base constructor couldn't send to the product, so
        // the kernels are made here, at the first resume, and kept for later ones. A product that
        // returns null leaves the channel without one.
        if (kernels[channel] == nullptr) kernels[channel] = newKernel();
        if (kernels[channel] == nullptr) continue;
        kernels[channel]->setChannel(channel);
        kernels[channel]->reset();
    }
    AudioEffectX::resume();
}

// A program holds its values in the parameters' units, unlike the live values, which are
// normalised. Parameters without a description start at 0. The descriptions come from a virtual
// method, so the product's part of the object must exist by the time this is called.
void PelmEffectBase::createPrograms() {
    for (auto& program : programs) {
        program = std::make_unique<PelmProgram>();
        program->values = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(numParams));
        for (VstInt32 index = 0; index < numParams; ++index) {
            ParameterInfo info{};
            program->indices.push_back(index);
            program->values[static_cast<std::size_t>(index)].store(
                getParameterInfo(kGlobalScope, index, info) == 0 ? info.defaultValue : 0.0f);
        }
    }
    // The hook comes before the name is copied, so a name it gives to the current program is the
    // one shown.
    programsCreatedHook();
    if (curProgram >= 0 && static_cast<std::size_t>(curProgram) < programs.size())
        copyVstText(currentName, programs[static_cast<std::size_t>(curProgram)]->name, kProgramNameSize);
}

// ---- Processing -----------------------------------------------------------------------------------------

void PelmEffectBase::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(reinterpret_cast<void**>(inputs), reinterpret_cast<void**>(outputs), sampleFrames, false);
}

void PelmEffectBase::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(reinterpret_cast<void**>(inputs), reinterpret_cast<void**>(outputs), sampleFrames, true);
}

void PelmEffectBase::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    processBlock(reinterpret_cast<void**>(inputs), reinterpret_cast<void**>(outputs), sampleFrames, true);
}

// The peaks grow on from the previous blocks until pushMeters() sets them back to 0. Only the
// input is scaled by the meter gain. A sample that is not a number fails the comparison inside
// std::max and leaves the peak as it was.
template <class Sample> void PelmEffectBase::meterPeaks(void** buffers, VstInt32 frames, bool isInput) {
    const float gain = isInput ? inputMeterGain : 1.0f;
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto* samples = static_cast<const Sample*>(buffers[channel]);
        float& peak = isInput ? meters[channel].inputPeak : meters[channel].outputPeak;
        for (VstInt32 i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(gain * static_cast<float>(samples[i])));
    }
}

template <class Sample>
void PelmEffectBase::runKernels(void** inputs, void** outputs, VstInt32 frames, bool replacing) {
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto* in = static_cast<const Sample*>(inputs[channel]);
        auto* out = static_cast<Sample*>(outputs[channel]);
        PelmKernelBase* const kernel = kernels[channel];
        if constexpr (sizeof(Sample) == sizeof(double)) {
            if (kernel != nullptr) kernel->processDouble(in, out, frames, 1, replacing);
        } else {
            if (kernel != nullptr) kernel->processFloat(in, out, frames, 1, replacing);
        }
        // A channel without a kernel is passed through. memmove allows the two buffers to overlap,
        // and in accumulating mode the output is left as it is.
        if (kernel == nullptr && replacing && in != out)
            std::memmove(out, in, static_cast<std::size_t>(frames) * sizeof(Sample));
    }
}

void PelmEffectBase::processBlock(void** inputs, void** outputs, VstInt32 frames, bool replacing) {
    // A block that can't be processed is dropped before the changed flags are taken, so pending
    // changes wait for the next one.
    if (inputs == nullptr || outputs == nullptr || frames <= 0) return;
    for (int channel = 0; channel < kChannels; ++channel)
        if (inputs[channel] == nullptr || outputs[channel] == nullptr) return;
    // The block takes every value and changed flag once, at its start: both channels see the same changes,
    // and a host thread setting values never waits for a block.
    for (VstInt32 index = 0; index < numParams; ++index) {
        const auto i = static_cast<std::size_t>(index);
        // The flag is taken before the value. If a host thread writes in between, the block gets
        // the new value and the flag stays set, so the value is merely delivered twice. The other
        // way round, the block could clear the flag of a value it had not read.
        blockChanged[i] = changed[i].exchange(false, std::memory_order_acq_rel);
        blockValues[i] = values[i].load(std::memory_order_acquire);
    }
    // Read once, so that metering and kernels agree on the sample type throughout the block. The
    // buffers arrive untyped, so the host has to call the entry that matches the precision it set.
    const bool isDouble = doublePrecision.load(std::memory_order_relaxed);
    if (isDouble) {
        // The input is measured before the kernels run, because a host may pass the same buffer as
        // input and output.
        meterPeaks<double>(inputs, frames, true);
        runKernels<double>(inputs, outputs, frames, replacing);
        meterPeaks<double>(outputs, frames, false);
    } else {
        meterPeaks<float>(inputs, frames, true);
        runKernels<float>(inputs, outputs, frames, replacing);
        meterPeaks<float>(outputs, frames, false);
    }
    // Counts time in samples, not in calls: blocks of 512 at 48000 Hz last 0.0107 s, so the sixth
    // one reaches the period.
    sinceLastPush += static_cast<double>(frames) / static_cast<double>(getSampleRate());
    // The editor may be reading the meters: then the peaks keep growing and the push is the next block's.
    if (sinceLastPush >= kMeterPeriod && meterLock.tryLock()) {
        pushMeters();
        meterLock.unlock();
    }
}

// ---- Meters ---------------------------------------------------------------------------------------------

void PelmEffectBase::clearMeters() {
    for (MeterChannel& meter : meters) {
        std::fill(meter.inputRing.begin(), meter.inputRing.end(), 0.0f);
        std::fill(meter.outputRing.begin(), meter.outputRing.end(), 0.0f);
        std::fill(meter.gainRing.begin(), meter.gainRing.end(), 1.0f);
        meter.inputPeak = meter.outputPeak = 0.0f;
        meter.inputPosition = meter.outputPosition = meter.gainPosition = 0;
    }
    sinceLastPush = kClearedSincePush;
}

// Called with meterLock held. The slot at the position is overwritten and the position moves on,
// so it then points at the oldest entry. The gain entry is a constant 1: the base class reports no
// gain reduction.
void PelmEffectBase::pushMeters() {
    for (MeterChannel& meter : meters) {
        if (!meter.inputRing.empty()) {
            meter.inputRing[meter.inputPosition] = meter.inputPeak;
            meter.inputPosition = (meter.inputPosition + 1) % meter.inputRing.size();
        }
        if (!meter.outputRing.empty()) {
            meter.outputRing[meter.outputPosition] = meter.outputPeak;
            meter.outputPosition = (meter.outputPosition + 1) % meter.outputRing.size();
        }
        if (!meter.gainRing.empty()) {
            meter.gainRing[meter.gainPosition] = 1.0f;
            meter.gainPosition = (meter.gainPosition + 1) % meter.gainRing.size();
        }
        meter.inputPeak = meter.outputPeak = 0.0f;
    }
    sinceLastPush = 0.0;
}

// Reads the slot after the one to be written next. In a ring of 3 that has just taken pushes 1, 2
// and 3, the position is back at 0 and push 2 is returned; a ring of one slot returns the latest
// push.
float PelmEffectBase::ringEntry(const std::vector<float>& ring, std::size_t position) {
    return ring.empty() ? 0.0f : ring[(position + 1) % ring.size()];
}

float PelmEffectBase::meterLevel(int kind, int channel) {
    // A channel out of range reads the first channel, so a caller with more channels than the
    // effect still gets a level.
    const MeterChannel& meter = meters[channel >= 0 && channel < kChannels ? channel : 0];
    MeterGuard guard(meterLock);
    if (kind == input) return ringEntry(meter.inputRing, meter.inputPosition);
    if (kind == output) return ringEntry(meter.outputRing, meter.outputPosition);
    return 0.0f;
}

float PelmEffectBase::gainReduction(int channel) {
    const MeterChannel& meter = meters[channel >= 0 && channel < kChannels ? channel : 0];
    MeterGuard guard(meterLock);
    // An empty ring gives 1 here, since the 0 from ringEntry() would read as complete reduction.
    return meter.gainRing.empty() ? 1.0f : ringEntry(meter.gainRing, meter.gainPosition);
}

std::size_t PelmEffectBase::meterRingLength(int kind) {
    MeterGuard guard(meterLock);
    return kind == input ? meters[0].inputRing.size() : meters[0].outputRing.size();
}

// ---- Parameters -----------------------------------------------------------------------------------------

int PelmEffectBase::getParameterInfo(std::int32_t scope, VstInt32 index, ParameterInfo& info) {
    if (scope != kGlobalScope) return kInvalidScope;
    // The description is filled with defaults before the product is asked, so a product needs to
    // set only what differs: a generic range from 0 to 1 that can be read and written.
    std::memset(&info, 0, sizeof info);
    info.unit = ParameterInfo::generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    info.flags = ParameterInfo::kReadable | ParameterInfo::kWritable;
    // Bypass is described here for all products and is not passed on to getProductParameterInfo().
    if (index == bypassIndex()) {
        info.unit = ParameterInfo::boolean;
        copyVstText(info.name, "bypass", sizeof info.name);
        return 0;
    }
    return getProductParameterInfo(index, info);
}

int PelmEffectBase::getProductParameterInfo(VstInt32 /*index*/, ParameterInfo& /*info*/) {
    return kInvalidParameter;
}

int PelmEffectBase::getParameterValueStrings(std::int32_t /*scope*/, VstInt32 /*index*/,
                                             std::vector<std::string>& /*list*/) {
    // Without a list from the product, getParameterDisplay() shows the number of an indexed value.
    return kInvalidPropertyValue;
}

// Turns a normalised value into the parameter's units, linearly or along a logarithmic range. From
// 20 to 20000 on a logarithmic scale, 0.5 gives 20 * 1000^0.5 = 632. A logarithmic range needs a
// minimum above 0. An index without a description returns the value unchanged.
float PelmEffectBase::toUnits(VstInt32 index, float n) {
    ParameterInfo info;
    if (getParameterInfo(kGlobalScope, index, info) != 0) return n;
    const float top = info.unit == ParameterInfo::indexed ? info.maxValue + kIndexedTopRaise : info.maxValue;
    if ((info.flags & ParameterInfo::kDisplayMask) == ParameterInfo::kDisplayLogarithmic)
        return info.minValue * std::pow(top / info.minValue, n);
    return info.minValue + n * (top - info.minValue);
}

// The exact reverse of toUnits(), which is why it raises the top of an indexed range in the same
// way: index 2 of 0 to 3 is stored as 2 / 3.1 = 0.645 and comes back as 2. Values outside the
// range are not clamped.
float PelmEffectBase::toNormalised(VstInt32 index, float value) {
    ParameterInfo info;
    if (getParameterInfo(kGlobalScope, index, info) != 0) return value;
    const float top = info.unit == ParameterInfo::indexed ? info.maxValue + kIndexedTopRaise : info.maxValue;
    if ((info.flags & ParameterInfo::kDisplayMask) == ParameterInfo::kDisplayLogarithmic)
        return std::log(value / info.minValue) / std::log(top / info.minValue);
    return (value - info.minValue) / (top - info.minValue);
}

long PelmEffectBase::integerValue(VstInt32 index) {
    const float units = toUnits(index, getParameter(index));
    // The small push away from 0 makes up for float rounding before the cut: 1.9999 becomes 2.0099
    // and gives 2, where a plain cast would give 1. It doesn't round to the nearest: 1.6 still
    // gives 1.
    return static_cast<long>(units < 0.0f ? units - kIntegerRounding : units + kIntegerRounding);
}

bool PelmEffectBase::booleanValue(VstInt32 index) {
    return toUnits(index, getParameter(index)) >= 0.5f;
}

// Makes the next block treat the parameter as changed although its value is the same.
void PelmEffectBase::markChanged(VstInt32 index) {
    if (isIndex(index)) changed[static_cast<std::size_t>(index)].store(true, std::memory_order_release);
}

// Answers from the flags copied when the block began, so a change arriving during the block shows
// up in the next one.
bool PelmEffectBase::isChangedInBlock(VstInt32 index) const {
    return isIndex(index) && blockChanged[static_cast<std::size_t>(index)];
}

float PelmEffectBase::blockUnits(VstInt32 index) {
    return isIndex(index) ? toUnits(index, blockValues[static_cast<std::size_t>(index)]) : 0.0f;
}

bool PelmEffectBase::blockBoolean(VstInt32 index) {
    return blockUnits(index) >= 0.5f;
}

// Takes the value in the parameter's units. The live value is stored normalised, while the current
// program keeps the units, so program edits follow the live settings without a separate save.
void PelmEffectBase::setParameterValue(VstInt32 index, float value) {
    if (!isIndex(index)) return;
    const auto i = static_cast<std::size_t>(index);
    values[i].store(toNormalised(index, value), std::memory_order_release);
    if (curProgram >= 0 && static_cast<std::size_t>(curProgram) < programs.size() &&
        programs[static_cast<std::size_t>(curProgram)])
        programs[static_cast<std::size_t>(curProgram)]->values[i].store(value, std::memory_order_relaxed);
    // After the value: a block that takes the flag finds the value with it.
    changed[i].store(true, std::memory_order_release);
}

void PelmEffectBase::setParameter(VstInt32 index, float value) {
    if (!isIndex(index)) return;
    // The normalised value goes through units so that the program's copy is updated by the same
    // path; the editor gets the number as the host gave it.
    setParameterValue(index, toUnits(index, value));
    if (editor != nullptr) static_cast<AEffGUIEditor*>(editor)->setParameter(index, value);
}

float PelmEffectBase::getParameter(VstInt32 index) {
    return isIndex(index) ? values[static_cast<std::size_t>(index)].load(std::memory_order_acquire) : 0.0f;
}

// ---- Programs ---------------------------------------------------------------------------------------------

void PelmEffectBase::setProgram(VstInt32 program) {
    // The number is set first, because setParameterValue() writes into the current program: with
    // the old number still in place, loading would overwrite the program being left. It is kept
    // even if no such program exists. With a single program there is nothing to load, since the
    // live values already follow it.
    curProgram = program;
    if (program < 0 || static_cast<std::size_t>(program) >= programs.size() || programs.size() <= 1) return;
    PelmProgram* const chosen = programs[static_cast<std::size_t>(program)].get();
    if (chosen == nullptr) return;
    for (std::size_t k = 0; k < chosen->indices.size(); ++k) {
        const VstInt32 index = chosen->indices[k];
        setParameterValue(index, chosen->values[k].load(std::memory_order_relaxed));
        // The program's value is in units, so the editor is given the normalised one read back
        // from the live store.
        if (editor != nullptr) static_cast<AEffGUIEditor*>(editor)->setParameter(index, getParameter(index));
    }
    copyVstText(currentName, chosen->name, kProgramNameSize);
}

void PelmEffectBase::setProgramName(char* name) {
    // The name is kept apart from the programs too, so getProgramName() has an answer even where
    // no program exists.
    copyVstText(currentName, name, kProgramNameSize);
    if (curProgram >= 0 && static_cast<std::size_t>(curProgram) < programs.size() &&
        programs[static_cast<std::size_t>(curProgram)])
        copyVstText(programs[static_cast<std::size_t>(curProgram)]->name, name, kProgramNameSize);
}

void PelmEffectBase::getProgramName(char* name) {
    copyVstText(name, currentName, kVstMaxProgNameLen);
}

bool PelmEffectBase::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || static_cast<std::size_t>(index) >= programs.size() ||
        !programs[static_cast<std::size_t>(index)])
        return false;
    copyVstText(text, programs[static_cast<std::size_t>(index)]->name, kVstMaxProgNameLen);
    return true;
}

// ---- Texts ------------------------------------------------------------------------------------------------

void PelmEffectBase::getParameterName(VstInt32 index, char* text) {
    ParameterInfo info;
    // The whole name: hosts give more room than the interface's eight characters.
    copyVstText(text, getParameterInfo(kGlobalScope, index, info) == 0 ? info.name : "",
                ParameterInfo::kNameSize);
}

void PelmEffectBase::getParameterLabel(VstInt32 index, char* label) {
    ParameterInfo info;
    // A blank is the answer for units without a text, such as generic, boolean and indexed ones,
    // and for an unknown parameter.
    const char* text = " ";
    if (getParameterInfo(kGlobalScope, index, info) == 0) {
        switch (info.unit) {
        case ParameterInfo::percent:
        case ParameterInfo::linearGain:
            text = "%";
            break;
        case ParameterInfo::seconds:
            text = "second";
            break;
        case ParameterInfo::hertz:
            text = "Hz";
            break;
        case ParameterInfo::decibels:
            text = "dB";
            break;
        case ParameterInfo::milliseconds:
            text = "ms";
            break;
        case ParameterInfo::custom:
            text = info.unitName[0] != '\0' ? info.unitName : " ";
            break;
        default:
            break;
        }
    }
    copyVstText(label, text, kVstMaxParamStrLen);
}

void PelmEffectBase::getParameterDisplay(VstInt32 index, char* text) {
    ParameterInfo info;
    // Stays empty if the parameter has no description, so the host is still given a terminated
    // text.
    char shown[ParameterInfo::kNameSize] = "";
    if (getParameterInfo(kGlobalScope, index, info) == 0) {
        if (info.unit == ParameterInfo::boolean) {
            copyVstText(shown, booleanValue(index) ? "on" : "off", sizeof shown);
        } else if (info.unit == ParameterInfo::indexed) {
            std::vector<std::string> list;
            const long at = integerValue(index);
            // The index is checked against the list, because a product may supply fewer names than
            // the range has steps; the bare number is shown then.
            if (getParameterValueStrings(kGlobalScope, index, list) == 0 && at >= 0 &&
                static_cast<std::size_t>(at) < list.size())
                copyVstText(shown, list[static_cast<std::size_t>(at)].c_str(), sizeof shown);
            else
                std::snprintf(shown, sizeof shown, "%ld", at);
        } else {
            std::snprintf(shown, sizeof shown, "%.2f",
                          static_cast<double>(toUnits(index, getParameter(index))));
        }
    }
    copyVstText(text, shown, kVstMaxParamStrLen);
}

bool PelmEffectBase::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= kChannels) return false;
    char name[kVstMaxEffectNameLen] = "";
    getEffectName(name);
    // The host counts pins from 0 and the labels from 1, so index 0 reads "in 1". A long effect
    // name is cut to the label's size.
    std::snprintf(properties->label, sizeof properties->label, "%s input %d", name, index + 1);
    std::snprintf(properties->shortLabel, sizeof properties->shortLabel, "in %d", index + 1);
    properties->flags = kPinFlags;
    return true;
}

bool PelmEffectBase::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= kChannels) return false;
    char name[kVstMaxEffectNameLen] = "";
    getEffectName(name);
    std::snprintf(properties->label, sizeof properties->label, "%s output %d", name, index + 1);
    std::snprintf(properties->shortLabel, sizeof properties->shortLabel, "out %d", index + 1);
    properties->flags = kPinFlags;
    return true;
}

// ---- Host queries -------------------------------------------------------------------------------------

bool PelmEffectBase::setProcessPrecision(VstInt32 precision) {
    if (precision != kVstProcessPrecision32 && precision != kVstProcessPrecision64) return false;
    // Blocks read this flag at their start, so a change takes effect from the next block.
    doublePrecision.store(precision == kVstProcessPrecision64);
    return true;
}

// Answers two private requests: a wheel movement, returning 1 if the open editor used it, and a
// choice of precision. For the second the return value says that the request is known, while the
// byte at ptrArg says whether the precision asked for was accepted.
VstIntPtr PelmEffectBase::vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) {
    if (lArg == kWheelCode && lArg2 == kWheelIndex)
        return editor != nullptr && editor->onWheel(floatArg) ? 1 : 0;
    if (lArg != kPrecisionCode || lArg2 != kPrecisionIndex) return 0;
    bool isTaken = true;
    // The precision arrives as a float, so anything within half a bit of 64 or 32 counts. A
    // request for 48 changes nothing and is answered with 0 in the byte.
    if (floatArg > 63.5f && floatArg < 64.5f)
        doublePrecision.store(true);
    else if (floatArg > 31.5f && floatArg < 32.5f)
        doublePrecision.store(false);
    else
        isTaken = false;
    // A host that asks without a place for the answer gets it only as the return value.
    if (ptrArg != nullptr) *static_cast<unsigned char*>(ptrArg) = isTaken ? 1 : 0;
    return 1;
}

VstInt32 PelmEffectBase::canDo(char* text) {
    if (text == nullptr) return -1;
    for (const char* can : kCanDo)
        if (std::strcmp(text, can) == 0) return 1;
    // -1 is the interface's plain no; 0 would mean that the effect doesn't know.
    return -1;
}

} // namespace pelm
