// The object box control in a form manager: typing opens its drop-down of matches with the best one
// highlighted, the keys and the mouse move, take or drop the choice, and the drop-down keeps inside the
// largest form.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/ObjectBoxControl.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Forms/StackedForm.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace objectbox_control_test {

using Vesk::ObjectBoxControl;
using Vesk::DETAIL::MenuPath;
using Vesk::DETAIL::StandardMenuControl;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

constexpr std::int32_t kBoxId = 9;
constexpr std::int32_t kEscape = 1;
constexpr std::int32_t kReturn = 5;
constexpr std::int32_t kUp = 14;
constexpr std::int32_t kDown = 15;
constexpr std::int32_t kLeft = 16;

String s(const char* utf8) {
    return String::fromUtf8(utf8);
}

// Builds the lists the box searches as well as the rows and commits expected of it, so both sides
// go through the same UTF-8 conversion.
std::vector<String> texts(std::initializer_list<const char*> list) {
    std::vector<String> result;
    for (const char* t : list)
        result.push_back(s(t));
    return result;
}

/** What the box reports: each commit's text. */
struct Commits : Vesk::ControlListener {
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override {
        // Notices from other controls or of other kinds are passed over. The text is copied, so
        // the tests can compare it after the payload is gone.
        if (controlId == kBoxId && eventId == Vesk::kValueCommittedNotice)
            texts.push_back(*static_cast<const Vesk::TextCommit*>(payload)->text);
        return false;
    }
    std::vector<String> texts;
};

/** A level whose size is fixed, whatever its rows. */
class FixedLevel : public StandardMenuControl {
public:
    FixedLevel(Vesk::PopupMenuControl& owner, const MenuPath& shownPath, Point levelSize)
        : StandardMenuControl(owner, shownPath), size(levelSize) {}
    // Ignores the room it is offered, so any difference between this size and the drop-down's
    // final rectangle comes from the placing and cutting done around it.
    Point preferredLevelSize(Point) override { return size; }

private:
    Point size;
};

// Puts one object box on a 300 by 400 page held by a form manager. The helpers send events
// straight to the box, while the drop-down it opens appears in the manager's overlay form. A test
// gives the box a list with setList, clicks to begin editing and then types; the list must stay
// alive while the box searches it.
class ObjectBox : public toolkit_test::ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(toolkit_test::kPictureMap, toolkit_test::kFontMap));
        page.setResourceManager(&resources);
        page.setSize({300, 400});
        manager.addForm(&page, 0, 0, 300, 400, true);
        // The overlay needs the resources as well as the page, because the drop-down is shown
        // there and not on the page.
        manager.getOverlay().setResourceManager(&resources);
        page.loadResources();
        box = new ObjectBoxControl;
        box->setId(kBoxId);
        box->setRect({20, 40, 180, 60});
        box->setFont(toolkit_test::kTrueTypeFont);
        box->getDropDown().setFontId(toolkit_test::kTrueTypeFont);
        box->addListener(&commits);
        page.addControl(box);
    }
    // Takes things down in the reverse order: the box leaves while its page is still loaded, and
    // the page unloads while the resources are still open.
    void TearDown() override {
        page.deleteControl(kBoxId);
        page.unloadResources();
        resources.close();
        ToolkitResources::TearDown();
    }
    /** Begins editing with a click in the field. */
    void click(Point at, std::int32_t button = 1) {
        // Action 1 is the press and 2 the release. Both go directly to the box, so the manager's
        // search for the control under the pointer plays no part.
        for (const std::int32_t action : {1, 2}) {
            Zh::Rwo::MouseEvent event{at.x, at.y, 0, button, action};
            box->sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
        }
    }
    void type(const char* utf8) {
        // Sends one character event per byte, which is right for ASCII only: a character of
        // several UTF-8 bytes would arrive as several wrong ones.
        for (const char c : std::string(utf8)) {
            String one(1, static_cast<char16_t>(c));
            box->sendEvent(Zh::Rwo::kCharacterEvent, &one);
        }
    }
    bool key(std::int32_t code) {
        Zh::Rwo::KeyEvent event{code, 0, true};
        return box->sendEvent(Zh::Rwo::kKeyDownEvent, &event);
    }
    /** The texts of the drop-down's entries. */
    std::vector<String> shown() {
        std::vector<String> result;
        Vesk::PopupMenuControl& menu = box->getDropDown();
        // An empty path names the top level and a path of one index names an entry in it. The cast
        // below is unchecked, so each entry has to be a CommonMenuEntry.
        for (std::int32_t i = 0; i < menu.entryCount({}); ++i)
            result.push_back(static_cast<Vesk::DETAIL::CommonMenuEntry*>(menu.entryAt({i}))->text);
        return result;
    }
    std::int32_t highlightedRow() {
        auto* level = dynamic_cast<StandardMenuControl*>(box->getOpenList());
        // Without an open list the answer is -2, not the -1 a box without a best match gives, so
        // comparing the two cannot succeed by accident.
        return level != nullptr ? level->getHighlightedRow() : -2;
    }
    String bestText(const std::vector<String>& list) {
        // bestObject() is an index into the list given to setList, not a row of the drop-down.
        // With Beta, alpine, Alpha and "al" typed, Alpha is row 0 but object 2.
        const std::int32_t object = box->bestObject();
        return object >= 0 ? list[static_cast<std::size_t>(object)] : String(u"(none)");
    }
    void useFixedLevels(Point size) {
        // The size is captured by value because the factory runs later, when the drop-down opens,
        // and by then this call has returned.
        box->getDropDown().setLevelFactory([size](const MenuPath& levelPath, Vesk::PopupMenuControl& owner) {
            return new FixedLevel(owner, levelPath, size);
        });
    }

    // Members are destroyed from the last to the first, so the resources outlast the page and the
    // manager that use them.
    Vesk::ResourceManager resources;
    Vesk::Form page; // outlives the manager that holds it
    Vesk::FormManager manager;
    // Destroyed before the page, so the box that reports to it has to be gone by then; TearDown
    // sees to that.
    Commits commits;
    ObjectBoxControl* box = nullptr;
};

TEST_F(ObjectBox, TypingShowsTheMatchesWithTheBestOneHighlighted) {
    struct Case {
        const char* name;
        std::vector<String> list;
        const char* typed;
        std::vector<String> shown;
        const char* best;
    };
    // The quotes decide between the third and fourth cases. As one phrase, "a b" is not found in
    // "a xb"; as two words, a and b are both found there, though the entry holding b as a word of
    // its own ranks first. The lists are given out of order where the expected rows show the
    // sorting.
    const Case cases[] = {
        {"prefix, alphabetical", texts({"Beta", "alpine", "Alpha"}), "al", texts({"Alpha", "alpine"}),
         "Alpha"},
        {"exact, any case", texts({"Alpha", "alpine", "Beta", "Betamax"}), "beta", texts({"Beta", "Betamax"}),
         "Beta"},
        {"quoted phrase is one word", texts({"a xb", "a b"}), "\"a b\"", texts({"a b"}), "a b"},
        {"two words", texts({"a xb", "a b", "c"}), "a b", texts({"a b", "a xb"}), "a b"},
        {"nothing matches", texts({"Alpha"}), "zz", texts({}), "(none)"},
    };
    for (const Case& c : cases) {
        // One box serves all the cases, so the text left by the case before has to go or the new
        // characters would join it.
        box->setText(String());
        box->setList(&c.list, false);
        click({30, 50});
        type(c.typed);
        EXPECT_EQ(box->text(), s(c.typed)) << c.name;
        EXPECT_EQ(shown(), c.shown) << c.name;
        // Typing that matches nothing leaves no empty drop-down behind: "zz" stays in the field
        // and the list is closed.
        EXPECT_EQ(box->isDropDownOpen(), !c.shown.empty()) << c.name;
        EXPECT_EQ(bestText(c.list), s(c.best)) << c.name;
        if (!c.shown.empty()) {
            EXPECT_EQ(highlightedRow(), box->getBestMatch()) << c.name;
            EXPECT_TRUE(manager.getOverlay().isShown()) << c.name;
        }
        // Escape also ends editing, so the click of the next case starts afresh.
        key(kEscape);
        EXPECT_FALSE(box->isDropDownOpen()) << c.name;
    }
}

// Covers two ways of having nothing to show: no list set at all, then a list that is set but
// empty. Editing goes on between them, so the x is added to "alpha".
TEST_F(ObjectBox, WithoutAProviderTypingNeverOpensTheDropDown) {
    click({30, 50});
    type("alpha");
    EXPECT_EQ(box->text(), s("alpha"));
    EXPECT_FALSE(box->isDropDownOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    const std::vector<String> empty;
    box->setList(&empty, false);
    type("x");
    EXPECT_FALSE(box->isDropDownOpen());
}

TEST_F(ObjectBox, ArrowsMoveTheBestMatchWithinTheMatches) {
    const std::vector<String> list = texts({"a1", "a2", "a3"});
    box->setList(&list, true);
    click({30, 50});
    type("a");
    ASSERT_EQ(box->getBestMatch(), 0);
    struct Step {
        std::int32_t key;
        std::int32_t best;
    };
    // The choice stops at both ends and does not wrap: up at row 0 stays at 0, and the second down
    // at row 2 stays at 2. The box still reports such a key as handled, which keeps it from going
    // further.
    for (const Step step : {Step{kUp, 0}, {kDown, 1}, {kDown, 2}, {kDown, 2}, {kUp, 1}}) {
        EXPECT_TRUE(key(step.key));
        EXPECT_EQ(box->getBestMatch(), step.best) << step.key;
        EXPECT_EQ(highlightedRow(), step.best) << step.key;
    }
    // A key that changes nothing leaves the drop-down as it is.
    key(kLeft);
    EXPECT_TRUE(box->isDropDownOpen());
    EXPECT_EQ(box->getBestMatch(), 1);
}

// Taking a match does not replace the text. The commit carries the typed "al", and the owner
// learns of the choice through bestObject(), which has to stay valid after the drop-down has
// closed. Down moves from Alpha, row 0, to alpine, row 1, before Return takes it.
TEST_F(ObjectBox, ReturnTakesTheBestMatchAndEscapeDropsTheDropDownKeepingTheText) {
    const std::vector<String> list = texts({"Alpha", "alpine", "Beta"});
    box->setList(&list, false);
    click({30, 50});
    type("al");
    key(kDown);
    EXPECT_TRUE(key(kReturn));
    EXPECT_FALSE(box->isDropDownOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    EXPECT_EQ(commits.texts, texts({"al"}));
    EXPECT_EQ(bestText(list), s("alpine")) << "the owner reads the taken object";
    EXPECT_EQ(box->getEditState(), Vesk::TextEditControl::kNotEditing);

    // Cleared before the second half, so that the check for no commits covers everything from here
    // on, the emptied text included.
    commits.texts.clear();
    box->setText(String());
    click({30, 50});
    type("B");
    ASSERT_TRUE(box->isDropDownOpen());
    EXPECT_TRUE(key(kEscape));
    EXPECT_FALSE(box->isDropDownOpen());
    EXPECT_TRUE(commits.texts.empty());
    EXPECT_EQ(box->getEditState(), Vesk::TextEditControl::kNotEditing);
    EXPECT_EQ(box->text(), s("B")) << "the typed text stays";
}

// Takes an entry with the mouse through the manager, the way real events arrive, because the press
// has to land on the drop-down in the overlay and not on the box.
TEST_F(ObjectBox, ClickingAnEntryTakesItAndReports) {
    const std::vector<String> list = texts({"Alpha", "alpine", "Beta"});
    box->setList(&list, false);
    click({30, 50});
    type("al");
    auto* level = dynamic_cast<StandardMenuControl*>(box->getOpenList());
    ASSERT_NE(level, nullptr);
    const Rect entry = level->entryRect(1);
    const Rect& popup = box->getDropDown().getRect();
    // Each rectangle is relative to the one around it: the entry to its level, the level to the
    // pop-up. Adding both offsets to the middle of the entry gives the point the manager expects.
    const Point at{popup.left + level->getRect().left + (entry.left + entry.right) / 2,
                   popup.top + level->getRect().top + (entry.top + entry.bottom) / 2};
    // Past the threshold that follows opening, then a press and a release on the entry.
    for (const Point p : {Point{at.x, at.y - 6}, at}) {
        Zh::Rwo::MouseMoveEvent move{p.x, p.y, 0};
        manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &move);
    }
    EXPECT_EQ(box->getBestMatch(), 1) << "the highlighted entry is the best match";
    for (const std::int32_t action : {1, 2}) {
        Zh::Rwo::MouseEvent event{at.x, at.y, 0, 1, action};
        manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    // As with Return, the entry clicked shows in bestObject() while the commit keeps the typed
    // text.
    EXPECT_EQ(bestText(list), s("alpine"));
    EXPECT_EQ(commits.texts, texts({"al"}));
    EXPECT_FALSE(box->getDropDown().isOpen());
    EXPECT_FALSE(box->isDropDownOpen());
}

// While the drop-down is open, endEditing() leaves the box editing, so a click on an entry can
// still take it. Once the drop-down is closed the same call ends editing, keeps the text and
// commits nothing.
TEST_F(ObjectBox, EndingEditingElsewhereWaitsForAnOpenDropDown) {
    const std::vector<String> list = texts({"Alpha"});
    box->setList(&list, false);
    click({30, 50});
    type("A");
    ASSERT_TRUE(box->isDropDownOpen());
    box->endEditing();
    EXPECT_EQ(box->getEditState(), Vesk::TextEditControl::kEditing) << "the drop-down is open";
    box->closeDropDown();
    EXPECT_FALSE(box->isDropDownOpen());
    box->endEditing();
    EXPECT_EQ(box->getEditState(), Vesk::TextEditControl::kNotEditing);
    EXPECT_EQ(box->text(), s("A"));
    EXPECT_TRUE(commits.texts.empty());
}

TEST_F(ObjectBox, AReleaseInsideReopensTheDropDownAndOneOutsideEndsEditing) {
    const std::vector<String> list = texts({"Alpha", "Beta"});
    box->setList(&list, false);
    click({30, 50});
    type("Be");
    box->closeDropDown();
    // The text is still "Be", so the search that follows the release finds Beta alone.
    click({40, 50});
    EXPECT_TRUE(box->isDropDownOpen()) << "a release in the field searches again";
    EXPECT_EQ(shown(), texts({"Beta"}));
    box->closeDropDown();
    // A press in the field and a release outside it.
    Zh::Rwo::MouseEvent press{40, 50, 0, 1, 1};
    box->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    // The point lies outside the field, which spans 20 to 180 across and 40 to 60 down. This
    // release goes through handleMouseEvent, unlike the press, and must neither change the text
    // nor commit it.
    Zh::Rwo::MouseEvent release{250, 300, 0, 1, 2};
    box->handleMouseEvent(Zh::Rwo::kMouseButtonEvent, &release);
    EXPECT_EQ(box->text(), s("Be"));
    EXPECT_TRUE(commits.texts.empty());
}

TEST_F(ObjectBox, TheDropDownOpensAboveOrStaysBelowInsideTheLargestForm) {
    struct Case {
        Rect field;
        Point levelSize;
        Rect dropDown;
    };
    // Rectangles are left, top, right, bottom in a form of 300 by 400. In the first case 80 remain
    // below the field and 300 above, so a height of 200 starts at 300 - 200 = 100. In the second,
    // 280 below beats 100 above, and 350 is cut to 400 - 120 = 280. In the last, 250 + 120 = 370
    // passes the right edge, so the left side moves to 300 - 120 = 180.
    const Case cases[] = {
        {{20, 300, 180, 320}, {120, 200}, {20, 100, 140, 300}},   // more room above: above, from 100 to 300
        {{20, 100, 180, 120}, {120, 350}, {20, 120, 140, 400}},   // more room below: cut at the form's bottom
        {{20, 100, 180, 120}, {120, 100}, {20, 120, 140, 220}},   // fits below
        {{250, 100, 290, 120}, {120, 100}, {180, 120, 300, 220}}, // moved left inside the form's width
    };
    const std::vector<String> list = texts({"one", "two"});
    for (const Case& c : cases) {
        // Set before the typing, since the level is made when the drop-down opens.
        useFixedLevels(c.levelSize);
        box->setText(String());
        box->setRect(c.field);
        box->setList(&list, true);
        click({c.field.left + 5, c.field.top + 5});
        type("o");
        ASSERT_TRUE(box->isDropDownOpen()) << c.field.top;
        EXPECT_EQ(box->getDropDown().getRect(), c.dropDown) << c.field.top << " " << c.levelSize.y;
        ASSERT_NE(box->getOpenList(), nullptr);
        // The level has to shrink with the pop-up: in the second case it is 280 high, not the 350
        // it asked for.
        EXPECT_EQ(box->getOpenList()->getRect().height(), c.dropDown.height());
        key(kEscape);
    }
}

// The holders load with no manager above the outer form yet; the box's form is the innermost one.
TEST_F(ObjectBox, InsideSubFormsLoadedBeforeTheirFormJoinedTheManagerTheDropDownOpensInItsOverlay) {
    enum class Holding { subForm, subFormInSubForm, stackedPage };
    struct Case {
        Holding holding;
        const char* what;
    };
    const Case cases[] = {
        {Holding::subForm, "a sub-form"},
        {Holding::subFormInSubForm, "a sub-form inside a sub-form"},
        {Holding::stackedPage, "a page of a stacked sub-form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vesk::Form stackPage; // outlives the stack that shows it
        Vesk::Form outer;
        outer.setResourceManager(&resources);
        outer.setSize({300, 400});
        // Loading comes before the form joins the manager, so the holder added below has to make
        // its inner form without a manager to turn to.
        outer.loadResources();
        Vesk::SubFormControl* holder = nullptr;
        if (c.holding == Holding::stackedPage)
            holder = new Vesk::StackedSubFormControl;
        else
            holder = new Vesk::SubFormControl;
        holder->setId(1);
        holder->setRect({0, 100, 300, 300});
        outer.addControl(holder);
        ASSERT_NE(holder->getInnerForm(), nullptr);
        Vesk::Form* boxForm = holder->getInnerForm();
        // Null for a plain sub-form; only the stacked holder has pages to append here and remove
        // at the end.
        auto* stack = dynamic_cast<Vesk::StackedForm*>(boxForm);
        if (c.holding == Holding::subFormInSubForm) {
            auto* nested = new Vesk::SubFormControl;
            nested->setRect({0, 0, 300, 150});
            boxForm->addControl(nested);
            boxForm = nested->getInnerForm();
        } else if (c.holding == Holding::stackedPage) {
            ASSERT_NE(stack, nullptr);
            stackPage.setResourceManager(&resources);
            stackPage.setSize({300, 200});
            stackPage.loadResources();
            stack->appendForm(&stackPage, true);
            boxForm = &stackPage;
        }
        // The outer form takes the page's place. From the second case on the page has already
        // left, so removeForm has to accept a form the manager does not hold.
        manager.removeForm(&page);
        manager.addForm(&outer, 0, 0, 300, 400, true);
        auto* inner = new ObjectBoxControl;
        inner->setId(kBoxId + 1);
        inner->setRect({20, 10, 180, 30});
        // The box joins last, when the whole chain up to the manager stands. To open its drop-down
        // it has to find the overlay through each form around it, two of them when nested or
        // stacked.
        boxForm->addControl(inner);
        const std::vector<String> list = texts({"Alpha", "alpine"});
        inner->setList(&list, false);
        // Begins editing without mouse events, at a point inside the box's rectangle within its
        // own form.
        inner->selectAt({30, 20});
        String typed(u"a");
        inner->sendEvent(Zh::Rwo::kCharacterEvent, &typed);
        EXPECT_TRUE(inner->isDropDownOpen());
        EXPECT_TRUE(manager.getOverlay().isShown());
        // Closed while the forms are still joined to the manager, so the overlay is not left
        // showing a list whose box is about to go.
        inner->closeDropDown();
        if (stack != nullptr) stack->removeForm(&stackPage);
        // The manager outlives this pass of the loop and the outer form does not, so the form has
        // to leave it before the closing brace.
        manager.removeForm(&outer);
        outer.unloadResources();
    }
}

// Runs without the fixture, so it starts and ends the toolkit itself. The control is made from its
// kind name, which works only once the start has registered that kind.
TEST(ObjectBoxKind, TheStartRegistersTheKindAndANewBoxHasItsLooks) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    const std::unique_ptr<Vesk::Control> made(Vesk::createControl("ObjectBoxControl"));
    // The cast proves that the name led to a real object box and not just to some control.
    auto* box = dynamic_cast<ObjectBoxControl*>(made.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getKindName(), "ObjectBoxControl");
    EXPECT_EQ(box->getLayer(), 0);
    EXPECT_EQ(box->getItem().getType(), Vesk::DETAIL::PanelItem::kColour);
    EXPECT_EQ(box->getItem().getColour(), 0xFFB0B0B0u);
    EXPECT_EQ(box->getDropDown().getFontId(), 0);
    // -1 stands for no best match, as nothing has been searched yet.
    EXPECT_EQ(box->getBestMatch(), -1);
    Vesk::Exit_Vesk();
}

} // namespace objectbox_control_test
