#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"

namespace Zh::Rwo {
class Picture;
}

namespace Vesk {
class Control;
class Font;
}

// What the value field and the text field share: the window layer's key codes, how a typed or pasted text is
// taken, and one line drawn with its selection.
namespace Vesk::DETAIL {

inline constexpr std::int32_t kEscapeKey = 1;
inline constexpr std::int32_t kBackspaceKey = 2;
inline constexpr std::int32_t kTabKey = 3;
inline constexpr std::int32_t kReturnKey = 5;
inline constexpr std::int32_t kDeleteKey = 9;
inline constexpr std::int32_t kHomeKey = 10;
inline constexpr std::int32_t kEndKey = 11;
inline constexpr std::int32_t kPageUpKey = 12;
inline constexpr std::int32_t kPageDownKey = 13;
inline constexpr std::int32_t kUpKey = 14;
inline constexpr std::int32_t kDownKey = 15;
inline constexpr std::int32_t kLeftKey = 16;
inline constexpr std::int32_t kRightKey = 17;
/** The modifier bits a key code carries (Shift, Ctrl, Alt, Windows). */
inline constexpr std::uint32_t kModifierBits = 0xF1000000;
/** Causes of reports and interactions: the event class they come from. */
inline constexpr std::int32_t kMouseCause = 1000;
inline constexpr std::int32_t kDragMoveCause = 1002;
inline constexpr std::int32_t kKeyCause = 1100;
inline constexpr std::int32_t kNoFontCharWidth = 8;
inline constexpr std::int32_t kLineHeightWithoutFont = 8;

/** Carriage returns become line feeds; a single-line field keeps what comes before the first line feed; the
    text ends at its first character below 32 (line feeds excepted in a multi-line field). */
Zh::Zbl::String filterTypedText(const Zh::Zbl::String& typed, bool multiLine);

/** The width of count units of the text from start (8 pixels a unit without a font). */
std::int32_t widthOfRange(const Font* font, const Zh::Zbl::String& text, std::size_t start, std::size_t count);

/** Draws a line at (x, y) inside width × height, the units in [selectionFrom, selectionTo) in the font's
    styled look; answers the pen after the line. */
std::int32_t drawSelectedLine(const Font& font, Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, const Zh::Zbl::String& line,
                              std::int32_t selectionFrom, std::int32_t selectionTo);

/** The word around index: delimited by blanks, carriage returns and line feeds. */
void wordAt(const Zh::Zbl::String& text, std::int32_t index, std::int32_t& start, std::int32_t& end);

/** Two indices of a selection in order, each clamped into the text. */
void orderedRange(const Zh::Zbl::String& text, std::int32_t a, std::int32_t b, std::int32_t& from,
                  std::int32_t& to);
/** The units between two indices in either order, each clamped into the text. */
Zh::Zbl::String textBetween(const Zh::Zbl::String& text, std::int32_t a, std::int32_t b);

/** The clipboard's text taken as typed into the field (filterTypedText); false when it holds no text. */
bool takePastedText(bool multiLine, Zh::Zbl::String& text);

/** A field's caret blink: the field's timer runs while its resources are loaded (running says whether it
    does), and each of its ticks turns the caret while the field edits. */
void startCaretBlink(Control& field, std::int32_t timerId, std::int32_t interval, bool& running);
void stopCaretBlink(Control& field, std::int32_t timerId, bool& running);
/** A tick of the blink's timer: false, and the caret left as it is, while the field does not edit. */
bool turnCaret(bool editing, bool& shown);

} // namespace Vesk::DETAIL

namespace Vesk::DETAIL {
class TextPanelItem;
/** Whether a text panel item read from a record has margins within 0 to 4096 pixels; one that has not is put
    back to margins of 1, so that no sum of them overflows. */
bool takeReasonableMargins(TextPanelItem& item);
/** The size a text panel item takes: its picture frame's, or its text's (the widest line and the lines'
    height, 8 a line without a font) within its margins. */
Zh::Zbl::Point textPanelSize(const TextPanelItem& item);
} // namespace Vesk::DETAIL
