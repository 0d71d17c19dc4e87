/*
 * Turns a key's values into lines of text and back. parseLine splits a line into a quoted name, a
 * type word and a payload, which goes to the parser for that type; formatLine writes the same
 * form, so an entry with a valid name parses back to an equal one. readEntries collects chunks
 * from a descriptor into whole lines, passes them to parseLine and drops those it refuses. No
 * state is kept between calls.
 */
#include "platform/settings/src/SettingsFile.h"

#include <cerrno>
#include <map>
#include <unistd.h>

namespace platform::settings {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kNumberDigits = 8;

// Takes an unsigned char because a plain char may be signed: the UTF-8 byte 0xc3 would then be
// negative and count as a control character.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/** Two hex digits at text[at]; -1 when there are not two. */
int hexByte(std::string_view text, std::size_t at) {
    // Also catches a trailing comma in a byte list: for "01," the second call has at = 3, and 5 >
    // 3 gives -1.
    if (at + 2 > text.size()) return -1;
    const int high = hexValue(text[at]);
    const int low = hexValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

void appendHexByte(std::string& out, unsigned value) {
    out += kHexDigits[(value >> 4) & 0xf];
    out += kHexDigits[value & 0xf];
}

// Line breaks come out as escapes, so the result stays on one line whatever the text holds.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (isControl(static_cast<unsigned char>(c))) {
                out += "\\x";
                appendHexByte(out, static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

/** A quoted text starting at line[at]; on success at is just past its closing quote. */
std::optional<std::string> parseQuoted(std::string_view line, std::size_t& at) {
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    std::string text;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Set only on success, so the caller can go on from here to what follows the quote.
            at = i + 1;
            return text;
        }
        // The writer escapes these bytes, so a raw one means the line was not written by
        // appendQuoted.
        if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i >= line.size()) return std::nullopt;
        switch (line[i]) {
        case '\\':
            text += '\\';
            break;
        case '"':
            text += '"';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'x': {
            const int value = hexByte(line, i + 1);
            if (value < 0) return std::nullopt;
            text += static_cast<char>(value);
            // i stands on the 'x'; this moves it to the second digit, and the loop's own step goes
            // past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt; // no closing quote
}

std::optional<std::uint32_t> parseNumber(std::string_view payload) {
    // Exactly eight digits fill 32 bits, so the shifts below cannot lose a digit: "0000038e" gives
    // 910.
    if (payload.size() != kNumberDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : payload) {
        const int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> parseBytes(std::string_view payload) {
    std::vector<std::uint8_t> bytes;
    // No bytes is a valid value, but the loop below needs at least one pair.
    if (payload.empty()) return bytes;
    std::size_t at = 0;
    while (true) {
        const int value = hexByte(payload, at);
        if (value < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        at += 2;
        // The list may end only right after a pair: "01,02" returns at 5, while "01,0" fails in
        // hexByte.
        if (at == payload.size()) return bytes;
        if (payload[at] != ',') return std::nullopt;
        ++at;
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool isValidValueName(std::string_view name) {
    for (const char c : name) {
        if (isControl(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::optional<Entry> parseLine(std::string_view line) {
    // A file edited on Windows may carry carriage returns.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t at = 0;
    std::optional<std::string> name = parseQuoted(line, at);
    // Checked after unescaping, since an escape such as \x01 can put a control character into a
    // name that parsed well.
    if (!name || !isValidValueName(*name)) return std::nullopt;
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    const std::string_view typed = line.substr(at + 1);

    if (startsWith(typed, "text:")) {
        // Skips '=' and the five characters of "text:". For "A"=text:"b", at is 3 and textAt 9,
        // the opening quote.
        std::size_t textAt = at + 1 + 5;
        std::optional<std::string> text = parseQuoted(line, textAt);
        // Anything after the closing quote, even a space, refuses the line.
        if (!text || textAt != line.size()) return std::nullopt;
        return Entry{std::move(*name), std::move(*text)};
    }
    if (startsWith(typed, "dword:")) {
        const std::optional<std::uint32_t> number = parseNumber(typed.substr(6));
        if (!number) return std::nullopt;
        return Entry{std::move(*name), *number};
    }
    if (startsWith(typed, "hex:")) {
        std::optional<std::vector<std::uint8_t>> bytes = parseBytes(typed.substr(4));
        if (!bytes) return std::nullopt;
        return Entry{std::move(*name), std::move(*bytes)};
    }
    return std::nullopt;
}

// Checks neither the name nor the length; the caller must, or readEntries will later drop the
// line.
std::string formatLine(const Entry& entry) {
    std::string line;
    appendQuoted(line, entry.name);
    line += '=';
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
        line += "text:";
        appendQuoted(line, *text);
    } else if (const auto* number = std::get_if<std::uint32_t>(&entry.value)) {
        line += "dword:";
        // Highest digit first and with leading zeros, as parseNumber needs all eight.
        for (int shift = 28; shift >= 0; shift -= 4)
            line += kHexDigits[(*number >> shift) & 0xf];
    } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(entry.value);
        line += "hex:";
        line.reserve(line.size() + bytes.size() * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i != 0) line += ',';
            appendHexByte(line, bytes[i]);
        }
    }
    return line;
}

// Reads from the descriptor's current position and leaves it open. A read error ends the list like
// the end of the file, so the entries found so far are returned.
std::vector<Entry> readEntries(int fd) {
    std::vector<Entry> entries;
    // Holds indexes rather than pointers, because entries may move its elements when it grows.
    std::map<std::string, std::size_t, std::less<>> placeOf;
    const auto take = [&](std::string_view line) {
        if (line.empty() || line.front() == ';' || line.front() == '#') return;
        std::optional<Entry> entry = parseLine(line);
        if (!entry) return;
        const auto known = placeOf.find(entry->name);
        if (known != placeOf.end()) {
            entries[known->second].value = std::move(entry->value);
        } else {
            // Must come before the push_back: the size is then the new entry's index, and the name
            // has not been moved away yet.
            placeOf.emplace(entry->name, entries.size());
            entries.push_back(std::move(*entry));
        }
    };

    std::string line;
    bool isSkipping = false; // inside an over-long line
    char chunk[16384];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::string_view rest(chunk, static_cast<std::size_t>(got));
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view piece = rest.substr(0, end);
            if (!isSkipping) {
                // Tested before appending, so a huge line never takes more than the limit in
                // memory. A line of exactly kMaxLineLength bytes still passes.
                if (line.size() + piece.size() > kMaxLineLength) {
                    isSkipping = true;
                    line.clear();
                } else {
                    line.append(piece);
                }
            }
            // The line goes on in the next chunk, so line and isSkipping are kept. At the end of
            // the file, such a rest never reaches take.
            if (end == std::string_view::npos) break;
            if (!isSkipping) take(line);
            line.clear();
            isSkipping = false;
            rest.remove_prefix(end + 1);
        }
    }
    return entries;
}

} // namespace platform::settings
