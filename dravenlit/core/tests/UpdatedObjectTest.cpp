/*
 * Tests how an object with change links batches its notifications. With no Hold alive a trigger
 * runs update() at once; under nested Holds the changes wait for the outermost release and then
 * share one update. The fixture binds one listener to both links, so a test can read the number of
 * update() calls and the order in which the links were heard.
 */
#include "dravenlit/core/UpdatedObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/** An object with two kinds of change, counting what reaches a listener. */
struct Observed : UpdatedObject {
    // Members are constructed in this order, and the tests rely on it: size is heard before colour
    // even where colour was triggered first.
    UpdateLink sizeLink{*this, this};
    UpdateLink colourLink{*this, this};
    int updates = 0;

    void update() override {
        ++updates;
        UpdatedObject::update();
    }
};

struct Listener {
    std::vector<const char*> heard;
    void size(void*) { heard.push_back("size"); }
    void colour(void*) { heard.push_back("colour"); }
};

class UpdatedObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        object.sizeLink.event.add(NotifyEvent::bind(listener, &Listener::size));
        object.colourLink.event.add(NotifyEvent::bind(listener, &Listener::colour));
    }

    Observed object;
    Listener listener;
};

} // namespace

TEST_F(UpdatedObjectTest, withoutALockEachChangeIsDeliveredAtOnce) {
    object.sizeLink.trigger();
    object.sizeLink.trigger();
    EXPECT_EQ(object.updates, 2);
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(UpdatedObjectTest, nestedLocksDeliverOnceAtTheOutermostRelease) {
    {
        UpdatedObject::Hold outer(object);
        // Colour goes first and size twice, so the final check shows both the link order and the
        // merging of repeated triggers.
        object.colourLink.trigger();
        {
            UpdatedObject::Hold inner(object);
            object.sizeLink.trigger();
            object.sizeLink.trigger();
        }
        EXPECT_EQ(object.updates, 0) << "the inner release must not deliver";
        EXPECT_TRUE(listener.heard.empty());
    }
    EXPECT_EQ(object.updates, 1);
    EXPECT_EQ(listener.heard, (std::vector<const char*>{"size", "colour"})) << "once each, in link order";
}

TEST_F(UpdatedObjectTest, aLockWithoutChangesDeliversNothing) {
    { UpdatedObject::Hold hold(object); }
    EXPECT_EQ(object.updates, 0);
}

TEST_F(UpdatedObjectTest, aHeapHoldKeepsTheLockUntilItIsDeleted) {
    auto hold = std::make_unique<UpdatedObject::Hold>(object);
    object.sizeLink.trigger();
    EXPECT_EQ(object.updates, 0);
    hold.reset();
    EXPECT_EQ(object.updates, 1);
}

TEST_F(UpdatedObjectTest, aChangeMadeDuringTheUpdateIsDeliveredByItWhenItsLinkComesLater) {
    struct Chain {
        Observed* object;
        void onSize(void*) { object->colourLink.trigger(); }
    } chain{&object};
    // This handler triggers colour while the update is still running. Colour stands behind size,
    // so the same pass reaches it.
    object.sizeLink.event.add(NotifyEvent::bind(chain, &Chain::onSize));
    object.sizeLink.trigger();
    EXPECT_EQ(object.updates, 1) << "no second update runs inside the first";
    EXPECT_EQ(listener.heard, (std::vector<const char*>{"size", "colour"}));
}

TEST_F(UpdatedObjectTest, anUnbalancedReleaseIsRefused) {
    // No lock is held, so this release has no partner.
    object.endUpdate();
    EXPECT_FALSE(object.isLocked());
    object.sizeLink.trigger();
    EXPECT_EQ(object.updates, 1) << "the count did not go negative and hold changes back";
}
