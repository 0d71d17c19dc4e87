#pragma once

#include <cstddef>
#include <optional>

namespace pelm {

// The value fields' texts and steps, apart from their drawing: the formatters, the parsing of a typed text,
// the focus flow that restores a refused text, and the wheel. Used by the value field and the slider on the
// interface thread. Texts are written and read with '.' whatever the process's locale.

inline constexpr std::size_t kValueTextSize = 256;

/** A value (in the parameter's units) as a field of fieldWidth pixels shows it, into text of size bytes. */
using ValueFormatter = void (*)(double units, int fieldWidth, char* text, std::size_t size);

/** "%.2f". */
void formatValue(double units, int fieldWidth, char* text, std::size_t size);
/** One decimal with its sign ("+3.5", "-12.0"), "dB" behind it in fields of 39 pixels or more; "0dB" within
    a tenth of a decimal of 0. */
void formatGain(double units, int fieldWidth, char* text, std::size_t size);

/** A typed text read as one number (leading blanks and a '+' allowed, what follows the number ignored);
    nothing for a text that is no number, or that reads as not a number or infinite. */
std::optional<double> parseValueText(const char* text);

/** A field's own parser, in the same shape as parseValueText. */
using ValueParser = std::optional<double> (*)(const char* text);

/** The value field's editing: the text shown when the focus came, and what losing the focus does with the
    typed text. */
class PelmValueEditFlow {
public:
    struct Outcome {
        enum class Kind { unchanged, value, restored };
        Kind kind = Kind::unchanged;
        double units = 0.0; // for Kind::value: the number typed, in the parameter's units
    };

    /** The field takes the focus showing shown. */
    void takeFocus(const char* shown);
    /** The field loses the focus with typed in its native field. A refused text gives Kind::restored: the
        field shows rememberedText() again. Nothing happens unless editing, or when the text is unchanged. */
    Outcome loseFocus(const char* typed, ValueParser parser = nullptr);

    bool isEditing() const { return editing; }
    const char* rememberedText() const { return remembered; }

private:
    char remembered[kValueTextSize] = "";
    bool editing = false;
};

// Mouse-button and modifier flags of the controls.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 4;
inline constexpr int kShift = 8;
inline constexpr int kControl = 16;
inline constexpr int kAlt = 32;
inline constexpr int kCommand = 64;

/** The normalised wheel step of a slider: 0.1 of the parameter's unit, a range with any display-mode flag
    counting as 30. */
double sliderWheelStep(double minValue, double maxValue, bool hasDisplayMode);
/** The normalised wheel step of a value field: 0.1 unit, or one index of an indexed parameter. */
double fieldWheelStep(double minValue, double maxValue, bool isIndexed);

/** value moved by step × distance (divided by zoom with shift, multiplied by it with control, against the
    wheel when reversed), kept within 0...1. */
double wheelMoved(double value, double step, double distance, int modifiers, bool isReversed, double zoom);

/** The frame a multi-state button shows for its normalised value. */
int buttonFrameIndex(double value, int states);
/** The state after a click on one at index: back with shift or alt, else forward; past an end it wraps
    when wrap is set, else stays there. */
int buttonSteppedIndex(int index, int states, int modifiers, bool wrap);
/** An untagged button's value for a state. */
double untaggedButtonValue(int index, int states);

} // namespace pelm
