/*
 * Loads, measures, shortens and draws text in three layers: plain text with alignment, text inside
 * a panel with margins, and a panel that also has selected and highlighted states. Each layer
 * reads its part from the stream in the order its writer emits it, and checks a version number of
 * its own. Drawing narrows from the panel rectangle to the inner rectangle, then to single lines,
 * which are shortened first and aligned afterwards. The line count is kept in step with the text
 * because vertical placement depends on it. For the selectable layer, drawing has to happen
 * between beginDraw and endDraw, which share the state flags and the saved panel type.
 */
#include "kv70/toolkit/Detail/TextItem.h"

#include <algorithm>
#include <map>

#include "kv70/platform/Library.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/window/Picture.h"

namespace Vesk::DETAIL {

using Zh::Rwo::Picture;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

namespace {

constexpr const char* kTextItemUnit = "src\\Detail\\TextItem_Vesk";
constexpr int kTextItemVersionLine = 665;
constexpr const char* kTextPanelUnit = "src\\Detail\\TextPanelItem_Vesk";
constexpr int kTextPanelVersionLine = 194;
constexpr const char* kSelectableUnit = "src\\Detail\\SelectableTextPanelItem_Vesk";
constexpr int kSelectableVersionLine = 356;
constexpr std::int32_t kTextWindowsEncoding = Zh::Zbl::kWindows1252Resource;
constexpr std::int32_t kNoFontLineHeight = 8;
/** How close to the width a grown path must come before it stops growing. */
constexpr std::int32_t kPathSlack = 10;
constexpr char16_t kSeparator = u'\\';

// A start at or past the end gives an empty string, so callers can pass a separator position plus
// one without checking it.
String mid(const String& s, std::size_t from, std::size_t count = String::npos) {
    return from >= s.size() ? String() : String(s.substr(from, count));
}

/** The known folders as "[last component]" by their texts without a trailing backslash, in code-unit order.
    Built once per process. */
const std::map<String, String>& knownFolders() {
    static const std::map<String, String> table = [] {
        std::map<String, String> made;
        const auto add = [&](bool found, const Zh::Zbl::Path& path) {
            if (!found) return;
            String key = path.fullPath();
            if (key.endsWith(kSeparator)) key.truncate(key.size() - 1);
            // An empty key would be a prefix of every text and so would match everywhere.
            if (key.empty()) return;
            const std::size_t last = key.rfind(kSeparator);
            const String component = last == String::npos ? key : mid(key, last + 1);
            made[key] = u"[" + component + u"]";
        };
        Zh::Zbl::Path p;
        add(Zh::Zbl::getProgramFilesFolder(p, true, nullptr), p);
        add(Zh::Zbl::getCommonFilesFolder(p, true), p);
        add(Zh::Zbl::getCommonDocumentsFolder(p, true, nullptr), p);
        add(Zh::Zbl::getUserProfileFolder(p), p);
        add(Zh::Zbl::getMyDocumentsFolder(p, true, nullptr), p);
        add(Zh::Zbl::getMyMusicFolder(p), p);
        add(Zh::Zbl::getMyPicturesFolder(p), p);
        return made;
    }();
    return table;
}

// Replaces the longest known folder that starts the text. In sorted order a longer key comes after
// its own prefix, so the last match wins: with "C:\Program Files" and "C:\Program Files\Common
// Files" both in the table, "C:\Program Files\Common Files\x" becomes "[Common Files]\x". The
// comparison is case-sensitive.
String replaceKnownFolder(const String& text) {
    const std::pair<const String, String>* match = nullptr;
    for (const auto& entry : knownFolders()) {
        const int order = entry.first.compare(0, entry.first.size(), text, 0, entry.first.size());
        if (order == 0) match = &entry;
        // Once a key sorts after the text's start, no later key can be a prefix of it, so the
        // search can end.
        if (order > 0) break;
    }
    if (match == nullptr) return text;
    return match->second + mid(text, match->first.size());
}

// Turns each backslash followed by n into one newline and skips both characters. Any other
// backslash, including one at the very end, is copied unchanged.
void expandLineBreaks(String& text) {
    String out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
            out.push_back(u'\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    text = std::move(out);
}

} // namespace

// ---- TextItem ----

bool TextItem::read(Zh::Zbl::Stream& stream) {
    // Reading the version as unsigned turns a negative number into a huge one, so the single upper
    // limit rejects it as well.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (stream.isGood() && version > kNewestVersion)
        Zh::Zbl::fatalError(kTextItemUnit, kTextItemVersionLine, "Invalid Text Item resource version!");
    font.read(stream);
    horizontalAlignment = stream.readInt32();
    verticalAlignment = stream.readInt32();
    const std::string bytes = stream.readString();
    // Leaving here keeps the old text and line count, although the font and alignments may already
    // have been overwritten.
    if (!stream.isGood()) return false;
    const String decoded = String::fromMultiByte(bytes, kTextWindowsEncoding);
    text = Zh::Zbl::Translator::resources().translate(String::toUtf8(decoded));
    // Expansion follows translation so that line-break sequences in the translated text are
    // handled too, and the count comes last because it looks for real newlines.
    expandLineBreaks(text);
    countLines();
    return stream.isGood();
}

bool TextItem::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    font.write(stream);
    stream.writeInt32(horizontalAlignment);
    stream.writeInt32(verticalAlignment);
    stream.writeString(String::toUtf8(text));
    return stream.isGood();
}

bool TextItem::setText(const char16_t* zeroTerminated) {
    return setText(zeroTerminated == nullptr ? String() : String(zeroTerminated));
}

// Returns whether the text changed, so a caller can skip work when it did not. Backslash sequences
// are not expanded here; only real newlines start a new line.
bool TextItem::setText(const String& value) {
    if (value == text) return false;
    text = value;
    countLines();
    return true;
}

void TextItem::setEllipsis(const String& value) {
    ellipsis = value;
    // Supplying an ellipsis, even an empty one, is what turns shortening on.
    shorteningEnabled = true;
}

// Must run after every change to the text. Empty text has 0 lines, "a" has 1, and "a\n" has 2
// because the part after the last newline counts.
void TextItem::countLines() {
    lineCount = text.empty() ? 0 : static_cast<std::int32_t>(std::count(text.begin(), text.end(), u'\n')) + 1;
}

// Without a measuring font each width is 0, so text counts as fitting any non-negative width and
// is not cut.
std::int32_t TextItem::widthOf(const String& s) const {
    const Font* f = measuringFont();
    return f == nullptr || s.empty() ? 0 : f->getTextWidth(s.c_str(), static_cast<std::int32_t>(s.size()));
}

std::int32_t TextItem::fit(const String& s, std::int32_t x) const {
    const Font* f = measuringFont();
    return f == nullptr ? 0 : f->getCharIndexAtX(s.c_str(), x, true);
}

// A given string replaces the stored text for this call and is treated as a single line, cut at
// its first newline. Line height comes from the measuring font while the characters use the
// drawing font. In a rectangle 100 high, three lines of height 20 start at 20 when centred and at
// 40 when aligned to the end; a block taller than the rectangle starts above its top.
void TextItem::draw(Picture& picture, const Rect& rect, const String* given, bool styled) const {
    if (drawingFont() == nullptr) return;
    const String& content = given != nullptr ? *given : text;
    if (content.empty()) return;
    const std::int32_t lines = given != nullptr ? 1 : lineCount;
    const Font* measuring = measuringFont();
    const std::int32_t lineHeight = measuring != nullptr ? measuring->getHeight() : 0;
    std::int32_t top = 0;
    if (verticalAlignment == kCentred)
        top = (rect.height() - lineHeight * lines) / 2;
    else if (verticalAlignment == kEnd)
        top = rect.height() - lineHeight * lines;
    if (lines <= 1) {
        const std::size_t end = content.find(u'\n');
        drawLine(picture, rect, top, end == String::npos ? content : mid(content, 0, end), styled);
        return;
    }
    std::size_t start = 0;
    // Allowing the start to equal the size lets the empty line after a trailing newline be
    // processed.
    for (std::int32_t line = 0; line < lines && start <= content.size(); ++line) {
        const std::size_t end = content.find(u'\n', start);
        drawLine(picture, rect, top, mid(content, start, end == String::npos ? String::npos : end - start),
                 styled);
        if (end == String::npos) break;
        start = end + 1;
        top += lineHeight;
    }
}

void TextItem::drawLine(Picture& picture, const Rect& rect, std::int32_t top, String line,
                        bool styled) const {
    // Shortening comes before measuring so that alignment uses the width actually drawn.
    if (shorteningEnabled) line = shorten(line, rect.width());
    const std::int32_t width = widthOf(line);
    std::int32_t left = 0;
    if (horizontalAlignment == kCentred)
        left = (rect.width() - width) / 2;
    else if (horizontalAlignment == kEnd)
        left = rect.width() - width;
    const std::int32_t x = rect.left + left;
    const std::int32_t y = rect.top + top;
    // A line that starts at or beyond the right or bottom edge has no room left and is skipped.
    if (rect.right - x <= 0 || rect.bottom - y <= 0 || line.empty()) return;
    const Font* f = drawingFont();
    if (styled)
        f->drawTextStyled(picture, x, y, rect.right - x, rect.bottom - y, line.c_str());
    else
        f->drawText(picture, x, y, rect.right - x, rect.bottom - y, line.c_str());
}

String TextItem::shorten(const String& s, std::int32_t w) const {
    switch (shorteningMode) {
    case kKeepEnd:
        return widthOf(s) <= w ? s : keepEnd(s, w);
    // Path modes skip the width test here because folder replacement and removal of the trailing
    // backslash apply even to text that already fits.
    case kPath:
    case kPathFolders:
    case kPathNoTrailing:
    case kPathFoldersNoTrailing:
        return shortenPath(s, w);
    case kKeepBothEnds:
        return widthOf(s) <= w ? s : keepBothEnds(s, w);
    default:
        if (widthOf(s) <= w) return s;
        // An ellipsis wider than the whole space is dropped in favour of plain characters.
        return keepStart(s, w, widthOf(ellipsis) > w ? String() : ellipsis);
    }
}

// Keeps the longest start that fits together with the ellipsis. The font's index is only a first
// guess, corrected by measuring the joined string; with an empty ellipsis it is used as it is. The
// caller must make sure the ellipsis itself fits, since it is kept even when no character is left.
String TextItem::keepStart(const String& s, std::int32_t w, const String& e) const {
    std::int32_t n = fit(s, w - widthOf(e));
    if (e.empty()) return s.left(static_cast<std::size_t>(n));
    bool decreased = false;
    while (n > 0 && widthOf(s.left(static_cast<std::size_t>(n)) + e) > w) {
        --n;
        decreased = true;
    }
    // If the loop above removed a character, one more is already known to be too wide, so growing
    // is tried only when nothing was removed.
    if (!decreased)
        while (static_cast<std::size_t>(n) < s.size() &&
               widthOf(s.left(static_cast<std::size_t>(n) + 1) + e) <= w)
            ++n;
    return s.left(static_cast<std::size_t>(n)) + e;
}

String TextItem::keepEnd(const String& s, std::int32_t w) const {
    const String e = widthOf(ellipsis) > w ? String() : ellipsis;
    // k is the first character kept. The guess deliberately lands early, since the loop can only
    // move it forward: with text 200 wide, an ellipsis of 10 and a limit of 100 it starts near 90,
    // and k advances until about 110 is cut off.
    auto k = static_cast<std::size_t>(fit(s, std::max(widthOf(s) - widthOf(e) - w, 0)));
    if (e.empty()) return mid(s, std::min(k, s.size()));
    while (k < s.size() && widthOf(e + mid(s, k)) > w)
        ++k;
    return e + mid(s, std::min(k, s.size()));
}

// Splits the space left by the ellipsis between both ends. With text 200 wide, a limit of 100 and
// an ellipsis of 10, the head gets up to 45 and the tail starts near 145. That totals about 110,
// so the loop trims the tail's front until the whole fits; the head stays fixed.
String TextItem::keepBothEnds(const String& s, std::int32_t w) const {
    const std::int32_t ellipsisWidth = widthOf(ellipsis);
    if (ellipsisWidth > w) return keepStart(s, w, String());
    const auto head = static_cast<std::size_t>(fit(s, std::max((w - ellipsisWidth) / 2, 0)));
    auto k = static_cast<std::size_t>(fit(s, std::max(widthOf(s) - (w + ellipsisWidth) / 2, 0)));
    const String start = s.left(head) + ellipsis;
    while (k < s.size() && widthOf(start + mid(s, k)) > w)
        ++k;
    return start + mid(s, std::min(k, s.size()));
}

// Cuts whole folders from the middle of a path. With "..." as ellipsis, "C:\a\b\c\file" starts as
// "C:\...\file" and grows to "C:\...\c\file", then "C:\a\...\c\file", as far as the width allows.
// If even the smallest form is too wide, the end of the text is kept instead.
String TextItem::shortenPath(const String& s, std::int32_t w) const {
    String t = s;
    if (shorteningMode == kPathFolders || shorteningMode == kPathFoldersNoTrailing) t = replaceKnownFolder(t);
    if ((shorteningMode == kPathNoTrailing || shorteningMode == kPathFoldersNoTrailing) &&
        t.endsWith(kSeparator))
        t.truncate(t.size() - 1);
    if (widthOf(t) <= w) return t;
    if (widthOf(ellipsis) > w) return keepEnd(t, w);
    std::size_t head = t.find(kSeparator);
    std::size_t tail = t.rfind(kSeparator);
    // A trailing separator would leave an empty last component, so the one before it is used. The
    // test for 0 prevents the unsigned position from wrapping around.
    if (tail != String::npos && tail + 1 == t.size())
        tail = tail == 0 ? String::npos : t.rfind(kSeparator, tail - 1);
    // With fewer than two usable separators there is no middle part to remove.
    if (head == String::npos || tail == String::npos || head >= tail) return keepEnd(t, w);
    const auto candidateOf = [&](std::size_t h, std::size_t k) {
        // Both separators are kept, one on each side of the ellipsis.
        return t.left(h + 1) + ellipsis + mid(t, k);
    };
    String candidate = candidateOf(head, tail);
    if (widthOf(candidate) > w) return keepEnd(t, w);
    bool growTail = true;
    // Growth alternates between the two sides, starting at the tail. It ends for good at the first
    // step that is too wide or makes the sides meet, without trying the other side, and the last
    // fitting candidate stands.
    while (widthOf(candidate) < w - kPathSlack) {
        std::size_t h = head;
        std::size_t k = tail;
        if (growTail)
            k = tail == 0 ? String::npos : t.rfind(kSeparator, tail - 1);
        else
            h = t.find(kSeparator, head + 1);
        if (h == String::npos || k == String::npos || h >= k) break;
        String grown = candidateOf(h, k);
        if (widthOf(grown) > w) break;
        head = h;
        tail = k;
        candidate = std::move(grown);
        growTail = !growTail;
    }
    return candidate;
}

// ---- TextPanelItem ----

bool TextPanelItem::read(Zh::Zbl::Stream& stream) {
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kTextPanelUnit, kTextPanelVersionLine,
                            "Invalid TextPanel Item resource version!");
    // Version 0 carries nothing more, so the item keeps its current values and the read counts as
    // a success.
    if (version == 0) return true;
    if (!PanelItem::read(stream) || !TextItem::read(stream)) return false;
    // Margins exist in the stream from version 2 on; for version 1 the members keep the values
    // they had.
    if (version >= 2) {
        leftMargin = stream.readInt32();
        rightMargin = stream.readInt32();
        topMargin = stream.readInt32();
        bottomMargin = stream.readInt32();
    }
    return stream.isGood();
}

bool TextPanelItem::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    PanelItem::write(stream);
    TextItem::write(stream);
    stream.writeInt32(leftMargin);
    stream.writeInt32(rightMargin);
    stream.writeInt32(topMargin);
    stream.writeInt32(bottomMargin);
    return stream.isGood();
}

// Applies the margins, with the extra indent added on the left only, and draws nothing if they
// overlap. Alignment and shortening then work on the reduced rectangle.
void TextPanelItem::drawText(Picture& target, const Rect& rect, const String* given, bool styled,
                             std::int32_t extraLeft) const {
    const Rect inner{rect.left + leftMargin + extraLeft, rect.top + topMargin, rect.right - rightMargin,
                     rect.bottom - bottomMargin};
    if (inner.width() < 0 || inner.height() < 0) return;
    TextItem::draw(target, inner, given, styled);
}

// Leaves room for one line whatever the line count is, and falls back to a fixed height when there
// is no measuring font.
std::int32_t TextPanelItem::preferredHeight() const {
    const Font* f = measuringFont();
    return (f != nullptr ? f->getHeight() : kNoFontLineHeight) + topMargin + bottomMargin;
}

// ---- SelectableTextPanelItem ----

bool SelectableTextPanelItem::read(Zh::Zbl::Stream& stream) {
    if (!TextPanelItem::read(stream)) return false;
    // This layer's version follows the complete panel data instead of preceding it, so the base
    // part must be read first.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (stream.isGood() && version > kNewestVersion)
        Zh::Zbl::fatalError(kSelectableUnit, kSelectableVersionLine,
                            "Invalid SelTextPanel Item resource version!");
    selectedFont.read(stream);
    highlightedFont.read(stream);
    selectedColour = static_cast<std::uint32_t>(stream.readInt32());
    highlightedColour = static_cast<std::uint32_t>(stream.readInt32());
    selectedOverlay = stream.readInt8() != 0;
    highlightedOverlay = stream.readInt8() != 0;
    return stream.isGood();
}

bool SelectableTextPanelItem::write(Zh::Zbl::Stream& stream) {
    TextPanelItem::write(stream);
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    selectedFont.write(stream);
    highlightedFont.write(stream);
    stream.writeInt32(static_cast<std::int32_t>(selectedColour));
    stream.writeInt32(static_cast<std::int32_t>(highlightedColour));
    stream.writeInt8(selectedOverlay ? 1 : 0);
    stream.writeInt8(highlightedOverlay ? 1 : 0);
    return stream.isGood();
}

// Reads data that holds the panel layer only. The colours and overlay flags are cleared first
// because nothing in such a stream would replace their earlier values.
bool SelectableTextPanelItem::resetAndRead(Zh::Zbl::Stream& stream) {
    selectedColour = 0;
    highlightedColour = 0;
    selectedOverlay = false;
    highlightedOverlay = false;
    return TextPanelItem::read(stream);
}

// Returns whether the fonts were loaded; the panel's own loading does not affect the result.
bool SelectableTextPanelItem::loadResources(PictureManager* pictures, FontManager* fonts, std::int32_t flag) {
    PanelItem::load(pictures, flag);
    bool loaded = loadFont(fonts, flag);
    // A font with id 0 is unset, and one that already has an object is not resolved again. Calling
    // resolve before testing the flag makes sure the second font is attempted even if an earlier
    // one failed.
    for (FontRef* extra : {&selectedFont, &highlightedFont})
        if (extra->id != 0 && extra->object == nullptr) loaded = extra->resolve(fonts, flag) && loaded;
    return loaded;
}

void SelectableTextPanelItem::unloadResources(PictureManager* pictures, FontManager* fonts) {
    selectedFont.unresolve(fonts);
    highlightedFont.unresolve(fonts);
    PanelItem::unload(pictures);
    releaseFont(fonts);
}

// The state flags are set only between beginDraw and endDraw, so outside that span this gives the
// normal font. A state without a loaded font of its own also falls back to it.
Font* SelectableTextPanelItem::activeFont() const {
    if (drawnSelected && selectedFont.object != nullptr) return selectedFont.object;
    if (drawnHighlighted && highlightedFont.object != nullptr) return highlightedFont.object;
    return font.object;
}

std::int32_t SelectableTextPanelItem::frameCount() const {
    return picture.object != nullptr ? picture.object->getFrameCount() : 0;
}

// Sets up the state for one drawing pass and must be paired with endDraw; a second call in between
// could save the temporary panel type as the real one. Highlighting wins when both states are
// requested. A colour that is not an overlay is filled here, beneath whatever is drawn next.
void SelectableTextPanelItem::beginDraw(Picture& target, const Rect&, const Rect& fillRect, bool selected,
                                        bool highlighted) {
    drawnHighlighted = highlighted;
    drawnSelected = selected && !highlighted;
    look = drawnSelected ? kSelectedLook : (drawnHighlighted ? kHighlightedLook : kNormalLook);
    savedPanelType = getType();
    const std::int32_t frames = frameCount();
    // The colour stands in for a missing picture frame. Selection is filled only when there are no
    // frames, highlighting also when there is just one, so a single-frame picture gets the
    // highlight colour but not the selection colour.
    if (drawnSelected && !selectedOverlay && frames <= 0) {
        target.fillRect(fillRect.left, fillRect.top, fillRect.width(), fillRect.height(), selectedColour);
        setType(kNone);
    }
    if (drawnHighlighted && !highlightedOverlay && frames <= 1) {
        target.fillRect(fillRect.left, fillRect.top, fillRect.width(), fillRect.height(), highlightedColour);
        setType(kNone);
    }
}

void SelectableTextPanelItem::endDraw(Picture& target, const Rect&, const Rect& fillRect) {
    // The type is restored unconditionally, which works because beginDraw saves it on each call,
    // whether or not it changes it.
    setType(savedPanelType);
    const std::int32_t frames = frameCount();
    // Overlay colours go on last, over the finished content, under the same frame limits as the
    // fills in beginDraw.
    if (drawnSelected && selectedOverlay && frames <= 0)
        target.fillRect(fillRect.left, fillRect.top, fillRect.width(), fillRect.height(), selectedColour);
    if (drawnHighlighted && highlightedOverlay && frames < 2)
        target.fillRect(fillRect.left, fillRect.top, fillRect.width(), fillRect.height(), highlightedColour);
    drawnSelected = false;
    drawnHighlighted = false;
    look = kNormalLook;
}

} // namespace Vesk::DETAIL
