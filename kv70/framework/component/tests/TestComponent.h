/*
 * Supplies the fakes shared by the component tests: an engine with predictable output, a DSP front
 * over it, and the audio part, component and form that hold them. A test passes a Builder to
 * TestComponent, which hands it to each TestAudio it creates, and buildParameters runs it to
 * create the parameters. Float values then travel through the adaptors to the engine's slots,
 * while int and bool values stop in the DSP front. Recorders and counters along the way let tests
 * see what arrived. The helpers at the end open streams for writing and reading parameter state.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "kv70/engine/IDSPCore.h"
#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudio.h"
#include "kv70/framework/component/HostLink.h"
#include "kv70/framework/component/IDSPCoreToEffectBaseAdapter.h"
#include "kv70/platform/Stream.h"

namespace Qaln::COMP::testing {

/** An engine whose output is a known function of its input (2x + 0.25) and that records its parameters and
    life-cycle calls. */
class FakeCore : public Zh::FXPLUGIN::IDSPCore {
public:
    static constexpr std::int32_t kParameters = 16;
    bool init() override { return ++inits, true; }
    void exit() override { ++exits; }
    bool setSampleRate(float, int) override { return true; }
    void resume() override { ++resumes; }
    void suspend() override { ++suspends; }
    void reset() override { ++resets; }
    // Each output sample depends on the input sample at the same place alone, so inputs and
    // outputs may be the same buffers.
    void process(float** inputs, float** outputs, int frames, int inputEntries, int) override {
        lastEntries = inputEntries;
        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                outputs[channel][frame] = 2.0f * inputs[channel][frame] + 0.25f;
    }
    void tick() override {}
    int inputCount() override { return 2; }
    int outputCount() override { return 2; }
    bool queryOption() override { return false; }
    // An index outside 0 to 15 is ignored and not counted, so sets tells how many writes took
    // effect.
    void setParameter(int index, float value) override {
        if (index >= 0 && index < kParameters) {
            values[index] = value;
            ++sets;
        }
    }
    float getParameter(int index) override { return index >= 0 && index < kParameters ? values[index].load() : 0.0f; }
    bool wantsTempo() override { return false; }
    void tempoChanged(double) override {}
    bool wantsPosition() override { return false; }
    void positionChanged(double, int) override {}

    // Atomics: the thread test reads meters on the interface thread while the audio thread sets values.
    std::atomic<float> values[kParameters] = {};
    std::atomic<int> sets{0}, inits{0}, exits{0}, resumes{0}, suspends{0}, resets{0}, lastEntries{0};
};

/** A DSP front over the fake engine with the setters the adaptors bind. */
class TestDsp : public Zh::DSP::IDSPCoreToEffectBaseAdapter<FakeCore> {
public:
    void setParameter(std::int32_t index, float value) { core().setParameter(index, value); }
    float getParameter(std::int32_t index) { return core().getParameter(index); }
    void setMode(std::int32_t mode) { lastInt = mode; }
    void setSwitch(bool on) { lastBool = on; }
    // Starts outside the 0 to 3 range of the mode, so even a set of 0 can be told from no set at
    // all.
    std::atomic<std::int32_t> lastInt{-100};
    std::atomic<bool> lastBool{false};
};

// Uses plain vectors without a lock, so it is for tests where one thread causes the reports.
class RecordingHostLink : public HostLink {
public:
    struct Automation {
        std::int32_t index;
        float value;
        std::int32_t immediate;
    };
    void automate(std::int32_t index, float value, std::int32_t immediate) override {
        automations.push_back({index, value, immediate});
    }
    void parametersChanged(std::int32_t index) override { changes.push_back(index); }
    std::vector<Automation> automations;
    std::vector<std::int32_t> changes;
};

using Builder = std::function<void(ComponentAudioBase&)>;

class TestAudio : public ComponentAudio<TestDsp> {
public:
    TestAudio(HostLink* link, Component* owner, Builder builder)
        : ComponentAudio<TestDsp>(link, owner), build(std::move(builder)) {}
    void buildParameters() override {
        // An empty builder, as from TestComponent(nullptr), means no parameters; calling it would
        // throw std::bad_function_call.
        if (build)
            build(*this);
    }
    void parameterChanged(ParameterBase& parameter) override {
        if (recordChanges)
            changed.push_back(&parameter);
    }
    // The pointers do not own their parameters and must not be used after the parameter list has
    // been rebuilt.
    std::vector<ParameterBase*> changed;
    bool recordChanges = true; // off where several threads change parameters

private:
    Builder build;
};

class TestComponent : public Component {
public:
    explicit TestComponent(Builder builder) : build(std::move(builder)) {}
    std::int32_t productCode() override { return 0; }
    // The builder is copied, not moved, so that the component can equip a further audio part in
    // the same way.
    ComponentAudioBase* createAudio(HostLink* link) override { return new TestAudio(link, this, build); }
    ComponentForm* newMainForm() override { return nullptr; }
    ComponentForm* newAlternativeForm() override { return nullptr; }
    // The cast holds because createAudio makes nothing but TestAudio. The pointer is dereferenced
    // unchecked, so init has to come first.
    TestAudio& testAudio() { return static_cast<TestAudio&>(*audio()); }
    TestDsp& dsp() { return *testAudio().dspFront(); }

private:
    Builder build;
};

/** A form held by the main form: it counts the header update marks it is given (interface thread). */
class MarkedForm : public ComponentForm {
public:
    // Keeps a reference to the caller's counter, so the count goes on when one form replaces
    // another.
    explicit MarkedForm(int& markCount) : marks(markCount) {}
    void notify(std::int32_t, std::int32_t, std::int32_t) override {}
    void setContainer(void*) override {}
    bool loadResource(std::int32_t) override { return true; }
    void setSampleRate(float) override {}
    void editorOpened() override {}
    void editorClosed() override {}
    bool hasStateMark() const override { return false; }
    bool hasMainFormLink() const override { return true; }
    void setHeaderUpdateMark() override { ++marks; }

private:
    int& marks;
};

/** A component whose main form is a MarkedForm. */
class FormComponent : public TestComponent {
public:
    using TestComponent::TestComponent;
    ComponentForm* newMainForm() override { return new MarkedForm(marks); }
    std::int32_t mainFormResource() override { return 1; }
    // A plain int, to be changed and read on the interface thread alone.
    int marks = 0;
};

using FloatAdaptor = EffectValueChangeAdaptorIdx<TestDsp, &TestDsp::setParameter, 3>;
using MeterAdaptor = EffectGetValueAdaptorIdx<TestDsp, &TestDsp::getParameter, 5>;
using IntAdaptor = EffectValueChangeAdaptor<TestDsp, std::int32_t, &TestDsp::setMode>;
using BoolAdaptor = EffectValueChangeAdaptor<TestDsp, bool, &TestDsp::setSwitch>;

inline Zh::Zbl::String name(const char* text) {
    return Zh::Zbl::String::fromUtf8(text);
}

/** What a writer put on its stream, as the bytes a reader gets. */
inline std::vector<std::uint8_t> writtenBytes(Zh::Zbl::MemoryStream& stream) {
    const auto* data = stream.storage().data();
    // Takes the bytes up to the write position, not the whole storage, which may have grown beyond
    // them. The stream must therefore still stand at the end of what was written.
    return {data, data + stream.tell()};
}

/** A reader over caller bytes: the readable extent is exactly their length. */
class ByteReader {
public:
    explicit ByteReader(std::vector<std::uint8_t> content) : bytes(std::move(content)) {
        // The stream reads from the member's memory, not from a copy, so bytes must stay unchanged
        // for as long as the reader is used. An empty vector gives a null pointer with length 0.
        stream.storage().openExternal(Zh::Zbl::IStorage::kRead, bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<std::uint32_t>(bytes.size()));
    }
    Zh::Zbl::Stream& get() { return stream; }

private:
    // Declared before stream, so it is filled before the stream opens it and outlives the stream
    // on destruction.
    std::vector<std::uint8_t> bytes;
    Zh::Zbl::MemoryStream stream;
};

// Needed before the first write to a MemoryStream; the storage then grows as bytes are added.
inline void openWriter(Zh::Zbl::MemoryStream& stream) {
    stream.storage().openGrowing(Zh::Zbl::IStorage::kReadWrite, 0, 256);
}

} // namespace Qaln::COMP::testing
