/*
 * Builds what a test needs to play the host: a started plug-in, audio buffers and a MIDI event
 * list. A PlugIn takes the HostBuffers through run, while a HostEventList is handed to the
 * effect's processEvents beforehand. The buffers and the list keep raw pointers into their own
 * vectors, so a copy would still point into the original.
 */
#pragma once

// An InterfaceVST with a RecordingInstrument behind the scripted host, started as the application starts
// it, and host buffers for its calls.
#include <memory>
#include <vector>

#include "RecordingInstrument.h"
#include "kv70/framework/interface/InterfaceVST.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace trel_test {

struct HostBuffers {
    // Inputs are silent; fill gives the outputs a known value, so a test can tell written samples
    // from untouched ones. The pointers are taken once the channels have their final size.
    HostBuffers(std::uint32_t inputs, std::uint32_t outputs, std::size_t frames, float fill = 0.0f)
        : in(inputs, std::vector<float>(frames, 0.0f)), out(outputs, std::vector<float>(frames, fill)) {
        for (auto& c : in)
            inputPointers.push_back(c.data());
        for (auto& c : out)
            outputPointers.push_back(c.data());
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};

class PlugIn {
public:
    PlugIn(std::int32_t inputs = 2, std::int32_t outputs = 2, std::vector<std::int32_t> inputLayouts = {},
           std::vector<std::int32_t> outputLayouts = {})
        : effect(std::make_unique<Zh::Trel::InterfaceVST>(&vst2::testing::ScriptedHost::callback, 1, 15, inputs,
                                                          outputs)) {
        // The instrument needs the effect's address, so the effect is built first. The effect then
        // takes it over; the member here is only for looking at it.
        instrument = new RecordingInstrument(effect.get(), std::move(inputLayouts), std::move(outputLayouts));
        effect->setInstrument(instrument);
        // Kept for the test to check, since a fatal assertion cannot be used in a constructor.
        started = effect->init();
        effect->setSampleRate(48000.0f);
        effect->setBlockSize(512);
    }
    // frames must not exceed the length the buffers were made with; it is not checked here.
    void run(HostBuffers& buffers, VstInt32 frames) {
        effect->processReplacing(buffers.inputPointers.data(), buffers.outputPointers.data(), frames);
    }

    std::unique_ptr<Zh::Trel::InterfaceVST> effect;
    RecordingInstrument* instrument = nullptr;
    bool started = false;
};

/** A host event list of MIDI events (numEvents of them), as a host lays it out. */
class HostEventList {
public:
    // The struct's own pointers come on top of count, so the zeroed storage is larger than the
    // list needs.
    explicit HostEventList(std::size_t count)
        : bytes(sizeof(VstEvents) + count * sizeof(VstEvent*)), midi(count) {
        list()->numEvents = static_cast<VstInt32>(count);
        for (std::size_t i = 0; i < count; ++i) {
            midi[i].type = kVstMidiType;
            // Leaves out the type and size fields, 4 bytes each, that come before the rest of the
            // event.
            midi[i].byteSize = sizeof(VstMidiEvent) - 8;
            list()->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
    }
    VstEvents* list() { return reinterpret_cast<VstEvents*>(bytes.data()); }
    VstMidiEvent& operator[](std::size_t i) { return midi[i]; }
    // Leaves the type as it is. A status from 0x80 up may turn negative as a char, so a reader has
    // to convert it back to unsigned.
    void set(std::size_t i, int status, int data1, int data2, int detune = 0, VstInt32 delta = 0) {
        midi[i].midiData[0] = static_cast<char>(status);
        midi[i].midiData[1] = static_cast<char>(data1);
        midi[i].midiData[2] = static_cast<char>(data2);
        midi[i].detune = static_cast<char>(detune);
        midi[i].deltaFrames = delta;
    }

private:
    std::vector<char> bytes;
    std::vector<VstMidiEvent> midi;
};

} // namespace trel_test
