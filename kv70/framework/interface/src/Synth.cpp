/*
 * Answers a VST2 host's calls on behalf of an instrument, converting texts to ANSI and cutting
 * them to the size of the host's buffer. Parameter values set while blocks are being processed are
 * kept next to a block count, so the host can read them back before the audio thread has taken
 * them. State passes through one member stream, chunk, which getChunk, setChunk and vendorGet
 * close and reopen; a data pointer handed out earlier ends with the next such call. The instrument
 * may be null, and the handlers that need it then do nothing or answer with an empty or failing
 * result.
 */
#include "kv70/framework/interface/Synth.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/window/Application.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "platform/vst2/AEffEditor.h"

namespace Zh::VST {

namespace {

constexpr std::int32_t kAnsiEncoding = 1;
constexpr std::int32_t kReadWrite = 3;
constexpr std::int32_t kReadOnly = 1;
// The byte sizes here include the terminating zero that copyBounded writes, so 24 bytes hold a
// program name of at most 23 characters.
constexpr std::size_t kProgramNameBytes = 24;
constexpr std::size_t kLabelBytes = 8;
constexpr std::size_t kDisplayBytes = 16;
constexpr std::size_t kParameterNameBytes = 17;
// One less than kParameterNameBytes: the instrument is told the room for text, the copy the room
// for text and terminator.
constexpr std::int32_t kParameterNameLimit = 16;
constexpr std::size_t kEffectNameBytes = 32;
constexpr std::size_t kVendorBytes = 64;
constexpr const char* kProductName = "KV 70";
constexpr const char* kVendorName = "Quorvane GmbH";

/** The embedded-view request of command 101001. */
struct ViewRequest {
    Trel::IInstrument* instrument;
    // Passed in as null; this is where the receiver of the command can leave a view.
    void* view;
};

// Returns by value. The callers take c_str() inside the copyBounded call itself, so the temporary
// lives until the copy is done; storing that pointer for later use would leave it dangling.
std::string ansi(const Zbl::String& text) {
    return Zbl::String::toMultiByte(Zbl::StringRef(text), kAnsiEncoding);
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

/** Opcodes a host may send from its audio thread, and the open and close that the entries' lock may run on
    other threads: the window layer's tick is never turned from them. */
bool leavesTimersAlone(VstInt32 opcode) {
    return opcode == effProcessEvents || opcode == effStartProcess || opcode == effStopProcess ||
           opcode == effSetProcessPrecision || opcode == effGetTailSize || opcode == effOpen ||
           opcode == effClose;
}

} // namespace

// The position in this table is the bit number in detected.abilities: "sendVstEvents" is bit 0 and
// "sizeWindow" bit 8, or 0x100. Reordering or inserting a text changes the meaning of the mask.
const char* const kAbilityTexts[16] = {
    "sendVstEvents",   "sendVstMidiEvent",        "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",      "asyncProcessing",         "offline",         "supplyIdle",
    "supportShell",    "openFileSelector",        "editFile",        "closeFileSelector"};

// The first match wins. Exact product names come first, with the vendor test among them, and the
// prefix tests last. Both strings must be non-null and terminated, which detectHost sees to.
std::int32_t hostCodeOf(const char* product, const char* vendor, std::int32_t vendorVersion) {
    if (std::strcmp(product, "ZhHOST") == 0) return 1;
    if (std::strcmp(product, "Zh-DXi") == 0) return 2;
    if (std::strcmp(product, "Cubase VST") == 0) {
        // The tests run upwards, so each needs only its upper bound: 3700 gives 10, 3701 to 5999
        // give 11, 6000 to 8199 give 12, 8200 alone gives 14 and anything later 19.
        if (vendorVersion <= 3700) return 10;
        if (vendorVersion < 6000) return 11;
        if (vendorVersion < 8200) return 12;
        return vendorVersion == 8200 ? 14 : 19;
    }
    if (std::strcmp(product, "Logic") == 0) return 30;
    if (std::strcmp(product, "Nuendo") == 0) return 20;
    if (std::strcmp(vendor, "Audio Ease") == 0) return 40;
    if (std::strcmp(product, "Live") == 0) return 50;
    if (std::strcmp(product, "REAPER") == 0) return 51;
    if (startsWith(product, "Tolvarne")) return 3;
    if (startsWith(product, "Drem")) return 4;
    return HostDetection::kUnknownHost;
}

// Writes at most capacity bytes and ends the text with a zero whenever there is room for one. A
// 30-character text with a capacity of 24 keeps its first 23 characters. A null text gives an
// empty string; a null destination or a capacity of 0 writes nothing.
void copyBounded(char* destination, const char* text, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    const std::size_t n = text != nullptr ? std::min(std::strlen(text), capacity - 1) : 0;
    // A null text has n = 0, so the test also keeps memcpy from being handed a null source.
    if (n > 0) std::memcpy(destination, text, n);
    destination[n] = '\0';
}

// A negative parameter count is raised to 0 before the cast, as it would otherwise turn into a
// huge array size. Both arrays have one entry per parameter, and getParameter and setParameter
// check the index against numParams before they touch them.
Synth::Synth(audioMasterCallback hostCallback, VstInt32 uniqueId, VstInt32 programCount, VstInt32 parameterCount,
             VstInt32 inputCount, VstInt32 outputCount)
    : InterfaceVST(hostCallback, programCount, parameterCount, inputCount, outputCount),
      hostValues(std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(std::max(parameterCount, 0)))),
      hostValueBlocks(
          std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(std::max(parameterCount, 0)))) {
    setUniqueID(uniqueId);
    setFlag(effFlagsHasEditor, true);
    detectHost();
}

// The editor may already be gone through exit(); destroyEditor returns at once in that case.
// Closing the storage ends any chunk pointer the host still holds.
Synth::~Synth() {
    destroyEditor();
    chunk.storage().close();
}

void Synth::detectHost() {
    detected.vendor[0] = detected.vendor[sizeof detected.vendor - 1] = '\0';
    detected.product[0] = detected.product[sizeof detected.product - 1] = '\0';
    // The host writes into buffers of the sizes the SDK promises; the last byte is ours again afterwards.
    char vendorBuffer[sizeof detected.vendor + 64] = {};
    // Both local buffers are 64 bytes longer than the fields they feed and start zeroed, so a name
    // somewhat longer than its field still lands in this memory and is cut by copyBounded.
    char productBuffer[sizeof detected.product + 64] = {};
    getHostVendorString(vendorBuffer);
    getHostProductString(productBuffer);
    copyBounded(detected.vendor, vendorBuffer, sizeof detected.vendor);
    copyBounded(detected.product, productBuffer, sizeof detected.product);
    detected.vendorVersion = getHostVendorVersion();
    // Reads the strings and the version just stored, so it has to follow the three host queries.
    detected.hostCode = hostCodeOf(detected.product, detected.vendor, detected.vendorVersion);
    for (std::uint32_t bit = 0; bit < 16; ++bit)
        if (canHostDo(kAbilityTexts[bit]) != 0) detected.abilities |= 1u << bit;
}

// Runs the pending timers, then asks for an editor if the opcode needs one, and only then lets the
// base handle the opcode, so the base already sees whatever editor there is.
VstIntPtr Synth::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    try {
        // A host may never open the editor: the window layer's timers turn from its interface-thread calls.
        if (!leavesTimersAlone(opcode) && std::this_thread::get_id() == interfaceThread)
            Rwo::serviceInterfaceThread();
        if ((opcode == effEditGetRect || opcode == effEditOpen) && getEditor() == nullptr) createEditor();
        return InterfaceVST::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        // An exception must not cross into the host, which calls through a C interface; the opcode
        // is answered with 0 instead.
        return 0;
    }
}

void Synth::close() {
    exit();
}

// Reached from close() as well. The editor goes before the base shuts down, and a repeated call
// finds no editor left to delete.
void Synth::exit() {
    destroyEditor();
    InterfaceVST::exit();
}

// Answers with the host's own last value until two blocks have ended since it was set. A value set
// at count 10 is returned at counts 10 and 11; from 12 on the instrument is asked. Two are needed
// because the set may fall inside a running block: the end of that block counts as the first, and
// one that began after the set must still finish.
float Synth::getParameter(VstInt32 index) {
    if (instrument() == nullptr) return 0.0f;
    // A host reads back what it set at once: the change waits for the audio thread meanwhile.
    if (index >= 0 && index < numParams &&
        blocksEnded.load(std::memory_order_acquire) < hostValueBlocks[index].load(std::memory_order_acquire) + 2)
        return hostValues[index].load(std::memory_order_acquire);
    return instrument()->getParameter(index);
}

// Records the value before the block count, both with release order. getParameter loads them the
// other way round, so a reader that sees the new count also sees the value belonging to it.
// Swapping the two stores would let a new count vouch for an old value.
void Synth::setParameter(VstInt32 index, float value) {
    if (index >= 0 && index < numParams && isQueueing.load(std::memory_order_acquire)) {
        hostValues[index].store(value, std::memory_order_release);
        hostValueBlocks[index].store(blocksEnded.load(std::memory_order_acquire), std::memory_order_release);
    }
    InterfaceVST::setParameter(index, value);
}

// The flag falls before the base suspends, so a parameter set from then on is no longer recorded
// as waiting for a block.
void Synth::suspend() {
    isQueueing.store(false, std::memory_order_release);
    InterfaceVST::suspend();
}

void Synth::resume() {
    isQueueing.store(true, std::memory_order_release);
    InterfaceVST::resume();
}

void Synth::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    // Set here as well as in resume(), so that a host which starts processing without a resume
    // still gets its changes recorded.
    isQueueing.store(true, std::memory_order_release);
    InterfaceVST::processReplacing(inputs, outputs, frames);
    // Counted after the base has processed the block, so blocksEnded covers finished blocks and
    // not the one in progress. The wait in getParameter relies on this.
    blocksEnded.fetch_add(1, std::memory_order_acq_rel);
}

VstInt32 Synth::getProgram() {
    return instrument() != nullptr ? instrument()->getProgram() : 0;
}

void Synth::setProgram(VstInt32 program) {
    if (instrument() != nullptr) instrument()->setProgram(program, false);
}

void Synth::setProgramName(char* name) {
    if (instrument() == nullptr || name == nullptr) return;
    // VST2 gives no index with this call, as it means the current program; -1 is passed in place
    // of one. getProgramName does the same.
    instrument()->setProgramName(-1, Zbl::String::fromMultiByte(Zbl::NarrowStringRef(name), kAnsiEncoding));
}

void Synth::getProgramName(char* name) {
    if (name == nullptr) return;
    Zbl::String text;
    if (instrument() != nullptr) instrument()->getProgramName(-1, text);
    copyBounded(name, ansi(text).c_str(), kProgramNameBytes);
}

void Synth::getParameterLabel(VstInt32 index, char* label) {
    if (label == nullptr) return;
    Trel::InstrumentParameterInfo info;
    if (instrument() != nullptr) instrument()->getParameterInfo(index, info);
    copyBounded(label, ansi(info.label).c_str(), kLabelBytes);
}

void Synth::getParameterDisplay(VstInt32 index, char* text) {
    if (text == nullptr) return;
    Zbl::String display;
    // A failed conversion may have left something in display, so it is cleared and the host gets
    // an empty text.
    if (instrument() == nullptr || !instrument()->getParameterText(index, instrument()->getParameter(index), display))
        display.clear();
    copyBounded(text, ansi(display).c_str(), kDisplayBytes);
}

void Synth::getParameterName(VstInt32 index, char* text) {
    if (text == nullptr) return;
    Trel::InstrumentParameterInfo info;
    info.nameLength = kParameterNameLimit;
    if (instrument() != nullptr) instrument()->getParameterInfo(index, info);
    copyBounded(text, ansi(info.name).c_str(), kParameterNameBytes);
}

// Closing first drops the previous contents, so pointers from an earlier getChunk or vendorGet
// must not be used after this. Returns false if the new storage cannot be opened.
bool Synth::reopenChunkStorage() {
    chunk.storage().close();
    return chunk.storage().openGrowing(kReadWrite, kChunkBlock, kChunkBlock);
}

// Hands out a pointer into chunk's own storage, which the host may read but does not own. The
// pointer is fetched after the write, since growing storage may move. The size is the write
// position; 0 means there is no instrument or no place for the pointer, -1 that the storage did
// not open.
VstInt32 Synth::getChunk(void** data, bool isPreset) {
    if (instrument() == nullptr || data == nullptr) return 0;
    if (!reopenChunkStorage()) return -1;
    instrument()->writeState(chunk, isPreset);
    *data = chunk.storage().data();
    return chunk.tell();
}

VstInt32 Synth::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    if (instrument() == nullptr) return 0;
    chunk.storage().close();
    // A negative size becomes 0 before the cast; -1 would otherwise turn into 4294967295 bytes.
    chunk.storage().openExternal(kReadWrite, data, static_cast<std::uint32_t>(std::max<VstInt32>(byteSize, 0)));
    instrument()->readState(chunk, isPreset);
    // The read position after readState, which is how far the instrument got in the host's data.
    return chunk.tell();
}

bool Synth::string2parameter(VstInt32 index, char* text) {
    if (text == nullptr || instrument() == nullptr) return false;
    float value = 0.0f;
    if (!instrument()->parseParameterText(
            index, Zbl::String::fromMultiByte(Zbl::NarrowStringRef(text), kAnsiEncoding), value))
        return false;
    instrument()->setParameter(index, value, 0);
    return true;
}

// Asks for the parameter info twice because the name depends on nameLength: once for the long
// label and once for the short one. Each length is one below its field to leave room for the zero.
bool Synth::getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
    if (instrument() == nullptr || properties == nullptr) return false;
    Trel::InstrumentParameterInfo info;
    info.nameLength = kVstMaxLabelLen - 1;
    instrument()->getParameterInfo(index, info);
    copyBounded(properties->label, ansi(info.name).c_str(), sizeof properties->label);
    Trel::InstrumentParameterInfo shortInfo;
    shortInfo.nameLength = kVstMaxShortLabelLen - 1;
    instrument()->getParameterInfo(index, shortInfo);
    copyBounded(properties->shortLabel, ansi(shortInfo.name).c_str(), sizeof properties->shortLabel);
    // Step kind 2 is a two-state parameter, shown to the host as a switch between 0 and 1.
    if (info.stepKind == 2) {
        properties->flags = kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        properties->minInteger = 0;
        properties->maxInteger = 1;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    } else if (info.stepKind > 2) {
        properties->flags = kVstParameterUsesIntStep;
        properties->minInteger = 0;
        properties->maxInteger = info.stepKind;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    } else {
        // Kinds below 2 end here, including the 0 that the instrument base answers by default. The
        // normal step divides the unit range into 1000 parts; the small step is a tenth of it and
        // the large one ten times as much.
        properties->flags = kVstParameterUsesFloatStep;
        properties->stepFloat = 0.001f;
        properties->smallStepFloat = 0.0001f;
        properties->largeStepFloat = 0.01f;
    }
    return true;
}

bool Synth::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (instrument() == nullptr || text == nullptr) return false;
    Zbl::String name;
    instrument()->getProgramName(index, name);
    copyBounded(text, ansi(name).c_str(), kProgramNameBytes);
    return true;
}

bool Synth::getEffectName(char* name) {
    copyBounded(name, kProductName, kEffectNameBytes);
    return true;
}

bool Synth::getProductString(char* text) {
    copyBounded(text, kProductName, kEffectNameBytes);
    return true;
}

bool Synth::getVendorString(char* text) {
    copyBounded(text, kVendorName, kVendorBytes);
    return true;
}

VstInt32 Synth::getVendorVersion() {
    const Rwo::AppModule* module = Rwo::AppModule::instance();
    return module != nullptr ? static_cast<VstInt32>(module->getVersionNumber()) : 0;
}

// The order decides where several tests hold: the synth flag beats any channel count, and six
// inputs with eight outputs count as surround because the inputs are looked at first.
VstPlugCategory Synth::getPlugCategory() {
    if ((cEffect.flags & effFlagsIsSynth) != 0) return kPlugCategSynth;
    if (cEffect.numInputs == 6) return kPlugCategSurroundFx;
    if (cEffect.numOutputs == 8) return kPlugCategSpacializer;
    return kPlugCategEffect;
}

// True does not mean that an editor exists, so callers must still check getEditor(). The request
// lives on this stack frame and may not be kept by its receiver beyond sendEvent.
bool Synth::createEditor() {
    if (getEditor() != nullptr) return true;
    ViewRequest request{instrument(), nullptr};
    Rwo::Application* application = Rwo::getApplication();
    // No generic editor is built yet: a view the application offers is left alone, and the host sees none.
    if (application != nullptr) application->sendEvent(kCreateViewCommand, &request);
    return true;
}

void Synth::destroyEditor() {
    AEffEditor* current = getEditor();
    if (current == nullptr) return;
    // Cleared before the delete, so code that runs during the editor's destruction finds no editor
    // and cannot delete it again.
    editor = nullptr;
    delete current;
}

void Synth::programsChanged() {
    // The base's own program number is brought up to date before the base handles the change.
    if (instrument() != nullptr) curProgram = instrument()->getProgram();
    InterfaceVST::programsChanged();
}

// Fills a record with the instrument's state for the host. The return value says that the code was
// handled; success is in record.result, which stays 3 without an instrument or when the storage
// does not open. record.data points into chunk and lasts until the storage is next closed.
bool Synth::vendorGet(std::int32_t code, void* data) {
    if (code != kStateQueryCode || data == nullptr) return InterfaceVST::vendorGet(code, data);
    HostStateRecord record;
    std::int32_t result = 3;
    if (instrument() != nullptr && reopenChunkStorage()) result = instrument()->writeHostState(chunk);
    record.data = chunk.storage().data();
    record.size = chunk.tell();
    record.result = result;
    // The record is built locally and copied as bytes, so data needs no particular alignment.
    std::memcpy(data, &record, sizeof record);
    return true;
}

// Takes the record vendorGet describes, applies its data and writes the same record back with a
// new result. As there, true means handled and result 3 means that nothing was read.
bool Synth::vendorSet(std::int32_t code, void* data, std::intptr_t value) {
    if (code != kStateApplyCode || data == nullptr) return InterfaceVST::vendorSet(code, data, value);
    HostStateRecord record;
    std::memcpy(&record, data, sizeof record);
    std::int32_t result = 3;
    // The bounds are checked before the size is narrowed to 32 bits: 0x7FFFFFFF bytes pass,
    // 0x80000000 are refused.
    if (instrument() != nullptr && record.data != nullptr && record.size >= 0 && record.size <= 0x7FFFFFFF) {
        // A stream of its own leaves chunk alone, so record.data may be the very pointer that
        // vendorGet handed out.
        Zbl::MemoryStream stream;
        stream.storage().openExternal(kReadOnly, record.data, static_cast<std::uint32_t>(record.size));
        result = instrument()->readHostState(stream);
    }
    record.result = result;
    std::memcpy(data, &record, sizeof record);
    return true;
}

} // namespace Zh::VST
