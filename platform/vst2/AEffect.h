/*
 * Fixes the numbers, record layouts and text sizes on which a host and a plug-in built separately
 * must agree. The host calls through the function pointers in AEffect, and the plug-in calls back
 * through audioMasterCallback; in both directions an opcode decides what index, value, ptr, opt
 * and the result mean. Enumerator values and field offsets are therefore the contract itself:
 * nothing may be inserted, reordered or resized, and retired entries keep their places. The
 * static_asserts stop the build when a checked value or layout moves.
 */
#pragma once

/** The VST 2.4 binary interface that hosts and plug-ins share: the effect record, the dispatcher and host
    opcodes and the records that cross between them. Global namespace and C-compatible layouts, as plug-in
    code written against the interface expects; plain C calling convention (cdecl on i386). Records that hold
   no pointer have the same layout in the 32- and the 64-bit build; the static_asserts below hold it so. */

#include <cstddef>
#include <cstdint>

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

/** Four characters packed big-end first, the form of magic numbers and unique IDs ('VstP', 'TsT1'). */
constexpr VstInt32 fourCharId(char a, char b, char c, char d) {
    // Going through unsigned char keeps a negative char from spreading its sign over the higher
    // bytes, and shifting as unsigned avoids signed overflow. 'V', 's', 't', 'P' are 0x56, 0x73,
    // 0x74, 0x50 and give 0x56737450.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Compared as a number, not as text: in little-endian memory its bytes read "PtsV".
inline constexpr VstInt32 kEffectMagic = fourCharId('V', 's', 't', 'P');
// Version 2.4 written as a four-digit decimal number.
inline constexpr VstInt32 kVstVersion = 2400;

// The callback types below take a pointer to the record, while the record holds members of those
// types, so the name has to be known first.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
/** The accumulating call: adds into the outputs. Deprecated since 2.4, still called by old hosts. */
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

/** The effect record the plug-in hands to its host; `object` points back at the plug-in's own class. */
struct AEffect {
    // Comes first, so that a host can test it before it relies on any other field. In the 64-bit
    // build four bytes of padding follow.
    VstInt32 magic; // kEffectMagic
    // One entry for all opcodes; ptr and the pointer-wide value and result can carry addresses in
    // both builds.
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // deprecated accumulating call
    // Parameters cross as floats from 0 to 1; any other range or unit is the plug-in's own
    // conversion.
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    // Valid parameter indexes run from 0 to numParams - 1.
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags; // VstAEffectFlags
    // Pointer-wide, so in the 64-bit build four bytes of padding after flags bring it to offset
    // 64.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // The plug-in's latency, which the host uses to line its output up with other tracks.
    VstInt32 initialDelay;  // frames
    VstInt32 realQualities; // deprecated
    VstInt32 offQualities;  // deprecated
    float ioRatio;          // deprecated
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the outputs, where process adds to them. Both have the same type, so the compiler
    // does not notice when they are swapped.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Part of the record's fixed size: a new field would have to take its bytes from here, not
    // extend the record.
    char future[56];
};

enum VstAEffectFlags : VstInt32 {
    // Each flag is one bit and they are combined with |. Bits 6 and 7 have no name here, so the
    // values jump from 1 << 5 to 1 << 8.
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1, // deprecated
    effFlagsHasVu = 1 << 2,   // deprecated
    effFlagsCanMono = 1 << 3, // deprecated
    effFlagsCanReplacing = 1 << 4,
    // Tells the host to save and restore state through effGetChunk and effSetChunk instead of
    // parameter by parameter.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,   // deprecated
    effFlagsExtHasBuffer = 1 << 11, // deprecated
    // Goes with processDoubleReplacing, as effFlagsCanReplacing goes with processReplacing.
    effFlagsCanDoubleReplacing = 1 << 12,
};

/** Host → plug-in, through AEffect::dispatcher. */
enum AEffectOpcodes : VstInt32 {
    // Values count up from 0 by position, so an entry put in or taken out renumbers all that
    // follow.
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    // The address of an ERect pointer crosses in ptr: the plug-in points it at a rectangle of its
    // own, which must outlive the call.
    effEditGetRect,
    // The parent window crosses in ptr; on X11 that is the window id itself and not an address to
    // read from.
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    // The plug-in hands out a pointer to its own memory and returns the size in bytes, so that
    // memory must stay valid after the call returns.
    effGetChunk,
    effSetChunk,
    // ptr carries a VstEvents list for the block about to be processed; its events are placed by
    // deltaFrames.
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};
// Spot checks along the count: an entry added or dropped moves the checked ones after it, and the
// build stops.
static_assert(effEditGetRect == 13 && effGetChunk == 23 && effProcessEvents == 25 && effCanDo == 51);
static_assert(effGetVstVersion == 58 && effShellGetNextPlugin == 70 && effGetNumMidiOutputChannels == 79);

/** Plug-in → host, through audioMasterCallback. */
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected, // deprecated
    // The explicit 6 skips the unused 5; without it this entry and all after it would be one too
    // low.
    audioMasterWantMidi = 6, // deprecated; 5 is unused
    // The result is the address of a VstTimeInfo carried as an integer, which is why the callback
    // returns a pointer-wide type. It can be zero when the host has no time to give.
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,                     // deprecated
    audioMasterTempoAt,                     // deprecated
    audioMasterGetNumAutomatableParameters, // deprecated
    audioMasterGetParameterQuantization,    // deprecated
    audioMasterIOChanged,
    audioMasterNeedIdle, // deprecated
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,         // deprecated
    audioMasterGetNextPlug,             // deprecated
    audioMasterWillReplaceOrAccumulate, // deprecated
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,         // deprecated
    audioMasterGetOutputSpeakerArrangement, // deprecated
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon, // deprecated
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,  // deprecated
    audioMasterCloseWindow, // deprecated
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    // Begin and end enclose the audioMasterAutomate calls of one gesture, such as one drag of a
    // knob, so the host can record it as a unit.
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterEditFile,                   // deprecated
    audioMasterGetChunkFile,               // deprecated
    audioMasterGetInputSpeakerArrangement, // deprecated
};
// audioMasterGetTime at 7 confirms the skipped 5; the other values catch shifts further down the
// list.
static_assert(audioMasterGetTime == 7 && audioMasterGetSampleRate == 16 && audioMasterOfflineStart == 25);
static_assert(audioMasterCanDo == 37 && audioMasterGetInputSpeakerArrangement == 49);

/** Text buffer sizes, terminating zero included, that each side may rely on. */
enum VstStringConstants : VstInt32 {
    // With the terminating zero counted, 23 characters of text fit.
    kVstMaxProgNameLen = 24,
    // Room for 7 characters: "-12.0 dB" has 8 and would need a ninth byte for its zero.
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    // This size and those of the label, short label and category label also set array lengths in
    // the records below, so changing one moves the fields behind those arrays.
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen = 100,
};

// ---- Events ----------------------------------------------------------------------------------------------

enum VstEventTypes : VstInt32 {
    // Starts at 1, so a zeroed record has no valid type. The retired types keep their numbers,
    // which puts kVstSysExType at 6.
    kVstMidiType = 1,
    kVstAudioType,     // deprecated
    kVstVideoType,     // deprecated
    kVstParameterType, // deprecated
    kVstTriggerType,   // deprecated
    kVstSysExType,
};

struct VstEvent {
    // The concrete records below begin with the same four fields, so a receiver reads type first
    // and then casts to the matching record.
    VstInt32 type;        // VstEventTypes
    // For a MIDI event this is 32 - 8 = 24.
    VstInt32 byteSize;    // of the whole event minus type and byteSize
    // In frames from 0 to the block length less one; it lets a note start inside a block and not
    // only at its edge.
    VstInt32 deltaFrames; // offset into the current block
    VstInt32 flags;
    // Fills the record to 32 bytes, the size of a VstMidiEvent. A system exclusive event is larger
    // in the 64-bit build, so events must not be copied by sizeof(VstEvent).
    char data[16];
};

enum VstMidiEventFlags : VstInt32 { kVstMidiEventIsRealtime = 1 << 0 };

struct VstMidiEvent {
    VstInt32 type; // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags; // VstMidiEventFlags
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // Plain char is signed on x86, so a note-on status of 0x90 reads as -112: mask with 0xFF
    // before comparing or shifting.
    char midiData[4]; // 1 to 3 MIDI bytes, the fourth is zero
    char detune;      // -64 to +63 cents
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    VstInt32 type; // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    // Length of the dump in bytes. It is needed because the data may hold zeros and has no
    // terminator to search for.
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    // The data lies outside the record, so copying the event copies only the pointer; a receiver
    // that needs the bytes later has to copy them too.
    char* sysexDump;
    VstIntPtr resvd2;
};

/** A list of events; the host allocates it with as many pointers as numEvents needs. */
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    // Two is only the declared length. Five events in the 64-bit build take 16 + 5 * 8 = 56 bytes,
    // while sizeof(VstEvents) is 32, so neither allocate nor copy a list by sizeof.
    VstEvent* events[2];
};

// ---- Time ------------------------------------------------------------------------------------------------

enum VstTimeInfoFlags : VstInt32 {
    // Two kinds of bits share the word: the low ones tell what the transport and automation are
    // doing, those from 1 << 8 up tell which fields of VstTimeInfo are filled in.
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    // Covers ppqPos alone; the bar start and the cycle have bits of their own. A field whose bit
    // is clear holds nothing to rely on.
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    // One bit answers for both cycleStartPos and cycleEndPos.
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

enum VstSmpteFrameRate : VstInt32 {
    // The values are codes and not rates: 3 means 30 frames per second. The codes 8 and 9 are not
    // named.
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13,
};

struct VstTimeInfo {
    // This field and sampleRate have no validity bit, unlike the other times and positions.
    double samplePos;     // of the current block's first frame, from the song start
    double sampleRate;    // Hz
    double nanoSeconds;   // system time
    // At a steady 120 beats per minute and 48000 Hz a quarter note lasts 24000 samples, so sample
    // 36000 is position 1.5.
    double ppqPos;        // musical position in quarter notes
    double tempo;         // beats per minute
    // Start of the bar being played: in 4/4 from the song start, ppqPos 9.5 lies in the bar that
    // began at 8.
    double barStartPos;   // quarter notes
    double cycleStartPos; // quarter notes
    double cycleEndPos;   // quarter notes
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate; // VstSmpteFrameRate
    VstInt32 samplesToNextClock;
    // Last in the record but to be read first, since it decides which other fields count.
    VstInt32 flags; // VstTimeInfoFlags
};

// ---- Host states -----------------------------------------------------------------------------------------

enum VstProcessLevels : VstInt32 {
    // Zero means unknown, so a host that answers nothing useful is not mistaken for one that names
    // a thread.
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser,
    // On this level the call comes from the audio thread, where waiting on locks, files or memory
    // allocation can cause dropouts.
    kVstProcessLevelRealtime,
    kVstProcessLevelPrefetch,
    kVstProcessLevelOffline,
};

enum VstAutomationStates : VstInt32 {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff,
    kVstAutomationRead,
    kVstAutomationWrite,
    kVstAutomationReadWrite,
};

enum VstHostLanguage : VstInt32 {
    // Starts at 1, so a zero result names no language.
    kVstLangEnglish = 1,
    kVstLangGerman,
    kVstLangFrench,
    kVstLangItalian,
    kVstLangSpanish,
    kVstLangJapanese,
};

enum VstProcessPrecision : VstInt32 {
    // The values are 0 and 1, not bit counts. The 64-bit choice makes sense only for a plug-in
    // that sets effFlagsCanDoubleReplacing.
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64,
};

enum VstPanLawType : VstInt32 {
    kLinearPanLaw = 0,
    kEqualPowerPanLaw,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugCategSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    // A container for several plug-ins, which the host lists one by one through
    // effShellGetNextPlugin.
    kPlugCategShell,
    kPlugCategGenerator,
    // The number of categories, 12, and not a category to report.
    kPlugCategMaxCount,
};

// ---- Editor ----------------------------------------------------------------------------------------------

struct ERect {
    // Top comes before left, unlike the usual x, y order: {0, 0, 300, 400} is 400 wide and 300
    // high. Sixteen bits limit each edge to 32767.
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

enum VstVirtualKey : unsigned char {
    // Starts at 1 because 0 in VstKeyCode::virt means that the key is a character.
    VKEY_BACK = 1,
    VKEY_TAB,
    VKEY_CLEAR,
    VKEY_RETURN,
    VKEY_PAUSE,
    VKEY_ESCAPE,
    VKEY_SPACE,
    VKEY_NEXT,
    VKEY_END,
    VKEY_HOME,
    VKEY_LEFT,
    VKEY_UP,
    VKEY_RIGHT,
    VKEY_DOWN,
    VKEY_PAGEUP,
    VKEY_PAGEDOWN,
    VKEY_SELECT,
    VKEY_PRINT,
    VKEY_ENTER,
    VKEY_SNAPSHOT,
    VKEY_INSERT,
    VKEY_DELETE,
    VKEY_HELP,
    // The ten digits are consecutive, so virt - VKEY_NUMPAD0 is the digit: 29 - 24 = 5.
    VKEY_NUMPAD0,
    VKEY_NUMPAD1,
    VKEY_NUMPAD2,
    VKEY_NUMPAD3,
    VKEY_NUMPAD4,
    VKEY_NUMPAD5,
    VKEY_NUMPAD6,
    VKEY_NUMPAD7,
    VKEY_NUMPAD8,
    VKEY_NUMPAD9,
    VKEY_MULTIPLY,
    VKEY_ADD,
    VKEY_SEPARATOR,
    VKEY_SUBTRACT,
    VKEY_DECIMAL,
    VKEY_DIVIDE,
    // Consecutive up to VKEY_F12, so virt - VKEY_F1 + 1 is the key's number: 43 gives F4.
    VKEY_F1,
    VKEY_F2,
    VKEY_F3,
    VKEY_F4,
    VKEY_F5,
    VKEY_F6,
    VKEY_F7,
    VKEY_F8,
    VKEY_F9,
    VKEY_F10,
    VKEY_F11,
    VKEY_F12,
    VKEY_NUMLOCK,
    VKEY_SCROLL,
    VKEY_SHIFT,
    VKEY_CONTROL,
    VKEY_ALT,
    VKEY_EQUALS,
};
// Checks the start of both runs that arithmetic depends on, and the last key for the total.
static_assert(VKEY_ENTER == 19 && VKEY_NUMPAD0 == 24 && VKEY_F1 == 40 && VKEY_EQUALS == 57);

enum VstModifierKey : unsigned char {
    // Single bits, so test with & and not with ==: shift and control together are 1 | 8 = 9.
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3,
};

/** A key as effEditKeyDown/Up carry it: character in index, virt in value, modifier in opt. */
struct VstKeyCode {
    VstInt32 character;
    // One byte wide, as is the type under VstVirtualKey, so each of its values fits.
    unsigned char virt;     // VstVirtualKey, 0 when the key is a character
    unsigned char modifier; // VstModifierKey bits
};

// ---- Pins, parameters, speakers --------------------------------------------------------------------------

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    // Makes arrangementType count; without this bit the pin is described by the stereo bit.
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags;           // VstPinPropertiesFlags
    VstInt32 arrangementType; // VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen];
    // Brings the record to 128 bytes: 64 + 4 + 4 + 8 + 48.
    char future[48];
};

enum VstParameterFlags : VstInt32 {
    // Most of these bits tell which fields of VstParameterProperties are filled in: the integer
    // range, the float steps, the integer steps, the display index or the category.
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties {
    // The three float steps count only with kVstParameterUsesFloatStep set.
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    VstInt32 flags; // VstParameterFlags
    // Range and steps have separate bits, so a parameter may give minInteger and maxInteger
    // without integer steps.
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    VstInt16 displayIndex;
    VstInt16 category; // 0: none, else 1-based
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};

enum VstSpeakerType : VstInt32 {
    // Out of sequence at the largest positive value; the explicit 0 on the next entry starts the
    // real count.
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL,
    kSpeakerR,
    kSpeakerC,
    kSpeakerLfe,
    kSpeakerLs,
    kSpeakerRs,
    kSpeakerLc,
    kSpeakerRc,
    kSpeakerS,
    // A second name for the value 9, so the next entry goes on at 10. A switch cannot have a case
    // for both names.
    kSpeakerCs = kSpeakerS,
    kSpeakerSl,
    kSpeakerSr,
    kSpeakerTm,
    kSpeakerTfl,
    kSpeakerTfc,
    kSpeakerTfr,
    kSpeakerTrl,
    kSpeakerTrc,
    kSpeakerTrr,
    kSpeakerLfe2,
};

struct VstSpeakerProperties {
    float azimuth;   // radians, -pi to pi
    float elevation; // radians, -pi/2 to pi/2
    float radius;    // metres
    float reserved;
    char name[kVstMaxNameLen];
    VstInt32 type; // VstSpeakerType
    char future[28];
};

enum VstSpeakerArrangementType : VstInt32 {
    // Negative values stand for the special cases; the named layouts count up from 0.
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo,
    kSpeakerArrStereoSurround,
    kSpeakerArrStereoCenter,
    kSpeakerArrStereoSide,
    kSpeakerArrStereoCLfe,
    kSpeakerArr30Cine,
    kSpeakerArr30Music,
    kSpeakerArr31Cine,
    kSpeakerArr31Music,
    kSpeakerArr40Cine,
    kSpeakerArr40Music,
    kSpeakerArr41Cine,
    kSpeakerArr41Music,
    kSpeakerArr50,
    kSpeakerArr51,
    kSpeakerArr60Cine,
    kSpeakerArr60Music,
    kSpeakerArr61Cine,
    kSpeakerArr61Music,
    kSpeakerArr70Cine,
    kSpeakerArr70Music,
    kSpeakerArr71Cine,
    kSpeakerArr71Music,
    kSpeakerArr80Cine,
    kSpeakerArr80Music,
    kSpeakerArr81Cine,
    kSpeakerArr81Music,
    kSpeakerArr102,
    // The number of named layouts, 29, with the two negative values left out.
    kNumSpeakerArr,
};
static_assert(kSpeakerArr50 == 14 && kSpeakerArr71Music == 23 && kSpeakerArr102 == 28);

/** Declared with eight speakers; a record for more channels is allocated longer (numChannels entries). */
struct VstSpeakerArrangement {
    VstInt32 type; // VstSpeakerArrangementType
    // Says how many entries of speakers count: stereo uses the first two, and beyond eight the
    // record must have been allocated for them.
    VstInt32 numChannels;
    // Each entry takes 112 bytes after an 8-byte head, so twelve channels need 8 + 12 * 112 = 1352
    // bytes and not sizeof, which is 904.
    VstSpeakerProperties speakers[8];
};

// ---- Banks, MIDI programs, variable I/O ------------------------------------------------------------------

struct VstPatchChunkInfo {
    VstInt32 version;
    // Travels ahead of a saved bank or program, so the plug-in can refuse data written by another
    // one before it is loaded.
    VstInt32 pluginUniqueID;
    VstInt32 pluginVersion;
    VstInt32 numElements; // programs of a bank, parameters of a program
    char future[48];
};

enum VstMidiProgramNameFlags : VstInt32 { kMidiIsOmni = 1 };

struct MidiProgramName {
    // Filled in by the host to ask about one program; the plug-in answers in the remaining fields.
    VstInt32 thisProgramIndex;
    char name[kVstMaxNameLen];
    // The -1 depends on char being signed, as it is on x86.
    char midiProgram; // -1: off
    char midiBankMsb; // -1: off
    char midiBankLsb; // -1: off
    char reserved;
    VstInt32 parentCategoryIndex; // -1: no parent
    VstInt32 flags;               // VstMidiProgramNameFlags
};

struct MidiProgramCategory {
    VstInt32 thisCategoryIndex;
    char name[kVstMaxNameLen];
    // Categories form a tree through these indexes.
    VstInt32 parentCategoryIndex;
    VstInt32 flags;
};

struct MidiKeyName {
    // Key names belong to a program, so the program index and the key number together select the
    // answer.
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber; // 0 to 127
    char keyName[kVstMaxNameLen];
    VstInt32 reserved;
    VstInt32 flags;
};

struct VstVariableIo {
    float** inputs;
    float** outputs;
    // Input and output lengths are separate because a process that changes speed takes in and
    // gives out different numbers of samples.
    VstInt32 numSamplesInput;
    VstInt32 numSamplesOutput;
    // Pointers, so that the plug-in can write back how much it consumed; numSamplesOutputProcessed
    // does the same for what it produced.
    VstInt32* numSamplesInputProcessed;
    VstInt32* numSamplesOutputProcessed;
};

// ---- Layouts ---------------------------------------------------------------------------------------------

namespace vst2_layout {
// Picks the expected number in the checks below: the first is for 64-bit pointers, the second for
// 32-bit ones.
inline constexpr bool kIs64 = sizeof(void*) == 8;
} // namespace vst2_layout

// Those checks know only these two pointer sizes, so any other is refused first.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(sizeof(float) == 4 && sizeof(double) == 8);

static_assert(sizeof(AEffect) == (vst2_layout::kIs64 ? 192 : 144));
// In 64 bits, magic with its padding takes 8 bytes and four pointers 32, which gives 40; in 32
// bits it is 4 + 16 = 20.
static_assert(offsetof(AEffect, numPrograms) == (vst2_layout::kIs64 ? 40 : 20));
static_assert(offsetof(AEffect, flags) == (vst2_layout::kIs64 ? 56 : 36));
// Two reserved words lie in front: 64 + 2 * 8 = 80, or 40 + 2 * 4 = 48 where flags needs no
// padding after it.
static_assert(offsetof(AEffect, initialDelay) == (vst2_layout::kIs64 ? 80 : 48));
static_assert(offsetof(AEffect, object) == (vst2_layout::kIs64 ? 96 : 64));
static_assert(offsetof(AEffect, uniqueID) == (vst2_layout::kIs64 ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (vst2_layout::kIs64 ? 120 : 80));
// The 56 spare bytes complete the record: 136 + 56 = 192 and 88 + 56 = 144.
static_assert(offsetof(AEffect, future) == (vst2_layout::kIs64 ? 136 : 88));

static_assert(sizeof(VstEvent) == 32 && offsetof(VstEvent, data) == 16);
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28 && offsetof(VstMidiEvent, reserved2) == 31);
// The 64-bit record has four bytes of padding after dumpBytes: 24 + 3 * 8 = 48. In 32 bits it is
// 20 + 3 * 4 = 32.
static_assert(sizeof(VstMidiSysexEvent) == (vst2_layout::kIs64 ? 48 : 32));
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == (vst2_layout::kIs64 ? 32 : 24));
static_assert(sizeof(VstEvents) == (vst2_layout::kIs64 ? 32 : 16));
static_assert(offsetof(VstEvents, events) == (vst2_layout::kIs64 ? 16 : 8));

// Eight doubles and six 32-bit integers, 64 + 24. With the doubles in front, the size is the same
// whether the platform aligns them to 4 or to 8 bytes.
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32 && offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64 && offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(ERect) == 8 && offsetof(ERect, right) == 6);
// The fields take 6 bytes; two bytes of padding round the record up to its 4-byte alignment.
static_assert(sizeof(VstKeyCode) == 8 && offsetof(VstKeyCode, modifier) == 5);

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64 && offsetof(VstPinProperties, shortLabel) == 72);

static_assert(sizeof(VstParameterProperties) == 152);
// Three floats and a 64-byte label: 12 + 64 = 76.
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
// Four 16-bit fields after offset 104 end at 112, so the label follows without a gap.
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);

static_assert(sizeof(VstSpeakerProperties) == 112 && offsetof(VstSpeakerProperties, type) == 80);
static_assert(sizeof(VstSpeakerArrangement) == 904 && offsetof(VstSpeakerArrangement, speakers) == 8);

static_assert(sizeof(VstPatchChunkInfo) == 64);
static_assert(sizeof(MidiProgramName) == 80 && offsetof(MidiProgramName, parentCategoryIndex) == 72);
// The only one of the three MIDI name records that is 76 bytes long: it has one 32-bit word less
// than the others.
static_assert(sizeof(MidiProgramCategory) == 76 && offsetof(MidiProgramCategory, flags) == 72);
static_assert(sizeof(MidiKeyName) == 80 && offsetof(MidiKeyName, flags) == 76);
// Four pointers and two 32-bit counts: 32 + 8 = 40, or 16 + 8 = 24.
static_assert(sizeof(VstVariableIo) == (vst2_layout::kIs64 ? 40 : 24));
