// The text field.
#include "kv70/toolkit/Controls/TextEditControl.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/TextClipboard.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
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

constexpr const char* kTextEditUnit = "src\\Controls\\TextEditControl_Vesk";
constexpr int kTextEditVersionLine = 1614;
// The order is that of textMargins and of the array in write(); both are indexed by it.
enum Side : std::size_t { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };


/** Where a wrapped line may end before the character: kana and CJK ideographs (blanks, line feeds and the
    text's end are treated apart). */
bool breaksBefore(char16_t c) {
    // Latin letters answer false, so a word such as "cat" stays whole, while a run of kana may be
    // split before each character.
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x4E00 && c <= 0x9FBF);
}

String withoutLineFeeds(const String& text) {
    String out;
    out.reserve(text.size());
    for (const char16_t c : text)
        if (c != u'\n') out.push_back(c);
    return out;
}

} // namespace

TextEditControl::TextEditControl() {
    setHorizontalMode(0);
    setVerticalMode(0);
}

TextEditControl::~TextEditControl() = default;

// ---- Geometry and wrapping ----

std::int32_t TextEditControl::lineHeight() const {
    const Font* f = font();
    if (f == nullptr) return kLineHeightWithoutFont;
    const std::int32_t h = f->getHeight();
    // Twelve tenths of the font's height, but at least two pixels more: a height of 20 gives 24, a
    // height of 8 gives 10 and not 9.
    return std::max(h * 12 / 10, h + 2);
}

Rect TextEditControl::textArea() const {
    return getViewport();
}

std::int32_t TextEditControl::availableWidth() const {
    // read() moves the margins from the item to the pane and leaves the item's at zero, so after
    // it there is nothing to subtract here unless they are set again.
    return textArea().width() - item.getLeftMargin() - item.getRightMargin();
}

String TextEditControl::shownText() const {
    if (!isPassword) return item.getText();
    // One star for each character keeps the length, so caret, selection and line indices fit both
    // the shown and the real text.
    return String(item.getText().size(), u'*');
}

// Fills the line cache when it is first needed. A new width is noticed here, but a change of text,
// font or mode is not: whoever makes one must clear wrapValid. In a Line, end lies just past the
// shown characters and next is where the following line starts; they differ over a line feed or
// skipped blanks.
void TextEditControl::wrap() const {
    const std::int32_t width = availableWidth();
    if (wrapValid && width == wrappedWidth) return;
    wrapValid = true;
    wrappedWidth = width;
    wrapped.clear();
    const String text = shownText();
    const auto size = static_cast<std::int32_t>(text.size());
    if (!multiLine) {
        // A single-line field is one line over the whole text, whatever its width.
        wrapped.push_back({0, size, size});
        return;
    }
    const Font* f = font();
    std::int32_t start = 0;
    while (start < size) {
        std::int32_t n = 0;
        if (f != nullptr) {
            n = width > 0 ? f->getCharIndexAtX(text.c_str() + start, width, true) : 0;
        } else {
            const std::size_t feed = text.find(u'\n', static_cast<std::size_t>(start));
            const std::int32_t toFeed = feed == String::npos ? size - start : static_cast<std::int32_t>(feed) - start;
            // Without a font all characters count as equally wide. The count stops at the line
            // feed because the search below runs backwards: with a feed inside the range, a blank
            // behind it would be found first.
            n = std::min(std::max(width, 0) / kNoFontCharWidth, toFeed);
        }
        n = std::min(n, size - start);
        Line line{start, start + 1, start + 1};
        // Not even one character fits, or a line feed comes first. The line still moves on by one
        // character, or the loop would not end; for a line feed it is empty.
        if (n == 0) {
            if (text[static_cast<std::size_t>(start)] == u'\n') line.end = start;
        } else {
            // Stands if no place to break is found: the word is cut after the characters that fit.
            line = {start, start + n, start + n};
            // Looks for the last place to break, going back from the first character that does not
            // fit. In "ab cd ef" with room for 4, the blank at 2 is found: the first line is 0 to
            // 3, the next 3 to 6, the last 6 to 8. With room for 5, the blank at 5 does not fit,
            // so the line ends before it.
            for (std::int32_t k = n; k >= 1; --k) {
                const std::int32_t at = start + k;
                // The rest of the text fits.
                if (at == size) {
                    line = {start, at, at};
                    break;
                }
                const char16_t c = text[static_cast<std::size_t>(at)];
                // The line feed belongs to neither line: end stops before it and next starts after
                // it.
                if (c == u'\n') {
                    line = {start, at, at + 1};
                    break;
                }
                if (c == u' ') {
                    // A blank that fits ends the line; the first blank that does not fit starts the next one.
                    line = k < n ? Line{start, at + 1, at + 1} : Line{start, at, at};
                    break;
                }
                if (breaksBefore(c)) {
                    line = {start, at, at};
                    break;
                }
            }
        }
        // For read-only text only. Skipped blanks lie between end and next, in no line at all, and
        // a caret could not be shown among them.
        if (mode == 1 && skipLeadingBlanks)
            while (line.next < size && text[static_cast<std::size_t>(line.next)] == u' ') ++line.next;
        wrapped.push_back(line);
        start = line.next;
    }
    // An empty text, or one that ends with a line feed, has an empty last line for the caret.
    if (size == 0 || text[static_cast<std::size_t>(size - 1)] == u'\n') wrapped.push_back({size, size, size});
}

// The reference points into the cache, so it must not be kept across a change of text or width.
const std::vector<TextEditControl::Line>& TextEditControl::lines() const {
    wrap();
    return wrapped;
}

bool TextEditControl::isWrapBoundary(std::int32_t index) const {
    const auto& all = lines();
    const auto at = std::lower_bound(all.begin(), all.end(), index,
                                     [](const Line& line, std::int32_t i) { return line.end < i; });
    return at != all.end() && at + 1 != all.end() && at->end == index && at->next == index;
}

std::int32_t TextEditControl::lineOf(std::int32_t index, bool atLineEnd) const {
    const auto& all = lines();
    auto at = std::lower_bound(all.begin(), all.end(), index,
                               [](const Line& line, std::int32_t i) { return line.end < i; });
    // An index past the last end, as skipped trailing blanks can give, belongs to the last line.
    // wrap() makes at least one line, so the row is valid.
    if (at == all.end()) return static_cast<std::int32_t>(all.size()) - 1;
    if (at->end == index && at->next == index && !atLineEnd && at + 1 != all.end()) ++at;
    return static_cast<std::int32_t>(at - all.begin());
}

Point TextEditControl::getContentSize() const {
    // A single-line field scrolls by firstVisible and not by the pane, so it reports no content.
    if (!multiLine) return {};
    const auto count = static_cast<std::int32_t>(lines().size());
    // The last line has no spacing below it: 3 lines of pitch 26 with a spacing of 2 take 76
    // pixels plus margins.
    return {availableWidth() + item.getLeftMargin() + item.getRightMargin(),
            count * linePitch() - lineSpacing + item.getTopMargin() + item.getBottomMargin()};
}

void TextEditControl::layout() {
    // The layout is repeated at most once, so a bar that comes at one width and goes at the other
    // cannot keep it running.
    ScrollablePaneControl::layout();
    // A bar that comes or goes changes the width the lines wrap at: lay out once more at the new width.
    if (multiLine && wrappedWidth != availableWidth()) {
        wrapValid = false;
        ScrollablePaneControl::layout();
    }
}

std::int32_t TextEditControl::singleLineLeft() const {
    const Rect area = textArea();
    std::int32_t left = area.left + item.getLeftMargin();
    // Alignment counts only while the text is shown from its start. Once scrolled, the first
    // visible character sits at the left margin.
    if (firstVisible == 0) {
        const String text = shownText();
        const std::int32_t free = availableWidth() - DETAIL::widthOfRange(font(), text, 0, text.size());
        if (item.getHorizontalAlignment() == DETAIL::TextItem::kCentred) left += free / 2;
        if (item.getHorizontalAlignment() == DETAIL::TextItem::kEnd) left += free;
    }
    return left;
}

Point TextEditControl::caretPoint() const {
    const String text = shownText();
    const auto size = static_cast<std::int32_t>(text.size());
    // The caret is -1 when there is none; it is then measured as if at the start.
    const std::int32_t at = std::clamp(caret, 0, size);
    const Rect area = textArea();
    if (!multiLine) {
        const std::int32_t first = std::clamp(firstVisible, 0, size);
        return {singleLineLeft() + DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(first),
                                                        static_cast<std::size_t>(std::max(at - first, 0))),
                area.top + item.getTopMargin()};
    }
    // At a wrap boundary caretAtLineEnd chooses between the end of the upper line and the start of
    // the lower one.
    const std::int32_t row = lineOf(at, caretAtLineEnd);
    const Line& line = lines()[static_cast<std::size_t>(row)];
    const std::int32_t lineWidth = DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(line.start),
                                                        static_cast<std::size_t>(line.end - line.start));
    std::int32_t x = area.left + item.getLeftMargin() + getOffset().x;
    // The rounding must be the same in indexAtPoint() and draw(), or the caret would stand a pixel
    // off the text: 7 free pixels give 4.
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kCentred) x += (availableWidth() - lineWidth + 1) / 2;
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kEnd) x += availableWidth() - lineWidth;
    x += DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(line.start),
                              static_cast<std::size_t>(std::max(at - line.start, 0)));
    return {x, area.top + item.getTopMargin() + getOffset().y + row * linePitch()};
}

// Turns a point into the nearest caret index, undoing what caretPoint() computes; alignment,
// margins and scrolling must be treated alike in both.
std::int32_t TextEditControl::indexAtPoint(Point point, bool* atLineEnd) const {
    const String text = shownText();
    const auto size = static_cast<std::int32_t>(text.size());
    const Font* f = font();
    const auto charsIn = [&](std::int32_t from, std::int32_t x) {
        if (x <= 0) return 0;
        // Half a character is added so that a click on its right half lands behind it.
        if (f == nullptr) return (x + kNoFontCharWidth / 2) / kNoFontCharWidth;
        return f->getCharIndexAtX(text.c_str() + from, x, false);
    };
    if (atLineEnd != nullptr) *atLineEnd = false;
    if (!multiLine) {
        const std::int32_t first = std::clamp(firstVisible, 0, size);
        return std::clamp(first + charsIn(first, point.x - singleLineLeft()), 0, size);
    }
    const Rect area = textArea();
    const auto& all = lines();
    const std::int32_t top = area.top + item.getTopMargin() + getOffset().y;
    // Points above or below the text take the first or last row, so a drag that leaves the field
    // goes on selecting.
    const std::int32_t row =
        std::clamp(point.y < top ? -1 : (point.y - top) / linePitch(), 0, static_cast<std::int32_t>(all.size()) - 1);
    const Line& line = all[static_cast<std::size_t>(row)];
    const std::int32_t lineWidth = DETAIL::widthOfRange(f, text, static_cast<std::size_t>(line.start),
                                                        static_cast<std::size_t>(line.end - line.start));
    std::int32_t left = area.left + item.getLeftMargin() + getOffset().x;
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kCentred) left += (availableWidth() - lineWidth + 1) / 2;
    if (item.getHorizontalAlignment() == DETAIL::TextItem::kEnd) left += availableWidth() - lineWidth;
    // Kept within the clicked row, so a click far right of a short line gives that line's end.
    const std::int32_t index = std::clamp(line.start + charsIn(line.start, point.x - left), line.start, line.end);
    // Such an index also starts the next row; the flag keeps the caret on the row that was
    // clicked.
    if (atLineEnd != nullptr) *atLineEnd = index == line.end && line.next == line.end && row + 1 < static_cast<std::int32_t>(all.size());
    return index;
}

void TextEditControl::scrollCaretIntoView() {
    const String text = shownText();
    const auto size = static_cast<std::int32_t>(text.size());
    if (caret < 0) return;
    if (!multiLine) {
        const std::int32_t at = std::min(caret, size);
        // First goes back if the caret is left of the view, then drops characters from the left
        // one at a time until the stretch up to the caret fits. The loop ends at the caret at the
        // latest, even if no width is left.
        if (at < firstVisible) firstVisible = at;
        while (firstVisible < at &&
               DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(firstVisible),
                                    static_cast<std::size_t>(at - firstVisible)) > availableWidth())
            ++firstVisible;
        return;
    }
    const std::int32_t row = lineOf(std::min(caret, size), caretAtLineEnd);
    const std::int32_t lineTop = item.getTopMargin() + row * linePitch();
    // The pane's offset is negative when scrolled down. In a pane 100 high at offset 0, a line at
    // 120 that is 24 high is brought into view by the offset -44.
    const std::int32_t shownTop = -getOffset().y;
    const std::int32_t height = textArea().height();
    if (lineTop < shownTop)
        scrollTo(getOffset().x, -lineTop, false);
    else if (lineTop + lineHeight() > shownTop + height)
        scrollTo(getOffset().x, -(lineTop + lineHeight() - height), false);
}

void TextEditControl::refit() {
    // A field drawn as a picture has the size of the picture's frame; this works only once the
    // picture is loaded.
    if (item.getType() == DETAIL::PanelItem::kPictureFrame && item.picture.object != nullptr) {
        Rect frame;
        item.getSize(frame);
        const Rect& r = getRect();
        setRect({r.left, r.top, r.left + frame.width(), r.top + frame.height()});
    }
    // Cleared here because a new font, text or line mode can change the lines at the same width,
    // which wrap() would not notice.
    wrapValid = false;
    layout();
    Control::invalidate(0);
}

Point TextEditControl::preferredSize(std::int32_t minWidth, std::int32_t minHeight, std::int32_t maxWidth,
                                     std::int32_t maxHeight) const {
    const Font* f = font();
    // Text cannot be measured without a font, so the present size is the answer.
    if (f == nullptr) return {getRect().width(), getRect().height()};
    const String text = shownText();
    std::int32_t width = 0;
    std::int32_t height = lineHeight();
    if (multiLine) {
        std::int32_t count = 0;
        std::size_t start = 0;
        // Measures unwrapped lines, split at line feeds only. The test includes the text's size so
        // that a last empty line counts: "ab" with a line feed behind it gives two lines.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(u'\n', start), text.size());
            width = std::max(width, DETAIL::widthOfRange(f, text, start, end - start));
            ++count;
            start = end + 1;
        }
        height = count * linePitch() - lineSpacing;
    } else {
        width = DETAIL::widthOfRange(f, text, 0, text.size());
    }
    width += item.getLeftMargin() + item.getRightMargin() + textMargins[kLeft] + textMargins[kRight];
    height += item.getTopMargin() + item.getBottomMargin() + textMargins[kTop] + textMargins[kBottom];
    // The maximum is applied first, so if the limits contradict each other the minimum wins.
    return {std::max(std::min(width, maxWidth), minWidth), std::max(std::min(height, maxHeight), minHeight)};
}

// ---- Setters ----

void TextEditControl::setText(const String& text) {
    if (text == item.getText()) return;
    item.setText(text);
    // The selection's indices belong to the old text, and the caret is pulled back to the new end.
    // A caret of -1 stays.
    dropSelection();
    if (caret > static_cast<std::int32_t>(text.size())) caret = static_cast<std::int32_t>(text.size());
    onTextChanged();
    refit();
}

void TextEditControl::setMultiLine(bool on) {
    if (on == multiLine) return;
    multiLine = on;
    setVerticalMode(on ? 1 : 0);
    refit();
}

void TextEditControl::setReadOnly(bool on) {
    // Typed text is committed before the mode changes, since a read-only field ignores the keys
    // that would end the editing.
    if (on && editState != kNotEditing) commit(0, nullptr);
    mode = on ? 1 : 0;
}

void TextEditControl::setFont(std::int32_t fontId) {
    if (fontId == item.font.id) return;
    if (getForm() != nullptr) {
        // The old font is released while the item still refers to it; setting the id first would
        // lose it. Without a form only the id is kept, for a later loadResources().
        item.releaseFont(getForm()->getFontManager());
        item.setFontId(fontId, nullptr, 0);
        item.loadFont(getForm()->getFontManager(), getForm()->getColourDepth());
    } else {
        item.setFontId(fontId, nullptr, 0);
    }
    dropSelection();
    refit();
}

void TextEditControl::setHorizontalAlignment(std::int32_t alignment) {
    if (alignment == item.getHorizontalAlignment()) return;
    item.setHorizontalAlignment(alignment);
    dropSelection();
    refit();
}

void TextEditControl::setVerticalAlignment(std::int32_t alignment) {
    if (alignment == item.getVerticalAlignment()) return;
    item.setVerticalAlignment(alignment);
    dropSelection();
    refit();
}

void TextEditControl::setLineSpacing(std::int32_t pixels) {
    const std::int32_t spacing = std::max(pixels, 0);
    if (spacing == lineSpacing) return;
    lineSpacing = spacing;
    // The content's height changes with it, and with that the bars.
    layout();
    Control::invalidate(0);
}

void TextEditControl::setBackgroundType(std::int32_t type) {
    if (!item.setType(type)) return;
    dropSelection();
    refit();
}

void TextEditControl::setBackgroundPicture(std::int32_t pictureId) {
    if (pictureId == item.picture.id) return;
    setItemPictureRef(item, pictureId);
    // With no form to load from, this makes sure that the id is kept.
    if (getForm() == nullptr) item.picture.id = pictureId;
    dropSelection();
    refit();
}

void TextEditControl::setBackgroundColour(std::uint32_t colour) {
    if (!item.setColour(colour)) return;
    dropSelection();
    refit();
}

void TextEditControl::setEnabled(bool flag) {
    const bool changed = flag != Control::isEnabled();
    Control::setEnabled(flag);
    // Being disabled shows only through disabledLook, so otherwise no redraw is needed.
    if (changed && disabledLook) Control::invalidate(0);
}

// ---- Editing ----

bool TextEditControl::hasSelection() const {
    // An index of -1 means unset, and two equal ones select nothing. The anchor may lie behind the
    // end, as after Ctrl+A, so users of the pair have to order it.
    return selectionAnchor >= 0 && selectionEnd >= 0 && selectionAnchor != selectionEnd;
}

String TextEditControl::selectedText() const {
    if (!hasSelection()) return {};
    return DETAIL::textBetween(item.getText(), selectionAnchor, selectionEnd);
}

bool TextEditControl::copySelection() {
    // A password never leaves the field, whichever way the copy was asked for.
    if (isPassword || !hasSelection()) return false;
    TextClipboard::put(selectedText());
    return true;
}

// The way for edits made inside the field. Unlike setText() it leaves caret and selection to the
// caller and does not fit the size to a picture.
void TextEditControl::changeText(const String& text) {
    item.setText(text);
    // Must come before layout(), which would otherwise measure the old lines.
    wrapValid = false;
    onTextChanged();
    layout();
    Control::invalidate(0);
}

std::int32_t TextEditControl::insertText(const String& text, std::int32_t position) {
    String content = item.getText();
    // A position outside the text is moved to its nearer end, so a caret of -1 inserts at the
    // start. The result is the index behind the new text: "xy" put into "ab" at 1 gives "axyb" and
    // 3.
    const auto at = static_cast<std::size_t>(std::clamp(position, 0, static_cast<std::int32_t>(content.size())));
    content.insert(at, text);
    changeText(content);
    return static_cast<std::int32_t>(at + text.size());
}

void TextEditControl::deleteSelection() {
    if (!hasSelection()) return;
    String content = item.getText();
    std::int32_t from = 0;
    std::int32_t to = 0;
    // The range is taken before dropSelection() clears it. In "hello" with anchor 4 and end 1, the
    // characters 1 to 3 go, "ho" is left and the caret stands at 1.
    DETAIL::orderedRange(content, selectionAnchor, selectionEnd, from, to);
    content.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    dropSelection();
    caret = from;
    caretAtLineEnd = false;
    changeText(content);
}

void TextEditControl::replaceSelection(const String& text) {
    // With nothing selected this does nothing, and the text simply goes in at the caret.
    deleteSelection();
    caret = insertText(text, caret);
    caretAtLineEnd = false;
}

void TextEditControl::pasteClipboard() {
    // A pasted text is taken as a typed one: no carriage return, control character or, in a single-line
    // field, line break gets in.
    String text;
    if (DETAIL::takePastedText(multiLine, text) && !text.empty()) replaceSelection(text);
}

void TextEditControl::handleTyping(const String& typed) {
    const String text = DETAIL::filterTypedText(typed, multiLine);
    // If the filter leaves nothing, the selection survives; replacing it with an empty text would
    // delete it.
    if (!text.empty()) replaceSelection(text);
    caretAtLineEnd = false;
    scrollCaretIntoView();
    Control::invalidate(0);
}

void TextEditControl::resetCaret() {
    // -1 stands for no caret. With firstVisible at 0 the alignment counts again in
    // singleLineLeft().
    caret = -1;
    caretAtLineEnd = false;
    firstVisible = 0;
    dropSelection();
}

void TextEditControl::beginEditState(std::int32_t cause, void*) {
    editState = kEditing;
    requestKeyboard();
    beginInteraction(cause, 0);
}

void TextEditControl::cancelEditing(std::int32_t cause, void*) {
    cancelInteraction(cause, 0);
    releaseMouse();
    editState = kNotEditing;
    // Goes back to the text saved when editing began. If nothing was changed, no text change is
    // raised.
    if (savedText != item.getText()) changeText(savedText);
    resetCaret();
    endTextInput();
    Control::invalidate(0);
}

void TextEditControl::commit(std::int32_t cause, void* payload) {
    // A copy, as a listener may change the field during the notice. The notice points to this
    // local, so the pointer must not be kept afterwards.
    const String text = item.getText();
    TextCommit committed{cause, payload, &text};
    // Here the commit is reported only while editing, and the state is ended first, so a listener
    // that commits again has no effect. In the other case the notice goes out even without
    // editing, and before the state ends.
    if (commitOnlyWhileEditing) {
        if (editState == kNotEditing) return;
        releaseMouse();
        editState = kNotEditing;
        endTextInput();
        notifyListeners(kValueCommittedNotice, &committed, false);
        resetCaret();
        cancelInteraction(cause, 0);
    } else {
        notifyListeners(kValueCommittedNotice, &committed, false);
        resetCaret();
        endTextInput();
        if (editState != kNotEditing) {
            releaseMouse();
            editState = kNotEditing;
            cancelInteraction(cause, 0);
        }
    }
    Control::invalidate(0);
}

void TextEditControl::endEditing() {
    // A selection still being made with the mouse is not ended by this.
    if (editState == kEditing) commit(0, nullptr);
}

// The point only decides whether the field was hit; the whole text is selected then.
bool TextEditControl::selectAt(Point point) {
    if (!getRect().contains(point)) return false;
    if (editState == kNotEditing) {
        // Saved only when editing starts, so that cancelling goes back to the text before the
        // first change and not to one in between.
        savedText = item.getText();
        beginInteraction(0, 0);
    }
    selectionAnchor = 0;
    selectionEnd = static_cast<std::int32_t>(item.getText().size());
    caret = selectionEnd;
    editState = kEditing;
    requestKeyboard();
    caretShown = true;
    // The release of the click that led here would otherwise place the caret and drop the
    // selection again.
    ignoreNextRelease = true;
    Control::invalidate(0);
    return true;
}

// ---- Events ----

bool TextEditControl::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == kMouseCaptureLostEvent) {
        // Losing the capture while selecting ends the selection as a release would, and editing
        // goes on.
        if (editState == kSelecting) beginEditState(kMouseCause, nullptr);
        return true;
    }
    if (multiLine) {
        // The pane comes first so that its bars get their events. A single-line field passes the
        // pane by and asks the base control.
        if (ScrollablePaneControl::handleEvent(eventId, payload)) return true;
    } else if (Control::handleEvent(eventId, payload)) {
        return true;
    }
    switch (eventId) {
    case Zh::Rwo::kTimerEvent:
        // The redraw is asked for only when turnCaret() says so, not on each tick.
        if (DETAIL::turnCaret(editState != kNotEditing, caretShown)) Control::invalidate(0);
        return true;
    case Zh::Rwo::kMouseButtonEvent:
    case Zh::Rwo::kMouseMoveCapturedEvent:
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kMouseLeaveEvent:
        return handleMouseEvent(eventId, payload);
    case Zh::Rwo::kKeyDownEvent:
    case Zh::Rwo::kCharacterEvent:
        return handleKeyEvent(eventId, payload);
    case Zh::Rwo::kDragOverEvent:
    case Zh::Rwo::kDropEvent:
        return handleDrag(eventId, payload);
    default:
        return false;
    }
}

bool TextEditControl::handleDrag(std::int32_t eventId, void* payload) {
    if (mode != 0) return false;
    auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
    if (eventId == Zh::Rwo::kDragOverEvent) {
        // Only text is accepted, and as a copy, so the source keeps its own. The event counts as
        // handled either way.
        if (drag.hasFormat(Zh::Rwo::TextClipBoardFormat::kFormatId)) drag.accept(this, Zh::Rwo::kDropEffectCopy);
        return true;
    }
    Zh::Rwo::TextClipBoardFormat data;
    if (!drag.getData(data)) return true;
    dropSelection();
    Point at = drag.position;
    // The drop position is in window coordinates, while indexAtPoint() works in the field's.
    windowToLocal(at);
    caret = indexAtPoint(at, &caretAtLineEnd);
    // Dropped text passes the same filter as typed text.
    caret = insertText(DETAIL::filterTypedText(data.text, multiLine), caret);
    caretAtLineEnd = false;
    Control::invalidate(0);
    return true;
}

bool TextEditControl::canStartDrag(const MouseEvent& event) {
    if (editState == kNotEditing || isPassword || !hasSelection()) return false;
    const std::int32_t index = indexAtPoint({event.x, event.y}, nullptr);
    // The range is half open: for a selection from 2 to 5, the indices 2, 3 and 4 can start a drag
    // but 5 cannot.
    return index >= std::min(selectionAnchor, selectionEnd) && index < std::max(selectionAnchor, selectionEnd);
}

void TextEditControl::startDragOut() {
    if (isPassword) return;
    // The text dragged out, unlike a copied one, is joined into a single line, which is also what
    // the image shows.
    const String text = withoutLineFeeds(selectedText());
    if (text.empty()) return;
    Zh::Rwo::TextClipBoardFormat data;
    data.text = text;
    const Font* f = font();
    // At least one pixel, so that text without measurable width still gives a valid image.
    const std::int32_t width = std::max(DETAIL::widthOfRange(f, text, 0, text.size()), 1);
    const std::int32_t height = lineHeight();
    Zh::Rwo::Picture image;
    Zh::Rwo::DragImage drag;
    // If the image cannot be made, the drag goes on without one.
    if (image.resize(width, height, true)) {
        image.clear(0);
        if (f != nullptr) f->drawText(image, 0, 0, width, height, text.c_str());
        drag = {&image, width / 2, height / 2};
    }
    // Data and image are locals, so dragOut() must have finished with them when it returns.
    dragOut(data, drag);
}

void TextEditControl::dragOut(Zh::Rwo::ClipBoardFormat& data, const Zh::Rwo::DragImage& image) {
    Zh::Rwo::doDragDrop(&data, Zh::Rwo::kDropEffectCopy, image.picture != nullptr ? &image : nullptr);
}

bool TextEditControl::handleMouseEvent(std::int32_t eventId, void* payload) {
    if (mode != 0) return false;
    // Comes before the rest, so that a press inside the selection can become a drag. While this is
    // undecided the events stop here, which keeps the selection from being dropped.
    const std::int32_t gesture = trackDragGesture(eventId, payload);
    if (gesture == kTracking) return true;
    if (gesture == kStartDrag) {
        startDragOut();
        return true;
    }
    if (eventId == Zh::Rwo::kMouseMoveEvent || eventId == Zh::Rwo::kMouseMoveCapturedEvent) {
        if (editState != kSelecting) return false;
        const auto& move = *static_cast<const MouseMoveEvent*>(payload);
        // The anchor is set by the first move, at the caret the press has placed, so a press
        // without a move selects nothing.
        if (selectionAnchor < 0) selectionAnchor = caret;
        caret = indexAtPoint({move.x, move.y}, &caretAtLineEnd);
        selectionEnd = caret;
        scrollCaretIntoView();
        Control::invalidate(0);
        return true;
    }
    if (eventId != Zh::Rwo::kMouseButtonEvent) return false;
    auto& mouse = *static_cast<MouseEvent*>(payload);
    if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) return false;
    const Point at{mouse.x, mouse.y};
    if (mouse.action == 3) {
        const bool wasEditing = editState != kNotEditing;
        // A double click during editing must keep the text that cancelling returns to, and for the
        // same reason opens no second interaction below.
        if (!wasEditing) savedText = item.getText();
        releaseMouse();
        std::int32_t start = 0;
        std::int32_t end = 0;
        DETAIL::wordAt(item.getText(), indexAtPoint(at, nullptr), start, end);
        selectionAnchor = start;
        selectionEnd = end;
        caret = end;
        caretAtLineEnd = false;
        editState = kEditing;
        requestKeyboard();
        if (!wasEditing) beginInteraction(kMouseCause, 0);
        caretShown = true;
        // The release that ends the double click must not undo the word's selection.
        ignoreNextRelease = true;
        Control::invalidate(0);
        return true;
    }
    if (mouse.action == 1) {
        // A press during editing keeps the earlier saved text.
        if (editState == kNotEditing) savedText = item.getText();
        editState = kSelecting;
        captureMouse();
        caret = indexAtPoint(at, &caretAtLineEnd);
        dropSelection();
        caretShown = true;
        ignoreNextRelease = false;
        if (!multiLine) scrollCaretIntoView();
        Control::invalidate(0);
        return true;
    }
    // The release ends a selection and starts editing proper. In the editing state it means that
    // the press was not taken as the start of a selection; the caret is then placed now and the
    // selection dropped.
    if (editState == kSelecting) {
        releaseMouse();
        beginEditState(kMouseCause, &mouse);
    } else if (editState == kEditing && !ignoreNextRelease) {
        caret = indexAtPoint(at, &caretAtLineEnd);
        dropSelection();
    }
    ignoreNextRelease = false;
    Control::invalidate(0);
    return true;
}

bool TextEditControl::handleKeyEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kCharacterEvent) {
        // Characters are left to others until the field is being edited.
        if (mode != 0 || editState == kNotEditing) return false;
        handleTyping(*static_cast<const String*>(payload));
        return true;
    }
    return handleKey(*static_cast<const KeyEvent*>(payload), payload);
}

bool TextEditControl::handleKey(const KeyEvent& key, void* payload) {
    // The keypad bit is removed with the modifiers, so keypad keys act like their plain
    // counterparts.
    const std::int32_t code = key.keyCode & ~static_cast<std::int32_t>(kModifierBits | Zh::Rwo::kKeypadBit);
    const auto modifiers = static_cast<std::uint32_t>(key.keyCode) & kModifierBits;
    const bool shift = (modifiers & Zh::Rwo::kShiftBit) != 0;
    const bool ctrl = (modifiers & Zh::Rwo::kCtrlBit) != 0;
    if (editState == kNotEditing) {
        if (mode == 0 && ctrl && code == 'C' && key.firstPress) {
            copySelection();
            return true;
        }
        return false;
    }
    if (mode != 0) return false;
    const auto size = static_cast<std::int32_t>(item.getText().size());
    if (caret > size) caret = size;
    if (ctrl && editState == kEditing && (code == 'A' || code == 'C' || code == 'V' || code == 'X')) {
        if (code == 'A') {
            // The anchor is put at the end and the caret at the start, so scrolling to the caret
            // shows the beginning of the text.
            selectionAnchor = size;
            selectionEnd = 0;
            caret = 0;
            caretAtLineEnd = false;
        } else if (code == 'C') {
            copySelection();
        } else if (code == 'V') {
            // Cutting deletes only what was really copied: in a password field nothing is removed.
            pasteClipboard();
        } else if (copySelection()) {
            deleteSelection();
        }
        scrollCaretIntoView();
        Control::invalidate(0);
        return true;
    }
    switch (code) {
    case kEscapeKey:
        // A held key repeats; only its first press acts, but the repeats are still taken so that
        // they do not reach others.
        if (key.firstPress) cancelEditing(kKeyCause, payload);
        return true;
    case kTabKey:
        if (key.firstPress) commit(kKeyCause, payload);
        return true;
    case kReturnKey:
        // Return without Ctrl in a multi-line field is the character event's: a line break.
        if (multiLine && !ctrl) return false;
        if (key.firstPress) commit(kKeyCause, payload);
        return true;
    case kBackspaceKey:
    case kDeleteKey:
        if (hasSelection()) {
            deleteSelection();
        } else {
            // Backspace removes the character before the caret, Delete the one behind it. At the
            // start Backspace gives -1 and at the end Delete gives the size; both fail the test
            // and change nothing.
            const std::int32_t at = std::max(caret, 0) - (code == kBackspaceKey ? 1 : 0);
            if (at >= 0 && at < size) {
                String content = item.getText();
                content.erase(static_cast<std::size_t>(at), 1);
                // Set before changeText(), whose layout and text-change call then find a caret
                // inside the new text.
                caret = at;
                changeText(content);
            }
        }
        caretAtLineEnd = false;
        break;
    case kHomeKey:
    case kEndKey:
    case kLeftKey:
    case kRightKey:
        moveCaret(code, shift, ctrl);
        break;
    case kUpKey:
    case kDownKey:
        // Up and Down mean nothing in a single line and are left to others.
        if (!multiLine) return false;
        moveCaret(code, shift, ctrl);
        break;
    default:
        return false;
    }
    scrollCaretIntoView();
    Control::invalidate(0);
    return true;
}

void TextEditControl::moveCaret(std::int32_t key, bool shift, bool ctrl) {
    const auto size = static_cast<std::int32_t>(item.getText().size());
    const std::int32_t from = std::clamp(caret, 0, size);
    const auto go = [&](std::int32_t to, bool atEnd) {
        // The first move with Shift anchors the selection where the caret was; further ones move
        // only its end. A move without Shift drops it.
        if (shift && selectionAnchor < 0) selectionAnchor = from;
        caret = to;
        caretAtLineEnd = atEnd;
        if (shift)
            selectionEnd = caret;
        else
            dropSelection();
    };
    const auto stuck = [&] {
        // At either end of the text the caret cannot move, yet the key without Shift still drops
        // the selection.
        if (!shift) dropSelection();
    };
    const std::vector<Line>& all = lines();
    const std::int32_t row = lineOf(from, caretAtLineEnd);
    const Line& line = all[static_cast<std::size_t>(row)];
    switch (key) {
    case kLeftKey:
        // The index that ends one wrapped line and starts the next is visited twice.
        if (multiLine && !caretAtLineEnd && isWrapBoundary(from))
            go(from, true);
        else if (from > 0)
            go(from - 1, false);
        else
            stuck();
        return;
    case kRightKey:
        if (multiLine && caretAtLineEnd && isWrapBoundary(from))
            go(from, false);
        else if (from < size)
            go(from + 1, multiLine && isWrapBoundary(from + 1));
        else
            stuck();
        return;
    case kHomeKey:
        if (!multiLine || ctrl)
            go(0, false);
        else
            go(line.start, false);
        return;
    case kEndKey:
        // At a wrapped line's end the flag keeps the caret on this line; without it the same index
        // would show at the start of the next.
        if (!multiLine || ctrl)
            go(size, false);
        else
            go(line.end, isWrapBoundary(line.end));
        return;
    default: {
        const std::int32_t target = row + (key == kUpKey ? -1 : 1);
        // On the first or last row the key changes nothing, not even the selection.
        if (target < 0 || target >= static_cast<std::int32_t>(all.size())) return;
        const String text = shownText();
        // The caret's distance from the start of its line is looked up in the target line, and the
        // clamp below puts it at the end of a shorter one.
        const std::int32_t x = DETAIL::widthOfRange(font(), text, static_cast<std::size_t>(line.start),
                                                    static_cast<std::size_t>(from - line.start));
        const Line& next = all[static_cast<std::size_t>(target)];
        std::int32_t index = next.start;
        if (font() != nullptr)
            index += font()->getCharIndexAtX(text.c_str() + next.start, x, false);
        else
            index += (x + kNoFontCharWidth / 2) / kNoFontCharWidth;
        index = std::clamp(index, next.start, next.end);
        go(index, index == next.end && isWrapBoundary(index));
    }
    }
}

void TextEditControl::repeatStarted(std::int32_t, std::int32_t interval) {
    // The pane's repeated scrolling runs on a timer id of its own, which repeatEnded() stops.
    startTimer(kPaneRepeatTimer, interval);
}

void TextEditControl::repeatEnded(std::int32_t) {
    stopTimer(kPaneRepeatTimer);
}

// ---- Resources and drawing ----

void TextEditControl::loadResources(Form* owner) {
    ScrollablePaneControl::loadResources(owner);
    loadTextPanelItem(item);
    // Version 2 records hold the look of the font beside its id. It can be applied only now that
    // the font object exists, and the flag makes that happen once.
    if (legacyFontPending && item.font.object != nullptr) {
        legacyFontPending = false;
        Font& f = *item.font.object;
        f.setHighlightGlyphPictureId(legacyHighlightGlyphs);
        // Sets the top byte in full, so 0x00112233 becomes 0xFF112233.
        f.setTextColour(legacyTextColour | 0xFF000000);
        f.setHighlightColour(legacyTextColour | 0xFF000000);
        f.setCaretPictureId(legacyCaretPicture);
    }
    // Lines wrapped before the font came were measured with the fixed character width.
    wrapValid = false;
    layout();
    DETAIL::startCaretBlink(*this, kBlinkTimer, kBlinkInterval, blinkRunning);
}

void TextEditControl::unloadResources() {
    // Stopped first, so no blink comes while the resources go.
    DETAIL::stopCaretBlink(*this, kBlinkTimer, blinkRunning);
    unloadTextPanelItem(item);
    ScrollablePaneControl::unloadResources();
}

void TextEditControl::draw(Zh::Rwo::Picture& picture) {
    const Rect& r = getRect();
    std::int32_t frame = 0;
    const Zh::Rwo::Picture* background = item.picture.object;
    // The disabled look is the last frame, and needs a picture with more than one.
    if (disabledLook && !Control::isEnabled() && background != nullptr && background->getFrameCount() > 1)
        frame = background->getFrameCount() - 1;
    // Background only; the text follows below because it needs selection, caret and scrolling.
    item.PanelItem::draw(picture, r, frame, r);
    if (multiLine) ScrollablePaneControl::draw(picture);
    const Font* f = font();
    if (f == nullptr) return;
    const Rect area = textArea();
    const Zh::Rwo::PictureStateSaver saver(picture, area);
    const String text = shownText();
    const bool editing = editState != kNotEditing;
    std::int32_t from = -1;
    std::int32_t to = -1;
    if (hasSelection()) {
        from = std::min(selectionAnchor, selectionEnd);
        to = std::max(selectionAnchor, selectionEnd);
    }
    if (!multiLine) {
        // At rest and unscrolled, the item draws its text itself, with stars handed in for a
        // password.
        if (!editing && firstVisible == 0) {
            item.drawText(picture, area, isPassword ? &text : nullptr, false, 0);
            return;
        }
        const auto size = static_cast<std::int32_t>(text.size());
        const std::int32_t first = std::clamp(firstVisible, 0, size);
        const std::int32_t x = singleLineLeft();
        std::int32_t y = area.top + item.getTopMargin();
        const std::int32_t innerHeight = area.height() - item.getTopMargin() - item.getBottomMargin();
        if (item.getVerticalAlignment() == DETAIL::TextItem::kCentred) y += (innerHeight - f->getHeight()) / 2;
        if (item.getVerticalAlignment() == DETAIL::TextItem::kEnd) y += innerHeight - f->getHeight();
        const String shown(text.substr(static_cast<std::size_t>(first)));
        // The selection is counted from the first visible character: 5 to 8 with 3 hidden is
        // passed as 2 to 5. With no selection both values are equal and cover nothing.
        DETAIL::drawSelectedLine(*f, picture, x, y, area.right - x, std::min(lineHeight(), area.bottom - y), shown,
                                 from - first, to - first);
        // A caret in the hidden part is left out. The height comes from here, as caretPoint()
        // leaves vertical alignment out of account.
        if (editing && caretShown && caret >= first) f->drawCaret(picture, caretPoint().x, y);
        return;
    }
    const auto& all = lines();
    const std::int32_t rowHeight = lineHeight();
    const std::int32_t pitch = linePitch();
    const std::int32_t top = area.top + item.getTopMargin() + getOffset().y;
    const Rect clip = picture.getClipRect();
    const auto count = static_cast<std::int32_t>(all.size());
    // Only rows that touch the clip are drawn. With a pitch of 20 and a clip from 50 to 90 below
    // the top, these are rows 2, 3 and 4.
    const std::int32_t firstRow = std::clamp((clip.top - top) / pitch, 0, count);
    const std::int32_t lastRow = std::clamp((clip.bottom - top) / pitch + 1, 0, count);
    const std::int32_t width = availableWidth();
    for (std::int32_t row = firstRow; row < lastRow; ++row) {
        const Line& line = all[static_cast<std::size_t>(row)];
        const String shown(text.substr(static_cast<std::size_t>(line.start),
                                       static_cast<std::size_t>(line.end - line.start)));
        std::int32_t x = area.left + item.getLeftMargin() + getOffset().x;
        if (item.getHorizontalAlignment() != DETAIL::TextItem::kStart) {
            const std::int32_t lineWidth = DETAIL::widthOfRange(f, shown, 0, shown.size());
            x += item.getHorizontalAlignment() == DETAIL::TextItem::kCentred ? (width - lineWidth + 1) / 2
                                                                            : width - lineWidth;
        }
        const std::int32_t y = top + row * pitch;
        // Relative to the line the selection may start before 0 or end past the line, as one that
        // spans several lines does.
        DETAIL::drawSelectedLine(*f, picture, x, y, area.right - x, rowHeight, shown, from - line.start, to - line.start);
    }
    if (editing && caretShown && caret >= 0) {
        const Point at = caretPoint();
        f->drawCaret(picture, at.x, at.y);
    }
}

// ---- Record ----

bool TextEditControl::read(Zh::Zbl::Stream& stream) {
    if (!ScrollablePaneControl::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kTextEditUnit, kTextEditVersionLine, "Invalid TextEdit control resource version!");
    std::int32_t legacyFont = 0;
    std::int32_t glyphs = 0;
    std::int32_t colour = 0;
    std::int32_t caretPicture = 0;
    std::string legacyText;
    bool centredX = false;
    bool centredY = false;
    bool isMulti = multiLine;
    bool inert = mode == 1;
    bool hidden = isPassword;
    bool skip = skipLeadingBlanks;
    bool disabled = disabledLook;
    // Up to version 3 the record is a flat list with UTF-8 text and two centring flags; from
    // version 4 the item reads itself. Version 3 has one extra number, skipped to keep the
    // position.
    if (version <= 3) {
        if (version == 3) stream.readInt32();
        legacyFont = stream.readInt32();
        if (version == 2) {
            glyphs = stream.readInt32();
            colour = stream.readInt32();
            caretPicture = stream.readInt32();
        }
        legacyText = stream.readString();
        centredX = stream.readInt8() != 0;
        centredY = stream.readInt8() != 0;
    } else if (!item.read(stream)) {
        return false;
    } else if (!DETAIL::takeReasonableMargins(item)) {
        // Margins beyond any field would overflow the text area's arithmetic.
        return false;
    }
    // Older records lack these flags, and the field keeps its present values.
    if (version >= 5) {
        isMulti = stream.readInt8() != 0;
        inert = stream.readInt8() != 0;
        hidden = stream.readInt8() != 0;
        skip = stream.readInt8() != 0;
    }
    if (version == 6) disabled = stream.readInt8() != 0;
    // The flags are set only after this check, so a record cut short does not change them.
    if (!stream.isGood()) return false;
    multiLine = isMulti;
    mode = inert ? 1 : 0;
    isPassword = hidden;
    skipLeadingBlanks = skip;
    disabledLook = disabled;
    setVerticalMode(multiLine ? 1 : 0);
    setHorizontalMode(0);
    setBarMargins(0, 0, 0, 0);
    setViewportInset(0, 0, 0, 0);
    // The margins move from the item to the pane, so that the bars and the text area allow for
    // them. A left margin of 5 becomes 5 in textMargins and as outer margin, and 0 in the item;
    // left there too, it would be subtracted twice.
    textMargins[kLeft] = item.getLeftMargin();
    textMargins[kRight] = item.getRightMargin();
    textMargins[kTop] = item.getTopMargin();
    textMargins[kBottom] = item.getBottomMargin();
    setOuterMarginLeft(textMargins[kLeft]);
    setOuterMarginRight(textMargins[kRight]);
    setOuterMarginTop(textMargins[kTop]);
    setOuterMarginBottom(textMargins[kBottom]);
    item.setLeftMargin(0);
    item.setRightMargin(0);
    item.setTopMargin(0);
    item.setBottomMargin(0);
    if (version <= 3) {
        // The old records have no item, so its font, text and alignment are filled in by hand.
        item.font.id = legacyFont;
        item.setText(String::fromUtf8(legacyText));
        item.setHorizontalAlignment(centredX ? 1 : 0);
        item.setVerticalAlignment(centredY ? 1 : 0);
        if (version == 2) {
            // The font is not loaded yet; loadResources() applies these values later.
            legacyFontPending = true;
            legacyHighlightGlyphs = glyphs;
            legacyTextColour = static_cast<std::uint32_t>(colour);
            legacyCaretPicture = caretPicture;
        }
    }
    wrapValid = false;
    // Needs the scroll modes and margins set above.
    layout();
    return true;
}

bool TextEditControl::write(Zh::Zbl::Stream& stream) {
    if (!ScrollablePaneControl::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    // The item carries the text margins, which the field keeps as its pane's outer margins.
    const std::int32_t own[4] = {item.getLeftMargin(), item.getRightMargin(), item.getTopMargin(),
                                 item.getBottomMargin()};
    item.setLeftMargin(textMargins[kLeft]);
    item.setRightMargin(textMargins[kRight]);
    item.setTopMargin(textMargins[kTop]);
    item.setBottomMargin(textMargins[kBottom]);
    item.write(stream);
    // Puts back the item's own margins, which the layout goes on using.
    item.setLeftMargin(own[kLeft]);
    item.setRightMargin(own[kRight]);
    item.setTopMargin(own[kTop]);
    item.setBottomMargin(own[kBottom]);
    stream.writeInt8(multiLine ? 1 : 0);
    stream.writeInt8(static_cast<std::int8_t>(mode & 0xFF));
    stream.writeInt8(isPassword ? 1 : 0);
    stream.writeInt8(skipLeadingBlanks ? 1 : 0);
    stream.writeInt8(disabledLook ? 1 : 0);
    return stream.isGood();
}

} // namespace Vesk
