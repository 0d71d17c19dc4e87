// The stacked form and the stacked sub-form control: switching by resource id, adding and removing forms,
// events, capture and redrawing through the current form only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Forms/StackedForm.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

using namespace toolkit_test;
using Vesk::Form;
using Vesk::StackedForm;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

namespace {

constexpr std::int32_t kFirst = 71;
constexpr std::int32_t kSecond = 72;
constexpr std::int32_t kThird = 73;
constexpr std::int32_t kResizable = 74;
constexpr std::int32_t kButtonId = 1;
/** Every page carries one plain control at the same place. */
constexpr Rect kButton{10, 10, 40, 30};

/** The page's paper: each page its own. */
std::uint32_t paperOf(std::int32_t id) {
    // The id goes into the red byte, so paperOf(71) is 0xFF474080 and paperOf(73) is 0xFF494080.
    // Ids have to stay below 256: a higher bit would fall into the alpha byte, which is already
    // full, and two pages could then share a paper.
    return 0xFF000000u | static_cast<std::uint32_t>(id) << 16 | 0x4080u;
}

// Builds a form in memory, writes it to a stream and returns the bytes, which SetUp registers as a
// form resource. The paper colour is part of the record, so a page loaded from it can be told
// apart by its pixels.
Bytes pageRecord(std::int32_t id, Point size, bool resizable) {
    Form source;
    source.getBackground().setColour(paperOf(id));
    source.setSize(size);
    if (resizable) source.setResizable(true, {20, 20});
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(source.write(out));
    return writtenBytes(out);
}

class StackedFormTest : public ToolkitResources {
protected:
    // The base fixture comes first because the resources are added to what it sets up. The stack
    // is made visible here since a hidden stack switches its current form without showing it, and
    // most tests look at isShown.
    void SetUp() override {
        ToolkitResources::SetUp();
        addResource("FRM", kFirst, pageRecord(kFirst, {100, 60}, false));
        addResource("FRM", kSecond, pageRecord(kSecond, {100, 60}, false));
        addResource("FRM", kThird, pageRecord(kThird, {100, 60}, false));
        addResource("FRM", kResizable, pageRecord(kResizable, {50, 50}, true));
        stack.setVisible(true);
    }
    // The fixture keeps ownership and hands out a plain pointer. That pointer stays valid when the
    // vector grows, because only the unique_ptrs move, not the forms. Loading by id also gives the
    // form the resource id that showForm later searches for.
    Form* page(std::int32_t id) {
        pages.push_back(std::make_unique<Form>());
        EXPECT_TRUE(pages.back()->load(id));
        // Put in after loading: the tests' kinds may be gone from the registry when another test stopped the
        // toolkit.
        pages.back()->addControl(plainControl(kButtonId, kButton, 3, true));
        return pages.back().get();
    }
    /** Three pages in the stack, the first current. */
    std::vector<Form*> threePages() {
        // A braced list is evaluated from left to right, so the pages are made in the order of
        // their indices: made[0] has id 71 and made[2] has id 73.
        std::vector<Form*> made{page(kFirst), page(kSecond), page(kThird)};
        stack.appendForm(made[0], true);
        stack.appendForm(made[1], false);
        stack.appendForm(made[2], false);
        return made;
    }
    // The cast is unchecked, so this works just for forms made by page(), where the control with
    // this id comes from plainControl.
    static toolkit_test::TestControl* button(Form* form) {
        return static_cast<toolkit_test::TestControl*>(form->findControl(kButtonId));
    }

    // The pages outlive the stack, which lets go of them first.
    std::vector<std::unique_ptr<Form>> pages;
    // Members are destroyed in reverse order of declaration, so the stack has to stand below the
    // pages it points to.
    StackedForm stack;
};

// Three ids that must have no effect: 71 is already current, while 99 and -1 match no page. The -1
// matters because getPreviousFormId also answers -1 when there is no form to go back to, and
// asking for it must not select anything.
TEST_F(StackedFormTest, showFormWithTheCurrentIdOrAnIdNoFormHasChangesNothing) {
    const std::vector<Form*> forms = threePages();
    for (const std::int32_t id : {kFirst, 99, -1}) {
        stack.showForm(id);
        EXPECT_EQ(stack.getCurrentForm(), forms[0]) << id;
        EXPECT_EQ(stack.getPreviousFormId(), -1) << id;
        EXPECT_TRUE(forms[0]->isShown()) << id;
        EXPECT_FALSE(forms[1]->isShown() || forms[2]->isShown()) << id;
    }
    // A real switch for contrast: the current form moves from 71 to 73, and 71 is remembered as
    // the previous id.
    stack.showForm(kThird);
    EXPECT_EQ(stack.getCurrentForm(), forms[2]);
    EXPECT_EQ(stack.getPreviousFormId(), kFirst);
    EXPECT_TRUE(forms[2]->isShown());
    EXPECT_FALSE(forms[0]->isShown()) << "the form before is hidden";
}

// Being current and being shown are separate states. While the stack is hidden showForm moves the
// first and leaves the second alone; making the stack visible again then shows the form chosen
// meanwhile, not the one that was on screen before.
TEST_F(StackedFormTest, aHiddenStackSwitchesWithoutShowingTheForm) {
    const std::vector<Form*> forms = threePages();
    stack.setVisible(false);
    EXPECT_FALSE(forms[0]->isShown()) << "the current form follows the stack";
    stack.showForm(kSecond);
    EXPECT_EQ(stack.getCurrentForm(), forms[1]);
    EXPECT_FALSE(forms[1]->isShown());
    stack.setVisible(true);
    EXPECT_TRUE(forms[1]->isShown());
    EXPECT_FALSE(forms[0]->isShown());
}

// The second argument of appendForm decides whether the new form takes over. With true it becomes
// current and the old one is hidden; with false it just joins the stack.
TEST_F(StackedFormTest, addingASecondVisibleFormHidesTheFirst) {
    Form* first = page(kFirst);
    Form* second = page(kSecond);
    stack.appendForm(first, true);
    EXPECT_EQ(stack.getCurrentForm(), first);
    EXPECT_EQ(stack.getSize(), (Point{100, 60})) << "the first fixed form gives its size";
    stack.appendForm(second, true);
    EXPECT_EQ(stack.getCurrentForm(), second);
    EXPECT_FALSE(first->isShown());
    EXPECT_TRUE(second->isShown());
    Form* third = page(kThird);
    stack.appendForm(third, false);
    EXPECT_EQ(stack.getCurrentForm(), second) << "a hidden form does not become current";
}

TEST_F(StackedFormTest, formsTakeTheStacksSizeAsTheirKindAllows) {
    Form* fixed = page(kFirst);
    Form* resizable = page(kResizable);
    stack.appendForm(fixed, true);
    stack.appendForm(resizable, false);
    // The record of this page says 50 x 50, so the 100 x 60 seen here can only have come from the
    // stack, which took it from the fixed form before.
    EXPECT_EQ(resizable->getSize(), (Point{100, 60})) << "a later resizable form takes the stack's size";
    // Resizing the stack itself reaches both kinds, including the form that is not resizable and
    // the one that is hidden.
    stack.setSize({120, 80});
    EXPECT_EQ(fixed->getSize(), (Point{120, 80}));
    EXPECT_EQ(resizable->getSize(), (Point{120, 80}));

    StackedForm other;
    Form* first = page(kResizable);
    // The size has to be set before the first form goes in. A fixed first form would replace it
    // with its own, while a resizable one gives up its 50 x 50 and takes 90 x 70.
    other.setSize({90, 70});
    other.appendForm(first, true);
    EXPECT_EQ(first->getSize(), (Point{90, 70})) << "a resizable first form takes the stack's size";
    EXPECT_EQ(other.getSize(), (Point{90, 70}));
    // The page is owned by the fixture and lives longer than this local stack, so it is taken out
    // before the stack goes.
    other.removeAllForms();
}

TEST_F(StackedFormTest, removingTheOnlyFormLeavesNoCurrentFormAndRedraws) {
    Form* only = page(kFirst);
    stack.appendForm(only, true);
    // Drops the redraw that adding the form left behind, so that the region collected below comes
    // from the removal alone.
    stack.clearInvalidRegion();
    stack.removeForm(only);
    EXPECT_EQ(stack.getCurrentForm(), nullptr);
    EXPECT_EQ(stack.getFormCount(), 0);
    EXPECT_FALSE(only->isShown());
    Region redraw;
    ASSERT_TRUE(stack.collectInvalidRegion(redraw, 0));
    EXPECT_EQ(redraw.getBounds(), (Rect{0, 0, 100, 60})) << "the whole stack";
}

TEST_F(StackedFormTest, removingTheCurrentFormReturnsToTheFormBeforeIt) {
    // In the first case the current form goes 71, 73, 72, which leaves 73 as the previous one;
    // removing 72 (index 1) therefore returns to index 2. In the second nothing was switched, so
    // removing index 0 falls back to index 1. In the third index 2 is not current and index 0
    // stays.
    struct Case {
        const char* what;
        std::vector<std::int32_t> shown; // showForm calls after the three pages went in
        std::int32_t removed;            // index of the removed page
        std::int32_t current;            // index of the page current afterwards
    };
    const Case cases[] = {
        {"the form shown before", {kThird, kSecond}, 1, 2},
        {"without a previous form: the first other one", {}, 0, 1},
        {"a form that is not current", {}, 2, 0},
    };
    for (const Case& c : cases) {
        // Each round starts from an empty stack with three new pages. The pages of earlier rounds
        // stay alive in the fixture with the same resource ids, so the stack has to have let go of
        // them before showForm searches by id.
        stack.removeAllForms();
        const std::vector<Form*> forms = threePages();
        for (const std::int32_t id : c.shown)
            stack.showForm(id);
        stack.removeForm(forms[static_cast<std::size_t>(c.removed)]);
        Form* expected = forms[static_cast<std::size_t>(c.current)];
        EXPECT_EQ(stack.getCurrentForm(), expected) << c.what;
        EXPECT_TRUE(expected->isShown()) << c.what;
        EXPECT_FALSE(forms[static_cast<std::size_t>(c.removed)]->isShown()) << c.what;
        // Going back uses up the previous id: in the first case it was 73 before the removal and
        // is -1 after it, so a second removal cannot return to the same form by it.
        EXPECT_EQ(stack.getPreviousFormId(), -1) << c.what;
        EXPECT_EQ(stack.getFormCount(), 2) << c.what;
    }
}

// The previous form is remembered by id, not by pointer, so the id can outlive the form's place in
// the stack. Going back to it must then find nothing instead of bringing back a form that was
// removed.
TEST_F(StackedFormTest, removingTheCurrentFormAfterTheFormBeforeItWentLeavesNoRemovedFormCurrent) {
    Form* first = page(kFirst);
    Form* second = page(kSecond);
    stack.appendForm(first, true);
    stack.appendForm(second, false);
    stack.showForm(kSecond);
    stack.removeForm(first); // not current: the previous id still names it
    EXPECT_EQ(stack.getPreviousFormId(), kFirst);
    // The second form is the last one and the previous id 71 matches nothing in the stack, so no
    // current form is left.
    stack.removeForm(second);
    EXPECT_EQ(stack.getCurrentForm(), nullptr);
    Zh::Rwo::MouseEvent press{20, 20, 0, 1, 1};
    // With no current form the press is refused; the point lies on the button of both removed
    // pages, which must not receive it.
    EXPECT_FALSE(stack.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
}

TEST_F(StackedFormTest, aFormTheStackDoesNotHoldNeverBecomesCurrent) {
    Form* first = page(kFirst);
    stack.appendForm(first, true);
    Form* foreign = page(kSecond);
    // The form was loaded but not appended. Making it visible through the stack must not hide the
    // current form or replace it.
    stack.setFormVisible(foreign, true);
    EXPECT_EQ(stack.getCurrentForm(), first) << "shown elsewhere, not here";
    EXPECT_TRUE(first->isShown());
    // Counts from 1 because the first form already takes one place. The pages added here share the
    // id 73, which the stack accepts: membership goes by form, not by a unique id.
    for (std::int32_t i = 1; i < Vesk::FormContainer::kMaxForms; ++i)
        stack.appendForm(page(kThird), false);
    ASSERT_EQ(stack.getFormCount(), Vesk::FormContainer::kMaxForms);
    Form* extra = page(kSecond);
    // Asked to be visible on purpose. The capacity has to be checked before the current form is
    // hidden, or a refused form would leave the stack showing nothing.
    stack.appendForm(extra, true);
    EXPECT_EQ(stack.getFormCount(), Vesk::FormContainer::kMaxForms) << "a full stack takes nothing";
    EXPECT_EQ(stack.getCurrentForm(), first);
    EXPECT_TRUE(first->isShown()) << "and hides nothing";
    stack.removeAllForms();
}

TEST_F(StackedFormTest, eventsFindingAndTransparencyGoThroughTheCurrentFormOnly) {
    const std::vector<Form*> forms = threePages();
    stack.showForm(kSecond);
    // The point (20, 20) lies inside the button at 10, 10 to 40, 30, which sits at the same place
    // on all three pages. The event logs therefore tell which page was reached, although two of
    // them are hidden.
    Zh::Rwo::MouseEvent press{20, 20, 0, 1, 1};
    stack.sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    EXPECT_TRUE(button(forms[0])->events.empty());
    EXPECT_FALSE(button(forms[1])->events.empty());
    EXPECT_TRUE(button(forms[2])->events.empty());
    EXPECT_EQ(stack.findControlAt(20, 20, nullptr), nullptr) << "a plain control has no binding";
    EXPECT_FALSE(stack.isTransparent());
    StackedForm empty;
    EXPECT_FALSE(empty.isTransparent());
    EXPECT_FALSE(empty.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    // The resource 71 exists, since SetUp registered it, so the refusal comes from the stacked
    // form and not from a missing record.
    EXPECT_FALSE(empty.load(kFirst)) << "a stacked form is never read from a form resource";
}

TEST_F(StackedFormTest, drawsTheCurrentFormOnlyAndItsOwnBackgroundWithoutOne) {
    const std::vector<Form*> forms = threePages();
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(100, 60, true));
    const Region whole(Rect{0, 0, 100, 60});
    struct Case {
        std::int32_t shown; // -1 removes every form
        std::uint32_t paper;
    };
    // The case that removes the forms has to be last, because the switches before it need the
    // pages still in the stack.
    const Case cases[] = {{kFirst, paperOf(kFirst)}, {kThird, paperOf(kThird)}, {-1, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        if (c.shown < 0) {
            stack.removeAllForms();
            stack.getBackground().setColour(0xFFFFFFFFu);
        } else {
            stack.showForm(c.shown);
        }
        // Black is none of the expected papers, so a draw that did nothing cannot pass on the
        // pixels of the round before.
        picture.clear(0xFF000000);
        stack.draw(picture, whole);
        // Both points, (70, 50) and (1, 1), lie outside the button, so they show the background
        // and not the control.
        EXPECT_EQ(picture.pixelAt(70, 50), c.paper) << c.shown;
        EXPECT_EQ(picture.pixelAt(1, 1), c.paper) << c.shown;
    }
}

TEST_F(StackedFormTest, collectsTheCurrentFormsRedrawAndKeepsItsOwnWhenTheFormHasNone) {
    const std::vector<Form*> forms = threePages();
    Region drop;
    // Collecting and clearing first empties what adding the pages had marked, so that the next
    // region holds the button alone.
    stack.collectInvalidRegion(drop, 0);
    stack.clearInvalidRegion();

    button(forms[0])->invalidate(0);
    Region redraw;
    ASSERT_TRUE(stack.collectInvalidRegion(redraw, 0));
    EXPECT_EQ(redraw.getBounds(), kButton);
    stack.clearInvalidRegion();

    // Marks the stack itself and not its current form. Collecting this region does not use it up:
    // it is answered again until clearInvalidRegion is called.
    stack.invalidateRect({60, 40, 70, 50});
    Region own;
    ASSERT_TRUE(stack.collectInvalidRegion(own, 0));
    EXPECT_EQ(own.getBounds(), (Rect{60, 40, 70, 50}));
    Region again;
    EXPECT_TRUE(stack.collectInvalidRegion(again, 0))
        << "the stack's own region stays while the form has none";
    stack.clearInvalidRegion();
    Region none;
    EXPECT_FALSE(stack.collectInvalidRegion(none, 0));
}

TEST_F(StackedFormTest, aStackedSubFormControlLoadsNoFormResourceWhateverItsFormId) {
    Vesk::ResourceManager resources;
    Form holding;
    holding.setResourceManager(&resources);
    holding.loadResources();
    for (const std::int32_t formId : {0, kFirst, 999}) {
        auto* control = new Vesk::StackedSubFormControl;
        control->setId(formId + 1000);
        control->setRect({30, 20, 130, 80});
        // The form id is set before the control joins the holding form, when its inner form is
        // made. The control drops it to 0, and the inner stack starts empty, even for 71, which
        // names a real resource.
        control->setFormId(formId);
        holding.addControl(control);
        auto* inner = dynamic_cast<StackedForm*>(control->getInnerForm());
        ASSERT_NE(inner, nullptr) << formId;
        EXPECT_EQ(control->getFormId(), 0) << formId;
        EXPECT_EQ(inner->getFormCount(), 0) << formId;
        EXPECT_EQ(inner->getResourceId(), -1) << formId;
        // The size comes from the control's rectangle: 130 - 30 by 80 - 20.
        EXPECT_EQ(inner->getSize(), (Point{100, 60})) << formId;
        // The control is removed by the id given above, 1000, 1071 or 1999, so each round begins
        // without the control of the round before.
        holding.deleteControl(formId + 1000);
    }
}

TEST_F(StackedFormTest, theCurrentFormsCaptureGoesUpToTheHoldingForm) {
    Vesk::ResourceManager resources;
    Form holding;
    holding.setResourceManager(&resources);
    holding.loadResources();
    Form* first = page(kFirst);
    Form* second = page(kSecond);
    {
        auto* control = new Vesk::StackedSubFormControl;
        control->setId(5);
        control->setRect({30, 20, 130, 80});
        holding.addControl(control);
        auto* inner = static_cast<StackedForm*>(control->getInnerForm());
        inner->appendForm(first, true);
        inner->appendForm(second, false);
        inner->showForm(kSecond);

        // The capture climbs from the button to its page, from there through the stack to the
        // control, and ends in the holding form. Each level notes its own direct child: the page
        // notes the button, the holding form notes the sub-form control.
        button(second)->captureMouse();
        EXPECT_EQ(holding.getCaptureControl(), control);
        EXPECT_EQ(second->getCaptureControl(), button(second));
        // The point (200, 200) lies far outside the control's rectangle, so just the capture can
        // bring this move to the button.
        Zh::Rwo::MouseMoveEvent move{200, 200, 0};
        holding.sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
        EXPECT_FALSE(button(second)->events.empty()) << "the capture holder gets moves outside the stack";
        button(second)->releaseMouse();
        EXPECT_EQ(holding.getCaptureControl(), nullptr);

        // The move above is already in the log, so both logs are emptied before the press is
        // judged.
        button(first)->events.clear();
        button(second)->events.clear();
        // Taking off the control's corner at (30, 20) gives (15, 15) in the page, which is inside
        // the button on both pages; the hidden first page must still see nothing.
        Zh::Rwo::MouseEvent press{45, 35, 0, 1, 1}; // the button's middle in the holding form
        holding.sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
        EXPECT_TRUE(button(first)->events.empty());
        EXPECT_FALSE(button(second)->events.empty());
        // The pages belong to the fixture, so they leave the inner stack before the holding form
        // and its control are destroyed.
        inner->removeAllForms();
    }
}

// Works without the fixture, because the control kind must come from the toolkit start alone. The
// second lookup makes sure that the plain sub-form's name does not lead to the stacked class.
TEST(StackedSubFormKind, theToolkitStartRegistersIt) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    const std::unique_ptr<Vesk::Control> made(Vesk::createControl("StackedSubForm"));
    EXPECT_NE(dynamic_cast<Vesk::StackedSubFormControl*>(made.get()), nullptr);
    const std::unique_ptr<Vesk::Control> plain(Vesk::createControl("SubForm"));
    EXPECT_EQ(dynamic_cast<Vesk::StackedSubFormControl*>(plain.get()), nullptr);
    // Stopping the toolkit empties the registry of control kinds again, which is why page() adds
    // its button after loading instead of reading it from a record.
    Vesk::Exit_Vesk();
}

} // namespace
