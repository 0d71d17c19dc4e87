/*
 * Checks how AudioEffect turns a host's opcodes and record entries into virtual calls.
 * RecordingEffect logs the operations it receives and RecordingEditor keeps what the editor was
 * given, so a test can compare the log and the returned number with what an opcode should cause.
 * Calls go either straight to dispatcher() or through the function pointers of the effect record,
 * which add the handling of a missing object and the deletion on close. The last two tests check
 * the helpers that write text and numbers into fixed buffers.
 */
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using vst2::testing::ScriptedHost;

/** Writes down each virtual operation the dispatcher reaches, with the arguments that tell routes apart. */
class RecordingEffect : public AudioEffectX {
public:
    // The base class is told 4 programs and 6 parameters. The routing table relies on the first:
    // program 2 is passed on and program 4 is not. The flag is optional, and must outlive the
    // object because the destructor writes to it.
    explicit RecordingEffect(audioMasterCallback host = nullptr, bool* destroyed = nullptr)
        : AudioEffectX(host, 4, 6), destroyedFlag(destroyed) {}
    ~RecordingEffect() override {
        if (destroyedFlag != nullptr) *destroyedFlag = true;
    }

    // Operations in the order they arrived, joined with "; ". An empty log is how the tests show
    // that a request was stopped before it got to the plug-in.
    std::string log;

    void open() override { note("open"); }
    void close() override { note("close"); }
    void suspend() override { note("suspend"); }
    void resume() override { note("resume"); }
    void setProgram(VstInt32 program) override { note("setProgram", program); }
    // The fixed result, here 3, does not depend on any earlier setProgram, so finding it in the
    // dispatcher's answer proves that it came from this call.
    VstInt32 getProgram() override { return noted("getProgram", 3); }
    // Appending a null name to a string is undefined behaviour, so this relies on the dispatcher
    // to turn away a null pointer. canDo relies on the same.
    void setProgramName(char* name) override { note(std::string("setProgramName ") + name); }
    void getProgramName(char* name) override { clear(name, "getProgramName"); }
    void getParameterLabel(VstInt32 index, char* text) override { clear(text, "getParameterLabel", index); }
    void getParameterDisplay(VstInt32 index, char* text) override {
        clear(text, "getParameterDisplay", index);
    }
    void getParameterName(VstInt32 index, char* text) override { clear(text, "getParameterName", index); }
    void setSampleRate(float rate) override { note("setSampleRate", static_cast<VstInt32>(rate)); }
    void setBlockSize(VstInt32 size) override { note("setBlockSize", size); }
    // Stores the address of the member array through data, so the memory remains the effect's and
    // is valid as long as the effect lives. The returned size is the array's 16 bytes.
    VstInt32 getChunk(void** data, bool isPreset) override {
        *data = chunk.data();
        return noted(isPreset ? "getChunk preset" : "getChunk bank", static_cast<VstInt32>(chunk.size()));
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
        // Takes exactly byteSize bytes and needs no closing zero. A negative size would turn into
        // a huge length in the cast, so the dispatcher has to stop it before this point.
        const std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(byteSize));
        return noted("setChunk " + bytes + (isPreset ? " preset" : " bank"), 1);
    }
    // Parameter access is left out of the log, so tests check it by reading the value back. at()
    // throws for an index outside 0..5.
    void setParameter(VstInt32 index, float value) override {
        parameters.at(static_cast<std::size_t>(index)) = value;
    }
    float getParameter(VstInt32 index) override { return parameters.at(static_cast<std::size_t>(index)); }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        note("processReplacing", frames);
        // Copies one sample of the first channel, enough to show that the buffer pointers arrived.
        // It needs at least one channel and one frame.
        outputs[0][0] = inputs[0][0];
    }
    void process(float** /*inputs*/, float** /*outputs*/, VstInt32 frames) override {
        note("process", frames);
    }
    void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 frames) override {
        note("processDoubleReplacing", frames);
    }

    VstInt32 processEvents(VstEvents* /*events*/) override { return noted("processEvents", 1); }
    bool canParameterBeAutomated(VstInt32 index) override {
        return noted("canParameterBeAutomated", index, true);
    }
    bool string2parameter(VstInt32 index, char* text) override {
        // A null text is a legal request here: the host asks whether text conversion is supported
        // at all. It is logged as (null) to tell it from a real text.
        return noted("string2parameter " + std::to_string(index) + " " + (text != nullptr ? text : "(null)"),
                     true);
    }
    bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override {
        // Writing a field of the host's record means a null pointer would crash here and not pass
        // unnoticed. The other methods that fill in a record do the same.
        properties->flags = 0;
        return noted("getParameterProperties", index, true);
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override {
        text[0] = '\0';
        // Category is logged before index. The opcode carries the index in its index argument and
        // the category in its value, so index 2 with value 1 is logged as "1 2".
        return noted("getProgramNameIndexed " + std::to_string(category) + " " + std::to_string(index), true);
    }
    bool beginSetProgram() override { return noted("beginSetProgram", true); }
    bool endSetProgram() override { return noted("endSetProgram", true); }
    VstInt32 beginLoadBank(VstPatchChunkInfo* info) override {
        // Logs a field from the record to prove that the pointer is the host's. The routing test's
        // text takes up just the first five bytes of its buffer, so this later field reads 0.
        return noted("beginLoadBank", info->numElements, -1);
    }
    VstInt32 beginLoadProgram(VstPatchChunkInfo* info) override {
        return noted("beginLoadProgram", info->numElements, 1);
    }
    bool processVariableIo(VstVariableIo* io) override {
        return noted("processVariableIo", io->numSamplesInput, true);
    }
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override {
        properties->flags = kVstPinIsActive;
        return noted("getInputProperties", index, true);
    }
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override {
        properties->flags = kVstPinIsActive;
        return noted("getOutputProperties", index, true);
    }
    // The input arrangement travels in the opcode's value and the output in its pointer. Only the
    // value buffer has a channel count of 2, so swapped arguments would log a different number.
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override {
        output->type = kSpeakerArrStereo;
        return noted("setSpeakerArrangement", input->numChannels, true);
    }
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override {
        *input = nullptr;
        *output = nullptr;
        return noted("getSpeakerArrangement", true);
    }
    bool setBypass(bool onOff) override { return noted("setBypass", onOff ? 1 : 0, true); }
    bool setPanLaw(VstInt32 type, float value) override {
        // std::to_string writes a float with six decimals, which is why the expected log for 0.5
        // reads 0.500000.
        return noted("setPanLaw " + std::to_string(type) + " " + std::to_string(value), true);
    }
    bool setProcessPrecision(VstInt32 precision) override {
        return noted("setProcessPrecision", precision, true);
    }
    VstInt32 getNumMidiInputChannels() override { return noted("getNumMidiInputChannels", 16); }
    VstInt32 getNumMidiOutputChannels() override { return noted("getNumMidiOutputChannels", 2); }
    VstInt32 getGetTailSize() override { return noted("getGetTailSize", 77); }
    bool getEffectName(char* name) override {
        clear(name, "getEffectName");
        return true;
    }
    bool getVendorString(char* text) override {
        clear(text, "getVendorString");
        return true;
    }
    bool getProductString(char* text) override {
        clear(text, "getProductString");
        return true;
    }
    VstInt32 getVendorVersion() override { return noted("getVendorVersion", 1234); }
    VstInt32 canDo(char* text) override { return noted(std::string("canDo ") + text, -1); }
    VstPlugCategory getPlugCategory() override { return noted("getPlugCategory", kPlugCategShell); }
    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* /*ptr*/, float floatArg) override {
        return noted("vendorSpecific " + std::to_string(lArg) + " " + std::to_string(lArg2) + " " +
                         std::to_string(floatArg),
                     VstIntPtr{99});
    }
    VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* program) override {
        program->flags = 0;
        return noted("getMidiProgramName", channel, 7);
    }
    VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* program) override {
        program->flags = 0;
        return noted("getCurrentMidiProgram", channel, 5);
    }
    VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) override {
        category->flags = 0;
        return noted("getMidiProgramCategory", channel, 2);
    }
    bool hasMidiProgramsChanged(VstInt32 channel) override {
        return noted("hasMidiProgramsChanged", channel, true);
    }
    bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) override {
        keyName->flags = 0;
        return noted("getMidiKeyName", channel, true);
    }
    VstInt32 getNextShellPlugin(char* name) override {
        name[0] = '\0';
        return noted("getNextShellPlugin", 42);
    }
    VstInt32 startProcess() override { return noted("startProcess", 1); }
    VstInt32 stopProcess() override { return noted("stopProcess", 1); }

private:
    // Puts the separator before an entry, except before the first. After open and close the log
    // reads "open; close".
    void note(const std::string& what) { log += log.empty() ? what : "; " + what; }
    void note(const std::string& what, VstInt32 number) { note(what + " " + std::to_string(number)); }
    // Logs, then hands the result back in its own type, so an override that returns a bool, a
    // number or an enum fits on one line. With three arguments the overload below is chosen and
    // the middle one goes into the log.
    template <typename T> T noted(const std::string& what, T result) {
        note(what);
        return result;
    }
    template <typename T> T noted(const std::string& what, VstInt32 number, T result) {
        note(what, number);
        return result;
    }
    // Empties the caller's text before logging. The write also means that a null buffer cannot
    // slip through as a harmless call.
    void clear(char* text, const std::string& what, VstInt32 number) {
        text[0] = '\0';
        note(what, number);
    }
    void clear(char* text, const std::string& what) {
        text[0] = '\0';
        note(what);
    }

    bool* destroyedFlag;
    // Six entries to match the parameter count given to the base class; they start at 0.
    std::array<float, 6> parameters{};
    std::array<char, 16> chunk{};
};

/** Writes down what the dispatcher hands to the editor. */
class RecordingEditor : public AEffEditor {
public:
    // Unlike the flag of RecordingEffect, this one is required: the destructor writes through it
    // without a null test. The flag must be declared before whatever ends up deleting the editor.
    RecordingEditor(AudioEffect* owner, bool* destroyed) : AEffEditor(owner), destroyedFlag(destroyed) {}
    ~RecordingEditor() override { *destroyedFlag = true; }

    // Lends out the address of a member, so a test can recognise the rectangle by its address as
    // well as by its contents.
    bool getRect(ERect** rect) override {
        *rect = &bounds;
        return true;
    }
    bool open(void* ptr) override {
        // The base call keeps the window pointer that window() reports later; without it this
        // override would drop the pointer.
        AEffEditor::open(ptr);
        return true;
    }
    void idle() override { ++idles; }
    // The comma operator stores the key first and then gives the answer. Key down says true and
    // key up says false, so the dispatcher's result tells the two routes apart.
    bool onKeyDown(VstKeyCode& key) override { return lastKey = key, true; }
    bool onKeyUp(VstKeyCode& key) override { return lastKey = key, false; }
    bool setKnobMode(VstInt32 mode) override { return knobMode = mode, true; }
    void* window() const { return systemWindow; }

    ERect bounds{10, 20, 110, 220};
    int idles = 0;
    VstKeyCode lastKey{};
    // Starts at -1, which no test sets, so a mode that never arrived is noticeable.
    VstInt32 knobMode = -1;

private:
    bool* destroyedFlag;
};

// Says how the routing test fills an argument. none is used for the pointer, number for the value,
// and buffer for either of them.
enum class Arg { none, buffer, number };

// One opcode with its arguments, and the log and result it must produce. The pointer arguments are
// described by kind because their buffers are created anew for each case.
struct RouteCase {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    Arg valueKind; // number: `value` as given; buffer: the address of a second zeroed buffer
    Arg ptrKind;   // buffer: a zeroed buffer holding the text "hello"
    float opt;
    const char* expectedLog;
    VstIntPtr expectedResult;
};

// Results mostly repeat the fixed numbers of RecordingEffect, so a wrong route shows even if the
// log looked right. An empty expected log marks requests that are dropped, such as program 4 of 4
// or the unknown opcode 200, and requests the base class answers itself, such as the VST version
// or the total sample count, which comes back as 4096. effClose gives 0 here because these calls
// go to dispatcher() directly and nothing is deleted.
constexpr RouteCase kRoutes[] = {
    {effOpen, 0, 0, Arg::number, Arg::none, 0, "open", 0},
    {effClose, 0, 0, Arg::number, Arg::none, 0, "close", 0},
    {effSetProgram, 0, 2, Arg::number, Arg::none, 0, "setProgram 2", 0},
    {effSetProgram, 0, 4, Arg::number, Arg::none, 0, "", 0}, // past the last program: ignored
    {effSetProgram, 0, -1, Arg::number, Arg::none, 0, "", 0},
    {effGetProgram, 0, 0, Arg::number, Arg::none, 0, "getProgram", 3},
    {effSetProgramName, 0, 0, Arg::number, Arg::buffer, 0, "setProgramName hello", 0},
    {effGetProgramName, 0, 0, Arg::number, Arg::buffer, 0, "getProgramName", 0},
    {effGetParamLabel, 5, 0, Arg::number, Arg::buffer, 0, "getParameterLabel 5", 0},
    {effGetParamDisplay, 3, 0, Arg::number, Arg::buffer, 0, "getParameterDisplay 3", 0},
    {effGetParamName, 1, 0, Arg::number, Arg::buffer, 0, "getParameterName 1", 0},
    {effSetSampleRate, 0, 0, Arg::number, Arg::none, 48000.0f, "setSampleRate 48000", 0},
    {effSetBlockSize, 0, 256, Arg::number, Arg::none, 0, "setBlockSize 256", 0},
    {effMainsChanged, 0, 1, Arg::number, Arg::none, 0, "resume", 0},
    {effMainsChanged, 0, 0, Arg::number, Arg::none, 0, "suspend", 0},
    {effGetChunk, 1, 0, Arg::number, Arg::buffer, 0, "getChunk preset", 16},
    {effGetChunk, 0, 0, Arg::number, Arg::buffer, 0, "getChunk bank", 16},
    {effSetChunk, 0, 5, Arg::number, Arg::buffer, 0, "setChunk hello bank", 1},
    {effSetChunk, 1, 5, Arg::number, Arg::buffer, 0, "setChunk hello preset", 1},
    {effSetChunk, 0, -1, Arg::number, Arg::buffer, 0, "", 0}, // a negative size never reaches the plug-in
    {effProcessEvents, 0, 0, Arg::number, Arg::buffer, 0, "processEvents", 1},
    {effCanBeAutomated, 2, 0, Arg::number, Arg::none, 0, "canParameterBeAutomated 2", 1},
    {effString2Parameter, 2, 0, Arg::number, Arg::buffer, 0, "string2parameter 2 hello", 1},
    {effString2Parameter, 2, 0, Arg::number, Arg::none, 0, "string2parameter 2 (null)", 1}, // "supported?"
    {effGetProgramNameIndexed, 2, 1, Arg::number, Arg::buffer, 0, "getProgramNameIndexed 1 2", 1},
    {effGetInputProperties, 1, 0, Arg::number, Arg::buffer, 0, "getInputProperties 1", 1},
    {effGetOutputProperties, 0, 0, Arg::number, Arg::buffer, 0, "getOutputProperties 0", 1},
    {effGetPlugCategory, 0, 0, Arg::number, Arg::none, 0, "getPlugCategory", kPlugCategShell},
    {effProcessVarIo, 0, 0, Arg::number, Arg::buffer, 0, "processVariableIo 0", 1},
    {effSetSpeakerArrangement, 0, 0, Arg::buffer, Arg::buffer, 0, "setSpeakerArrangement 2", 1},
    {effSetBypass, 0, 1, Arg::number, Arg::none, 0, "setBypass 1", 1},
    {effGetEffectName, 0, 0, Arg::number, Arg::buffer, 0, "getEffectName", 1},
    {effGetVendorString, 0, 0, Arg::number, Arg::buffer, 0, "getVendorString", 1},
    {effGetProductString, 0, 0, Arg::number, Arg::buffer, 0, "getProductString", 1},
    {effGetVendorVersion, 0, 0, Arg::number, Arg::none, 0, "getVendorVersion", 1234},
    {effVendorSpecific, 7, 9, Arg::number, Arg::none, 0.25f, "vendorSpecific 7 9 0.250000", 99},
    {effCanDo, 0, 0, Arg::number, Arg::buffer, 0, "canDo hello", -1},
    {effGetTailSize, 0, 0, Arg::number, Arg::none, 0, "getGetTailSize", 77},
    {effGetParameterProperties, 4, 0, Arg::number, Arg::buffer, 0, "getParameterProperties 4", 1},
    {effKeysRequired, 0, 0, Arg::number, Arg::none, 0, "", 1}, // the opcode asks the other way round
    {effGetVstVersion, 0, 0, Arg::number, Arg::none, 0, "", kVstVersion},
    {effGetMidiProgramName, 3, 0, Arg::number, Arg::buffer, 0, "getMidiProgramName 3", 7},
    {effGetCurrentMidiProgram, 3, 0, Arg::number, Arg::buffer, 0, "getCurrentMidiProgram 3", 5},
    {effGetMidiProgramCategory, 1, 0, Arg::number, Arg::buffer, 0, "getMidiProgramCategory 1", 2},
    {effHasMidiProgramsChanged, 9, 0, Arg::number, Arg::none, 0, "hasMidiProgramsChanged 9", 1},
    {effGetMidiKeyName, 2, 0, Arg::number, Arg::buffer, 0, "getMidiKeyName 2", 1},
    {effBeginSetProgram, 0, 0, Arg::number, Arg::none, 0, "beginSetProgram", 1},
    {effEndSetProgram, 0, 0, Arg::number, Arg::none, 0, "endSetProgram", 1},
    {effGetSpeakerArrangement, 0, 0, Arg::buffer, Arg::buffer, 0, "getSpeakerArrangement", 1},
    {effShellGetNextPlugin, 0, 0, Arg::number, Arg::buffer, 0, "getNextShellPlugin", 42},
    {effStartProcess, 0, 0, Arg::number, Arg::none, 0, "startProcess", 1},
    {effStopProcess, 0, 0, Arg::number, Arg::none, 0, "stopProcess", 1},
    {effSetTotalSampleToProcess, 0, 4096, Arg::number, Arg::none, 0, "", 4096},
    {effSetPanLaw, 0, kEqualPowerPanLaw, Arg::number, Arg::none, 0.5f, "setPanLaw 1 0.500000", 1},
    {effBeginLoadBank, 0, 0, Arg::number, Arg::buffer, 0, "beginLoadBank 0", -1},
    {effBeginLoadProgram, 0, 0, Arg::number, Arg::buffer, 0, "beginLoadProgram 0", 1},
    {effSetProcessPrecision, 0, kVstProcessPrecision64, Arg::number, Arg::none, 0, "setProcessPrecision 1",
     1},
    {effGetNumMidiInputChannels, 0, 0, Arg::number, Arg::none, 0, "getNumMidiInputChannels", 16},
    {effGetNumMidiOutputChannels, 0, 0, Arg::number, Arg::none, 0, "getNumMidiOutputChannels", 2},
    {effEditGetRect, 0, 0, Arg::number, Arg::buffer, 0, "", 0}, // no editor: nothing to ask
    {200, 0, 0, Arg::number, Arg::buffer, 0, "", 0},
};

TEST(AudioEffect, dispatcherRoutesEachOpcodeToItsOperation) {
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode) + " index " + std::to_string(c.index) + " value " +
                     std::to_string(c.value));
        // One block of memory is read as many different record types, so it is aligned for
        // pointers and doubles, larger than the records need, and zeroed.
        alignas(16) std::array<char, 2048> buffer{};
        alignas(16) std::array<char, 2048> valueBuffer{};
        // copy() adds no closing zero; the zeroed buffer supplies it.
        std::string("hello").copy(buffer.data(), 5);
        // Sets the first byte of the channel count. The other bytes are zero, so on a
        // little-endian machine the field reads 2.
        valueBuffer[offsetof(VstSpeakerArrangement, numChannels)] = 2;
        // A new effect per case keeps the log down to what this one opcode caused.
        RecordingEffect effect;
        const VstIntPtr value =
            c.valueKind == Arg::buffer ? reinterpret_cast<VstIntPtr>(valueBuffer.data()) : c.value;
        void* const ptr = c.ptrKind == Arg::buffer ? buffer.data() : nullptr;
        EXPECT_EQ(effect.dispatcher(c.opcode, c.index, value, ptr, c.opt), c.expectedResult);
        EXPECT_EQ(effect.log, c.expectedLog);
    }
}

TEST(AudioEffect, dispatcherRefusesANullRecordOrBufferWithoutCallingThePlugIn) {
    // Opcodes that read or write through the pointer argument. The overrides above use it
    // unchecked, so the dispatcher's refusal is what protects them. An opcode belongs here if its
    // null answer is 0; one with another answer is checked on its own further down.
    const VstInt32 needsPtr[] = {
        effSetProgramName,
        effGetProgramName,
        effGetParamLabel,
        effGetParamDisplay,
        effGetParamName,
        effEditGetRect,
        effGetChunk,
        effProcessEvents,
        effGetProgramNameIndexed,
        effGetInputProperties,
        effGetOutputProperties,
        effProcessVarIo,
        effSetSpeakerArrangement,
        effGetEffectName,
        effGetVendorString,
        effGetProductString,
        effCanDo,
        effGetParameterProperties,
        effGetMidiProgramName,
        effGetMidiProgramCategory,
        effGetMidiKeyName,
        effGetSpeakerArrangement,
        effShellGetNextPlugin,
        effBeginLoadBank,
        effBeginLoadProgram,
    };
    // The value argument gets a real buffer, so a refusal can only be due to the null pointer.
    // This matters for the speaker arrangements, which use both.
    alignas(16) std::array<char, 2048> valueBuffer{};
    for (const VstInt32 opcode : needsPtr) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        // Declared before the effect, because the effect deletes its editor when it is destroyed
        // and the editor's destructor writes to this flag.
        bool editorDestroyed = false;
        RecordingEffect effect;
        // With an editor in place, the 0 for effEditGetRect comes from the null pointer and not
        // from the lack of an editor.
        effect.setEditor(new RecordingEditor(&effect, &editorDestroyed));
        AEffect* record = effect.getAeffect();
        const auto value = reinterpret_cast<VstIntPtr>(valueBuffer.data());
        EXPECT_EQ(record->dispatcher(record, opcode, 0, value, nullptr, 0.0f), 0);
        EXPECT_EQ(effect.log, "");
    }
    // Bytes that are not there are refused however many the host claims.
    RecordingEffect effect;
    EXPECT_EQ(effect.dispatcher(effSetChunk, 0, 8, nullptr, 0.0f), 0);
    // The answer to this opcode is a program index and 0 is a valid one, so a refusal is -1.
    EXPECT_EQ(effect.dispatcher(effGetCurrentMidiProgram, 0, 0, nullptr, 0.0f), -1);
    EXPECT_EQ(effect.log, "");
}

TEST(AudioEffect, effectRecordReachesTheObjectThroughItsEntries) {
    RecordingEffect effect;
    AEffect* record = effect.getAeffect();
    EXPECT_EQ(record->magic, kEffectMagic);
    // The record stores an untyped pointer, so it is compared with the address of the AudioEffect
    // base. In C++ that need not be the address of the derived object.
    EXPECT_EQ(record->object, static_cast<AudioEffect*>(&effect));
    EXPECT_EQ(record->numPrograms, 4);
    EXPECT_EQ(record->numParams, 6);
    EXPECT_NE(record->flags & effFlagsCanReplacing, 0);

    // 0.625 is exact in binary, so it must come back unchanged through the float arguments of both
    // entries.
    record->setParameter(record, 2, 0.625f);
    EXPECT_EQ(record->getParameter(record, 2), 0.625f);

    float in = 0.5f;
    float out = 0.0f;
    float* inputs[] = {&in};
    float* outputs[] = {&out};
    record->processReplacing(record, inputs, outputs, 1);
    EXPECT_EQ(out, 0.5f);
    record->process(record, inputs, outputs, 1);
    double din = 0.0;
    double* dinputs[] = {&din};
    record->processDoubleReplacing(record, dinputs, dinputs, 1);
    // The parameter calls are absent because RecordingEffect does not log them. The three
    // processing entries must each have reached their own method, with the frame count intact.
    EXPECT_EQ(effect.log, "processReplacing 1; process 1; processDoubleReplacing 1");
}

TEST(AudioEffect, effCloseThroughTheRecordDeletesThePlugIn) {
    bool destroyed = false;
    bool editorDestroyed = false;
    // Allocated with new because closing through the record deletes the object; one on the stack
    // must not be closed this way. Afterwards neither the effect nor its record may be touched.
    auto* effect = new RecordingEffect(nullptr, &destroyed);
    effect->setEditor(new RecordingEditor(effect, &editorDestroyed));
    AEffect* record = effect->getAeffect();
    // The record's entry answers 1, while dispatcher() alone answers 0 for the same opcode.
    // Deletion belongs to the entry, and it takes the editor along.
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(editorDestroyed);
}

TEST(AudioEffect, entriesOfARecordWithoutObjectAnswerNothing) {
    AEffect orphan{};
    RecordingEffect effect;
    AEffect* record = effect.getAeffect();
    // Copying a live record gives the orphan the real entry functions. Clearing object then leaves
    // exactly the case under test: entries that can be called but have nothing behind them.
    orphan = *record;
    orphan.object = nullptr;
    EXPECT_EQ(orphan.dispatcher(&orphan, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    orphan.setParameter(&orphan, 0, 1.0f);
    // Null buffers with 16 frames: the entry has to return before it touches either of them.
    orphan.processReplacing(&orphan, nullptr, nullptr, 16);
    // The record pointer itself may be null too. The entry must test it before it looks for the
    // object.
    EXPECT_EQ(record->dispatcher(nullptr, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect.log, "");
}

TEST(AudioEffect, editorOpcodesReachTheEditor) {
    bool editorDestroyed = false;
    RecordingEffect effect;
    // The effect takes ownership, so the test keeps a plain pointer for inspection and does not
    // delete it.
    auto* editor = new RecordingEditor(&effect, &editorDestroyed);
    effect.setEditor(editor);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);

    ERect* rect = nullptr;
    EXPECT_EQ(effect.dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect, &editor->bounds);

    // The handle goes through the pointer argument as a bare number and must come out with the
    // same bits. Nothing dereferences it.
    const auto windowId = static_cast<std::uintptr_t>(0x2a00017);
    EXPECT_EQ(effect.dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(windowId), 0.0f), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(editor->window()), windowId);
    EXPECT_TRUE(editor->isOpen());

    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->idles, 2);

    // The key is spread over three arguments: index carries the character, value the virtual key
    // and the float the modifier bits. Small whole numbers are exact in a float, so the bits
    // survive the trip.
    EXPECT_EQ(effect.dispatcher(effEditKeyDown, 'a', VKEY_RETURN, nullptr, MODIFIER_SHIFT | MODIFIER_CONTROL),
              1);
    EXPECT_EQ(editor->lastKey.character, 'a');
    EXPECT_EQ(editor->lastKey.virt, VKEY_RETURN);
    EXPECT_EQ(editor->lastKey.modifier, MODIFIER_SHIFT | MODIFIER_CONTROL);
    EXPECT_EQ(effect.dispatcher(effEditKeyUp, 'b', 0, nullptr, -3.0f),
              0); // a nonsense modifier reads as none
    // onKeyUp answers false, so the 0 above does not show whether the editor was asked. The stored
    // key does.
    EXPECT_EQ(editor->lastKey.character, 'b');
    EXPECT_EQ(editor->lastKey.modifier, 0);

    EXPECT_EQ(effect.dispatcher(effSetEditKnobMode, 0, 2, nullptr, 0.0f), 1);
    EXPECT_EQ(editor->knobMode, 2);

    // Closing the window and deleting the editor are separate steps. The object must survive here,
    // since the effect still holds it.
    effect.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_FALSE(editorDestroyed);
}

TEST(AudioEffect, editorOpcodesWithoutEditorAnswerZero) {
    RecordingEffect effect;
    ERect* rect = nullptr;
    // The rectangle pointer is valid, so each 0 is due to the missing editor. A dispatcher that
    // skipped this test would call through a null editor.
    for (const VstInt32 opcode : {effEditGetRect, effEditOpen, effEditClose, effEditIdle, effEditKeyDown,
                                  effEditKeyUp, effSetEditKnobMode}) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        EXPECT_EQ(effect.dispatcher(opcode, 0, 0, &rect, 0.0f), 0);
    }
    EXPECT_EQ(rect, nullptr);
}

TEST(AudioEffect, setEditorKeepsTheEditorFlagInStep) {
    bool editorDestroyed = false;
    RecordingEffect effect;
    auto* editor = new RecordingEditor(&effect, &editorDestroyed);
    effect.setEditor(editor);
    EXPECT_NE(effect.getAeffect()->flags & effFlagsHasEditor, 0);
    // Taking the editor away clears the flag but does not delete the object. Ownership is back
    // with the test, which is why it deletes the editor itself.
    effect.setEditor(nullptr);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
    delete editor;
}

TEST(AudioEffect, setParameterAutomatedSetsTheValueBeforeTellingTheHost) {
    ScriptedHost host;
    RecordingEffect effect(&ScriptedHost::callback);
    // Starts outside the parameter's range, so an unchanged -1 would mean that the handler never
    // saw the report.
    float valueSeenByHost = -1.0f;
    // Reads the parameter back through the record while the host is still being told. Had the host
    // been told first, it would see the initial 0 and not 0.75.
    host.setHandler([&](AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) -> VstIntPtr {
        if (opcode == audioMasterAutomate) valueSeenByHost = e->getParameter(e, index);
        return 0;
    });

    effect.setParameterAutomated(3, 0.75f);

    EXPECT_EQ(host.automations(), (std::vector<ScriptedHost::Automation>{{3, 0.75f}}));
    EXPECT_EQ(valueSeenByHost, 0.75f);
    EXPECT_EQ(host.callsOf(audioMasterAutomate).at(0).effect, effect.getAeffect());
}

TEST(AudioEffect, defaultReplacingProcessWritesSilence) {
    AudioEffectX effect(nullptr, 1, 1);
    // The declared output count has to cover both pointers passed below, or the second channel
    // would not be expected to change.
    effect.setNumOutputs(2);
    std::array<float, 4> left{1, 2, 3, 4};
    std::array<float, 4> right{5, 6, 7, 8};
    float* outputs[] = {left.data(), right.data()};
    // The same non-zero arrays serve as input and output, so the zeros must be written by the call
    // and cannot be left over from the start.
    effect.getAeffect()->processReplacing(effect.getAeffect(), outputs, outputs, 4);
    EXPECT_EQ(left, (std::array<float, 4>{}));
    EXPECT_EQ(right, (std::array<float, 4>{}));
}

TEST(AudioEffect, copyVstTextCutsToTheBufferWithItsZero) {
    struct TextCase {
        const char* source;
        // The size of the whole buffer, closing zero included. With 8, at most seven characters
        // are kept, so Resonance becomes Resonan.
        std::size_t capacity;
        const char* expected;
        const char* catches;
    };
    constexpr TextCase kTexts[] = {
        {"Gain", 8, "Gain", "a short text is copied whole"},
        {"Resonance", 8, "Resonan", "a long text keeps room for its zero"},
        {"1234567", 8, "1234567", "a text of capacity - 1 characters fits exactly"},
        {nullptr, 8, "", "a null source gives empty text"},
        {"abc", 1, "", "a one-byte buffer only holds the zero"},
    };
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.catches);
        // Larger than the largest capacity in the table, so the byte at index capacity exists. If
        // its '#' is gone, the helper wrote past the size it was given.
        std::array<char, 16> buffer;
        buffer.fill('#');
        copyVstText(buffer.data(), c.source, c.capacity);
        EXPECT_STREQ(buffer.data(), c.expected);
        EXPECT_EQ(buffer[c.capacity], '#');
    }
    copyVstText(nullptr, "abc", 8); // no destination: nothing happens
}

TEST(AudioEffect, floatToVstTextFillsAtMostEightCharactersAndNeverPassesTheBuffer) {
    struct NumberCase {
        float value;
        std::size_t capacity;
        const char* expected;
        const char* catches;
    };
    // The room is eight characters or capacity - 1, whichever is less. 10 fills it with five
    // decimals, and -20 with four because the sign takes a place. With capacity 4 there is room
    // for three: -20 fits without its point, while 12345 does not, so Huge! is written and cut to
    // Hug. 1234567 has seven digits, and a point would take the last place with no decimal after
    // it, so it is left out.
    constexpr NumberCase kNumbers[] = {
        {10.0f, 16, "10.00000", "decimals fill eight characters"},
        {0.375f, 16, "0.375000", "a fraction keeps its leading zero"},
        {-20.0f, 16, "-20.0000", "the sign takes one of the eight"},
        {2.3f, 16, "2.300000", "a float just below its decimal is rounded, not cut to 2.299999"},
        {-0.0f, 16, "0.000000", "a negative zero shows no sign"},
        {-0.0000001f, 16, "0.000000", "a negative number that rounds to zero shows no sign"},
        {9.9999999f, 16, "10.00000", "a carry into another integer digit gives up a decimal"},
        {1234567.0f, 16, "1234567", "no room for a point leaves the integer alone"},
        {123456789.0f, 16, "Huge!", "an integer part past eight characters"},
        {std::numeric_limits<float>::infinity(), 16, "Huge!", "infinity"},
        {std::numeric_limits<float>::quiet_NaN(), 16, "NaN", "no number"},
        {10.0f, 8, "10.0000", "an eight-byte buffer holds seven characters and the zero"},
        {-20.0f, 4, "-20", "a small buffer takes fewer decimals"},
        {12345.0f, 4, "Hug", "a number that does not fit a small buffer"},
        {1.0f, 1, "", "a one-byte buffer only holds the zero"},
    };
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.catches);
        // 24 bytes leave room behind the largest capacity, 16, for the guard character checked at
        // index capacity.
        std::array<char, 24> buffer;
        buffer.fill('#');
        floatToVstText(c.value, buffer.data(), c.capacity);
        EXPECT_STREQ(buffer.data(), c.expected);
        EXPECT_EQ(buffer[c.capacity], '#');
    }
    floatToVstText(1.0f, nullptr, 8); // no destination: nothing happens
}

} // namespace
