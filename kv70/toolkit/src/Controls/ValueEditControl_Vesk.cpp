// The value field.
#include "kv70/toolkit/Controls/ValueEditControl.h"

#include <algorithm>
#include <array>
#include <boost/format.hpp>
#include <cmath>
#include <limits>
#include <sstream>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Controls/TextClipboard.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Rwo::KeyEvent;
using Zh::Rwo::MouseEvent;
using Zh::Rwo::MouseMoveEvent;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

using namespace DETAIL;

namespace {

constexpr const char* kValueEditUnit = "src\\Controls\\ValueEditControl_Vesk";
constexpr int kValueEditVersionLine = 1140;
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();


bool isFloating(std::int32_t kind) {
    return kind == ControlValue::kFloat || kind == ControlValue::kDouble;
}

// The kinds without a naming of their own; only these can be set back to 0 by a double click.
bool isPlainNumber(std::int32_t kind) {
    return isFloating(kind) || kind == ControlValue::kInteger;
}

std::wstring widened(const std::string& narrow) {
    return {narrow.begin(), narrow.end()};
}

String fromWide(const std::wstring& wide) {
    String out;
    out.reserve(wide.size());
    for (const wchar_t c : wide) {
        const auto code = static_cast<std::uint32_t>(c);
        // Where wchar_t has 32 bits, a character above 0xFFFF is split into a surrogate pair:
        // 0x1F600 becomes 0xD83D and 0xDE00. With a 16-bit wchar_t this branch is not taken.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

/** The pattern with one argument; a pattern Boost.Format refuses falls back to the kind's own. */
template <class T>
String formatted(const std::string& pattern, const char* fallback, T number) {
    // Boost.Format throws for a malformed pattern and also when the number of placeholders does
    // not fit the one argument. A pattern such as "dB", with no placeholder at all, therefore ends
    // in the fallback.
    try {
        return fromWide((boost::wformat(widened(pattern)) % number).str());
    } catch (...) {
        return fromWide((boost::wformat(widened(fallback)) % number).str());
    }
}

/** The note names 0 to 127 through the library translator, made once. */
const std::array<String, ControlValue::kHighestNote + 1>& noteNames() {
    // Built on the first call and kept, so the names stay as the translator gave them then.
    static const auto names = [] {
        static constexpr const char* kPitches[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};
        std::array<String, ControlValue::kHighestNote + 1> made;
        for (std::int32_t n = 0; n <= ControlValue::kHighestNote; ++n) {
            // Twelve notes make an octave, and the lowest octave is numbered -2: note 0 is "C-2",
            // 60 is "C3" and 127 is "G8", before translation.
            const std::string name = std::string(kPitches[n % 12]) + std::to_string(n / 12 - 2);
            made[static_cast<std::size_t>(n)] = Zh::Zbl::Translator::library().translate(name);
        }
        return made;
    }();
    return names;
}

const String& unknownText() {
    return Zh::Zbl::Translator::library().translate("???");
}

/** A number read by a stream with nothing but white space after it. */
template <class T>
bool parseWhole(const std::string& text, T& number) {
    std::istringstream in(text);
    in >> number;
    // Failure must be tested before the trailing white space is skipped, since skipping at the end
    // of the input can itself set the fail bit. "12 " is taken and "12a" is refused.
    if (in.fail()) return false;
    in >> std::ws;
    return in.eof();
}

bool parseInteger(const std::string& text, std::int32_t& number) {
    long long wide = 0;
    if (!parseWhole(text, wide)) return false;
    // Reading into a wider type lets a number that is too large be clamped instead of refused:
    // "3000000000" gives 2147483647. Text beyond the wide type's range still fails.
    number = static_cast<std::int32_t>(std::clamp<long long>(wide, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
    return true;
}

} // namespace

ValueEditControl::ValueEditControl() {
    // The item gets its text at once, so the field shows its initial value before anything is set.
    item.setText(formatValue(value));
}

ValueEditControl::~ValueEditControl() = default;

// ---- Values ----

void ValueEditControl::clampToLimits(ControlValue& candidate) const {
    switch (valueKind) {
    case ControlValue::kFloat: {
        // The value and both limits are brought to float before they are compared, so they are
        // rounded alike and a value equal to a limit is not pushed away by rounding.
        const auto v = static_cast<float>(candidate.asDouble());
        const auto low = static_cast<float>(minimum.asDouble());
        const auto high = static_cast<float>(maximum.asDouble());
        // Below the minimum (or not a number) gives the minimum.
        candidate = ControlValue::ofFloat(!(v >= low) ? low : (v > high ? high : v));
        return;
    }
    case ControlValue::kDouble: {
        const double v = candidate.asDouble();
        const double low = minimum.asDouble();
        const double high = maximum.asDouble();
        candidate = ControlValue::ofDouble(!(v >= low) ? low : (v > high ? high : v));
        return;
    }
    default: {
        // The maximum is applied after the minimum, so it wins should the two be crossed. Notes
        // and channels are then held in their own fixed range as well, whatever the limits say.
        std::int32_t v = candidate.asInteger();
        v = std::max(v, minimum.asInteger());
        v = std::min(v, maximum.asInteger());
        if (valueKind == ControlValue::kNote) v = std::clamp(v, 0, ControlValue::kHighestNote);
        if (valueKind == ControlValue::kChannel) v = std::clamp(v, 0, ControlValue::kHighestChannel);
        candidate = ControlValue::ofInteger(v, valueKind);
    }
    }
}

void ValueEditControl::setValue(const ControlValue& given, bool report, std::int32_t cause, void* event,
                                bool isFinal) {
    // The kind's conversion comes first, since the limits are held in that kind. The stored value,
    // the shown text and the report all use the clamped result, so listeners may get a different
    // number from the one passed in.
    ControlValue candidate = given.convertedTo(valueKind);
    clampToLimits(candidate);
    value = candidate;
    setShownText(formatValue(value));
    if (!report) return;
    // The payload lives on the stack, so a listener must copy what it wants to keep.
    ValueReport payload{cause, event, isFinal ? 1 : 0, value};
    notifyListeners(kValueCommittedNotice, &payload, false);
}

void ValueEditControl::setShownText(const String& text) {
    if (item.setText(text)) invalidate(0);
}

void ValueEditControl::setFormat(const std::string& pattern) {
    format = pattern;
    setShownText(formatValue(value));
}

void ValueEditControl::setMinimum(const ControlValue& limit) {
    minimum = limit.convertedTo(valueKind);
    // Setting the current value again pulls it inside the new limit and renews the text, without a
    // notice to the listeners.
    setValue(value, false, 0, nullptr, true);
}

void ValueEditControl::setMaximum(const ControlValue& limit) {
    maximum = limit.convertedTo(valueKind);
    setValue(value, false, 0, nullptr, true);
}

void ValueEditControl::setValueKind(std::int32_t kind) {
    // The range test relies on kFloat being the lowest kind code and kDouble the highest. An
    // unknown kind is ignored.
    if (kind == valueKind || kind < ControlValue::kFloat || kind > ControlValue::kDouble) return;
    const std::int32_t previous = valueKind;
    // Limits too large for a float stop at the largest float, so a limit of 1e300 stays a limit no
    // float passes instead of turning infinite.
    const auto narrowed = [](const ControlValue& limit) {
        const double v = limit.asDouble();
        if (v >= kDoubleMax || v > kFloatMax) return ControlValue::ofFloat(kFloatMax);
        if (v <= -kDoubleMax || v < -kFloatMax) return ControlValue::ofFloat(-kFloatMax);
        return ControlValue::ofFloat(static_cast<float>(v));
    };
    // The counterpart of narrowed: a limit at the end of the float range becomes the end of the
    // double range, so an open range stays open after going from double to float and back.
    const auto widenedLimit = [](const ControlValue& limit) {
        const double v = limit.asDouble();
        if (v >= kFloatMax) return ControlValue::ofDouble(kDoubleMax);
        if (v <= -kFloatMax) return ControlValue::ofDouble(-kDoubleMax);
        return ControlValue::ofDouble(v);
    };
    switch (kind) {
    case ControlValue::kFloat:
        if (previous == ControlValue::kDouble) {
            minimum = narrowed(minimum);
            maximum = narrowed(maximum);
        } else {
            // The other kinds' limits are counts, so a change to float starts from the range 0 to
            // 1 instead of converting them.
            minimum = ControlValue::ofFloat(0.0f);
            maximum = ControlValue::ofFloat(1.0f);
        }
        break;
    case ControlValue::kInteger:
        // Integers keep the limits they are given: a note field's 0 to 127 stays 0 to 127.
        minimum = minimum.convertedTo(kind);
        maximum = maximum.convertedTo(kind);
        break;
    case ControlValue::kNote:
        minimum = ControlValue::ofInteger(0, kind);
        maximum = ControlValue::ofInteger(ControlValue::kHighestNote, kind);
        break;
    case ControlValue::kChannel:
        minimum = ControlValue::ofInteger(0, kind);
        maximum = ControlValue::ofInteger(ControlValue::kHighestChannel, kind);
        break;
    default:
        if (previous == ControlValue::kFloat) {
            minimum = widenedLimit(minimum);
            maximum = widenedLimit(maximum);
        } else {
            minimum = ControlValue::ofDouble(0.0);
            maximum = ControlValue::ofDouble(1.0);
        }
    }
    // The limits were adapted above while the previous kind was still known. Only now do the kind
    // and the pattern change, and setting the value last converts, clamps and formats it by the
    // new rules.
    valueKind = kind;
    format = adaptFormat(format, kind);
    setValue(value, false, 0, nullptr, true);
}

// ---- Formatting and parsing ----

std::string ValueEditControl::adaptFormat(const std::string& pattern, std::int32_t kind) {
    // Notes and channels are not shown through the pattern, so it is carried along unchanged for a
    // later change back to a numeric kind.
    if (kind == ControlValue::kNote || kind == ControlValue::kChannel) return pattern;
    const std::size_t percent = pattern.find('%');
    if (percent == std::string::npos) return pattern;
    const bool integer = kind == ControlValue::kInteger;
    // Rewrites the first placeholder so that its conversion fits the kind, and keeps the text
    // around it. Going to a floating kind, "%d" becomes "%f" and "%5d" becomes "%5.1f"; going to
    // integer, "%5.2f" becomes "%5d".
    std::string out = pattern.substr(0, percent + 1);
    bool inPrecision = false;
    bool widthSeen = false;
    bool digitSeen = false;
    std::size_t i = percent + 1;
    for (; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if ((c == ' ' || c == '#' || c == '+' || c == '-') && !digitSeen && !inPrecision) {
            out += c;
        } else if (c == '.') {
            // An integer has no precision, so the point and the digits after it are dropped for
            // that kind, while the state still remembers that they were there.
            inPrecision = true;
            if (!integer) out += c;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
            if (inPrecision) {
                if (!integer) out += c;
            } else {
                out += c;
                // A leading 0 asks for padding and is not a width by itself, so only a digit from
                // 1 to 9 counts as one.
                if (c != '0') widthSeen = true;
            }
        } else if (c == 'L' || c == 'h' || c == 'l') {
            out += c;
        } else if (c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X') {
            // A width without a precision gets one decimal, so that the width still means something.
            out += integer ? std::string(1, c) : (widthSeen && !inPrecision ? ".1f" : "f");
            ++i;
            break;
        } else if (c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G') {
            out += integer ? 'd' : c;
            ++i;
            break;
        } else if (c == 'c' || c == 'C' || c == 'n' || c == 'p' || c == 's' || c == 'S') {
            // Character, string and pointer conversions do not fit a number, so the letter is
            // replaced: "%s" becomes "%?".
            out += '?';
            ++i;
            break;
        } else {
            break;
        }
    }
    // The index stands just after the conversion letter, or on the first character that does not
    // belong to the placeholder, so the rest is copied as it was: "%.1f dB" becomes "%d dB" for
    // integers.
    return out + pattern.substr(std::min(i, pattern.size()));
}

String ValueEditControl::formatValue(const ControlValue& shown) const {
    switch (valueKind) {
    case ControlValue::kFloat:
        if (zeroShowsEmpty && shown.asDouble() == 0.0) return {};
        return formatted(format.empty() ? "%G" : format, "%G", static_cast<float>(shown.asDouble()));
    case ControlValue::kDouble:
        if (zeroShowsEmpty && shown.asDouble() == 0.0) return {};
        return formatted(format.empty() ? "%lG" : format, "%lG", shown.asDouble());
    case ControlValue::kNote: {
        const std::int32_t n = shown.asInteger();
        // The check protects the table lookup below: only 0 to 127 have a name.
        if (n < 0 || n > ControlValue::kHighestNote) return unknownText();
        return noteNames()[static_cast<std::size_t>(n)];
    }
    case ControlValue::kChannel: {
        const std::int32_t n = shown.asInteger();
        // Channel 0 stands for all channels and has a word in place of a number; applyText takes
        // the same word back as 0.
        if (n == 0) return u"omni";
        if (n < 0 || n > ControlValue::kHighestChannel) return unknownText();
        return formatted("%d", "%d", n);
    }
    default:
        if (zeroShowsEmpty && shown.asInteger() == 0) return {};
        return formatted(format.empty() ? "%d" : format, "%d", shown.asInteger());
    }
}

bool ValueEditControl::applyText(const String& text, std::int32_t cause, void* event) {
    // Refused text is replaced by the current value's text, so the field does not go on showing
    // something it did not accept. The value stays and no notice is sent.
    const auto restore = [&] {
        setShownText(formatValue(value));
        return false;
    };
    if (text.empty()) return restore();
    const std::string ascii = text.toAscii();
    if (ascii.empty()) return restore();
    ControlValue parsed;
    switch (valueKind) {
    case ControlValue::kFloat:
    case ControlValue::kDouble: {
        double number = 0.0;
        if (!parseWhole(ascii, number)) return restore();
        parsed = ControlValue::ofDouble(number);
        break;
    }
    case ControlValue::kNote: {
        const auto& names = noteNames();
        // Names are tried before numbers, so with untranslated names both "C3" and "60" give note
        // 60. A number out of range is clamped, so "200" gives 127.
        const auto match = std::find_if(names.begin(), names.end(), [&](const String& name) {
            return Zh::Zbl::compareStringsLocale(name.c_str(), text.c_str(), false) == 0;
        });
        std::int32_t number = 0;
        if (match != names.end())
            number = static_cast<std::int32_t>(match - names.begin());
        else if (!parseInteger(ascii, number))
            return restore();
        parsed = ControlValue::ofInteger(std::clamp(number, 0, ControlValue::kHighestNote), valueKind);
        break;
    }
    case ControlValue::kChannel: {
        std::int32_t number = 0;
        // The word leaves the number at 0, which is the channel it stands for; other text has to
        // parse as an integer.
        if (Zh::Zbl::compareWithAscii(text.c_str(), "omni", false) != 0) {
            if (!parseInteger(ascii, number)) return restore();
        }
        parsed = ControlValue::ofInteger(std::clamp(number, 0, ControlValue::kHighestChannel), valueKind);
        break;
    }
    default: {
        std::int32_t number = 0;
        if (!parseInteger(ascii, number)) return restore();
        parsed = ControlValue::ofInteger(number);
    }
    }
    // The limits are applied here, so text that parses but lies outside them is accepted and moved
    // to the nearest limit.
    setValue(parsed, true, cause, event, true);
    // The typed text may equal the new value's text in another spelling ("c3"): show the value's own.
    setShownText(formatValue(value));
    return true;
}

// ---- Events ----

bool ValueEditControl::handleEvent(std::int32_t eventId, void* payload) {
    // The field is idle, dragging its value, selecting with the mouse or editing. A press leads
    // from idle to dragging or selecting, and releasing a selection leads to editing. Return, Tab,
    // Escape or endEditing lead back to idle. Which events count depends on this state.
    switch (eventId) {
    case kMouseCaptureLostEvent:
        releaseMouse();
        // A drag cut short keeps the value it had reached, without a final report. A selection cut
        // short stays as it is, and the field goes on editing.
        if (editState == kDragging) {
            editState = kIdle;
            endInteraction(kMouseCause, 0);
        } else if (editState == kSelecting) {
            editState = kEditing;
        }
        return true;
    case Zh::Rwo::kTimerEvent:
        if (DETAIL::turnCaret(editState == kEditing || editState == kSelecting, caretShown)) invalidate(0);
        return true;
    case Zh::Rwo::kMouseButtonEvent:
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kMouseMoveCapturedEvent:
        // The base class sees the mouse event as well, but its answer is dropped: handleMouse
        // alone decides whether the event was used.
        Control::handleEvent(eventId, payload);
        return handleMouse(eventId, payload);
    case Zh::Rwo::kKeyDownEvent:
        return handleKey(*static_cast<const KeyEvent*>(payload));
    case Zh::Rwo::kCharacterEvent:
        // Characters that arrive while the field is idle or dragging are refused, so typing cannot
        // change the text before an edit has begun.
        if (editState != kEditing && editState != kSelecting) return false;
        handleTyping(*static_cast<const String*>(payload));
        return true;
    default:
        return Control::handleEvent(eventId, payload);
    }
}

bool ValueEditControl::handleMouse(std::int32_t eventId, void* payload) {
    if (eventId != Zh::Rwo::kMouseButtonEvent) {
        const auto& move = *static_cast<const MouseMoveEvent*>(payload);
        // While selecting, the caret is the moving end of the selection, and the view scrolls
        // after it. The fixed end stays where the press was.
        if (editState == kSelecting) {
            caret = indexAt({move.x, move.y});
            selectionEnd = caret;
            scrollToCaret();
            invalidate(0);
            return true;
        }
        if (editState == kDragging) {
            dragTo(move.y, move.modifiers);
            return true;
        }
        return false;
    }
    auto& mouse = *static_cast<MouseEvent*>(payload);
    const bool isRelease = mouse.action == 2;
    switch (editState) {
    case kIdle:
        if (isRelease) return false;
        // With dragging switched on, a press starts a drag and only a double click opens the text.
        // Without it, a press in an editable field goes straight to placing the caret.
        if (dragMode != kNoDrag) {
            if (mouse.isLeftDoubleClick() && isEditable) {
                startEditing(kMouseCause, &mouse);
                selectAll();
                return true;
            }
            editState = kDragging;
            captureMouse();
            pressX = mouse.x;
            pressY = mouse.y;
            // dragTo works from this value and pressY, not from the last move, so rounding does
            // not add up along the drag.
            pressValue = value;
            fineDrag = false;
            beginInteraction(kMouseCause, 0);
            return true;
        }
        if (isEditable) {
            // This must be saved here: startEditing saves the text only when it comes from idle,
            // and by then the state is selecting. Escape would otherwise restore an old text.
            savedText = item.getText();
            startSelecting({mouse.x, mouse.y});
            return true;
        }
        // A field that can be neither dragged nor edited goes back to 0 on a double click, but
        // only when 0 lies strictly inside its limits. A range of -12 to 12 allows it, 0 to 1 does
        // not.
        if (mouse.isLeftDoubleClick() && isPlainNumber(valueKind) && minimum.asDouble() < 0.0 &&
            maximum.asDouble() > 0.0 && value.asDouble() != 0.0) {
            setValue(ControlValue::ofInteger(0).convertedTo(valueKind), true, kMouseCause, &mouse, true);
            return true;
        }
        return false;
    case kEditing:
        if (mouse.isLeftDoubleClick()) {
            selectAll();
            return true;
        }
        if (mouse.isLeftPress()) {
            startSelecting({mouse.x, mouse.y});
            return true;
        }
        return false;
    case kSelecting:
        if (mouse.isLeftDoubleClick()) {
            releaseMouse();
            startEditing(kMouseCause, &mouse);
            selectAll();
            return true;
        }
        if (isRelease) {
            // The release fixes the end of the selection. When it equals the start, hasSelection
            // is false and only the caret has been placed.
            caret = indexAt({mouse.x, mouse.y});
            selectionEnd = caret;
            releaseMouse();
            startEditing(kMouseCause, &mouse);
            invalidate(0);
            return true;
        }
        return true;
    default:
        if (isRelease) {
            // The value does not change here. The moves were reported as not final, and this
            // report gives the listeners the final one before the interaction ends.
            setValue(value, true, kMouseCause, &mouse, true);
            releaseMouse();
            editState = kIdle;
            endInteraction(kMouseCause, 0);
        }
        return true;
    }
}

void ValueEditControl::dragTo(std::int32_t y, std::uint32_t modifiers) {
    const bool shift = (modifiers & Zh::Rwo::kShiftBit) != 0;
    if (shift != fineDrag) {
        // Re-anchored where the pointer is, so that the change of scale does not make the value jump.
        fineDrag = shift;
        pressY = y;
        pressValue = value;
    }
    // The distance is counted in pixels with y growing downwards, so dragging up raises the value.
    // At a scale of 0.01, 20 pixels up take 0.5 to 0.7; with Shift the fine factor scales the
    // step.
    const double scale = dragScale * (fineDrag ? fineFactor : 1.0f);
    const double d = y - pressY;
    const double low = minimum.asDouble();
    const double high = maximum.asDouble();
    const double start = pressValue.asDouble();
    double next = start - d * scale;
    // A logarithm of 0 or below has no meaning: such a range, or such a start, drags linearly.
    if (dragMode == kLogarithmicDrag && low > 0.0 && start > 0.0 && high > 0.0) {
        // Equal distances multiply by equal factors: from 100, at a scale of 0.01, 100 pixels up
        // raise the exponent from 2 to 3 and give 1000. Clamping the exponent holds the result
        // between the limits before the power is taken.
        const double exponent = std::clamp(std::log10(start) - d * scale, std::log10(low), std::log10(high));
        next = std::pow(10.0, exponent);
    }
    MouseMoveEvent event{0, y, modifiers};
    setValue(ControlValue::ofDouble(next), true, kDragMoveCause, &event, false);
}

bool ValueEditControl::stepByKey(std::int32_t code) {
    const bool floating = isFloating(valueKind);
    // Floating kinds step by the drag scale, so 0.01 gives steps of 0.05 and pages of 0.5. The
    // others step by 1, and a page is an octave of 12 for notes and 10 for the rest.
    const double small = floating ? 5.0 * dragScale : 1.0;
    const double large = floating ? 50.0 * dragScale : (valueKind == ControlValue::kNote ? 12.0 : 10.0);
    ControlValue next;
    switch (code) {
    // Home goes to the maximum and End to the minimum, in line with the up keys raising the value.
    case kHomeKey: next = maximum; break;
    case kEndKey: next = minimum; break;
    case kPageUpKey: next = ControlValue::ofDouble(value.asDouble() + large); break;
    case kPageDownKey: next = ControlValue::ofDouble(value.asDouble() - large); break;
    case kUpKey: next = ControlValue::ofDouble(value.asDouble() + small); break;
    case kDownKey: next = ControlValue::ofDouble(value.asDouble() - small); break;
    default: return false;
    }
    ControlValue clamped = next.convertedTo(valueKind);
    clampToLimits(clamped);
    // The result is clamped before this comparison, so a key pressed at the limit sends no notice.
    // The key still counts as handled.
    if (clamped != value) setValue(clamped, true, kKeyCause, nullptr, true);
    return true;
}

bool ValueEditControl::handleKey(const KeyEvent& key) {
    // The modifier and keypad bits are taken off, so that a keypad key or a key with Shift
    // compares equal to the plain code.
    const std::int32_t code = key.keyCode & ~static_cast<std::int32_t>(kModifierBits | Zh::Rwo::kKeypadBit);
    const auto modifiers = static_cast<std::uint32_t>(key.keyCode) & kModifierBits;
    const bool shift = (modifiers & Zh::Rwo::kShiftBit) != 0;
    const bool ctrl = (modifiers & Zh::Rwo::kCtrlBit) != 0;
    if (editState == kIdle || editState == kDragging) {
        // Idle keys step the value only in a highlighted field with stepping switched on. During a
        // drag keys are refused.
        if (editState == kIdle && keyboardSteps && isHighlighted()) return stepByKey(code);
        return false;
    }
    const auto size = static_cast<std::int32_t>(item.getText().size());
    // The text can be replaced by setValue during an edit, and -1 stands for no caret, so the
    // index is brought into the present text before it is used.
    caret = std::clamp(caret, 0, size);
    const auto moveCaret = [&](std::int32_t to) {
        if (shift) {
            // The first Shift move anchors the selection at the caret and later ones move only its
            // end: from 3, two steps right select 3 to 4 and then 3 to 5. A move without Shift
            // drops the selection.
            if (!hasSelection()) selectionStart = caret;
            selectionEnd = to;
        } else {
            selectionStart = selectionEnd = -1;
        }
        caret = to;
    };
    if (ctrl && (code == 'C' || code == 'V' || code == 'X')) {
        if (code == 'C') copy();
        if (code == 'V') paste();
        if (code == 'X') cut();
        scrollToCaret();
        invalidate(0);
        return true;
    }
    switch (code) {
    case kEscapeKey:
        releaseMouse();
        editState = kIdle;
        // Escape puts back the text from before the edit and applies nothing, so the value stays
        // and no value notice is sent.
        setShownText(savedText);
        caret = selectionStart = selectionEnd = -1;
        firstVisible = 0;
        endTextInput();
        invalidate(0);
        endInteraction(kKeyCause, 0);
        return true;
    case kReturnKey:
    case kTabKey:
        // The cast is needed because reports carry the event as a plain void pointer.
        finishEditing(kKeyCause, const_cast<KeyEvent*>(&key), true);
        return true;
    case kBackspaceKey:
    case kDeleteKey:
        if (hasSelection()) {
            deleteSelection();
        } else {
            String text = item.getText();
            // Backspace removes the unit before the caret, Delete the one after it. At caret 2 in
            // "abc" they remove "b" and "c". Backspace at the start and Delete at the end fall
            // outside the check and do nothing.
            const std::int32_t at = code == kBackspaceKey ? caret - 1 : caret;
            if (at >= 0 && at < size) {
                text.erase(static_cast<std::size_t>(at), 1);
                caret = at;
                item.setText(text);
            }
        }
        break;
    case kHomeKey: moveCaret(0); break;
    case kEndKey: moveCaret(size); break;
    case kLeftKey: moveCaret(std::max(caret - 1, 0)); break;
    case kRightKey: moveCaret(std::min(caret + 1, size)); break;
    default: return false;
    }
    scrollToCaret();
    invalidate(0);
    return true;
}

void ValueEditControl::handleTyping(const String& typed) {
    const String text = DETAIL::filterTypedText(typed, false);
    // Control characters such as a return or a tab are filtered down to nothing. Stopping here
    // also keeps them from deleting the selection.
    if (text.empty()) return;
    insertAtCaret(text);
}

// ---- Editing ----

void ValueEditControl::startEditing(std::int32_t cause, void*) {
    const bool wasRunning = editState == kEditing || editState == kSelecting;
    // Only an edit begun from idle saves the text; coming from a selection, the text saved at the
    // press is kept.
    if (editState == kIdle) savedText = item.getText();
    editState = kEditing;
    requestKeyboard();
    if (!wasRunning && getInteractionDepth() == 0) beginInteraction(cause, 0);
    caretShown = true;
    invalidate(0);
}

void ValueEditControl::startSelecting(Point point) {
    editState = kSelecting;
    caret = indexAt(point);
    selectionStart = caret;
    // An end of -1 means that nothing is selected until the pointer moves. The mouse is captured
    // so that the selection can go on past the field's border.
    selectionEnd = -1;
    captureMouse();
    caretShown = true;
    invalidate(0);
}

void ValueEditControl::finishEditing(std::int32_t cause, void* event, bool apply) {
    // An edit that is already over is left alone, so calling endEditing at any time does no harm.
    if (editState != kEditing && editState != kSelecting) return;
    releaseMouse();
    const String text = item.getText();
    // The state is reset before the text is applied, because that notifies listeners: one that
    // calls endEditing in turn finds the field idle and returns at once.
    editState = kIdle;
    caret = selectionStart = selectionEnd = -1;
    firstVisible = 0;
    endTextInput();
    if (apply) applyText(text, cause, event);
    invalidate(0);
    endInteraction(cause, 0);
}

void ValueEditControl::endEditing() {
    finishEditing(0, nullptr, true);
}

bool ValueEditControl::startEditAt(Point point) {
    // Refuses a point outside the field and does not disturb a drag, a selection or an edit that
    // is under way.
    if (!getRect().contains(point) || editState != kIdle) return false;
    startEditing(0, nullptr);
    selectAll();
    return true;
}

void ValueEditControl::selectAll() {
    selectionStart = 0;
    selectionEnd = static_cast<std::int32_t>(item.getText().size());
    caret = selectionEnd;
    scrollToCaret();
    invalidate(0);
}

bool ValueEditControl::hasSelection() const {
    // A negative index marks an unset end, and two equal ends select nothing.
    return selectionStart >= 0 && selectionEnd >= 0 && selectionStart != selectionEnd;
}

void ValueEditControl::deleteSelection() {
    if (!hasSelection()) return;
    String text = item.getText();
    std::int32_t from = 0;
    std::int32_t to = 0;
    // The end may lie before the start when the selection was made leftwards. A selection from 5
    // to 2 removes 3 units at 2 and leaves the caret there.
    DETAIL::orderedRange(text, selectionStart, selectionEnd, from, to);
    text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    item.setText(text);
    caret = from;
    selectionStart = selectionEnd = -1;
}

void ValueEditControl::insertAtCaret(const String& inserted) {
    // Inserted text replaces the selection. The caret is clamped only after this, since the
    // deletion moves it and shortens the text.
    deleteSelection();
    String text = item.getText();
    caret = std::clamp(caret, 0, static_cast<std::int32_t>(text.size()));
    text.insert(static_cast<std::size_t>(caret), inserted);
    item.setText(text);
    caret += static_cast<std::int32_t>(inserted.size());
    scrollToCaret();
    invalidate(0);
}

void ValueEditControl::copy() {
    if (!hasSelection()) return;
    TextClipboard::put(DETAIL::textBetween(item.getText(), selectionStart, selectionEnd));
}

void ValueEditControl::cut() {
    if (!hasSelection()) return;
    copy();
    deleteSelection();
    invalidate(0);
}

void ValueEditControl::paste() {
    // A pasted text is taken as a typed one.
    String text;
    // An empty text must not reach insertAtCaret, which would delete the selection and put nothing
    // in its place.
    if (DETAIL::takePastedText(false, text) && !text.empty()) insertAtCaret(text);
}

// ---- Geometry ----

Rect ValueEditControl::textRect() const {
    const Rect& r = getRect();
    return {r.left + item.getLeftMargin(), r.top + item.getTopMargin(), r.right - item.getRightMargin(),
            r.bottom - item.getBottomMargin()};
}

std::int32_t ValueEditControl::indexAt(Point point) const {
    const String& text = item.getText();
    const Rect inner = textRect();
    std::int32_t left = inner.left;
    // Centred text is shifted only while it is not scrolled. draw applies the same shift, and the
    // two must agree or a click would land on another character than the one under the pointer.
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kCentred && firstVisible == 0)
        left += (inner.width() - DETAIL::widthOfRange(font(), text, 0, text.size())) / 2;
    const std::int32_t x = point.x - left;
    const auto size = static_cast<std::int32_t>(text.size());
    if (x <= 0) return firstVisible;
    std::int32_t index = 0;
    if (font() == nullptr) {
        // Adding half a width rounds to the nearest gap between characters: with 8 pixels each, x
        // = 11 gives 1 and x = 13 gives 2.
        index = firstVisible + (x + kNoFontCharWidth / 2) / kNoFontCharWidth;
    } else {
        const String shown(text.substr(static_cast<std::size_t>(std::min(firstVisible, size))));
        index = firstVisible + font()->getCharIndexAtX(shown.c_str(), x, false);
    }
    return std::clamp(index, 0, size);
}

void ValueEditControl::scrollToCaret() {
    const String& text = item.getText();
    const std::int32_t width = textRect().width();
    if (caret < 0) return;
    if (caret < firstVisible) firstVisible = caret;
    // Units are scrolled off on the left until the part up to the caret fits. Without a font, a
    // caret at 8 in a field 40 wide moves the first visible unit from 0 to 3.
    while (firstVisible < caret &&
           DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(firstVisible),
                                static_cast<std::size_t>(caret - firstVisible)) > width)
        ++firstVisible;
}

// ---- Drawing and resources ----

void ValueEditControl::setEnabled(bool flag) {
    // This must be compared before the base class takes over the new state.
    const bool changed = flag != isEnabled();
    Control::setEnabled(flag);
    if (changed && disabledFrame) invalidate(0);
}

void ValueEditControl::setFont(std::int32_t fontId) {
    // With a form present the old font is released before its id is replaced, and the new one is
    // loaded at once. Without a form only the id is stored.
    if (getForm() != nullptr) {
        item.releaseFont(getForm()->getFontManager());
        item.setFontId(fontId, nullptr, 0);
        item.loadFont(getForm()->getFontManager(), getForm()->getColourDepth());
    } else {
        item.setFontId(fontId, nullptr, 0);
    }
    Rect size;
    item.getSize(size);
    const Rect& r = getRect();
    // The field takes the item's size in the new font and keeps its top left corner; an empty size
    // leaves it as it is.
    if (!size.isEmpty()) setRect({r.left, r.top, r.left + size.width(), r.top + size.height()});
    selectionStart = selectionEnd = -1;
    invalidate(0);
}

void ValueEditControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    loadTextPanelItem(item);
    DETAIL::startCaretBlink(*this, kBlinkTimer, kBlinkInterval, blinkRunning);
}

void ValueEditControl::unloadResources() {
    // The reverse of loadResources: the blinking stops before the item's resources are released.
    DETAIL::stopCaretBlink(*this, kBlinkTimer, blinkRunning);
    unloadTextPanelItem(item);
    Control::unloadResources();
}

void ValueEditControl::draw(Zh::Rwo::Picture& picture) {
    const Rect& r = getRect();
    const bool editing = editState == kEditing || editState == kSelecting;
    std::int32_t frame = 0;
    // A disabled field shows the last frame of its picture: with 3 frames that is frame 2, with
    // one frame it is 0.
    if (!editing && !isEnabled() && disabledFrame && item.picture.object != nullptr)
        frame = std::max(item.picture.object->getFrameCount() - 1, 0);
    item.PanelItem::draw(picture, r, frame, r);
    const Font* f = font();
    // Outside an edit the item draws its own text. The path below is needed only for scrolling,
    // selection and caret.
    if (!editing || f == nullptr) {
        item.drawText(picture, r, nullptr, false, 0);
        return;
    }
    const String& text = item.getText();
    const Rect inner = textRect();
    if (inner.width() <= 0 || inner.height() <= 0) return;
    const auto size = static_cast<std::int32_t>(text.size());
    // The scroll position can lie past the end when the text was shortened during the edit, and
    // the substring below must not start there.
    const std::int32_t first = std::clamp(firstVisible, 0, size);
    std::int32_t x = inner.left;
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kCentred && first == 0)
        x += (inner.width() - DETAIL::widthOfRange(f, text, 0, text.size())) / 2;
    std::int32_t y = inner.top;
    if (item.getVerticalAlignment() == DETAIL::TextItem::kCentred) y += (inner.height() - f->getHeight()) / 2;
    const String shown(text.substr(static_cast<std::size_t>(first)));
    const Zh::Rwo::PictureStateSaver saver(picture, inner);
    std::int32_t from = -1;
    std::int32_t to = -1;
    if (hasSelection()) {
        // The selection is counted from the first shown unit. With 3 units scrolled off, 1 to 5
        // becomes -2 to 2, and drawSelectedLine clamps that to 0 to 2.
        from = std::min(selectionStart, selectionEnd) - first;
        to = std::max(selectionStart, selectionEnd) - first;
    }
    DETAIL::drawSelectedLine(*f, picture, x, y, inner.right - x, std::min(f->getHeight(), inner.bottom - y), shown,
                             from, to);
    // A caret to the left of the shown part is not drawn; its distance from the first shown unit
    // would be negative.
    if (caretShown && caret >= first)
        f->drawCaret(picture, x + DETAIL::widthOfRange(f, text, static_cast<std::size_t>(first),
                                                       static_cast<std::size_t>(caret - first)),
                     y);
}

// ---- Record ----

bool ValueEditControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kValueEditUnit, kValueEditVersionLine, "Invalid ValueEdit control resource version!");
    if (!item.read(stream)) return false;
    // Margins beyond any field would overflow its text rectangle.
    if (!DETAIL::takeReasonableMargins(item)) return false;
    // The fields go to scratch first: a record that is short or out of range changes none of them.
    ControlValue low = minimum;
    ControlValue high = maximum;
    std::string pattern = format;
    bool editable = isEditable;
    bool zeroEmpty = zeroShowsEmpty;
    std::int32_t mode = dragMode;
    float scale = dragScale;
    bool steps = keyboardSteps;
    std::int32_t kind = ControlValue::kFloat;
    bool disabledLook = disabledFrame;
    // These versions hold both limits as floats ahead of the other fields; version 3 adds the kind
    // at the end. Version 1 has only the item, so the other settings keep their values and the
    // kind becomes float.
    if (version >= 2 && version <= 3) {
        low = ControlValue::ofFloat(stream.readFloat());
        high = ControlValue::ofFloat(stream.readFloat());
        pattern = stream.readString();
        editable = stream.readInt8() != 0;
        zeroEmpty = stream.readInt8() != 0;
        mode = stream.readInt32();
        scale = stream.readFloat();
        steps = stream.readInt8() != 0;
        if (version == 3) kind = stream.readInt32();
    } else if (version >= 4) {
        editable = stream.readInt8() != 0;
        zeroEmpty = stream.readInt8() != 0;
        mode = stream.readInt32();
        scale = stream.readFloat();
        steps = stream.readInt8() != 0;
        kind = stream.readInt32();
        // The kind decides how wide a limit is in the stream, so it has to be read before them. An
        // unknown kind is read as an integer here and refused further down.
        const auto limit = [&]() {
            if (kind == ControlValue::kFloat) return ControlValue::ofFloat(stream.readFloat());
            if (kind == ControlValue::kDouble) return ControlValue::ofDouble(stream.readDouble());
            return ControlValue::ofInteger(stream.readInt32(), kind);
        };
        low = limit();
        high = limit();
        pattern = stream.readString();
        if (version == 5) disabledLook = stream.readInt8() != 0;
    }
    if (!stream.isGood()) return false;
    // Values that would spoil later arithmetic are refused while the field is still unchanged by
    // them: a kind or mode out of range, a scale that is not finite, a limit that is not a number.
    if (kind < ControlValue::kFloat || kind > ControlValue::kDouble || mode < kNoDrag || mode > kLogarithmicDrag ||
        !std::isfinite(scale) || std::isnan(low.asDouble()) || std::isnan(high.asDouble()))
        return false;
    isEditable = editable;
    zeroShowsEmpty = zeroEmpty;
    dragMode = mode;
    dragScale = scale;
    keyboardSteps = steps;
    disabledFrame = disabledLook;
    format = pattern;
    // The field is put into float first, so that setValueKind sees a real change of kind and
    // adapts the pattern along with the limits.
    valueKind = ControlValue::kFloat;
    minimum = low.convertedTo(ControlValue::kFloat);
    maximum = high.convertedTo(ControlValue::kFloat);
    if (kind != ControlValue::kFloat) {
        // The limits of the read kind survive the kind's own adaptation where it keeps limits.
        setValueKind(kind);
        // The limits are taken again from the record, because the way through float can round
        // them: 16777217 has no float of its own and would come back as 16777216.
        if (kind == ControlValue::kInteger || kind == ControlValue::kDouble) {
            minimum = low.convertedTo(kind);
            maximum = high.convertedTo(kind);
        }
    }
    // The record holds no value, so the one the field already has is fitted to the new kind and
    // limits, without a notice.
    setValue(value, false, 0, nullptr, true);
    return true;
}

bool ValueEditControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    // The fields follow in the order read expects for the newest version. The kind must stay ahead
    // of the limits, since it tells read how to take them.
    item.write(stream);
    stream.writeInt8(isEditable ? 1 : 0);
    stream.writeInt8(zeroShowsEmpty ? 1 : 0);
    stream.writeInt32(dragMode);
    stream.writeFloat(dragScale);
    stream.writeInt8(keyboardSteps ? 1 : 0);
    stream.writeInt32(valueKind);
    // The minimum goes before the maximum, each as wide as the kind requires; read picks the same
    // width from the kind.
    for (const ControlValue* limit : {&minimum, &maximum}) {
        if (valueKind == ControlValue::kFloat)
            stream.writeFloat(static_cast<float>(limit->asDouble()));
        else if (valueKind == ControlValue::kDouble)
            stream.writeDouble(limit->asDouble());
        else
            stream.writeInt32(limit->asInteger());
    }
    stream.writeString(format);
    stream.writeInt8(disabledFrame ? 1 : 0);
    return stream.isGood();
}

} // namespace Vesk
