// The definitions the interface headers declare but leave to the implementation: the interface ids and the
// id class. Ids keep the byte order INLINE_UID gives them on this platform (each 32-bit group big-endian).

#include "platform/vst3/Sdk.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

namespace Steinberg {

namespace FUnknownPrivate {

// fetch_add gives the value from before the addition, so amount is added once more to return the
// new one. With value 2 and amount -2 it stores 0 and returns 0.
int32 PLUGIN_API atomicAdd(int32& value, int32 amount) {
    return std::atomic_ref<int32>(value).fetch_add(amount) + amount;
}

} // namespace FUnknownPrivate

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Takes both letter cases, which is why lower-case ids parse. The result is 0 to 15, or -1 as the
// failure mark that readHexBytes tests for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes are read as unsigned so that one of 0x80 or more is not sign-extended, and widened to
// uint32 before shifting so that << 24 stays clear of int's sign bit. Bytes E8 31 FF 31 give
// 0xE831FF31. first must not exceed 12.
uint32 readLong(const TUID data, int first) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return (uint32{bytes[first]} << 24) | (uint32{bytes[first + 1]} << 16) | (uint32{bytes[first + 2]} << 8) |
           uint32{bytes[first + 3]};
}

// The inverse of readLong: the highest byte goes first whatever the machine's own byte order, and
// each cast keeps just the low eight bits.
void writeLong(TUID data, int first, uint32 value) {
    data[first] = static_cast<int8>(value >> 24);
    data[first + 1] = static_cast<int8>(value >> 16);
    data[first + 2] = static_cast<int8>(value >> 8);
    data[first + 3] = static_cast<int8>(value);
}

// Writes two characters and no terminator, which is left to the caller. The byte is made unsigned
// first, since a negative int8 shifted right would give a negative index into kHexDigits.
void writeHexByte(char8* target, int8 byte) {
    const auto value = static_cast<unsigned char>(byte);
    target[0] = kHexDigits[value >> 4];
    target[1] = kHexDigits[value & 0x0F];
}

/** Reads count bytes as hex pairs; false at the first character that is no hex digit. */
bool readHexBytes(const char8* text, int8* target, int count) {
    // The length of text is not checked here: callers must have made sure of 2 * count characters.
    // On failure target may be partly written, so callers pass a temporary instead of the id
    // itself.
    for (int i = 0; i < count; ++i) {
        const int high = hexValue(text[2 * i]);
        if (high < 0) return false;
        const int low = hexValue(text[2 * i + 1]);
        if (low < 0) return false;
        target[i] = static_cast<int8>((high << 4) | low);
    }
    return true;
}

// The registry form's groups: how many bytes each holds, in the order the bytes are stored.
constexpr int kRegistryGroups[] = {4, 2, 2, 2, 6};
constexpr std::size_t kRegistryLength = 38; // braces, 32 digits, 4 dashes

} // namespace

FUID::FUID() {
    std::memset(data, 0, sizeof(TUID));
}

FUID::FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    from4Int(l1, l2, l3, l4);
}

FUID::FUID(const FUID& other) {
    std::memcpy(data, other.data, sizeof(TUID));
}

// The header declares the move members only where it trusts the standard library (never for clang on Linux,
// which calls itself GCC 4): they are defined exactly where they are declared.
#if SMTG_CPP11_STDLIBSUPPORT
FUID::FUID(FUID&& other) {
    // An id owns nothing, so a move is a plain copy and the source keeps its value.
    std::memcpy(data, other.data, sizeof(TUID));
}

FUID& FUID::operator=(FUID&& other) {
    // memmove, unlike memcpy, allows source and target to be the same bytes, as they are in a
    // self-assignment.
    std::memmove(data, other.data, sizeof(TUID));
    return *this;
}
#endif

FUID& FUID::operator=(const FUID& f) {
    std::memmove(data, f.data, sizeof(TUID));
    return *this;
}

// Draws four 32-bit groups. The random device may throw when it is made or read; that becomes
// false, and data may then already hold some new groups, so the id is to be used only after true.
bool FUID::generate() {
    try {
        std::random_device source;
        for (int i = 0; i < 16; i += 4)
            writeLong(data, i, static_cast<uint32>(source()));
    } catch (...) {
        return false;
    }
    // A random (version 4) id of the variant the registry form implies.
    data[6] = static_cast<int8>((data[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF and 0x00 becomes
    // 0x80. This bit also means that a generated id passes isValid.
    data[8] = static_cast<int8>((data[8] & 0x3F) | 0x80);
    return true;
}

// Valid means no more than not all zero, the state the default constructor leaves.
bool FUID::isValid() const {
    for (const int8 byte : data)
        if (byte != 0) return true;
    return false;
}

uint32 FUID::getLong1() const {
    return readLong(data, 0);
}
uint32 FUID::getLong2() const {
    return readLong(data, 4);
}
uint32 FUID::getLong3() const {
    return readLong(data, 8);
}
uint32 FUID::getLong4() const {
    return readLong(data, 12);
}

void FUID::from4Int(uint32 d1, uint32 d2, uint32 d3, uint32 d4) {
    writeLong(data, 0, d1);
    writeLong(data, 4, d2);
    writeLong(data, 8, d3);
    writeLong(data, 12, d4);
}

void FUID::to4Int(uint32& d1, uint32& d2, uint32& d3, uint32& d4) const {
    d1 = getLong1();
    d2 = getLong2();
    d3 = getLong3();
    d4 = getLong4();
}

// string must have room for 33 characters: 32 digits and the terminator.
void FUID::toString(char8* string) const {
    if (string == nullptr) return;
    for (int i = 0; i < 16; ++i)
        writeHexByte(string + 2 * i, data[i]);
    string[32] = 0;
}

// The length test comes first so that the digit reading cannot run past the terminator. Parsing
// goes to a temporary, so a bad digit at the very end still leaves the id as it was.
bool FUID::fromString(const char8* string) {
    if (string == nullptr || std::strlen(string) != 32) return false;
    TUID parsed;
    if (!readHexBytes(string, parsed, 16)) return false;
    std::memcpy(data, parsed, sizeof(TUID));
    return true;
}

// string must have room for 39 characters: the 38 of the registry form and the terminator.
void FUID::toRegistryString(char8* string) const {
    if (string == nullptr) return;
    char8* out = string;
    *out++ = '{';
    int byte = 0;
    // byte counts the bytes already written, so the dash is left out just before the first group;
    // the others get theirs before bytes 4, 6, 8 and 10.
    for (const int group : kRegistryGroups) {
        if (byte != 0) *out++ = '-';
        for (int i = 0; i < group; ++i, ++byte, out += 2)
            writeHexByte(out, data[byte]);
    }
    *out++ = '}';
    *out = 0;
}

bool FUID::fromRegistryString(const char8* string) {
    if (string == nullptr || std::strlen(string) != kRegistryLength || string[0] != '{' ||
        string[kRegistryLength - 1] != '}')
        return false;
    TUID parsed;
    const char8* in = string + 1;
    int byte = 0;
    for (const int group : kRegistryGroups) {
        // The test also steps over the dash. For the first group byte is 0, so in is neither
        // compared nor moved.
        if (byte != 0 && *in++ != '-') return false;
        if (!readHexBytes(in, parsed + byte, group)) return false;
        in += 2 * group;
        byte += group;
    }
    std::memcpy(data, parsed, sizeof(TUID));
    return true;
}

void FUID::print(char8* string, int32 style) const {
    const char* format = nullptr;
    switch (style) {
    case kDECLARE_UID:
        format = "DECLARE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
        break;
    case kFUID:
        format = "FUID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
        break;
    case kCLASS_UID:
        format = "DECLARE_CLASS_IID (Interface, 0x%08X, 0x%08X, 0x%08X, 0x%08X)";
        break;
    // Takes in the inline style as well as unknown style numbers.
    default:
        format = "INLINE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
        break;
    }
    // The longest form, the class one, comes to 77 characters and a terminator, so 96 bytes hold
    // each of them.
    char text[96];
    std::snprintf(text, sizeof(text), format, getLong1(), getLong2(), getLong3(), getLong4());
    // The caller's buffer comes without a size and must hold the chosen form, up to 78 bytes. A
    // null string sends the text to stderr instead.
    if (string != nullptr)
        std::strcpy(string, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

} // namespace Steinberg

// One definition for each interface id the headers declare.
namespace Steinberg {
// An interface added to the headers needs its own line in the matching namespace here, or code
// that uses its iid will not link.
DEF_CLASS_IID(FUnknown)
DEF_CLASS_IID(IBStream)
DEF_CLASS_IID(ISizeableStream)
DEF_CLASS_IID(IPluginBase)
DEF_CLASS_IID(IPluginFactory)
DEF_CLASS_IID(IPluginFactory2)
DEF_CLASS_IID(IPluginFactory3)
DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace Steinberg::Linux {
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IRunLoop)
} // namespace Steinberg::Linux

namespace Steinberg::Vst {
DEF_CLASS_IID(IAttributeList)
DEF_CLASS_IID(IStreamAttributes)
DEF_CLASS_IID(IComponent)
DEF_CLASS_IID(IAudioProcessor)
DEF_CLASS_IID(IAudioPresentationLatency)
DEF_CLASS_IID(IProcessContextRequirements)
DEF_CLASS_IID(IComponentHandler3)
DEF_CLASS_IID(IContextMenuTarget)
DEF_CLASS_IID(IContextMenu)
DEF_CLASS_IID(IComponentHandler)
DEF_CLASS_IID(IComponentHandler2)
DEF_CLASS_IID(IComponentHandlerBusActivation)
DEF_CLASS_IID(IProgress)
DEF_CLASS_IID(IEditController)
DEF_CLASS_IID(IEditController2)
DEF_CLASS_IID(IMidiMapping)
DEF_CLASS_IID(IEditControllerHostEditing)
DEF_CLASS_IID(INoteExpressionController)
DEF_CLASS_IID(IKeyswitchController)
DEF_CLASS_IID(IEventList)
DEF_CLASS_IID(IMessage)
DEF_CLASS_IID(IConnectionPoint)
DEF_CLASS_IID(IHostApplication)
DEF_CLASS_IID(IVst3ToVst2Wrapper)
DEF_CLASS_IID(IVst3ToAUWrapper)
DEF_CLASS_IID(IVst3ToAAXWrapper)
DEF_CLASS_IID(IVst3WrapperMPESupport)
DEF_CLASS_IID(IParamValueQueue)
DEF_CLASS_IID(IParameterChanges)
DEF_CLASS_IID(IParameterFinder)
DEF_CLASS_IID(IUnitHandler)
DEF_CLASS_IID(IUnitHandler2)
DEF_CLASS_IID(IUnitInfo)
DEF_CLASS_IID(IProgramListData)
DEF_CLASS_IID(IUnitData)
} // namespace Steinberg::Vst

namespace Steinberg::Vst::ChannelContext {
DEF_CLASS_IID(IInfoListener)
} // namespace Steinberg::Vst::ChannelContext

namespace Presonus {
DEF_CLASS_IID(IContextInfoProvider)
DEF_CLASS_IID(IContextInfoProvider2)
DEF_CLASS_IID(IContextInfoHandler)
DEF_CLASS_IID(IContextInfoHandler2)
DEF_CLASS_IID(IGainReductionInfo)
DEF_CLASS_IID(IPlugInViewScaling)
} // namespace Presonus
