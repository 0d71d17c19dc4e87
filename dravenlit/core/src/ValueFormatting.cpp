/*
 * Turns numeric values into short display texts and holds the string helpers for that. Level texts
 * pass from formatLevelValue through formatDecibels to formatNumber, which settles infinities, NaN
 * and signed zeros; note texts with cents build on formatNoteName. abbreviateName shortens in
 * stages, most of them run only while the name is still too long, and its limit counts bytes, not
 * characters. The functions share no mutable state.
 */
#include "dravenlit/core/ValueFormatting.h"

#include "dravenlit/core/PlainText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

using plaintext::isDigit;
using plaintext::isUpper;

namespace {

constexpr float kDecibelFloor = -179.9f;
constexpr float kLevelRounding = 0.0005f;
constexpr float kLog2OfA4 = 8.78136f;
constexpr int kMidiNoteOfA4 = 69;
// Above this a note number has no name worth showing and would overflow the rounding.
constexpr float kLargestNote = 1.0e9f;
constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr std::pair<std::string_view, std::string_view> kFilterWords[] = {
    {"HiPass", "HP"},  {"HiShelf", "HS"}, {"HiCut", "HC"},    {"LoPass", "LP"},
    {"LoShelf", "LS"}, {"LoCut", "LC"},   {"BandPass", "BP"},
};
constexpr std::pair<std::string_view, std::string_view> kLongWords[] = {
    {"Frequency", "Freq"}, {"Threshold", "Thresh"}, {"Release", "Rel"},
    {"Attack", "Att"},     {"Crossover", "Cross"},
};
constexpr std::string_view kDroppedLetters = "eyuioa()-";

double powerOfTen(int n) {
    return n == 2 ? 100.0 : std::pow(10.0, n);
}

template <std::size_t N>
std::string replaceEach(std::string text, const std::pair<std::string_view, std::string_view> (&pairs)[N]) {
    // Pairs run in table order, and a later pair sees the result of the earlier ones.
    for (const auto& [from, to] : pairs)
        text = replaceAll(std::move(text), from, to);
    return text;
}

/** Every word but the last as its first character and the digits and capitals right behind it, then the last
    word whole; initialsLength receives the length of the initials. */
std::string initialsOf(std::string_view text, std::size_t& initialsLength) {
    std::string initials;
    std::size_t start = 0;
    for (std::size_t space = text.find(' '); space != std::string_view::npos; space = text.find(' ', start)) {
        const std::string_view word = text.substr(start, space - start);
        start = space + 1;
        if (word.empty()) continue;
        // A multi-byte first character is taken whole, bounded by the word in case its last bytes
        // are missing. "Band" gives "B", while "HP" and "1" stay as they are.
        std::size_t i = std::min(plaintext::sequenceLength(static_cast<unsigned char>(word[0])), word.size());
        while (i < word.size() && (isDigit(word[i]) || isUpper(word[i])))
            ++i;
        initials.append(word.substr(0, i));
    }
    initialsLength = initials.size();
    // start lies behind the last space, so a single word comes back whole with initialsLength 0.
    initials.append(text.substr(start));
    return initials;
}

/** The first `kept` bytes, then the rest without lower-case vowels, 'y', parentheses and hyphens, as far as
    whole characters fit into limit. */
std::string withoutVowels(const std::string& text, std::size_t kept, std::size_t limit) {
    std::string rebuilt = text.substr(0, kept);
    for (std::size_t i = kept; i < text.size() && rebuilt.size() < limit;) {
        const std::size_t length =
            std::min(plaintext::sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        if (length == 1 && kDroppedLetters.find(text[i]) != std::string_view::npos) {
            ++i;
            continue;
        }
        // Stopping here keeps the order intact; going on would let a shorter character from
        // further back slip into the gap.
        if (rebuilt.size() + length > limit) break;
        rebuilt.append(text, i, length);
        i += length;
    }
    return rebuilt;
}

} // namespace

std::string formatNumber(double x, std::string_view format) {
    if (std::isinf(x) && x > 0) return "INF";
    // NaN shares the text of negative infinity.
    if (std::isinf(x) || std::isnan(x)) return "-INF";

    std::string text;
    // A leading '*' gives up one decimal for each power of ten: "*3f" prints 1.234 as "1.234" but
    // 123.456 as "123.5".
    if (!format.empty() && format.front() == '*') {
        std::size_t i = 1;
        const bool withSign = i < format.size() && format[i] == '+';
        if (withSign) ++i;
        int decimals = 0;
        for (; i < format.size() && isDigit(format[i]); ++i)
            if (decimals < 1000) decimals = decimals * 10 + (format[i] - '0');
        // The half-unit margin catches a rounding carry into the next power of ten (9.99951 prints 10.00).
        const double threshold = 10.0 - 0.5 / powerOfTen(decimals);
        for (double b = std::fabs(x); decimals > 0 && b >= threshold; b /= 10.0)
            --decimals;
        std::string direct = withSign ? "%+." : "%.";
        direct += std::to_string(decimals);
        direct += format.substr(i);
        text = plaintext::printFloat(x, direct);
    } else {
        text = plaintext::printFloat(x, format);
    }

    // No digit but zero means that the value was rounded to zero, so its sign goes: "-0.00"
    // becomes "0.00".
    if (text.find_first_of("123456789") == std::string::npos) {
        const std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos && (text[first] == '+' || text[first] == '-')) text.erase(first, 1);
    }
    return text;
}

std::string formatDecibels(float x, int decimals, int style) {
    // The negated comparison also catches NaN.
    if (!(x >= kDecibelFloor)) return "-INF";
    const std::string count = std::to_string(std::max(decimals, 0));
    // Style 1 keeps the decimals fixed, other styles trade them for size: 12.34 with 2 decimals
    // gives "+12.34" or "+12.3".
    return formatNumber(x, style == 1 ? "%+." + count + "f" : "*+" + count + "f");
}

// Rounds down in floorMode and up otherwise, and drops a decimal each time the rounded value
// reaches the next power of ten, unless style is 1. In floorMode 12.345 with 2 decimals becomes
// 12.34, reaches 10, is rounded again to 12.3 and prints as "+12.3".
std::string formatLevelValue(float x, bool floorMode, int decimals, int style) {
    float limit = 10.0f;
    for (;;) {
        const auto e = static_cast<float>(powerOfTen(decimals));
        // The margin absorbs float noise next to a step: 2.9999 with 1 decimal rounds down to 3.0,
        // not 2.9.
        const float product = floorMode ? (x + kLevelRounding) * e : (x - kLevelRounding) * e;
        if (product >= -2147483648.0f && product <= 2147483647.0f)
            x = (floorMode ? std::floor(product) : std::ceil(product)) / e;
        if (style == 1 || decimals <= 0) break;
        if (!(std::fabs(x) >= limit - kLevelRounding)) break;
        --decimals;
        limit *= 10.0f;
    }
    // Style 1, because the decimals are already reduced here; another style would cut 12.3 down to
    // "+12".
    return formatDecibels(x, decimals, 1);
}

std::string formatFiveDigits(float x) {
    // Each threshold lies half a unit of the last decimal below a power of ten, so a carry already
    // gets the shorter format: 99.9996 prints as "100.00", not "100.000".
    const char* format = "%.3f";
    if (x > 9999.95f)
        format = "%.0f";
    else if (x > 999.995f)
        format = "%.1f";
    else if (x > 99.9995f)
        format = "%.2f";
    return formatNumber(x, format);
}

std::string formatInteger(int n) {
    return std::to_string(n);
}

std::string formatNoteName(float note) {
    // NaN fails this comparison too and gives an empty text, which formatNoteWithCents passes on.
    if (!(std::fabs(note) <= kLargestNote)) return {};
    // Note 69 gives octave 69 / 12 - 1 = 4 and name 69 % 12 = 9, hence "A4".
    const long n = std::lround(note);
    const long octave = n / 12 - 1;
    long name = n % 12;
    if (name < 0) name += 12;
    return kNoteNames[name] + std::to_string(octave);
}

std::string formatNoteWithCents(float log2Frequency) {
    const float note = (log2Frequency - kLog2OfA4) * 12.0f + static_cast<float>(kMidiNoteOfA4);
    std::string text = formatNoteName(note);
    if (text.empty()) return text;
    // Measured from the same nearest note that formatNoteName picks, so cents run from -50 to 50.
    // They get at least two digits: note 69.04 reads "A4 +04".
    const long cents = std::lround((note - std::round(note)) * 100.0f);
    text += cents < 0 ? " -" : " +";
    if (std::labs(cents) < 10) text += '0';
    text += std::to_string(std::labs(cents));
    return text;
}

std::string abbreviateName(std::string name, int maxLength) {
    if (maxLength <= 0) return name;
    const auto limit = static_cast<std::size_t>(maxLength);
    if (name.size() <= limit) return name;

    // Joining "High " to its word lets the filter table match. With limit 10, "High Pass
    // Frequency" becomes "HiPass Frequency", then "HP Frequency", then "HP Freq".
    name = replaceAll(replaceAll(std::move(name), "High ", "Hi"), "Low ", "Lo");
    if (name.size() > limit) name = replaceEach(std::move(name), kFilterWords);
    if (name.size() > limit) name = replaceEach(std::move(name), kLongWords);
    if (name.size() > limit) {
        std::size_t initials = 0;
        name = initialsOf(name, initials);
        // A letter before a number is the first to go: with limit 5, "Band 1 Freq" becomes
        // "B1Freq", then "1Freq". A digit in the second byte means that the first is a whole
        // character, so erasing one byte splits nothing.
        if (name.size() > limit && name.size() > 2 && !isDigit(name[0]) && isDigit(name[1])) {
            name.erase(0, 1);
            // A single word has no initials to shorten.
            if (initials > 0) --initials;
        }
        if (name.size() > limit) name = withoutVowels(name, initials, limit);
    }
    // Still needed after withoutVowels, which keeps the initials even where they alone exceed the
    // limit.
    return plaintext::cutUtf8(std::move(name), limit);
}

void splitCommaList(std::string_view text, std::vector<std::string>& list) {
    // text must not view an element of list, which is emptied before text is read. Empty items are
    // kept: "a,,b" gives three, and an empty text gives one empty item.
    list.clear();
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
        list.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    list.emplace_back(text.substr(start));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains from is not
    // replaced again without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        // With equal beginnings the shorter text comes first.
        const auto x = static_cast<unsigned char>(plaintext::toLower(a[i]));
        const auto y = static_cast<unsigned char>(plaintext::toLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
