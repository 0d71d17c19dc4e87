/*
 * Supplies the shared text handling of editable fields: it filters typed and clipboard text into
 * what a field may hold, orders and clamps selection ends, finds words, measures and draws a line,
 * and runs the caret's blink timer. Pasted text takes the same filter as typed text, and copied
 * text takes its bounds from the same ordering function. The functions keep no state between
 * calls; the timer and caret flags belong to the calling field. Two further functions check the
 * margins and compute the size of text panel items.
 */
#include "kv70/toolkit/src/Controls/TextEditing.h"

#include <algorithm>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/TextClipboard.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/window/Picture.h"

namespace Vesk::DETAIL {

using Zh::Zbl::String;

namespace {
bool isWordDelimiter(char16_t c) {
    return c == u' ' || c == u'\r' || c == u'\n';
}
} // namespace

void orderedRange(const String& text, std::int32_t a, std::int32_t b, std::int32_t& from, std::int32_t& to) {
    const auto size = static_cast<std::int32_t>(text.size());
    // Sorting comes before clamping, so ends given backwards or outside the text still make a
    // usable range: 7 and -1 on a text of 5 units give 0 and 5.
    from = std::clamp(std::min(a, b), 0, size);
    to = std::clamp(std::max(a, b), 0, size);
}

String textBetween(const String& text, std::int32_t a, std::int32_t b) {
    std::int32_t from = 0;
    std::int32_t to = 0;
    orderedRange(text, a, b, from, to);
    return String(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

bool takePastedText(bool multiLine, String& text) {
    String pasted;
    // On failure the caller's text is left as it was, because the clipboard is read into a local
    // first.
    if (!TextClipboard::get(pasted)) return false;
    text = filterTypedText(pasted, multiLine);
    return true;
}

void startCaretBlink(Control& field, std::int32_t timerId, std::int32_t interval, bool& running) {
    // The flag makes a second start harmless: the timer is started once until stopCaretBlink
    // clears the flag.
    if (running) return;
    field.startTimer(timerId, interval);
    running = true;
}

void stopCaretBlink(Control& field, std::int32_t timerId, bool& running) {
    if (!running) return;
    field.stopTimer(timerId);
    running = false;
}

bool turnCaret(bool editing, bool& shown) {
    if (editing) shown = !shown;
    return editing;
}

String filterTypedText(const String& typed, bool multiLine) {
    String text = typed;
    // This must come before the cut below, which looks for line feeds alone. In a multi-line field
    // a CR LF pair becomes two line feeds, so "a\r\nb" ends up with an empty line between its
    // parts.
    text.replaceAll(u'\r', u'\n');
    if (!multiLine) {
        const std::size_t lineEnd = text.find(u'\n');
        if (lineEnd != String::npos) text.truncate(lineEnd);
    }
    // The text is cut at the first control character, not cleaned of it: "ab\tcd" becomes "ab".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 32 && !(multiLine && text[i] == u'\n')) {
            text.truncate(i);
            break;
        }
    }
    return text;
}

std::int32_t widthOfRange(const Font* font, const String& text, std::size_t start, std::size_t count) {
    // The start is clamped first, so that the unsigned subtraction on the next line cannot wrap
    // around.
    start = std::min(start, text.size());
    count = std::min(count, text.size() - start);
    if (font == nullptr) return static_cast<std::int32_t>(count) * kNoFontCharWidth;
    if (count == 0) return 0;
    return font->getTextWidth(text.c_str() + start, static_cast<std::int32_t>(count));
}

std::int32_t drawSelectedLine(const Font& font, Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, const String& line,
                              std::int32_t selectionFrom, std::int32_t selectionTo) {
    const auto size = static_cast<std::int32_t>(line.size());
    const std::int32_t from = std::clamp(selectionFrom, 0, size);
    // Using from as the lower bound turns a reversed range into an empty one. A caller without a
    // selection can pass -1 and -1, which become 0 and 0.
    const std::int32_t to = std::clamp(selectionTo, from, size);
    const std::int32_t right = x + width;
    std::int32_t pen = x;
    const auto part = [&](std::int32_t start, std::int32_t end, bool styled) {
        if (end <= start) return;
        const String piece(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        const std::int32_t pieceWidth = font.getTextWidth(piece.c_str(), end - start);
        if (pen < right) {
            // The styled look fills its box: it gets the selected units' width, not the rest of the line.
            const std::int32_t box = styled ? std::min(pieceWidth, right - pen) : right - pen;
            if (styled)
                font.drawTextStyled(picture, pen, y, box, height, piece.c_str());
            else
                font.drawText(picture, pen, y, box, height, piece.c_str());
        }
        // The pen moves on even when the piece lay beyond the right edge and was not drawn, so the
        // result covers the whole line.
        pen += pieceWidth;
    };
    part(0, from, false);
    part(from, to, true);
    part(to, size, false);
    return pen;
}

void wordAt(const String& text, std::int32_t index, std::int32_t& start, std::int32_t& end) {
    const auto size = static_cast<std::int32_t>(text.size());
    // An index next to a delimiter takes the word it touches: in "ab cd", index 2 gives 0 to 2 and
    // index 3 gives 3 to 5.
    index = std::clamp(index, 0, size);
    start = index;
    while (start > 0 && !isWordDelimiter(text[static_cast<std::size_t>(start - 1)])) --start;
    end = index;
    while (end < size && !isWordDelimiter(text[static_cast<std::size_t>(end)])) ++end;
}

bool takeReasonableMargins(TextPanelItem& item) {
    constexpr std::int32_t kLargestMargin = 4096;
    bool reasonable = true;
    for (const std::int32_t margin :
         {item.getLeftMargin(), item.getRightMargin(), item.getTopMargin(), item.getBottomMargin()})
        reasonable = reasonable && margin >= 0 && margin <= kLargestMargin;
    if (reasonable) return true;
    item.setLeftMargin(1);
    item.setRightMargin(1);
    item.setTopMargin(1);
    item.setBottomMargin(1);
    return false;
}

Zh::Zbl::Point textPanelSize(const TextPanelItem& item) {
    if (item.getType() == PanelItem::kPictureFrame && item.picture.object != nullptr) {
        Zh::Zbl::Rect frame;
        item.getSize(frame);
        return {frame.width(), frame.height()};
    }
    const Font* font = item.measuringFont();
    const String& text = item.getText();
    std::int32_t widest = 0;
    std::int32_t lines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further line feed the end becomes the text's size, and the next start lies
        // past it and ends the loop. An empty text counts as one line, and "a\n" as two.
        const std::size_t end = std::min(text.find(u'\n', start), text.size());
        widest = std::max(widest, widthOfRange(font, text, start, end - start));
        ++lines;
        start = end + 1;
    }
    const std::int32_t lineHeight = font != nullptr ? font->getHeight() : kLineHeightWithoutFont;
    return {widest + item.getLeftMargin() + item.getRightMargin(),
            std::max(lines, 1) * lineHeight + item.getTopMargin() + item.getBottomMargin()};
}

} // namespace Vesk::DETAIL
