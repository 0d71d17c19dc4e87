/*
 * Turns version text into numbers and back, and stores a version in a stream as text. parse runs
 * VersionParser, which moves one position through the text and gathers numbers, then assigns the
 * first four by index. write emits a format number and the output of toText, and read hands that
 * text to parse, so the parser must keep accepting what toText prints.
 */
#include "kv70/repository/Version.h"

#include <string>
#include <vector>

#include "kv70/platform/Stream.h"

namespace Zh::MELO {

namespace {

/** The grammar: blanks, number, (separator number)*, separator*, tag. Every number that matches is
    collected at once, also inside a sequence that fails later. */
class VersionParser {
public:
    explicit VersionParser(const Zbl::String& source) : text(source) {}

    // "1.2-3 (R7)" gives 1, 2, 3, 7: the blank before the bracket is first taken as a separator,
    // given back when no number follows, then skipped before tag. The tag's number thus becomes
    // the build.
    std::vector<std::uint32_t> run() {
        while (at() == u' ' || at() == u'\t')
            ++position;
        if (!number()) return numbers;
        for (;;) {
            const std::size_t before = position;
            if (!separator() || !number()) {
                position = before;
                break;
            }
        }
        while (separator()) {
        }
        tag();
        return numbers;
    }

private:
    // The end reads as a zero unit, which matches nothing in the grammar, so callers need no
    // length check.
    char16_t at() const { return position < text.size() ? text[position] : u'\0'; }

    bool separator() {
        const char16_t c = at();
        if (c == u'.' || c == u'-' || c == u'_' || c == u'/' || c == u' ') {
            ++position;
            return true;
        }
        return false;
    }

    // Moves position only on success. 4294967295 matches and 4294967296 does not; the check after
    // each digit also keeps the 64-bit value from overflowing.
    bool number() {
        std::size_t end = position;
        std::uint64_t value = 0;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
            value = value * 10 + static_cast<std::uint64_t>(text[end] - u'0');
            // A run of digits whose value leaves 32 bits does not match at all.
            if (value > 0xFFFFFFFFu) return false;
            ++end;
        }
        if (end == position) return false;
        position = end;
        numbers.push_back(static_cast<std::uint32_t>(value));
        return true;
    }

    void tag() {
        const std::size_t before = position;
        if (at() != u'(') return;
        ++position;
        if (at() != u'C' && at() != u'R') {
            position = before;
            return;
        }
        ++position;
        if (!number() || at() != u')') {
            position = before;
            return;
        }
        ++position;
    }

    // A reference, so the source must outlive the parser.
    const Zbl::String& text;
    std::size_t position = 0;
    std::vector<std::uint32_t> numbers;
};

} // namespace

Zbl::String Version::toText(std::int32_t count) const {
    std::string text = std::to_string(major);
    if (count > 1) text += '.' + std::to_string(minor);
    if (count > 2) text += '.' + std::to_string(patch);
    if (count > 3) text += '.' + std::to_string(build);
    return Zbl::String::fromAscii(text);
}

void Version::parse(const Zbl::String& text) {
    const std::vector<std::uint32_t> numbers = VersionParser(text).run();
    const auto entry = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0u; };
    major = entry(0);
    minor = entry(1);
    patch = entry(2);
    hasBuild = numbers.size() >= 4 ? 1 : 0;
    build = hasBuild ? numbers[3] : 0;
}

bool Version::write(Zbl::Stream& stream) const {
    stream.writeInt32(1);
    stream.writeWString(toText(4));
    return stream.isGood();
}

bool Version::read(Zbl::Stream& stream) {
    // With another format number the fields keep their values and the string stays unread.
    if (stream.readInt32() != 1) return false;
    parse(stream.readWString());
    return true;
}

} // namespace Zh::MELO
