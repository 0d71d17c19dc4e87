/*
 * Keeps one hint at a time for a window, on top of the toolkit's form manager. A control registers
 * as the hint owner, updateHint fetches its text and places the display, and mouse moves, timer
 * events or the owner's leaving change or hide it. Two pointers hold the state: hintOwner is the
 * control asked for text, and displayInUse is the display showing it, null while no hint is up.
 * The manager also creates the main form's resource manager, which lives no longer than the
 * manager itself.
 */
#include "kv70/framework/gui/FormManager.h"

#include <algorithm>

#include "kv70/framework/gui/HintOwner.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

FormManager::FormManager() = default;

FormManager::~FormManager() {
    // The overlay may still hold the own display: it goes before the display does.
    hideOverlay();
    if (ownDisplay.getForm() != nullptr)
        ownDisplay.unloadResources();
    // The overlay took the main form's resource manager for the hint; it goes with this manager.
    getOverlay().setResourceManager(nullptr);
    // The main form outlives its manager, as every form of a manager does; the resource manager it was given
    // goes now, so it lets its resources go first.
    if (mainForm != nullptr) {
        mainForm->unloadResources();
        mainForm->setResourceManager(nullptr);
    }
}

// The form must have its resource manager before loadResources runs. The size given to addForm is
// read after loading, so a change made by loading counts.
void FormManager::setMainForm(Vesk::Form* form) {
    if (form == nullptr)
        return;
    resources = std::make_unique<Vesk::ResourceManager>();
    resources->open(kPictureMap, kFontMap);
    mainForm = form;
    if (frame() != nullptr)
        frame()->setClientSize(form->getSize());
    form->setResourceManager(resources.get());
    form->loadResources();
    const Point size = form->getSize();
    addForm(form, 0, 0, size.x, size.y, true);
}

// The timer only refreshes a hint that is already up; the first showing comes from setHintOwner.
// The event goes on to the base class in either case.
bool FormManager::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kTimerEvent && displayInUse != nullptr) {
        updateHint();
    } else if (eventId == Zh::Rwo::kMouseMoveEvent && payload != nullptr) {
        const auto& move = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        mousePosition = {move.x, move.y};
        if (displayInUse == &ownDisplay && hintOwner != nullptr) {
            Vesk::Control* control = hintOwner->control();
            const bool capturing =
                control != nullptr && control->getForm() != nullptr && control->getForm()->getCaptureControl() == control;
            // A control that holds the capture keeps its hint while the pointer is dragged outside
            // its rectangle.
            if (!capturing && !ownerRectInWindow().contains(mousePosition))
                hideOwnHint();
        }
    }
    return Vesk::FormManager::handleEvent(eventId, payload);
}

// Lends the frame the main form's resource manager while the base class shows the overlay, then
// puts the remembered one back.
bool FormManager::showOverlay(Vesk::Control* control) {
    Vesk::Frame* context = frame();
    Vesk::ResourceManager* remembered = context != nullptr ? context->getResourceManager() : nullptr;
    if (context != nullptr && mainForm != nullptr)
        context->setResourceManager(mainForm->getResourceManager());
    control->setVisible(true);
    const bool shown = Vesk::FormManager::showOverlay(control);
    if (context != nullptr)
        context->setResourceManager(remembered);
    return shown;
}

void FormManager::hideHint() {
    if (displayInUse != nullptr) {
        displayInUse->setVisible(false);
        // The overlay is left alone when it carries something else by now, a menu for one.
        if (displayInUse->getForm() == &getOverlay())
            hideOverlay();
        displayInUse = nullptr;
    }
    Vesk::FormManager::hideHint();
}

// A hint shown in some other display is left standing.
void FormManager::hideOwnHint() {
    if (displayInUse == &ownDisplay)
        hideHint();
}

// Only marks the display as in use. From then on updateHint skips its pointer test and its call of
// showOverlay, so showing it is left to the caller.
HintDisplay* FormManager::useOwnHintDisplay() {
    displayInUse = &ownDisplay;
    return displayInUse;
}

// An inactive candidate is ignored and the previous owner stays. On a change of owner the old hint
// is hidden first, or its text would remain up under the new owner.
void FormManager::setHintOwner(HintOwner* candidate, bool showNow) {
    if (candidate == nullptr || !candidate->isActive())
        return;
    if (candidate != hintOwner) {
        hideOwnHint();
        hintOwner = candidate;
    }
    if (showNow)
        updateHint();
}

// Only the present owner can clear itself, so a late notice from an earlier control does not
// remove its successor's hint.
void FormManager::clearHintOwner(HintOwner* candidate) {
    if (candidate == nullptr || candidate != hintOwner)
        return;
    hideHint();
    hintOwner = nullptr;
}

Rect FormManager::ownerRectInWindow() const {
    Vesk::Control* control = hintOwner != nullptr ? hintOwner->control() : nullptr;
    if (control == nullptr || control->getForm() == nullptr || control->getForm()->getContainer() == nullptr)
        return {};
    Rect rect = control->getRect();
    control->getForm()->getContainer()->rectToWindow(control->getForm(), rect);
    return rect;
}

void FormManager::updateHint() {
    if (hintOwner == nullptr || !hintOwner->isActive())
        return;
    Zh::Zbl::String text;
    if (!hintOwner->getHintText(text))
        return;
    // The pointer test guards the first showing only; a hint that is up keeps following its
    // owner's text.
    if (displayInUse == nullptr && !ownerRectInWindow().contains(mousePosition))
        return;
    // Repeated timer events with the same text end here, without measuring or moving anything.
    if (displayInUse != nullptr && displayInUse->getText() == text)
        return;

    Rect rect;
    if (displayInUse != nullptr) {
        displayInUse->setText(text);
        rect = displayInUse->getRect();
    } else {
        ownDisplay.setText(text);
        // Only the top left corner of this rectangle lasts; its size is provisional and is
        // replaced by the measured one below.
        rect = {mousePosition.x, mousePosition.y + kHintDrop, mousePosition.x + kFirstHintWidth,
                mousePosition.y + kHintDrop + kFirstHintHeight};
        ownDisplay.setRect(rect);
        displayInUse = &ownDisplay;
        showOverlay(&ownDisplay);
        // The overlay form is never loaded itself, so its control is attached here.
        if (ownDisplay.getForm() == nullptr)
            ownDisplay.loadResources(&getOverlay());
    }
    HintDisplay& display = *displayInUse;
    const Rect current = display.getRect();
    const Point size = display.preferredSize(kSmallestHint, kSmallestHint, kLargestHint, kLargestHint);
    rect.right = rect.left + size.x;
    rect.bottom = rect.top + size.y;

    const Point bounds = getMaxFormSize();
    if (rect.right > bounds.x) {
        // Shifts the hint back inside without resizing it: with a bound of 800, a hint from 760 to
        // 830 has an excess of 30 and moves to 730 to 800.
        const std::int32_t excess = rect.right - bounds.x;
        rect.left -= excess;
        rect.right -= excess;
    }
    if (rect.bottom > bounds.y) {
        const std::int32_t excess = rect.bottom - bounds.y;
        rect.top -= excess;
        rect.bottom -= excess;
    }

    const std::int32_t width = rect.width();
    // A hint that would get narrower by no more than kKeptNarrowing keeps its width, so small text
    // changes do not make the box jitter. Any widening counts.
    const bool widthOutsideKept = width < current.width() - kKeptNarrowing || width > current.width();
    const bool moved = rect.left != current.left || rect.top != current.top;
    if (rect != current && (widthOutsideKept || moved || rect.height() != current.height())) {
        // Added after the comparison, so on the next round the current width already includes this
        // padding.
        rect.right += kRightPadding;
        display.setRect(rect);
    }
}

} // namespace Qaln::GUI
