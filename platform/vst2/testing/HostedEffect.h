#pragma once

// A product's VST 2 effect as its tests hold it: made as the library's entry makes it, under the scripted host,
// with host-sized blocks and host event lists played through it.
#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vst2::testing {

/** One instance of Effect, opened and resumed as a host does it, closed as a host closes it (effClose deletes
    it). */
template <class Effect>
class HostedEffect {
public:
    explicit HostedEffect(float sampleRate = 44100.0f) : effect(new Effect(&ScriptedHost::callback)) {
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(effSetBlockSize, 0, 512);
        dispatch(effMainsChanged, 0, 1);
    }
    ~HostedEffect() { dispatch(effClose); }
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    AEffect* record() { return effect->getAeffect(); }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record()->dispatcher(record(), opcode, index, value, ptr, opt);
    }
    void set(VstInt32 index, float normalized) { record()->setParameter(record(), index, normalized); }
    float get(VstInt32 index) { return record()->getParameter(record(), index); }

    /** The bank chunk, or the current program's when isPreset, copied. */
    std::vector<unsigned char> chunk(bool isPreset) {
        void* data = nullptr;
        const auto size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return {bytes, bytes + size};
    }
    VstIntPtr setChunk(std::vector<unsigned char> bytes, bool isPreset) {
        return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    }

    /** Plays both channels through processReplacing in host blocks; answers the outputs. */
    std::vector<std::vector<float>> play(const std::vector<float>& left, const std::vector<float>& right,
                                         std::size_t block = 512) {
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
        std::vector<float> inL(block), inR(block);
        for (std::size_t at = 0; at < left.size(); at += block) {
            const std::size_t n = std::min(block, left.size() - at);
            std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(at), n, inL.begin());
            std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(at), n, inR.begin());
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            record()->processReplacing(record(), ins, outs, static_cast<VstInt32>(n));
        }
        return out;
    }
    std::vector<std::vector<float>> play(const std::vector<float>& both, std::size_t block = 512) {
        return play(both, both, block);
    }

    /** Control changes on any channel, as one host list. */
    void controlChanges(const std::vector<std::pair<int, int>>& numbersAndValues) {
        std::vector<VstMidiEvent> midi(numbersAndValues.size());
        std::vector<char> list(sizeof(VstEvents) + numbersAndValues.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(list.data());
        events->numEvents = static_cast<VstInt32>(midi.size());
        for (std::size_t i = 0; i < midi.size(); ++i) {
            midi[i] = VstMidiEvent{};
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].midiData[0] = static_cast<char>(0xB0 | (i % 16));
            midi[i].midiData[1] = static_cast<char>(numbersAndValues[i].first);
            midi[i].midiData[2] = static_cast<char>(numbersAndValues[i].second);
            events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        dispatch(effProcessEvents, 0, 0, events);
    }

    Effect* const effect;
};

} // namespace vst2::testing
