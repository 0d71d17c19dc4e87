#include "platform/vst3/Strings.h"

#include <algorithm>
#include <cstddef>

namespace platform::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/** Decodes one character at text[at], moving at past it. A malformed sequence yields U+FFFD and is skipped
    only as far as its longest valid beginning, so that the next character is not lost with it. */
char32_t decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t code = 0;
    unsigned char low = 0x80; // the second byte's range narrows for overlong, surrogate and too-high forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        if (at >= text.size()) return kReplacement;
        const auto next = static_cast<unsigned char>(text[at]);
        if (next < low || next > high) return kReplacement;
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (next & 0x3F);
        ++at;
    }
    return code;
}

/** The units of one character: 1 or 2 written to units. */
int encodeUtf16(char32_t code, char16_t units[2]) {
    if (code < 0x10000) {
        units[0] = static_cast<char16_t>(code);
        return 1;
    }
    code -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (code >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    return 2;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/** Units before the terminator, at most count. */
std::size_t unitLength(const Steinberg::Vst::TChar* text, Steinberg::int32 count) {
    if (text == nullptr || count <= 0) return 0;
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(count) && text[length] != 0)
        ++length;
    return length;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

void copyWidened(Steinberg::Vst::TChar* target, Steinberg::int32 capacity, std::string_view text) {
    if (target == nullptr || capacity <= 0) return;
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    for (std::size_t i = 0; i < length; ++i)
        target[i] = static_cast<Steinberg::Vst::TChar>(static_cast<unsigned char>(text[i]));
    target[length] = 0;
}

void copyUtf8(Steinberg::Vst::TChar* target, Steinberg::int32 capacity, std::string_view text) {
    if (target == nullptr || capacity <= 0) return;
    const auto room = static_cast<std::size_t>(capacity - 1);
    std::size_t written = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        char16_t units[2];
        const int count = encodeUtf16(decodeUtf8(text, at), units);
        // A pair that does not fit whole is left out: half of it would be an unpaired surrogate.
        if (written + static_cast<std::size_t>(count) > room) break;
        for (int i = 0; i < count; ++i)
            target[written++] = static_cast<Steinberg::Vst::TChar>(units[i]);
    }
    target[written] = 0;
}

void copyBytes(char* target, Steinberg::int32 capacity, std::string_view text) {
    if (target == nullptr || capacity <= 0) return;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    // A cut inside a UTF-8 sequence would leave a broken character: the cut moves back to its lead byte,
    // at most three bytes (further back the text is no UTF-8, and is cut where it is).
    const auto continues = [&](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u;
    };
    if (length < text.size()) {
        std::size_t cut = length;
        for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back)
            --cut;
        if (!continues(cut)) length = cut;
    }
    std::copy_n(text.data(), length, target);
    target[length] = 0;
}

std::string narrowed(const Steinberg::Vst::TChar* text, Steinberg::int32 count) {
    const std::size_t length = unitLength(text, count);
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

std::string utf8Of(const Steinberg::Vst::TChar* text, Steinberg::int32 count) {
    const std::size_t length = unitLength(text, count);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        if (isHighSurrogate(unit) && i + 1 < length && isLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
            const char32_t code =
                0x10000 + ((char32_t{unit} - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            appendUtf8(out, code);
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf16Of(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char16_t units[2];
        const int count = encodeUtf16(decodeUtf8(utf8, at), units);
        out.append(units, static_cast<std::size_t>(count));
    }
    return out;
}

} // namespace platform::vst3
