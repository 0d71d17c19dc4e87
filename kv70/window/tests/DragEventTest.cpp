/*
 * Checks how a drop effect is picked from the allowed effects and the modifier keys, and how drag
 * events travel from the dispatch functions to controls. DataScope wraps a clipboard format into a
 * data object, a DragEvent carries that object, and DropControl reads it back when the drop
 * arrives. The controls of a test write into one shared log, so a test can compare the order of
 * events across controls. The dispatch remembers the accepting control between calls, so a drop
 * depends on the over before it, and the tests end an accepted drag with a leave or a drop.
 */
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zh::Rwo;

namespace {

// One row of the table below: what the source allows and which keys are held. The control's own
// mask is not a column, because the loop always offers all three effects.
struct EffectCase {
    const char* catches;
    std::int32_t allowed;
    std::uint32_t modifiers;
    std::int32_t expected;
};

} // namespace

TEST(DragEvent, choosesTheEffectTheModifiersPick) {
    // With 7 allowed, Alt picks link, Ctrl with Shift picks link, Alt with Shift picks move, and
    // Alt with Ctrl picks copy. Without keys move goes before copy, and copy before link. A key
    // whose effect is not allowed does not empty the result: move and link with Ctrl still give
    // move.
    const EffectCase cases[] = {
        {"move and link with Ctrl: no copy to pick", kDropEffectMove | kDropEffectLink, kCtrlBit, kDropEffectMove},
        {"copy and link without a modifier", kDropEffectCopy | kDropEffectLink, 0, kDropEffectCopy},
        {"all three with Alt alone", 7, kAltBit, kDropEffectLink},
        {"all three with Alt and Shift", 7, kAltBit | kShiftBit, kDropEffectMove},
        {"all three with Ctrl and Shift", 7, kCtrlBit | kShiftBit, kDropEffectLink},
        {"all three with Alt and Ctrl", 7, kAltBit | kCtrlBit, kDropEffectCopy},
        {"copy and move without a modifier", kDropEffectCopy | kDropEffectMove, 0, kDropEffectMove},
        {"copy and move with Ctrl", kDropEffectCopy | kDropEffectMove, kCtrlBit, kDropEffectCopy},
        {"a single effect with Ctrl", kDropEffectMove, kCtrlBit, kDropEffectMove},
        {"a single effect with Alt", kDropEffectCopy, kAltBit, kDropEffectCopy},
        {"a single effect with everything", kDropEffectLink, kAltBit | kCtrlBit | kShiftBit, kDropEffectLink},
        {"nothing allowed", 0, kCtrlBit, 0},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.catches);
        DragEvent event(nullptr);
        event.allowedEffects = c.allowed;
        event.modifiers = c.modifiers;
        EXPECT_EQ(event.chooseEffect(7), c.expected);
    }
    DragEvent event(nullptr);
    // No key is held and the source allows everything, so the control's mask alone narrows the
    // result to copy.
    event.allowedEffects = 7;
    EXPECT_EQ(event.chooseEffect(kDropEffectCopy), kDropEffectCopy) << "only what both allow";
}

namespace {

/** A control that records its drag events and accepts overs with an effect of its choice. */
class DropControl : public EventTarget {
public:
    // The log is held by reference, so several controls can write to one vector, which has to
    // outlive them.
    explicit DropControl(std::vector<std::pair<const DropControl*, std::int32_t>>& record) : log(record) {}
    bool handleEvent(std::int32_t eventId, void* payload) override {
        // Recorded before any decision, so an over that the control refuses is in the log too.
        log.emplace_back(this, eventId);
        if (eventId == kDragOverEvent) {
            auto& event = *static_cast<DragEvent*>(payload);
            // A negative mask makes the control refuse: it returns false and never calls accept.
            if (acceptedEffects < 0) return false;
            event.accept(this, acceptedEffects);
            return true;
        }
        if (eventId == kDropEvent) {
            TextClipBoardFormat text;
            // A format that the data object cannot deliver leaves the text empty, while the drop
            // still counts as handled.
            if (static_cast<DragEvent*>(payload)->getData(text)) dropped = text.text;
            return true;
        }
        return true;
    }
    std::int32_t acceptedEffects = kDropEffectCopy;
    Zh::Zbl::String dropped;

private:
    std::vector<std::pair<const DropControl*, std::int32_t>>& log;
};

/** A window whose handle is given, standing for a native window. */
class HandleWindow : public WindowBase {
public:
    // The handle is just a number such as 0x100; no native window is created here.
    explicit HandleWindow(NativeHandle value) { attachHandle(value); }
};

// Owns the data object and releases it once at the end of the scope. The tests declare it after
// its format, so the object is released before the format is destroyed.
struct DataScope {
    explicit DataScope(ClipBoardFormat& format) : object(createDataObject(&format)) {}
    ~DataScope() { object->Release(); }
    IDataObject* object;
};

} // namespace

// Internal data is accepted only over the window it came from and while a DragInProgressScope is
// alive. Both refusals happen before the control receives an event, which is why the log has to
// stay empty.
TEST(DragDispatch, refusesInternalDataFromAnotherWindowAndWhileNoDragRuns) {
    std::vector<std::pair<const DropControl*, std::int32_t>> log;
    DropControl control(log);
    HandleWindow source(0x100);
    HandleWindow other(0x200);
    InternalClipBoardFormat internal;
    internal.value = 7;
    // The source window travels as its address in an integer, which has a meaning only inside this
    // process.
    internal.sourceWindow = reinterpret_cast<std::intptr_t>(&source);
    DataScope data(internal);
    {
        DETAIL::DragInProgressScope dragging;
        DragEvent over(data.object);
        over.allowedEffects = kDropEffectCopy;
        EXPECT_FALSE(dispatchDragOver(&other, over, &control));
        EXPECT_TRUE(log.empty()) << "no 1300 for another window";
        DragEvent own(data.object);
        own.allowedEffects = kDropEffectCopy;
        EXPECT_TRUE(dispatchDragOver(&source, own, &control));
        EXPECT_EQ(log.size(), 1u);
        // Ends the accepted drag before the second half starts. The log is cleared afterwards, so
        // a leave recorded here does not disturb the later check.
        dispatchDragLeave(nullptr);
    }
    log.clear();
    // Without a drag of this module the values might be another process's pointers: never used.
    internal.sourceWindow = 0;
    // The over goes to the same window that was accepted above. What differs is the source value
    // of 0 and the scope that has closed.
    DataScope foreign(internal);
    DragEvent over(foreign.object);
    over.allowedEffects = kDropEffectCopy;
    EXPECT_FALSE(dispatchDragOver(&source, over, &control));
    EXPECT_TRUE(log.empty());
}

TEST(DragDispatch, tellsTheControlThatAcceptedBeforeWhenAnotherAccepts) {
    std::vector<std::pair<const DropControl*, std::int32_t>> log;
    DropControl first(log);
    DropControl second(log);
    HandleWindow window(0x300);
    TextClipBoardFormat text;
    text.text = u"dragged";
    DataScope data(text);
    DragEvent over(data.object);
    over.allowedEffects = kDropEffectCopy | kDropEffectMove;
    EXPECT_TRUE(dispatchDragOver(&window, over, &first));
    DragEvent overAgain(data.object);
    overAgain.allowedEffects = kDropEffectCopy | kDropEffectMove;
    EXPECT_TRUE(dispatchDragOver(&window, overAgain, &second));
    // The second control is asked first, and the first one hears of its loss only after the second
    // has accepted.
    const std::vector<std::pair<const DropControl*, std::int32_t>> expected = {
        {&first, kDragOverEvent}, {&second, kDragOverEvent}, {&first, kDragLeaveEvent}};
    EXPECT_EQ(log, expected);
    log.clear();
    // No allowed effects and no control are set on this event. The copy effect and the receiver
    // come from the last accepted over, where the control took copy out of copy and move.
    DragEvent drop(data.object);
    EXPECT_TRUE(dispatchDrop(drop));
    EXPECT_EQ(drop.chosenEffect, kDropEffectCopy);
    EXPECT_EQ(second.dropped, u"dragged");
    // A delivered drop is followed by a leave to the same control, so a control can end its drag
    // state in one place.
    const std::vector<std::pair<const DropControl*, std::int32_t>> dropped = {{&second, kDropEvent},
                                                                            {&second, kDragLeaveEvent}};
    EXPECT_EQ(log, dropped);
}

TEST(DragDispatch, aDropAfterAnOverWithoutEffectOnlyLeaves) {
    std::vector<std::pair<const DropControl*, std::int32_t>> log;
    DropControl control(log);
    HandleWindow window(0x400);
    TextClipBoardFormat text;
    DataScope data(text);
    DragEvent over(data.object);
    over.allowedEffects = kDropEffectCopy;
    over.acceptingControl = &control; // named, with a chosen effect of 0
    // The control takes only move while the source allows only copy, so the two masks share
    // nothing and the effect is 0. The over still returns true, because the control handled it.
    control.acceptedEffects = kDropEffectMove;
    EXPECT_TRUE(dispatchDragOver(&window, over, &control));
    log.clear();
    DragEvent drop(data.object);
    EXPECT_FALSE(dispatchDrop(drop));
    // The remembered effect of 0 keeps the drop event from the control, yet the control still gets
    // its leave.
    const std::vector<std::pair<const DropControl*, std::int32_t>> expected = {{&control, kDragLeaveEvent}};
    EXPECT_EQ(log, expected);
    // The first drop forgot the target although it delivered nothing, so a second drop finds no
    // receiver.
    DragEvent nobody(data.object);
    EXPECT_FALSE(dispatchDrop(nobody)) << "no target after the drop";
}
