#pragma once

#include <string>
#include <string_view>
#include <vector>

// The short texts of parameter values, level labels and note names, and the text functions the parameter
// parsers need. UTF-8 texts; every number is printed with '.' whatever the process locale. Free of state,
// callable from any thread.

/** x printed with a printf format of one floating conversion ("%.3f", "%+.2f"), or, for a format that begins
    with '*', with a count of significant digits: "*3f" gives three decimals below 9.9995, two up to 99.995,
    one up to 999.95, none above; "*+2f" adds the sign. +infinity gives "INF", -infinity and NaN "-INF". A
    text whose digits are all zero loses its leading sign. */
std::string formatNumber(double x, std::string_view format);

/** A decibel value with the given decimals: style 1 prints a fixed count of decimals with the sign, any other
    style that count of significant decimals (as "*+Nf"). Below -179.9 dB the text is "-INF". */
std::string formatDecibels(float x, int decimals, int style);

/** A level meter label: x rounded down (floorMode) or up to the decimals, fewer decimals as the number grows
    past 10, 100, ... unless style is 1; printed as formatDecibels(x, decimals, 1). */
std::string formatLevelValue(float x, bool floorMode, int decimals, int style);

/** A frequency in five digits: "%.3f" up to 99.9995, then "%.2f", "%.1f" above 999.995 and "%.0f" above
    9999.95. */
std::string formatFiveDigits(float x);

std::string formatInteger(int n);

/** A MIDI note number as a name with its octave: 69 gives "A4", 60 "C4", -1 "B-1". Not a number, or a note
    beyond a billion, gives the empty text. */
std::string formatNoteName(float note);

/** A pitch given as the base-2 logarithm of its frequency, as a note name, a space and signed cents:
    log2 440 gives "A4 +00". */
std::string formatNoteWithCents(float log2Frequency);

/** name shortened to at most maxLength bytes for a host's short field: "High "/"Low " and the filter and
    dynamics words contracted, every word but the last reduced to its initials, then lower-case vowels
    dropped from the last word ("Band 3 Frequency" gives "B3Freq" in 8). A maxLength of 0 or less, or a
    text that already fits, comes back unchanged. Never cuts inside a UTF-8 character. */
std::string abbreviateName(std::string name, int maxLength);

/** list := the pieces of text between commas, untrimmed; "" gives one empty piece and "a," gives "a", "". */
void splitCommaList(std::string_view text, std::vector<std::string>& list);

/** Every occurrence of from replaced by to, searching on behind each inserted text. An empty from replaces
    nothing. */
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

/** -1, 0 or 1 as a is less than, equal to or greater than b, ASCII letters compared in lower case. */
int compareNoCase(std::string_view a, std::string_view b);
