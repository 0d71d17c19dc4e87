// The audio class over a recording component behind the VST 2 adapter in the scripted host: the sub-blocks the
// engine sees, the channels it reads and writes, and the program and chunk rules.
#include "products/kv70/AudioClass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/interface/Synth.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Path.h"
#include "kv70/repository/ReferenceRecord.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <filesystem>

namespace {

using namespace Qaln::COMP;
using namespace Qaln::COMP::testing;
using vst2::testing::ScriptedHost;

/** What the engine saw: "T" for a tick, the frame count of each process call, and the parameter's value then. */
struct EngineLog {
    // Ticks and process calls share one list, so their order relative to one another can be
    // compared directly.
    std::vector<std::string> steps;
    // One entry is added per process call, so entry i belongs to the i-th frame count in steps,
    // with the "T" entries left out.
    std::vector<float> valueAtProcess;
    std::vector<float> lastLeft;
    std::vector<float> lastRight;
};

// Stands in for the engine. It records what arrives and answers with constants that differ per
// channel, so a test can tell which buffer reached which output. The log is held by reference and
// must outlive this object.
class LoggingAudio : public TestAudio {
public:
    LoggingAudio(HostLink* link, Component* owner, Builder builder, EngineLog& engineLog)
        : TestAudio(link, owner, std::move(builder)), log(engineLog) {}
    void tick() override {
        log.steps.push_back("T");
        TestAudio::tick();
    }
    void process(std::int32_t frames, float** buffers) override {
        log.steps.push_back(std::to_string(frames));
        // Reads the value of parameter 0 at the moment of the call, which shows whether a queued
        // change was applied before this sub-block or after it. At least one parameter must exist.
        log.valueAtProcess.push_back(parameters()[0]->normalizedValue());
        // The input is copied before the loop below, because the same buffers carry the output and
        // are overwritten there. Assigning replaces the previous call's samples, so after several
        // sub-blocks just the last one is kept.
        log.lastLeft.assign(buffers[0], buffers[0] + frames);
        log.lastRight.assign(buffers[1], buffers[1] + frames);
        for (std::int32_t i = 0; i < frames; ++i) {
            buffers[0][i] = 1.0f;
            buffers[1][i] = 2.0f;
        }
    }

private:
    EngineLog& log;
};

class LoggingComponent : public Component {
public:
    explicit LoggingComponent(EngineLog& engineLog) : log(engineLog) {}
    std::int32_t productCode() override { return 0; }
    ComponentAudioBase* createAudio(HostLink* link) override {
        // The builder creates "level" first and "decay" second, and the tests address them by
        // these positions, 0 and 1. Reordering the list would swap the parameters under every
        // index used below.
        return new LoggingAudio(link, this, [](ComponentAudioBase& a) {
            for (const char* id : {"level", "decay"})
                a.createFloatParameter(new FloatAdaptor, name(id), name(id), nullptr, true, true)
                    .setFlags(ParameterBase::kRecalledWithPresets);
        }, log);
    }
    ComponentForm* newMainForm() override { return nullptr; }
    ComponentForm* newAlternativeForm() override { return nullptr; }

private:
    EngineLog& log;
};

/** The adapter, the logging component and its preset link, the audio class as the application wires it. */
struct Instance {
    // The initialisers follow the declaration order of the members: the component exists before
    // the link that takes it, and the synth before the host link built on it. Moving a member
    // declaration changes that order.
    explicit Instance(VstInt32 inputs = 2, VstInt32 outputs = 2)
        : synth(std::make_unique<Zh::VST::Synth>(&ScriptedHost::callback, 0x5A68243E, 128, 15, inputs, outputs)),
          hostLink(*synth), link(static_cast<Zh::Trel::InterfaceBase*>(synth.get()), component) {
        audio = new Qaln::APP::AudioClass(synth.get(), component, link, hostLink, synth->hostDetection());
        synth->setInstrument(audio);
        // The result is stored instead of asserted, since a fatal GoogleTest assertion cannot be
        // used in a constructor. A test that depends on start-up checks the flag itself.
        started = synth->init();
        synth->setSampleRate(44100.0f);
        synth->setBlockSize(4096);
        // Switches processing on, after the sample rate and the block size have been set.
        synth->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    // The destructor's body runs before any member is destroyed, so the component, the host link
    // and the preset link are still alive while the synth closes.
    ~Instance() { synth->close(); }
    // Feeds one host block with a constant per input channel. The outputs are zeroed first, so
    // samples left unwritten by the plug-in stay 0 and cannot be taken for the engine's 1 and 2.
    void run(VstInt32 frames, float left = 0.5f, float right = 0.25f) {
        in[0].assign(static_cast<std::size_t>(frames), left);
        in[1].assign(static_cast<std::size_t>(frames), right);
        out[0].assign(static_cast<std::size_t>(frames), 0.0f);
        out[1].assign(static_cast<std::size_t>(frames), 0.0f);
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        synth->processReplacing(inputs, outputs, frames);
    }
    // Queues a parameter change for the next block. The frame is an offset from that block's
    // start: 50 in a block of 100 falls exactly in its middle.
    void queueChange(std::uint32_t frame, std::int32_t index, float value) {
        Zh::Trel::InstrumentEvent* event = synth->eventPool().allocate(Zh::Trel::InstrumentEvent::kParameter, true);
        event->frame = frame;
        event->index = index;
        event->setValue(value);
        synth->queueEvent(*event);
    }
    ParameterBase& parameter(std::size_t i) { return *component.audio()->parameters()[i]; }

    EngineLog log;
    LoggingComponent component{log};
    std::unique_ptr<Zh::VST::Synth> synth;
    InterfaceHostLink hostLink;
    Qaln::DB::PresetLink link;
    Qaln::APP::AudioClass* audio = nullptr;
    bool started = false;
    std::vector<float> in[2];
    std::vector<float> out[2];
};

TEST(AudioClassBlocks, AreCutAtTheTickAndTheTickRunsBeforeTheSubBlockThatCompletesIt) {
    ScriptedHost host;
    Instance plugIn;
    ASSERT_TRUE(plugIn.started);
    plugIn.run(300);
    // A tick period is 128 frames. 300 frames hold two full periods and a rest of 44, and the rest
    // gets no tick because it does not complete a period.
    EXPECT_EQ(plugIn.log.steps, (std::vector<std::string>{"T", "128", "T", "128", "44"}));
    plugIn.log.steps.clear();
    plugIn.run(100);
    // The 44 frames left from the previous call count on: 128 - 44 = 84 frames complete the
    // period, so the tick precedes the 84 and the remaining 16 start a new period.
    EXPECT_EQ(plugIn.log.steps, (std::vector<std::string>{"T", "84", "16"}));
    EXPECT_EQ(plugIn.out[0], std::vector<float>(100, 1.0f));
    EXPECT_EQ(plugIn.out[1], std::vector<float>(100, 2.0f));
}

TEST(AudioClassBlocks, AnEventCutsTheBlockAndIsSetBeforeItsSubBlock) {
    ScriptedHost host;
    Instance plugIn;
    // The starting value differs from the queued 0.9, so the two sub-blocks can be told apart by
    // the value each of them saw.
    plugIn.parameter(0).setNormalizedValue(0.1f);
    plugIn.queueChange(50, 0, 0.9f);
    plugIn.run(100);
    // No "T" appears because 100 frames do not complete the 128-frame period. The cut at 50 comes
    // from the event alone.
    EXPECT_EQ(plugIn.log.steps, (std::vector<std::string>{"50", "50"}));
    ASSERT_EQ(plugIn.log.valueAtProcess.size(), 2u);
    EXPECT_FLOAT_EQ(plugIn.log.valueAtProcess[0], 0.1f);
    EXPECT_FLOAT_EQ(plugIn.log.valueAtProcess[1], 0.9f);
}

TEST(AudioClassBlocks, ChangesOfASkippedBlockStillApply) {
    ScriptedHost host;
    Instance plugIn;
    // Frame 10 lies inside the 64-frame block that is about to be skipped, so nothing but the
    // handling of skipped blocks can apply this change.
    plugIn.queueChange(10, 1, 0.75f);
    // A main input marked wholly unconnected (kept across the host's buffers): the engine is not run.
    plugIn.audio->inputBuses().block(0).setAllSilent(true);
    plugIn.run(64);
    EXPECT_TRUE(plugIn.log.steps.empty());
    EXPECT_FLOAT_EQ(plugIn.parameter(1).normalizedValue(), 0.75f);
}

TEST(AudioClassChannels, MonoInputFeedsBothBuffersAndMonoOutputTakesBufferZero) {
    ScriptedHost host;
    Instance mono(1, 1);
    std::vector<float> in(64, 0.5f);
    std::vector<float> out(64, 0.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    mono.synth->processReplacing(inputs, outputs, 64);
    EXPECT_EQ(mono.log.lastLeft, std::vector<float>(64, 0.5f));
    EXPECT_EQ(mono.log.lastRight, std::vector<float>(64, 0.5f));
    // The engine writes 1 to buffer 0 and 2 to buffer 1, so an output of 1 shows that the single
    // channel takes buffer 0 and not buffer 1 or a mix of both.
    EXPECT_EQ(out, std::vector<float>(64, 1.0f));
}

TEST(AudioClassPrograms, TheProgramChangeAfterAChunkLoadIsIgnoredAndTheNextApplies) {
    ScriptedHost host;
    Instance plugIn;
    void* data = nullptr;
    const VstIntPtr size = plugIn.synth->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    // The dispatcher returns the size and hands out a pointer to memory that the plug-in holds.
    // The bytes are copied, so the test works on a buffer of its own.
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    EXPECT_TRUE(plugIn.audio->isProgramChangeArmed());
    plugIn.synth->dispatcher(effSetChunk, 0, size, chunk.data(), 0.0f);
    EXPECT_FALSE(plugIn.audio->isProgramChangeArmed());
    // This change uses up the block that the chunk load left: it arms program changes again, and
    // the name stays the one the preset manager reports.
    plugIn.synth->dispatcher(effSetProgram, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(plugIn.audio->isProgramChangeArmed());
    Zh::Zbl::String name;
    plugIn.audio->getProgramName(-1, name);
    EXPECT_EQ(name, plugIn.link.manager.currentName());
}

TEST(AudioClassChunks, OtherIdsAndVersionsAreRefusedAndNothingChanges) {
    ScriptedHost host;
    Instance source;
    source.parameter(0).setNormalizedValue(0.3f);
    void* data = nullptr;
    const VstIntPtr size = source.synth->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    // The header alone takes eight bytes, so a longer chunk is needed before its first eight are
    // compared.
    ASSERT_GT(size, 8);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    // The header is two little-endian 32-bit values: the id 0x5A68243E that the instance gave its
    // synth, stored as 3E 24 68 5A, then version 1.
    EXPECT_EQ(std::vector<char>(chunk.begin(), chunk.begin() + 8),
              (std::vector<char>{0x3E, 0x24, 0x68, 0x5A, 1, 0, 0, 0}));

    Instance target;
    target.parameter(0).setNormalizedValue(0.6f);
    // Position 0 is the lowest byte of the id and position 4 the lowest byte of the version.
    // Setting either to 2 spoils one field and leaves the rest of the chunk intact.
    for (std::size_t position : {std::size_t{0}, std::size_t{4}}) {
        std::vector<char> bad = chunk;
        bad[position] = 2;
        target.synth->dispatcher(effSetChunk, 0, size, bad.data(), 0.0f);
        EXPECT_FLOAT_EQ(target.parameter(0).normalizedValue(), 0.6f) << position;
    }
    // The untouched chunk is accepted by the same instance, so the refusals came from the changed
    // byte and did not leave the target unable to load.
    target.synth->dispatcher(effSetChunk, 0, size, chunk.data(), 0.0f);
    EXPECT_FLOAT_EQ(target.parameter(0).normalizedValue(), 0.3f);
}

TEST(AudioClassChunks, CarryEveryValueTheNameAndTheInactiveSlot) {
    ScriptedHost host;
    platform::testing::TemporaryFolder folder;
    // No module start-up runs in this test, so the preset file type is registered by hand before a
    // file is saved or loaded.
    ASSERT_TRUE(Qaln::DB::registerPresetFileType());
    Instance source;
    source.parameter(0).setNormalizedValue(0.25f);
    // A preset file names the live preset; the inactive slot keeps a copy of these values.
    Qaln::DB::PresetList entries;
    ASSERT_TRUE(source.link.manager.saveToFile(
        Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(folder / "Named Hall.plox")), entries, false));
    ASSERT_TRUE(source.link.manager.loadFile(Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(folder / "Named Hall.plox"))));
    ASSERT_TRUE(source.link.manager.copyToOther());
    // The live values change after the copy, so the live preset and the inactive slot now differ.
    // A chunk that carried one of them twice would be noticed below.
    source.parameter(0).setNormalizedValue(0.4f);
    source.parameter(1).setNormalizedValue(0.9f);
    void* data = nullptr;
    const VstIntPtr size = source.synth->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    Instance target;
    target.synth->dispatcher(effSetChunk, 0, size, chunk.data(), 0.0f);
    EXPECT_FLOAT_EQ(target.parameter(0).normalizedValue(), 0.4f);
    EXPECT_FLOAT_EQ(target.parameter(1).normalizedValue(), 0.9f);
    Zh::Zbl::String name;
    target.audio->getProgramName(-1, name);
    EXPECT_EQ(name, Zh::Zbl::String(u"Named Hall"));
    EXPECT_EQ(target.link.manager.slotBytes(Qaln::DB::PresetManager::kSlotB),
              source.link.manager.slotBytes(Qaln::DB::PresetManager::kSlotB));
    // Two empty slots would also compare equal, so this makes sure that the comparison above had
    // something to compare.
    EXPECT_FALSE(target.link.manager.slotBytes(Qaln::DB::PresetManager::kSlotB).empty());
}

/** The vendor extension's host state naming a file: kind, version, then the file reference. */
std::vector<char> hostStateNaming(const std::string& systemPath, std::int32_t version = 1) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowing(3, 1024, 1024);
    stream.writeInt32(0);
    stream.writeInt32(version);
    Zh::MELO::FileReference reference;
    reference.file = Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(systemPath));
    reference.write(stream);
    const char* bytes = reinterpret_cast<const char*>(stream.storage().data());
    // The stream's position after the last write is the number of bytes written. The storage
    // behind it may be larger, so its size is not used.
    return {bytes, bytes + stream.tell()};
}

// Takes the state by value, because the record points to bytes that belong to the call. The
// dispatcher's 1 only says that the request was recognised; the outcome is in the record's result,
// which is returned.
std::int32_t applyHostState(Instance& plugIn, std::vector<char> state) {
    Zh::VST::HostStateRecord record{state.data(), static_cast<std::intptr_t>(state.size()), 0};
    // The shift binds tighter than the or, so the family goes into the upper 16 bits and the
    // message number 8 into the lower ones.
    const VstInt32 index = static_cast<VstInt32>(Zh::Trel::InterfaceVST::kFamilySet << 16 | 8);
    EXPECT_EQ(plugIn.synth->dispatcher(effVendorSpecific, index, 0, &record, 0.0f), 1);
    return record.result;
}

TEST(AudioClassHostState, LoadsOnlyAnExistingPresetFileItself) {
    ScriptedHost host;
    platform::testing::TemporaryFolder folder;
    ASSERT_TRUE(Qaln::DB::registerPresetFileType());
    Instance plugIn;
    plugIn.parameter(0).setNormalizedValue(0.2f);
    Qaln::DB::PresetList entries;
    const std::string preset = folder / "Saved.plox";
    ASSERT_TRUE(plugIn.link.manager.saveToFile(Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(preset)), entries, false));
    // The copy, the folder and the link each differ from the valid preset in one respect: the
    // extension, being a directory, and being a symbolic link to the file.
    std::filesystem::copy_file(preset, folder / "Saved.txt");
    std::filesystem::create_directory(folder / "Folder.plox");
    std::filesystem::create_symlink(preset, folder / "Link.plox");
    // The file holds 0.2 and the live value is now 0.7, so an unwanted load would show in the
    // parameter even if the result code were right.
    plugIn.parameter(0).setNormalizedValue(0.7f);

    struct Case {
        std::string path;
        std::int32_t version;
        std::int32_t result;
    };
    // Each row gives path, version and expected result. Version 2 yields 6 although its file is
    // valid; the other rows yield 2, among them a bare file name without a folder.
    const Case refused[] = {{folder / "Missing.plox", 1, 2}, {folder / "Saved.txt", 1, 2},
                            {folder / "Folder.plox", 1, 2},  {folder / "Link.plox", 1, 2},
                            {preset, 2, 6},                  {"Saved.plox", 1, 2}};
    for (const Case& c : refused) {
        EXPECT_EQ(applyHostState(plugIn, hostStateNaming(c.path, c.version)), c.result) << c.path;
        EXPECT_FLOAT_EQ(plugIn.parameter(0).normalizedValue(), 0.7f) << c.path;
    }
    std::vector<char> cut = hostStateNaming(preset);
    // Removing three bytes cuts into the file reference at the end of the state, while the kind
    // and the version in front stay whole.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(applyHostState(plugIn, cut), 2);
    // The complete state is applied last: result 1, and the parameter returns to the saved 0.2.
    // This shows that the refusals above were not caused by the file itself.
    EXPECT_EQ(applyHostState(plugIn, hostStateNaming(preset)), 1);
    EXPECT_FLOAT_EQ(plugIn.parameter(0).normalizedValue(), 0.2f);
}

} // namespace
