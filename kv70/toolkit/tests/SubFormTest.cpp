// The sub-form control: its inner form by class or plain, events with local points restored afterwards, its
// transparency without a form, reloading, the containers above it and its record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestControls.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Forms/StackedForm.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/src/Menus/MenuFormManager.h"
#include "platform/system/MessageBox.h"

using namespace toolkit_test;
using Vesk::SubFormControl;
using Zh::Zbl::Point;

namespace {

/** The inner form's class in these tests: logs the events and their points, throws when told. */
class LoggingForm : public Vesk::Form {
public:
    // The factory registered under the class name; a sub-form control that has this name gets its
    // inner form from here.
    static Form* make() { return new LoggingForm; }
    // Logs before it throws, so an event whose handler fails is still recorded with the point it
    // arrived with. Timer events are counted apart, which keeps ids and points in step, index by
    // index, for the events that carry a position.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId == Zh::Rwo::kTimerEvent) {
            ++ticks;
        } else {
            ids.push_back(eventId);
            points.push_back(Vesk::payloadPoint(payload));
        }
        if (throwing) throw std::runtime_error("handler failed");
        return Form::handleEvent(eventId, payload);
    }
    std::vector<std::int32_t> ids;
    std::vector<Point> points;
    std::int32_t ticks = 0;
    bool throwing = false;
};

class SubFormTest : public ::testing::Test {
protected:
    // The class is registered and the holding form loaded before a control is added, because the
    // inner form is made as the control joins and the tests use it straight afterwards.
    void SetUp() override {
        Vesk::registerFormClass("LoggingForm", &LoggingForm::make);
        holding.setResourceManager(&resources);
        holding.loadResources();
    }
    // The registered classes are shared by the whole process, so they are cleared to leave nothing
    // behind for other tests.
    void TearDown() override { Vesk::clearFormClasses(); }
    // The rectangle and the class name are set before addControl: joining the loaded holding form
    // creates the inner form from them, 100 x 60 in size. The holding form takes over the control.
    SubFormControl* addSubForm(const char* className) {
        auto* control = new SubFormControl;
        control->setRect({30, 20, 130, 80});
        control->setFormClassName(className);
        holding.addControl(control);
        return control;
    }
    // Sends a single timer event by hand, so the tick counts in the tests do not depend on a
    // clock.
    void tick() {
        Zh::Rwo::TimerEvent event;
        holding.sendEvent(Zh::Rwo::kTimerEvent, &event);
    }

    Vesk::ResourceManager resources;
    Vesk::Form holding;
};

TEST_F(SubFormTest, aPressAtItsCornerReachesTheInnerFormAtTheOriginAndThePointIsRestored) {
    SubFormControl* control = addSubForm("LoggingForm");
    auto* inner = dynamic_cast<LoggingForm*>(control->getInnerForm());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getSize(), (Point{100, 60}))
        << "without a form id the inner form takes the control's size";
    EXPECT_EQ(inner->getContainer(), control->innerContainer());
    // The press is at the control's corner in the holding form's coordinates. The control takes
    // off (30, 20) for the inner form and puts it back afterwards, since the caller's payload is
    // changed in place.
    Zh::Rwo::MouseEvent press{30, 20, 0, 1, 1};
    control->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    ASSERT_EQ(inner->points.size(), 1u);
    EXPECT_EQ(inner->points[0], (Point{0, 0}));
    EXPECT_EQ((Point{press.x, press.y}), (Point{30, 20}));

    inner->throwing = true;
    // The point (75, 50) becomes (45, 30) inside. The handler logs it and then throws, so the
    // restoring has to happen while the exception passes through the control.
    Zh::Rwo::MouseMoveEvent move{75, 50, 0};
    EXPECT_THROW(control->sendEvent(Zh::Rwo::kMouseMoveEvent, &move), std::runtime_error);
    EXPECT_EQ(inner->points.back(), (Point{45, 30}));
    EXPECT_EQ((Point{move.x, move.y}), (Point{75, 50})) << "restored also when the handler throws";
}

// A name that is not registered is no error: the control falls back to a plain form, which still
// takes the size of the control.
TEST_F(SubFormTest, anUnknownOrEmptyClassMakesAPlainForm) {
    EXPECT_EQ(dynamic_cast<LoggingForm*>(addSubForm("NoSuchForm")->getInnerForm()), nullptr);
    SubFormControl* plain = addSubForm("");
    ASSERT_NE(plain->getInnerForm(), nullptr);
    EXPECT_EQ(plain->getInnerForm()->getSize(), (Point{100, 60}));
}

// The control is not in a holding form here, so it has no inner form. It then has to count as
// transparent, claim no opaque region, and leave the press unhandled and its point untouched.
TEST(SubFormWithoutForm, isTransparentAndLeavesEventsToTheControl) {
    SubFormControl control;
    control.setRect({0, 0, 50, 50});
    EXPECT_EQ(control.getInnerForm(), nullptr);
    EXPECT_TRUE(control.isTransparent());
    Zh::Zbl::Region opaque;
    EXPECT_FALSE(control.getOpaqueRegion(opaque));
    Zh::Rwo::MouseEvent press{5, 5, 0, 1, 1};
    EXPECT_FALSE(control.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    EXPECT_EQ(press.x, 5);
    control.setHint(u"Gain");
    Vesk::HintQuery query;
    query.point = {5, 5};
    // With no inner form to ask, the query is answered by the control itself.
    control.sendEvent(Vesk::kHintQueryEvent, &query);
    EXPECT_EQ(query.answer, Zh::Zbl::String(u"Gain")) << "the control's own hint";
}

TEST_F(SubFormTest, unloadingAndLoadingKeepsTheInnerFormAndRestartsItsTimerOnce) {
    SubFormControl* control = addSubForm("LoggingForm");
    auto* inner = static_cast<LoggingForm*>(control->getInnerForm());
    EXPECT_TRUE(control->hasFormTimer());
    tick();
    EXPECT_EQ(inner->ticks, 1) << "the control's timer ticks every form tick";
    // Unloading stops the timer but keeps the inner form, so the tick after it leaves the count at
    // 1, and loading again finds the same object.
    control->unloadResources();
    EXPECT_FALSE(control->hasFormTimer());
    tick();
    EXPECT_EQ(inner->ticks, 1);
    control->loadResources(&holding);
    EXPECT_EQ(control->getInnerForm(), inner);
    tick();
    EXPECT_EQ(inner->ticks, 2);
    // A second timer would tick the form twice and take the count from 2 to 4; the expected 3
    // shows that a single one is running.
    control->loadResources(&holding); // a second load starts no second timer
    tick();
    EXPECT_EQ(inner->ticks, 3);
}

// A changed id swaps the inner form within the same entry, so the count stays at 1 and the entry
// has to point to the new form. Pointers taken from getInnerForm before the change must not be
// used after it.
TEST_F(SubFormTest, aNewFormIdReplacesTheInnerForm) {
    SubFormControl* control = addSubForm("LoggingForm");
    control->setFormId(0); // unchanged: nothing happens
    EXPECT_EQ(control->getFormCount(), 1);
    control->setFormId(77); // no such resource: the new form stays empty
    EXPECT_NE(control->getInnerForm(), nullptr);
    EXPECT_EQ(control->getFormCount(), 1);
    EXPECT_EQ(control->getEntry(0).form, control->getInnerForm());
}

// A sub-form in a sub-form with a stacked sub-form's page inside, built before the holding form joins a
// window or while it is in one: the window's manager is found straight up the containers from the inner
// forms, as the holding form joins a window, leaves it and joins another.
TEST_F(SubFormTest, itsContainerHangsBelowTheHoldingFormsWhereverThatFormGoes) {
    // The holding form serves both rounds, while the window managers, the page and the nested
    // controls are made anew in each.
    for (const bool builtInWindow : {false, true}) {
        SCOPED_TRACE(builtInWindow ? "built in a window" : "built before joining one");
        Vesk::FormManager first;
        Vesk::FormManager second;
        holding.loadResources(); // a form taken out of a window is unloaded
        // Joining before the controls are built covers inner forms that are created when a window
        // already exists; in the other round they are created first and learn of the window later.
        if (builtInWindow) first.addForm(&holding, 0, 0, 200, 100, true);
        SubFormControl* outer = addSubForm("");
        outer->setId(1);
        auto* nested = new SubFormControl;
        nested->setRect({0, 0, 80, 40});
        outer->getInnerForm()->addControl(nested);
        auto* stacked = new Vesk::StackedSubFormControl;
        stacked->setRect({0, 0, 60, 30});
        nested->getInnerForm()->addControl(stacked);
        auto* stack = dynamic_cast<Vesk::StackedForm*>(stacked->getInnerForm());
        ASSERT_NE(stack, nullptr);
        // This page is local to the round, so it is taken out of the stack at the end of the
        // round, before it is destroyed.
        Vesk::Form page;
        page.setSize({60, 30});
        stack->appendForm(&page, true);

        struct Step {
            const char* what;
            Vesk::FormManager* window; // the window the holding form is in after the step, none out of one
        };
        // The steps pass through a state without a window between the two managers, and end
        // without one, so the holding form has left both before they are destroyed.
        const Step steps[] = {{"as built", builtInWindow ? &first : nullptr},
                              {"in the first window", &first},
                              {"out of it", nullptr},
                              {"in the second window", &second},
                              {"out of that one", nullptr}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            auto* now = dynamic_cast<Vesk::FormManager*>(holding.getContainer());
            // Leaving comes before joining, and a step that is already satisfied does neither.
            // When built in a window, the first two steps therefore just repeat the checks on the
            // same manager.
            if (now != nullptr && now != step.window) now->removeForm(&holding);
            if (step.window != nullptr && now != step.window) step.window->appendForm(&holding, true);
            EXPECT_EQ(outer->getParent(), step.window);
            EXPECT_EQ(Vesk::DETAIL::windowFormManager(nested->getInnerForm()), step.window);
            EXPECT_EQ(Vesk::DETAIL::windowFormManager(&page), step.window) << "through the stack";
        }
        stack->removeForm(&page);
        // Deletes the outer control with what is nested in it, so the next round can use the id 1
        // again.
        holding.deleteControl(1);
    }
}

// Writes a control that was never added to a form, so the class name and the form id are stored
// without an inner form being made.
std::vector<std::uint8_t> subFormRecord(const std::string& className, std::int32_t formId) {
    SubFormControl control;
    control.setFormClassName(className);
    control.setFormId(formId);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(control.write(out));
    return writtenBytes(out);
}

TEST(SubFormRecord, readsWhatItWritesAndRefusesVersionZero) {
    const auto bytes = subFormRecord("LoggingForm", 12);
    SubFormControl read;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(read.getFormClassName(), "LoggingForm");
    EXPECT_EQ(read.getFormId(), 12);

    auto zero = subFormRecord("", 0);
    // With an empty name the record ends in three fields of four bytes: version, name count and
    // form id. The version therefore starts 12 bytes before the end, and writing 0 to its first
    // byte turns version one into zero.
    const std::size_t versionAt = zero.size() - 12; // version, empty name's count, form id
    zero[versionAt] = 0;
    SubFormControl refused;
    Zh::Zbl::MemoryStream zeroIn;
    openReading(zeroIn, zero);
    EXPECT_FALSE(refused.read(zeroIn));
    // A refused record must leave the form id at its default.
    EXPECT_EQ(refused.getFormId(), 0);
}

// Runs in the child process of the death test. The hook prints the message box to the error
// stream, where EXPECT_EXIT looks for the text. The exit with 0 is reached if read returns, and
// fails the test, which expects the code 1.
void readInChild(std::vector<std::uint8_t> bytes) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    SubFormControl control;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    control.read(in);
    std::exit(0);
}

TEST(SubFormRecord, aVersionAboveOneEndsAChildWithTheLine) {
    // This style runs the test program afresh for the child instead of going on from a plain fork,
    // which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto bytes = subFormRecord("", 0);
    bytes[bytes.size() - 12] = 2;
    EXPECT_EXIT(
        readInChild(bytes), ::testing::ExitedWithCode(1),
        "box Quorvane.Error src.Controls.SubFormControl_Vesk:404.*Invalid SubForm control resource version!");
}

TEST(SubFormRecord, mutatedNamesAndIdsAreReadOrRefusedWithoutHarm) {
    const auto valid = subFormRecord("LoggingForm", 3);
    // The tail is a count of 4 bytes, the 11 letters of the name and an id of 4 bytes. Changes
    // start behind the version, because a version above one would end the whole test process.
    const std::size_t versionEnd = valid.size() - (4 + 11 + 4);
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(7011);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = valid;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = versionEnd + random() % (bytes.size() - versionEnd);
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        // Cuts the record anywhere between the end of the version and its full length; the + 1
        // lets the uncut length occur too.
        bytes.resize(versionEnd + random() % (bytes.size() - versionEnd + 1));
        SubFormControl control;
        Zh::Zbl::MemoryStream in;
        openReading(in, bytes);
        control.read(in);
        // Whether the record is read or refused is left open. What must hold is that a damaged
        // count cannot produce a name longer than the input.
        EXPECT_LE(control.getFormClassName().size(), bytes.size());
    }
}

TEST(SubFormKind, theToolkitStartRegistersIt) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    Vesk::Control* made = Vesk::createControl("SubForm");
    EXPECT_NE(dynamic_cast<SubFormControl*>(made), nullptr);
    // The control is deleted while the toolkit is still running, and the lookup after the stop
    // shows that the kind is no longer registered.
    delete made;
    Vesk::Exit_Vesk();
    EXPECT_EQ(Vesk::createControl("SubForm"), nullptr);
}

} // namespace
