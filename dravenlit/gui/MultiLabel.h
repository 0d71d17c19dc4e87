#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>
#include <vector>

namespace gui {

class Animator;
class Bitmap;
class Text;
class TextEditor;

/** A fixed set of text lines laid out with margins, spacing and alignment, optionally over a background
    picture or a filled and framed background. It can size itself to its text, fades its text in while the
    mouse is over it, and lets the user edit a line in place, moving between lines with Tab. The parameter
    value displays, level readouts and hint texts are multi-labels. Owns its texts, its background picture
    and its editor. Interface thread. */
class MultiLabel : public AnimatedControl {
public:
    /** Makes lineCapacity texts (at least one); lineCount can never exceed that. */
    MultiLabel(UserInterface& owningInterface, int lineCapacity);
    ~MultiLabel() override;

    /** Edits a line in place; nothing for a line outside 0..lineCount - 1. */
    void beginEditing(int line);
    /** The line in use whose text rectangle holds the point (own coordinates), or -1. */
    int lineAt(BasicPoint<float> point) const;
    /** Heights of the lines in use with the spacing between them and the first line's baseline offset. */
    float textHeight() const;
    void setTextColor(Color color);

    /** The line's text (0..lineCapacity - 1), for its string and style. */
    Text& line(int index) const;
    int lineCapacity() const { return static_cast<int>(lines.size()); }
    /** Taken over by the label; null removes the picture. */
    void setBackgroundImage(std::unique_ptr<Bitmap> picture);
    Bitmap* backgroundImage() const { return background.get(); }
    /** A picture with pixels, a visible fill, or a visible frame of some width. */
    bool hasBackground() const;
    /** The edited line, -1 when not editing. */
    int editingLine() const { return editedLine; }
    /** The alpha every line is drawn with now. */
    int textAlpha() const { return shownAlpha; }
    bool isHovered() const { return hovered; }
    /** Null until the first editing. */
    TextEditor* editor() const { return lineEditor; }
    /** The edited line's field in own coordinates. */
    BasicRect<float> editRect(int line) const;

    void propertyChanged(AbstractProperty& property) override;
    void componentDeleted(Component& dying) override;
    BasicRect<float> contentBounds() const override;
    void doubleClicked() override;
    void mouseEntered() override;
    void mouseExited() override;
    void backingScaleChanged() override;
    void draw(Canvas& canvas) override;
    void resized() override;

    /** Top-left of a line's text in own coordinates (drawText moves it down by the baseline offset). */
    virtual BasicPoint<float> linePosition(int index) const;
    virtual void fireEditingStarted();
    virtual float contentHeight() const;
    virtual float contentWidth() const;
    /** Fires textEdited; overrides parse the edited text and clear the editor's accepted to refuse it. */
    virtual void fireTextEdited();
    virtual void fireEditingEnded();
    /** Whether Tab may move editing to a line. */
    virtual bool canEditLine(int index) const;

    Property<Alignment> alignment{this, Alignment::left};
    Property<bool> autoSize{this, true};
    Property<Color> backgroundColor{this, Color{255, 255, 255, 0}};
    Property<Color> frameColor{this, Color{0, 0, 0, 0}};
    Property<float> frameWidth{this, 1.0f};
    Property<float> bottomMargin{this, 0.0f};
    /** A double click on a line edits it, and edited strings are taken over. */
    Property<bool> editable{nullptr, false};
    Property<Layout> verticalLayout{this, Layout::top};
    Property<float> leftMargin{this, 0.0f};
    Property<float> lineSpacing{this, 0.0f};
    /** Space on each side while there is a background. */
    Property<float> padding{this, 3.0f};
    Property<float> minimumWidth{this, 0.0f};
    LimitedProperty<int> lineCount;
    Property<float> rightMargin{this, 0.0f};
    /** contentBounds is the bounds inset by this on every side. */
    Property<float> contentInset{nullptr, 0.0f};
    /** Text alpha while the mouse is not over the label (0 to 255). */
    Property<float> idleTextAlpha{this, 255.0f};
    Property<float> topMargin{this, 0.0f};

    // Fired with the label as sender.
    NotifyEvent editingStarted;
    NotifyEvent textEdited;
    NotifyEvent editingEnded;

private:
    /** 0 without a background. */
    float pad() const;
    void relayout();
    void fitSize();
    void fitLineWidths();
    void backgroundChanged();
    void resetFade();
    void fadeTextTo(int alpha);
    void invalidateEditFrame();
    BasicRect<float> windowEditRect(int line) const;
    void editorTextChanged();
    void editorEditingEnded();
    void editorTabPressed();

    std::unique_ptr<Bitmap> background;
    int editedLine = -1;
    // The hover fade.
    int hoverAlpha = 255;
    int idleAlpha = 255;
    bool hovered = false;
    int shownAlpha = 255;
    Animator* fadeAnimator = nullptr;   // the one a running fade may belong to
    std::weak_ptr<const void> fadeAnimatorAlive;
    std::vector<std::unique_ptr<Text>> lines;
    TextEditor* lineEditor = nullptr;
    bool laidOutWithBackground = false;
    bool layingOut = false;
};

/** A multi-label of one line. */
class Label : public MultiLabel {
public:
    explicit Label(UserInterface& owningInterface) : MultiLabel(owningInterface, 1) {}
};

} // namespace gui
