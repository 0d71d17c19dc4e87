/*
 * Checks the order in which an event calls its handlers, how a handler is found again for removal,
 * and what a firing does when a handler changes or destroys the event it runs in. The tests bind
 * small objects to an event, fire it, and compare a shared log of names with the expected order.
 * That log is a local of the test, reached through raw pointers, so it is declared before the
 * objects that write to it.
 */
#include "dravenlit/core/NotifyEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<std::string>* log;
    std::string name;
    void* lastSender = nullptr;

    void withSender(void* sender) {
        lastSender = sender;
        log->push_back(name);
    }
    // The "0" suffix tells this handler from the one that takes a sender: for b the log reads
    // "b0".
    void withoutSender() { log->push_back(name + "0"); }
};

} // namespace

TEST(NotifyEvent, callsItsOwnHandlerFirstThenTheAddedOnesNewestFirst) {
    std::vector<std::string> log;
    Recorder own{&log, "own"}, a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    NotifyEvent event;
    event.add(NotifyEvent::bind(a, &Recorder::withSender));
    event.add(NotifyEvent::bind(b, &Recorder::withoutSender));
    // Set between two adds to show that the own handler's place does not depend on when it is set.
    // The added ones a, b, c run as c, b0, a, with own in front.
    event.setHandler(NotifyEvent::bind(own, &Recorder::withSender));
    event.add(NotifyEvent::bind(c, &Recorder::withSender));
    int sender = 0;
    event.fire(&sender);
    EXPECT_EQ(log, (std::vector<std::string>{"own", "c", "b0", "a"}));
    EXPECT_EQ(a.lastSender, &sender);
    EXPECT_EQ(own.lastSender, &sender);
}

TEST(NotifyEvent, anEventWithoutHandlersDoesNothing) {
    std::vector<std::string> log;
    Recorder own{&log, "own"}, added{&log, "added"};
    NotifyEvent event;
    event.fire(nullptr);
    event.setHandler(NotifyEvent::bind(own, &Recorder::withSender));
    event.setHandler(nullptr);
    event.add(NotifyEvent::bind(added, &Recorder::withSender));
    // A second binding of the same object and function is enough to remove the first; no handle
    // from add is needed.
    ASSERT_TRUE(event.remove(*NotifyEvent::bind(added, &Recorder::withSender)));
    event.fire(nullptr);
    EXPECT_TRUE(log.empty()) << "a handler taken away by null or by remove is not called";

    event.add(NotifyEvent::bind(added, &Recorder::withSender));
    int sender = 0;
    event.fire(&sender);
    EXPECT_EQ(log, std::vector<std::string>{"added"})
        << "without an own handler, the event still calls its added one, once";
    EXPECT_EQ(added.lastSender, &sender);
}

TEST(NotifyEvent, findsAHandlerAgainByObjectAndFunction) {
    std::vector<std::string> log;
    Recorder a{&log, "a"}, b{&log, "b"};
    NotifyEvent event;
    event.add(NotifyEvent::bind(a, &Recorder::withSender));
    event.add(NotifyEvent::bind(b, &Recorder::withSender));
    EXPECT_FALSE(event.remove(*NotifyEvent::bind(a, &Recorder::withoutSender))) << "another function";
    EXPECT_TRUE(event.remove(*NotifyEvent::bind(a, &Recorder::withSender)));
    EXPECT_FALSE(event.remove(*NotifyEvent::bind(a, &Recorder::withSender))) << "removed once only";
    event.fire(nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"b"});
}

TEST(NotifyEvent, aHandlerMayRemoveItselfAndOthersWhileTheEventFires) {
    struct SelfRemover {
        NotifyEvent* event;
        Recorder* other;
        int calls = 0;
        void handle() {
            ++calls;
            // Being the newest, this handler runs before "older", so both removals happen while
            // "older" is still due in the same firing.
            event->remove(*NotifyEvent::bind(*this, &SelfRemover::handle));
            event->remove(*NotifyEvent::bind(*other, &Recorder::withSender));
        }
    };
    std::vector<std::string> log;
    Recorder older{&log, "older"};
    NotifyEvent event;
    SelfRemover remover{&event, &older};
    event.add(NotifyEvent::bind(older, &Recorder::withSender));
    event.add(NotifyEvent::bind(remover, &SelfRemover::handle));
    event.fire(nullptr);
    // The second firing shows that the remover took itself away: calls stays at 1.
    event.fire(nullptr);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(log.empty()) << "a handler removed during the firing is not called by it";
}

namespace {

/** Owns an event whose handlers may delete the owner, as a control deleted from its own click does. */
struct Owner {
    NotifyEvent event;
    std::vector<std::string>* log = nullptr;
    bool deleteOnFire = false;
    Owner* nested = nullptr;

    void first() {
        log->push_back("first");
        if (nested != nullptr) nested->event.fire(nullptr);
        // Must stay the last statement, because no member may be touched once the object is gone.
        if (deleteOnFire) delete this;
    }
    void second() { log->push_back("second"); }
};

} // namespace

// Run under the address sanitizer this also shows that nothing of a deleted event is touched afterwards.
TEST(NotifyEvent, aHandlerThatDeletesTheEventsOwnerEndsTheFiringThere) {
    struct Case {
        bool nested;
        std::vector<std::string> expected;
        const char* catches;
    };
    const Case cases[] = {
        {false, {"first"}, "the handlers after the one that deleted the event are not called"},
        {true, {"first", "first"}, "an outer firing of another event carries on; the deleted inner one stops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<std::string> log;
        // On the heap because the handler deletes it; the test itself must not delete it again.
        auto* owner = new Owner;
        owner->log = &log;
        owner->deleteOnFire = true;
        // Its name is in neither expected list, so a firing that carried on after the deletion
        // would show up in the log.
        Recorder after{&log, "after"};
        owner->event.setHandler(NotifyEvent::bind(*owner, &Owner::first));
        owner->event.add(NotifyEvent::bind(after, &Recorder::withSender));
        if (!c.nested) {
            owner->event.fire(nullptr);
        } else {
            // Lives on the stack and keeps deleteOnFire false, so it survives. Its handler logs
            // "first", then fires the inner event, which logs "first" again and deletes its owner.
            Owner outer;
            outer.log = &log;
            outer.nested = owner;
            outer.event.setHandler(NotifyEvent::bind(outer, &Owner::first));
            outer.event.fire(nullptr);
        }
        EXPECT_EQ(log, c.expected);
    }
}
