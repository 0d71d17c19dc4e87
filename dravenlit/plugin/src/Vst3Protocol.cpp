/*
 * Reads and writes the plug-in's saved state, and translates class ids, reserved parameter ids and
 * speaker arrangements for VST3. A record enters through parseProcessorState, which picks one of
 * two formats; the resulting ProcessorState can go on to applyProcessorValues, which sets the
 * parameters. plainStateRecord and chunkTrailer write what the parsers read, so a change of field
 * order or width must be made on both sides. The parsers share RecordReader, whose failure is
 * sticky, so several fields can be read in a row and checked once. A record cut short before its
 * values end gives nullopt, not a partial state.
 */
#include "dravenlit/plugin/Vst3Protocol.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/plugin/GenericPluginBase.h"
#include "platform/vst3/Sdk.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the state records are copied as little-endian words");

namespace vst3protocol {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/** A cursor over a record in memory: every read is checked against what remains, and a failed read leaves
    the cursor failed. */
class RecordReader {
public:
    // Holds a view, not a copy: the bytes must outlive the reader and whatever text() returns.
    explicit RecordReader(std::string_view recordBytes) : bytes(recordBytes) {}

    std::size_t remaining() const { return bytes.size() - position; }
    std::size_t consumed() const { return position; }
    bool good() const { return !failed; }

    // A wrong tag returns false without failing the cursor, which has already moved past the four
    // bytes. Callers must test the result itself, since good() can still be true.
    bool tagIs(std::string_view tag) {
        if (!take(4)) return false;
        return bytes.compare(position - 4, 4, tag) == 0;
    }
    // Returns 0 when fewer than four bytes remain, which looks like a stored 0; good() tells the
    // two apart. The copy also works at unaligned positions, such as after a name of odd length.
    std::int32_t int32() {
        std::int32_t value = 0;
        if (take(4)) std::memcpy(&value, bytes.data() + position - 4, 4);
        return value;
    }
    float float32() {
        float value = 0.0f;
        if (take(4)) std::memcpy(&value, bytes.data() + position - 4, 4);
        return value;
    }
    std::string_view text(std::size_t count) {
        if (!take(count)) return {};
        return bytes.substr(position - count, count);
    }
    /** count float32 values; the count is checked against the bytes before anything is allocated. */
    std::vector<float> floats(std::size_t count) {
        // Dividing what remains, instead of multiplying count, cannot overflow: with 10 bytes left
        // 10 / 4 is 2, so a count of 2 passes and 3 fails.
        if (count > remaining() / 4) {
            failed = true;
            return {};
        }
        std::vector<float> values(count);
        if (count > 0) std::memcpy(values.data(), bytes.data() + position, count * 4);
        position += count * 4;
        return values;
    }

private:
    bool take(std::size_t count) {
        // Position never passes the end, so the unsigned subtraction in remaining() cannot wrap.
        if (failed || count > remaining()) {
            failed = true;
            return false;
        }
        position += count;
        return true;
    }

    std::string_view bytes;
    std::size_t position = 0;
    bool failed = false;
};

void appendInt32(std::string& out, std::int32_t value) {
    char word[4];
    std::memcpy(word, &value, 4);
    out.append(word, 4);
}

void appendFloat(std::string& out, float value) {
    char word[4];
    std::memcpy(word, &value, 4);
    out.append(word, 4);
}

// The blob reports its own length, which places the trailer: a blob of two values ends after 20
// bytes and the trailer starts there. A missing or short trailer rejects the whole record,
// although the values were read.
std::optional<ProcessorState> parseChunkState(std::string_view bytes) {
    ProcessorState state;
    state.isChunk = true;
    std::size_t blobLength = 0;
    std::optional<std::vector<float>> values = parseStateBlob(bytes, blobLength);
    if (!values) return std::nullopt;
    state.values = std::move(*values);
    RecordReader trailer(bytes.substr(blobLength));
    // The trailer's version is not compared: later trailers keep the bypass in the same place.
    if (!trailer.tagIs(kChunkTrailerTag)) return std::nullopt;
    // Steps over the version word; without this the bypass would be taken from the version's
    // bytes.
    trailer.int32();
    state.bypass = trailer.float32();
    if (!trailer.good()) return std::nullopt;
    return state;
}

std::optional<ProcessorState> parsePlainState(std::string_view bytes) {
    ProcessorState state;
    RecordReader record(bytes);
    if (!record.tagIs(kPlainStateTag)) return std::nullopt;
    state.version = record.int32();
    if (!record.good() || state.version < 1 || state.version > kPlainStateVersion) return std::nullopt;
    const std::int32_t nameLength = record.int32();
    // A zero or negative length leaves the name empty. A length beyond the record fails the
    // reader, and the check after the count then rejects the record.
    if (nameLength > 0) state.presetName = std::string(record.text(static_cast<std::size_t>(nameLength)));
    // Version 1 has no bypass word; reading one there would swallow the value count.
    if (state.version >= 2) state.bypass = record.float32();
    const std::int32_t count = record.int32();
    if (!record.good()) return std::nullopt;
    // Clamping comes before the cast, which would turn a count of -1 into a huge size.
    state.values = record.floats(static_cast<std::size_t>(std::max(count, std::int32_t{0})));
    if (!record.good()) return std::nullopt;

    // What follows the values only carries the compatibility word: a record whose further-words count
    // cannot be read, that says it has none, or that promises a word it does not hold, keeps word 0.
    const std::int32_t furtherWords = record.int32();
    if (!record.good() || furtherWords < 1) return state;
    const std::int32_t word = record.int32();
    if (record.good()) state.compatibility = word;
    return state;
}

} // namespace

std::optional<std::array<char, 16>> classIdBytes(std::string_view registryForm) {
    if (registryForm.size() == 38 && registryForm.front() == '{' && registryForm.back() == '}')
        registryForm = registryForm.substr(1, 36);
    if (registryForm.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> written{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < registryForm.size(); ++i) {
        const char c = registryForm[i];
        // With hyphens forced at these four positions, exactly 32 digits remain, so nibble / 2
        // stays within the 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        // An even nibble is the high half: "4F" stores 0x40 first, then 0x40 | 0x0F = 0x4F.
        written[nibble / 2] =
            static_cast<std::uint8_t>(written[nibble / 2] | (digit << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    std::array<char, 16> id{};
    for (std::size_t i = 0; i < 16; ++i)
        id[i] = static_cast<char>(written[i]);
#if COM_COMPATIBLE
    // COM's GUID: the first three groups are little-endian numbers.
    constexpr std::array<std::size_t, 8> kSwapped{3, 2, 1, 0, 5, 4, 7, 6};
    // A text starting 01234567-89AB-CDEF yields the bytes 67 45 23 01 AB 89 EF CD; the last eight
    // bytes keep their written order.
    for (std::size_t i = 0; i < kSwapped.size(); ++i)
        id[i] = static_cast<char>(written[kSwapped[i]]);
#endif
    return id;
}

const char* reservedTitle(std::uint32_t id) {
    // Must come first, because the default branch below would title an unreserved id as a
    // controller.
    if (!isReserved(id)) return "";
    switch (id) {
    case kBypassId:
        return "Host Bypass";
    case kNoticeId:
    case kAllChangedId:
        return "Internal";
    case kPitchBendId:
        return "Pitch Bend";
    case kChannelPressureId:
        return "Channel Pressure";
    default:
        return "MIDI CC";
    }
}

// A row's index is the layout number that layoutOfArrangement returns, so the order of rows
// matters. The second member is a permutation of 0 to 9 that moves entries only within as many
// leading places as the mask has bits set: 0x37 has five, and its row leaves 5 to 9 in place.
const std::array<LayoutArrangement, 15> kLayoutArrangements{{
    {0x80000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x33, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x107, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x37, {0, 1, 3, 4, 2, 5, 6, 7, 8, 9}},
    {0x3F, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9}},
    {0x137, {0, 1, 3, 4, 2, 5, 6, 7, 8, 9}},
    {0x13F, {0, 1, 4, 5, 2, 6, 3, 7, 8, 9}},
    {0xF7, {0, 1, 5, 6, 3, 4, 2, 7, 8, 9}},
    {0x637, {0, 1, 5, 6, 3, 4, 2, 7, 8, 9}},
    {0xFF, {0, 1, 6, 7, 4, 5, 2, 3, 8, 9}},
    {0x63F, {0, 1, 6, 7, 4, 5, 2, 3, 8, 9}},
    {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
}};

std::int32_t layoutOfArrangement(std::uint64_t arrangement) {
    if (arrangement == kCentreArrangement) return 0;
    // Caught before the search, where 0 would match the first of the two zero rows and return 13.
    if (arrangement == 0) return -1;
    for (std::size_t i = 0; i < kLayoutArrangements.size(); ++i)
        if (kLayoutArrangements[i].arrangement == arrangement) return static_cast<std::int32_t>(i);
    return -1;
}

// On success consumed is 12 bytes of header plus 4 per value; on failure it is left untouched.
std::optional<std::vector<float>> parseStateBlob(std::string_view bytes, std::size_t& consumed) {
    RecordReader blob(bytes);
    if (!blob.tagIs(GenericPluginBase::kStateTag)) return std::nullopt;
    blob.int32();
    const std::int32_t count = blob.int32();
    if (!blob.good()) return std::nullopt;
    std::vector<float> values = blob.floats(static_cast<std::size_t>(std::max(count, std::int32_t{0})));
    if (!blob.good()) return std::nullopt;
    consumed = blob.consumed();
    return values;
}

std::optional<ProcessorState> parseProcessorState(std::string_view bytes, bool chunkProduct) {
    return chunkProduct ? parseChunkState(bytes) : parsePlainState(bytes);
}

// Values are matched to parameters by index. Three values for five parameters set 0 to 2 and put 3
// and 4 back to their defaults; surplus values are ignored. The state's bypass, preset name and
// compatibility word are left to the caller.
void applyProcessorValues(GenericPluginBase& target, const ProcessorState& state) {
    target.beginChange();
    for (int i = 0; i < target.parameterCount(); ++i) {
        AbstractPluginParameter& parameter = *target.parameter(i);
        const auto position = static_cast<std::size_t>(i);
        parameter.setValue(position < state.values.size() ? state.values[position] : parameter.defaultValue(),
                           GenericPluginBase::kFromHost);
    }
    target.allChanged();
    target.endChange();
}

std::string plainStateRecord(const std::string& presetName, float bypass, const std::vector<float>& values,
                             std::int32_t compatibility) {
    std::string record;
    // 28 is seven 4-byte fields: tag, version, name length, bypass, value count, further-words
    // count and compatibility word.
    record.reserve(28 + presetName.size() + 4 * values.size());
    record.append(kPlainStateTag, 4);
    appendInt32(record, kPlainStateVersion);
    appendInt32(record, static_cast<std::int32_t>(presetName.size()));
    record.append(presetName);
    appendFloat(record, bypass);
    appendInt32(record, static_cast<std::int32_t>(values.size()));
    for (float value : values)
        appendFloat(record, value);
    // The further-words count: parsePlainState ignores the compatibility word unless this is at
    // least 1.
    appendInt32(record, 1);
    appendInt32(record, compatibility);
    return record;
}

// Must directly follow the state blob, since parseChunkState expects the tag right after the last
// value.
std::string chunkTrailer(float bypass) {
    std::string trailer(kChunkTrailerTag, 4);
    appendInt32(trailer, kChunkTrailerVersion);
    appendFloat(trailer, bypass);
    return trailer;
}

} // namespace vst3protocol
