// The container that shows a handed form: replacing it, loading it with the holding form's resources, its
// ticks and local events, and giving it back unharmed.
#include "kv70/framework/gui/ComponentContainerControl.h"

#include <vector>

#include <gtest/gtest.h>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {
namespace {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

/** A handed form that counts its ticks and loads and keeps the points of the events it hears. */
class CountingForm : public Vesk::Form {
public:
    // Counting before the base class runs records the event whatever the base does with it, and
    // passing it on keeps the form's normal behaviour.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId == Zh::Rwo::kTimerEvent)
            ++ticks;
        else if (eventId == Zh::Rwo::kMouseButtonEvent)
            points.push_back(Vesk::payloadPoint(payload));
        return Form::handleEvent(eventId, payload);
    }
    void loadResources() override {
        ++loads;
        Form::loadResources();
    }
    std::int32_t ticks = 0;
    std::int32_t loads = 0;
    std::vector<Point> points;
};

class ComponentContainerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        holding.setResourceManager(&resources);
        // The two handed forms differ in size from each other and from the holding form, so a
        // resized one would show.
        holding.setSize({400, 300});
        first.setSize({120, 70});
        second.setSize({90, 40});
    }
    ComponentContainerControl* addContainer() {
        auto* control = new ComponentContainerControl;
        // This is 120 by 70, exactly the first form's size, and its corner at 30, 20 is what turns
        // a point on the holding form into one on the handed form.
        control->setRect({30, 20, 150, 90});
        holding.addControl(control);
        return control;
    }
    void tick() {
        Zh::Rwo::TimerEvent event;
        holding.sendEvent(Zh::Rwo::kTimerEvent, &event);
    }

    // The handed forms outlive the holding form and its controls: the container never deletes them.
    CountingForm first;
    CountingForm second;
    // Members are destroyed in reverse order, so the manager is still there while the holding form
    // and its controls go.
    Vesk::ResourceManager resources;
    Vesk::Form holding;
};

TEST_F(ComponentContainerFixture, aFormHandedToALoadedContainerIsLoadedShownTickedAndGivenLocalPoints) {
    // Loading comes first, so the container is loaded as soon as it is added and the form is
    // handed to a container already in use.
    holding.loadResources();
    ComponentContainerControl* control = addContainer();
    ASSERT_NE(control->getInnerForm(), nullptr) << "loading an empty container makes its own plain form";
    control->setForm(&first);
    EXPECT_EQ(control->getInnerForm(), &first);
    ASSERT_EQ(control->getFormCount(), 1) << "the plain form went";
    EXPECT_EQ(control->getEntry(0).form, &first);
    EXPECT_EQ(first.getContainer(), control->innerContainer());
    EXPECT_TRUE(first.isShown());
    EXPECT_EQ(first.loads, 1);
    EXPECT_EQ(first.getResourceManager(), &resources);
    EXPECT_EQ(first.getSize(), (Point{120, 70})) << "the handed form keeps its own size";

    // The handed form answers in its own coordinates, hence a rectangle from 0, 0 rather than from
    // the control's corner.
    Zh::Zbl::Region dirty;
    ASSERT_TRUE(first.collectInvalidRegion(dirty, 0));
    EXPECT_EQ(dirty.getBounds(), (Rect{0, 0, 120, 70})) << "drawn anew in full";

    tick();
    EXPECT_EQ(first.ticks, 1) << "the container's timer ticks the handed form";
    // The corner of the control is taken off: 40 - 30 and 30 - 20 give 10, 10.
    Zh::Rwo::MouseEvent press{40, 30, 0, 1, 1};
    control->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    ASSERT_EQ(first.points.size(), 1u);
    EXPECT_EQ(first.points[0], (Point{10, 10}));
}

TEST_F(ComponentContainerFixture, aFormHandedBeforeLoadingTakesTheHoldingFormsResourcesWhenItLoads) {
    ComponentContainerControl* control = addContainer();
    control->setForm(&first);
    // Nothing is loaded until the holding form is; the count of 1 afterwards also shows that
    // loading happens just once.
    EXPECT_EQ(first.loads, 0);
    holding.loadResources();
    EXPECT_EQ(first.loads, 1);
    EXPECT_EQ(first.getResourceManager(), &resources);
    EXPECT_TRUE(control->hasFormTimer());
}

TEST_F(ComponentContainerFixture,
       replacingOrRemovingAFormGivesItBackUnloadedAndTheControlsEndLeavesTheLastOne) {
    holding.loadResources();
    ComponentContainerControl* control = addContainer();
    control->setForm(&first);
    control->setForm(&first); // the same form again changes nothing
    EXPECT_EQ(first.loads, 1);
    control->setForm(&second);
    EXPECT_EQ(control->getFormCount(), 1);
    EXPECT_EQ(control->getInnerForm(), &second);
    EXPECT_EQ(first.getContainer(), nullptr);
    EXPECT_FALSE(first.isShown());
    EXPECT_FALSE(first.isLoaded());
    EXPECT_EQ(first.getResourceManager(), nullptr) << "the holding form's manager, lent, is taken back";

    // Null removes the form without putting a plain one in its place, unlike loading an empty
    // container.
    control->setForm(nullptr);
    EXPECT_EQ(control->getInnerForm(), nullptr);
    EXPECT_EQ(control->getFormCount(), 0);
    EXPECT_EQ(second.getContainer(), nullptr);

    // A form given back can be handed over again. It borrows the manager anew, so the null manager
    // below shows that deleting the control returns it too.
    control->setForm(&second);
    holding.deleteControl(control->getId());
    EXPECT_EQ(second.getContainer(), nullptr) << "the control's end lets the form go, undeleted";
    EXPECT_EQ(second.getResourceManager(), nullptr);
    second.setSize({10, 10}); // still a live form (AddressSanitizer would see a freed one)
}

TEST_F(ComponentContainerFixture, aFormWithAResourceManagerOfItsOwnKeepsItWhenHandedBack) {
    Vesk::ResourceManager own;
    first.setResourceManager(&own);
    holding.loadResources();
    ComponentContainerControl* control = addContainer();
    // The holding form's manager is lent only to a form that has none, so taking it back must
    // leave this one alone.
    control->setForm(&first);
    EXPECT_EQ(first.getResourceManager(), &own);
    control->setForm(nullptr);
    EXPECT_EQ(first.getResourceManager(), &own);
    first.setResourceManager(nullptr); // the fixture's form outlives this manager
}

} // namespace
} // namespace Qaln::GUI
