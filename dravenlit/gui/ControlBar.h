#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Geometry.h"

namespace gui {

/** A child of a control bar that grows (or shrinks) to take a share of the bar's free space. Its base width is
    the width it has before the bar grows it, and follows its width when it is resized outside a layout. Its
    properties tell nobody: a bar sees a change of them at its next layout (ControlBar::requestLayout).
    Interface thread. */
class FlexibleControl : public Control {
public:
    using Control::Control;
    ~FlexibleControl() override;

    void resized() override;

    Property<float> maximumWidth{nullptr, 0.0f};   // 0: no maximum
    Property<float> minimumWidth{nullptr, 0.0f};
    Property<float> baseWidth{nullptr, 0.0f};
    /** Share of the free space; 0 or less (or not a number) takes none. */
    Property<float> weight{nullptr, 1.0f};
};

/** Lays its children out in a row, in the order of the child list, growing its flexible children to fill its
    width; or, with fitToContent, takes the size of the row. The plug-in interfaces build their toolbars from
    it. It owns its children: they die with it. Pointer drags go to an ancestor. Interface thread. */
class ControlBar : public AnimatedControl {
public:
    explicit ControlBar(UserInterface& owningInterface);
    ~ControlBar() override;

    void propertyChanged(AbstractProperty& property) override;
    void controlChanged(Control* control, ControlChange code) override;
    void resized() override;

    /** Lays the row out on the next update: at once, or when an open update hold closes. Ignored while a
        layout runs. */
    void requestLayout();

    Property<Alignment> alignment{this, Alignment::centre};
    /** Kept for the interface builders; the toolkit does not read it. */
    Property<int> reserved{nullptr, 3};
    Property<bool> fitToContent{this, false};
    Property<Layout> verticalAlignment{this, Layout::centre};
    Property<float> margin{this, 0.0f};    // before the first and after the last child
    Property<float> spacing{this, 0.0f};   // between neighbouring children

    /** Fired with the bar after each layout. */
    NotifyEvent laidOut;

protected:
    void update() override;

private:
    /** May end early when a child's handler deletes the bar. */
    void layout();

    int layoutDepth = 0;   // layouts and destruction in progress: requests are ignored
    bool layoutPending = false;
};

} // namespace gui
