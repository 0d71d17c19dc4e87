#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Control.h"

#include <vector>

namespace gui {

class Overlay;
class Timer;

/** A button that shows another control, its popup (usually a panel of further controls), over the window.
    Hover mode: the popup fades in shortly after the mouse comes over the button and out shortly after it left
    both; a click pins it. Modal mode: a click opens it over a full-window background that closes it on a
    click outside. Parts of the button may stand for controls inside the popup (forward targets): a drag or
    wheel step that starts on such a part goes to that control. The popup and the targets are not owned.
    Interface thread of its window. */
class PopupButton : public Button {
public:
    enum class PopupBehavior : int { none = 0, hover = 1, modal = 2 };

    /** A part of the button (a rectangle in its coordinates; empty: all of it) that stands for a control. */
    struct ForwardTarget {
        Control* control = nullptr;
        BasicRect<float> rect;
    };

    /** Covers the window while a modal popup is open, holds the popup, and closes it on a click outside the
        button; that click then goes on to the control under it. */
    class ModalBackground : public Control {
    public:
        ModalBackground(UserInterface& owningInterface, PopupButton& owner);
        ~ModalBackground() override;

        /** Any code deletes the background. */
        void handleDeferredCall(int code, int argument) override;
        void componentDeleted(Component& dying) override;
        /** Never hit over the button, so that its clicks reach it; everywhere else opaque. */
        int alphaAt(BasicPoint<float> point) const override;
        void mouseDown(int button, BasicPoint<float> point, int flags) override;

    private:
        PopupButton* button;
    };

    /** How long the mouse must stay on (or off) the button and its popup before the hover popup opens (or
        closes). */
    static constexpr int kTimerIntervalMs = 150;

    PopupButton(UserInterface& owningInterface, Style* look, int forwardTargetCount);
    ~PopupButton() override;

    /** Forgets a dying popup or forward target. */
    void componentDeleted(Component& dying) override;
    /** 2 inverts on, 3 saves on, 4 restores the saved on; other codes do nothing. */
    void performAction(int action) override;
    /** 0 in the top hitTopInset points. */
    int alphaAt(BasicPoint<float> point) const override;
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    void valuePropertyChanged(AbstractProperty& property) override;

    /** Hidden by transparency until opened; null removes the popup. */
    void setPopup(Control* control);
    Control* popup() const { return popupControl; }
    /** Centres the popup horizontally on the button. */
    void centerPopup();
    /** A client inside the popup (a text field, a menu) keeps the hover popup open while it is in use. */
    void acquireHold();
    void releaseHold();
    /** The button, the popup and the popup's multi-line labels, for the MIDI-learn overlay. */
    void addOverlayTargets(Overlay& overlay);
    /** Fills entry index (made at construction); a control that dies later is forgotten. */
    void setForwardTarget(int index, Control* control, BasicRect<float> rect);
    const std::vector<ForwardTarget>& forwardTargets() const { return targets; }
    /** The target the pointer last addressed, -1 for none. */
    int shownTargetIndex() const { return targetIndex; }

    void open();
    void close();
    bool isOpen() const { return openFlag; }
    bool isPinned() const { return pinned; }
    int holdCount() const { return holds; }
    /** A forwarded drag is under way. */
    bool isForwarding() const { return forwardState == 2; }
    ModalBackground* modalBackground() const { return background; }
    Timer& timer() const { return *delayTimer; }

    Property<int> hitTopInset{nullptr, 0};
    Property<PopupBehavior> popupBehavior{this, PopupBehavior::none};

    // Fired with the button as sender.
    NotifyEvent opened;
    NotifyEvent closed;

private:
    enum class TimerAction : int { open = 0, close = 1, closeAfterMenu = 2 };

    void popupEntered(bool fromPopup);
    void popupExited();
    void popupMouseEntered();
    void popupMouseExited();
    void timerTick();
    void startTimer(TimerAction action);
    /** The first target with a control under the point, -1 for none. */
    int targetAt(BasicPoint<float> point) const;
    Control* currentTarget() const;
    void startForwardedDrag(int flags);
    /** Where the forwarded pointer is in the target's coordinates. */
    BasicPoint<float> forwardedPoint(Control& target, BasicPoint<float> point) const;
    /** Takes the modal background out of the window and deletes it after the current handler. */
    void dropBackground();

    bool savedOn = false;
    int forwardState = 0;
    int targetIndex = -1;
    std::vector<ForwardTarget> targets;
    int holds = 0;
    bool pinned = false;
    bool lastPressDouble = false;
    bool overButtonOrPopup = false;
    ModalBackground* background = nullptr;
    Control* popupControl = nullptr;
    bool openFlag = false;
    Timer* delayTimer;
    TimerAction timerAction = TimerAction::open;
    BasicPoint<float> pressPoint;
    bool savedPinned = false;
};

} // namespace gui
