/*
 * Stacks several lines of text in one control, with optional background, frame, hover fade and
 * in-place editing. A change of a line or of a size-related property leads to relayout(), which
 * either fits the control to its text or fits the line widths to the control; positions are not
 * stored but worked out by linePosition() for drawing, hit testing and editing alike. One text
 * editor, made on first use, serves all lines, and editedLine names the line it works on, or -1.
 * Event handlers may delete the label, so code that goes on after firing checks a liveness token
 * first.
 */
#include "dravenlit/gui/MultiLabel.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr int kOpaqueAlpha = 255;
/** How far the edit field reaches beyond the text's margins on either side. */
constexpr float kEditFieldOverhang = 2.0f;
constexpr float kEditFrameWidth = 1.0f;

int alphaFromFloat(float alpha) {
    // std::clamp would pass a NaN through, and converting that to int is undefined. Other values
    // are cut to the range and truncated: -5 gives 0, 127.9 gives 127 and 300 gives 255.
    if (std::isnan(alpha)) return kOpaqueAlpha;
    return static_cast<int>(std::clamp(alpha, 0.0f, static_cast<float>(kOpaqueAlpha)));
}

} // namespace

MultiLabel::MultiLabel(UserInterface& owningInterface, int lineCapacity)
    : AnimatedControl(owningInterface), lineCount(this, 1, std::max(lineCapacity, 1), std::max(lineCapacity, 1)) {
    // A capacity below 1 still makes one line, because textHeight() reads lines.front()
    // unconditionally. All lines are made here; lineCount only chooses how many of them are used.
    const int made = std::max(lineCapacity, 1);
    lines.reserve(static_cast<std::size_t>(made));
    for (int i = 0; i < made; ++i) {
        lines.push_back(owningInterface.createText());
        lines.back()->changedEvent.add(NotifyEvent::bind(*this, &MultiLabel::relayout));
    }
}

MultiLabel::~MultiLabel() {
    if (TextEditor* dying = lineEditor) {
        // The label is half gone: the editor must not call back into it while it dies.
        lineEditor = nullptr;
        dying->editingEnded.setHandler(nullptr);
        dying->textChanged.setHandler(nullptr);
        dying->tabPressed.setHandler(nullptr);
        delete dying;
    }
}

Text& MultiLabel::line(int index) const {
    // An index out of range is pulled to the nearest line, so the reference is valid for any
    // index. linePosition() and editRect() return an empty result for such an index instead.
    return *lines[static_cast<std::size_t>(std::clamp(index, 0, lineCapacity() - 1))];
}

void MultiLabel::setBackgroundImage(std::unique_ptr<Bitmap> picture) {
    // The label takes ownership and releases the previous picture; a null pointer removes the
    // background image.
    background = std::move(picture);
    if (background) background->changedEvent.add(NotifyEvent::bind(*this, &MultiLabel::backgroundChanged));
    backgroundChanged();
}

bool MultiLabel::hasBackground() const {
    // An image with empty bounds does not count, so the colours decide then, just as in draw().
    if (background && !background->bounds().isEmpty()) return true;
    return backgroundColor.get().alpha != 0 || (frameColor.get().alpha != 0 && frameWidth.get() > 0.0f);
}

float MultiLabel::pad() const {
    // Padding applies only while there is a background, which is why gaining or losing one changes
    // the layout.
    return hasBackground() ? padding.get() : 0.0f;
}

float MultiLabel::textHeight() const {
    const int count = lineCount.get();
    // Only lines in use count, with spacing between them but not after the last. A baseline offset
    // of 2, three lines of height 10 and a spacing of 4 give 2 + 30 + 8 = 40.
    float height = lines.front()->baselineOffset();
    for (int i = 0; i < count; ++i)
        height += lines[static_cast<std::size_t>(i)]->height();
    return height + lineSpacing.get() * static_cast<float>(count - 1);
}

float MultiLabel::contentHeight() const {
    return textHeight() + 2.0f * pad() + topMargin.get() + bottomMargin.get();
}

float MultiLabel::contentWidth() const {
    float widest = 0.0f;
    for (int i = 0; i < lineCount.get(); ++i)
        widest = std::max(widest, lines[static_cast<std::size_t>(i)]->measuredWidth());
    // The minimum width applies to the text alone, and padding and margins come on top. With a
    // minimum of 100, a widest line of 80, padding 5 and side margins of 3, the result is 100 + 10
    // + 6 = 116.
    return std::max(minimumWidth.get(), widest) + 2.0f * pad() + leftMargin.get() + rightMargin.get();
}

BasicPoint<float> MultiLabel::linePosition(int index) const {
    if (index < 0 || index >= lineCapacity()) return {};
    BasicPoint<float> at;
    // Starts with the offset inside the text block: with lines of height 10 and a spacing of 4,
    // index 2 begins at 28. The vertical layout below then shifts the block as a whole.
    for (int i = 0; i < index; ++i)
        at.y += lines[static_cast<std::size_t>(i)]->height() + lineSpacing.get();
    const float lineWidth = lines[static_cast<std::size_t>(index)]->measuredWidth();
    const float width = bounds().width(), height = bounds().height();
    switch (alignment.get()) {
    case Alignment::left:
        at.x = pad() + leftMargin.get();
        break;
    case Alignment::centre:
        // Padding is equal on both sides and cancels out, but unequal margins move the centre:
        // with width 200, margins 10 and 30 and a line of 60, x is (200 - 40 - 60) / 2 + 10 = 60.
        at.x = (width - leftMargin.get() - rightMargin.get() - lineWidth) / 2.0f + leftMargin.get();
        break;
    case Alignment::right:
        at.x = width - lineWidth - pad() - rightMargin.get();
        break;
    }
    switch (verticalLayout.get()) {
    case Layout::top:
        at.y += pad() + topMargin.get();
        break;
    case Layout::centre:
        at.y += (height - topMargin.get() - bottomMargin.get() - textHeight()) / 2.0f + topMargin.get();
        break;
    case Layout::bottom:
        at.y += height - textHeight() - pad() - bottomMargin.get();
        break;
    }
    return at;
}

int MultiLabel::lineAt(BasicPoint<float> point) const {
    for (int i = 0; i < lineCount.get(); ++i) {
        Text& text = *lines[static_cast<std::size_t>(i)];
        const BasicPoint<float> at = linePosition(i);
        // Right and bottom edges are exclusive. Only the measured text counts, so the space beside
        // a short line and the spacing between lines hit nothing.
        if (point.x >= at.x && point.y >= at.y && point.x < at.x + text.measuredWidth() &&
            point.y < at.y + text.height())
            return i;
    }
    return -1;
}

BasicRect<float> MultiLabel::editRect(int line) const {
    if (line < 0 || line >= lineCapacity()) return {};
    Text& text = *lines[static_cast<std::size_t>(line)];
    const float width = bounds().width();
    const float top = linePosition(line).y + text.baselineOffset();
    // The field spans the label between its margins, not just the current text, and is kept inside
    // the label. With width 200, margins 10 and padding 5 it runs from 13 to 187; with neither
    // margins nor padding it runs from 0 to 200.
    return {std::max(leftMargin.get() + pad() - kEditFieldOverhang, 0.0f), top,
            std::min(width - rightMargin.get() - pad() + kEditFieldOverhang, width), top + text.height()};
}

BasicRect<float> MultiLabel::windowEditRect(int line) const {
    return editRect(line).offsetBy(localToWindow({}));
}

void MultiLabel::setTextColor(Color color) {
    const Hold hold(*this);
    for (const auto& text : lines)
        text->color.set(color);
}

BasicRect<float> MultiLabel::contentBounds() const {
    const float inset = contentInset.get();
    const BasicRect<float>& b = bounds();
    return {b.left + inset, b.top + inset, b.right - inset, b.bottom - inset};
}

// Layout.

void MultiLabel::relayout() {
    if (layingOut) return;
    const Hold hold(*this);
    // Assigning a line's width reports a change of that line, which would lay out again halfway.
    layingOut = true;
    // Remembered so that backgroundChanged() can tell whether the padding in this layout still
    // holds or a new one is needed.
    laidOutWithBackground = hasBackground();
    if (autoSize.get())
        fitSize();
    else
        fitLineWidths();
    layingOut = false;
    invalidateRect(bounds());
}

void MultiLabel::fitSize() {
    float height = contentHeight();
    // With centre or bottom layout the height only grows: text 40 high in a label of 60 keeps the
    // 60, since shrinking would remove the very space the text is placed in. With top layout the
    // label shrinks to its content.
    if (verticalLayout.get() != Layout::top) height = std::max(bounds().height(), height);
    setSize(contentWidth(), height);
}

void MultiLabel::fitLineWidths() {
    const float width = bounds().width() - leftMargin.get() - rightMargin.get() - 2.0f * pad();
    for (const auto& text : lines) {
        // Single-line texts keep their own width. The comparison avoids reporting a change where
        // the width is already right.
        if (text->lineStyle.get() != Text::LineStyle::SingleLine && text->width.get() != width)
            text->width.set(width);
    }
}

void MultiLabel::backgroundChanged() {
    // Gaining or losing the background adds or drops the padding.
    if (hasBackground() != laidOutWithBackground)
        relayout();
    else
        invalidateRect(bounds());
}

void MultiLabel::resized() {
    AnimatedControl::resized();
    // An auto-sized label takes its size from the text, so there are no widths to fit. The flag
    // set below keeps the width changes from starting relayout() through the lines' change events.
    if (autoSize.get() || layingOut) return;
    layingOut = true;
    fitLineWidths();
    layingOut = false;
}

void MultiLabel::backingScaleChanged() {
    AnimatedControl::backingScaleChanged();
    if (!autoSize.get() || layingOut) return;
    layingOut = true;
    fitSize();
    layingOut = false;
}

void MultiLabel::propertyChanged(AbstractProperty& property) {
    if (&property == &animator) {
        AnimatedControl::propertyChanged(property);
        resetFade();
    } else if (&property == &idleTextAlpha) {
        resetFade();
    } else if (&property == &autoSize || &property == &minimumWidth || &property == &lineSpacing ||
               &property == &padding || &property == &leftMargin || &property == &rightMargin ||
               &property == &bottomMargin || &property == &topMargin || &property == &lineCount ||
               &property == &verticalLayout) {
        relayout();
    } else if (&property == &backgroundColor || &property == &frameColor || &property == &frameWidth) {
        backgroundChanged();
    } else if (&property == &alignment) {
        // Alignment enters only when linePosition() is called, so sizes stay valid and a repaint
        // is enough.
        invalidateRect(bounds());
    } else {
        AnimatedControl::propertyChanged(property);
    }
}

// The hover fade.

void MultiLabel::resetFade() {
    // A fade still running would overwrite the reset alpha.
    if (fadeAnimator != nullptr && !fadeAnimatorAlive.expired())
        fadeAnimator->startAnimation(nullptr, nullptr, &shownAlpha);
    fadeAnimator = nullptr;
    idleAlpha = alphaFromFloat(idleTextAlpha.get());
    shownAlpha = idleAlpha;
    hoverAlpha = kOpaqueAlpha;
    hovered = false;
    invalidateRect(bounds());
}

void MultiLabel::fadeTextTo(int alpha) {
    Animator* clock = animator.get();
    if (clock == nullptr) {
        shownAlpha = alpha;
        invalidateRect(bounds());
        return;
    }
    // The token is kept beside the pointer so that resetFade() can tell whether this animator
    // still exists before it stops the fade.
    fadeAnimator = clock;
    fadeAnimatorAlive = clock->liveness();
    animateInt(clock, shownAlpha, alpha, this, Animation::kDefaultDurationMs, 1);
}

void MultiLabel::mouseEntered() {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseEntered();
    // The inherited handling may have deleted the label. If it is already hovered, the fade is not
    // started again.
    if (alive.expired() || hovered) return;
    hovered = true;
    fadeTextTo(hoverAlpha);
}

void MultiLabel::mouseExited() {
    if (hovered) {
        hovered = false;
        fadeTextTo(idleAlpha);
    }
    AnimatedControl::mouseExited();
}

// Drawing.

void MultiLabel::draw(Canvas& canvas) {
    if (background && !background->bounds().isEmpty()) {
        canvas.drawStretchedBitmap(*background, background->pointBounds(), bounds(), kOpaqueAlpha, 0.0f);
    } else if (hasBackground()) {
        const float inset = std::max(frameWidth.get(), 0.0f);
        BasicRect<float> inside{bounds().left + inset, bounds().top + inset, bounds().right - inset,
                                bounds().bottom - inset};
        if (inside.isEmpty()) inside = {};
        if (frameWidth.get() > 0.0f) canvas.frameRect(inside, frameColor.get(), frameWidth.get());
        canvas.fillRect(inside, backgroundColor.get());
    }
    if (editedLine != -1 && hasBackground())
        canvas.frameRect(editRect(editedLine), frameColor.get(), kEditFrameWidth);
    for (int i = 0; i < lineCount.get(); ++i)
        canvas.drawText(*lines[static_cast<std::size_t>(i)], linePosition(i), shownAlpha);
}

// Editing.

void MultiLabel::beginEditing(int line) {
    // Only a line in use has a place to edit it at.
    if (line < 0 || line >= lineCount.get() || !userInterface().isInterfaceThread()) return;
    if (lineEditor == nullptr) {
        lineEditor = userInterface().createTextEditor();
        if (lineEditor == nullptr) return;
        // Makes the label hear of the editor's deletion, so that componentDeleted() can drop the
        // pointer.
        Component::bind(*this, *lineEditor);
        lineEditor->editingEnded.setHandler(NotifyEvent::bind(*this, &MultiLabel::editorEditingEnded));
        lineEditor->textChanged.setHandler(NotifyEvent::bind(*this, &MultiLabel::editorTextChanged));
        lineEditor->tabPressed.setHandler(NotifyEvent::bind(*this, &MultiLabel::editorTabPressed));
    }
    // Ending the running editing may delete this label through a handler of its end.
    const std::weak_ptr<const void> alive = liveness();
    // Must come before editedLine is set: the end of the running editing reaches
    // editorEditingEnded(), which resets editedLine to -1.
    lineEditor->endEditing();
    if (alive.expired() || lineEditor == nullptr) return;
    editedLine = line;
    fireEditingStarted();
    // A handler may have deleted the label or the editor, or begun editing another line; that
    // newer editing then stands.
    if (alive.expired() || lineEditor == nullptr || editedLine != line) return;
    lineEditor->frame.set(windowEditRect(line));
    lineEditor->alignment.set(alignment.get());
    lineEditor->text().assign(*lines[static_cast<std::size_t>(line)]);
    lineEditor->beginEditing();
    invalidateEditFrame();
}

void MultiLabel::invalidateEditFrame() {
    if (hasBackground()) invalidateRect(bounds());
}

void MultiLabel::editorTextChanged() {
    const std::weak_ptr<const void> alive = liveness();
    fireTextEdited();
    if (alive.expired() || lineEditor == nullptr) return;
    // Only text the editor accepted goes into the line, whose change event then leads to a new
    // layout.
    if (editable.get() && lineEditor->accepted.get() && editedLine >= 0 && editedLine < lineCapacity())
        lines[static_cast<std::size_t>(editedLine)]->text.set(lineEditor->text().text.get());
}

void MultiLabel::editorEditingEnded() {
    // Reset before the event, so that a handler which begins editing again does not get its new
    // line overwritten here.
    editedLine = -1;
    const std::weak_ptr<const void> alive = liveness();
    fireEditingEnded();
    if (alive.expired()) return;
    invalidateEditFrame();
}

void MultiLabel::editorTabPressed() {
    const int count = lineCount.get();
    if (lineEditor == nullptr || editedLine < 0 || editedLine >= count) return;
    const int step = lineEditor->tabAction.get() == TextEditor::TabAction::backward ? count - 1 : 1;
    int next = editedLine;
    do {
        next = (next + step) % count;
    } while (next != editedLine && !canEditLine(next));
    // Back at the edited line: no other line takes editing, so it ends as the key asks.
    if (next == editedLine) return;
    // Moved before the editor takes the new text, so that a change reported meanwhile is stored in
    // the new line and not over the one just left.
    editedLine = next;
    lineEditor->frame.set(windowEditRect(next));
    lineEditor->text().assign(*lines[static_cast<std::size_t>(next)]);
    lineEditor->tabAction.set(TextEditor::TabAction::continueEditing);
    invalidateEditFrame();
}

void MultiLabel::doubleClicked() {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::doubleClicked();
    if (alive.expired() || !editable.get()) return;
    // A double click beside every line edits nothing.
    const int line = lineAt(lastMousePoint());
    if (line >= 0) beginEditing(line);
}

void MultiLabel::componentDeleted(Component& dying) {
    AnimatedControl::componentDeleted(dying);
    if (&dying == lineEditor) {
        lineEditor = nullptr;
        editedLine = -1;
    }
}

// The events, for subclasses to take over.

void MultiLabel::fireEditingStarted() {
    editingStarted.fire(this);
}

void MultiLabel::fireTextEdited() {
    textEdited.fire(this);
}

void MultiLabel::fireEditingEnded() {
    editingEnded.fire(this);
}

bool MultiLabel::canEditLine(int) const {
    return true;
}

} // namespace gui
