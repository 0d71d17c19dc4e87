/*
 * Drives the text editor with keys and clicks, and the overlay with hit tests, drawing and fading,
 * all on a fake interface. A key that ends editing does not do so at once: the text is committed,
 * the end is posted to the timer queue, and it takes effect when the test processes that queue, so
 * many checks come in pairs before and after it. Overlay targets are known by the index at which
 * they were added, and later ones lie in front. Fades move only as the test advances the time.
 */
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Overlay.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui {
namespace {

using EditKey = TextEditor::Key;

using TypingEditor = testing::FakeTextEditor;

/** Counts the editor's events and can refuse texts or move editing on at a Tab. */
struct EditorWatch {
    explicit EditorWatch(TextEditor& watched) : editor(watched) {
        editor.editingEnded.add(NotifyEvent::bind(*this, &EditorWatch::ended));
        editor.textChanged.add(NotifyEvent::bind(*this, &EditorWatch::changed));
        editor.tabPressed.add(NotifyEvent::bind(*this, &EditorWatch::tabbed));
    }
    void ended() { ++endings; }
    void changed() {
        // The text is recorded before it may be refused, so changedTexts also holds refused texts.
        changedTexts.push_back(editor.text().text.get());
        // A handler refuses by clearing accepted while the event is still running. The editor acts
        // on the flag afterwards, keeping the field open after Return but ending anyway after an
        // outside click.
        if (refuse) editor.accepted.set(false);
    }
    void tabbed() {
        ++tabs;
        // This too has to happen inside the event, because the editor decides from tabAction
        // whether to end or to reopen the field.
        if (continueAtTab) editor.tabAction.set(TextEditor::TabAction::continueEditing);
    }

    TextEditor& editor;
    int endings = 0;
    int tabs = 0;
    std::vector<std::string> changedTexts;
    bool refuse = false;
    bool continueAtTab = false;
};

class TextEditorTest : public ::testing::Test {
protected:
    TextEditorTest() : root(new RootControl(ui)), editor(ui), watch(editor) {
        root->setFrame(0, 0, 200, 100);
        editor.text().text.set("10 dB");
    }

    /** Runs what the editor posted for after the key message. */
    void afterMessage() { ui.processQueue(UserInterface::QueueKind::timer); }
    void clickAt(BasicPoint<float> point) {
        // Sends a whole click through the root, down and up at one point. The up matters because
        // the editor's catcher stays until its click is over.
        root->handleButtonDown(0, point, 0x008);
        root->handleButtonUp(0, point, 0);
    }

    // Declared first because the root and the editor are built on it, and members are destroyed in
    // reverse order. The watch comes last since it binds to the editor.
    testing::FakeInterface ui;
    RootControl* root;
    TypingEditor editor;
    EditorWatch watch;
};

TEST_F(TextEditorTest, keysCommitAndEndAsAutoCloseAndTheLineStyleSay) {
    const struct {
        const char* what;
        bool autoClose;
        bool wraps;
        EditKey key;
        // The texts that textChanged should report, in order. An empty list means that the key
        // must not commit at all.
        std::vector<std::string> changed;
        bool stillEditing;
    } cases[] = {
        {"Return commits and ends", true, false, EditKey::commit, {"12 dB"}, false},
        {"Tab commits and ends", true, false, EditKey::tab, {"12 dB"}, false},
        {"Escape ends without taking the text", true, false, EditKey::escape, {}, false},
        {"a wrapping field takes Return as text", true, true, EditKey::commit, {}, true},
        {"a wrapping field takes Tab as text", true, true, EditKey::tab, {}, true},
        {"a wrapping field takes Shift+Tab as text", true, true, EditKey::shiftTab, {}, true},
        {"without autoClose Return commits and editing goes on",
         false,
         false,
         EditKey::commit,
         {"12 dB"},
         true},
        {"without autoClose Escape does nothing", false, false, EditKey::escape, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TypingEditor local(ui);
        EditorWatch localWatch(local);
        local.autoClose.set(c.autoClose);
        local.text().text.set("10 dB");
        local.text().width.set(c.wraps ? 60.0f : 0.0f);
        local.text().lineStyle.set(c.wraps ? Text::LineStyle::WordWrap : Text::LineStyle::SingleLine);
        local.beginEditing();
        // Setting field stands in for typing. A commit compares it with the text editing began
        // with, so 12 dB against 10 dB counts as one change.
        local.field = "12 dB";
        local.keyAction(c.key);
        // The end is merely posted at this point, so editing must still be on whatever the case
        // expects later. Escape is left out of this check.
        if (c.key != EditKey::escape) {
            EXPECT_TRUE(local.isEditing()) << "the field that sent the key outlives its message";
        }
        afterMessage();
        EXPECT_EQ(localWatch.changedTexts, c.changed);
        EXPECT_EQ(local.isEditing(), c.stillEditing);
        EXPECT_EQ(localWatch.endings, c.stillEditing ? 0 : 1);
        // Processing the queue again would bring out an end that had been posted twice.
        afterMessage();
        EXPECT_EQ(localWatch.endings, c.stillEditing ? 0 : 1) << "editingEnded fires once";
        // Closes the sessions that a case left open, after its checks and before the local editor
        // goes away.
        local.endEditing();
    }
}

TEST_F(TextEditorTest, anEndPostedByReturnDoesNotEndEditingBegunAgainBeforeItRuns) {
    editor.beginEditing();
    editor.keyAction(EditKey::commit);
    // Ends the first session by hand while the end posted by Return is still waiting. When that
    // one runs, it has to notice that its session is over, or it would close the second one. The
    // single ending counted below is this call.
    editor.endEditing();
    editor.beginEditing();
    afterMessage();
    EXPECT_TRUE(editor.isEditing()) << "the new editing session stays open";
    EXPECT_EQ(watch.endings, 1);
}

TEST_F(TextEditorTest, aCatcherDeletedByOthersAndAnEditorDeletedByItsHandlerAreNotTouchedAgain) {
    editor.beginEditing();
    // The catcher that beginEditing placed under the root is a child like any other and can be
    // deleted from outside. The editor has to learn of that and not delete it a second time.
    Control::deleteChildren(*root);
    editor.endEditing();
    EXPECT_EQ(watch.endings, 1) << "ends without the catcher another deleted";

    auto* doomed = new TypingEditor(ui);
    struct Deleter {
        // Deletes the editor in the middle of its own textChanged event. Once the handler returns,
        // keyAction must not use any member, and nothing left in the queue may reach the editor
        // either.
        void remove() { delete editor; }
        TypingEditor* editor;
    } deleter{doomed};
    doomed->textChanged.add(NotifyEvent::bind(deleter, &Deleter::remove));
    doomed->beginEditing();
    doomed->field = "gone";
    doomed->keyAction(EditKey::commit);
    afterMessage();
    // There is no value to check here. Use of the dead editor would show up as a crash or in a
    // memory checker.
    SUCCEED() << "nothing of the deleted editor was read after its handler";
}

TEST_F(TextEditorTest, aSecondReturnBeforeTheEndRunsCommitsNothingMore) {
    editor.beginEditing();
    editor.field = "12 dB";
    editor.keyAction(EditKey::commit);
    // The first Return has already committed 12 dB and posted the end, but the field is still
    // open. This one finds the text unchanged and must neither report it again nor cause a second
    // ending.
    editor.keyAction(EditKey::commit);
    afterMessage();
    EXPECT_EQ(watch.changedTexts, std::vector<std::string>{"12 dB"});
    EXPECT_EQ(watch.endings, 1);
}

TEST_F(TextEditorTest, aRefusedTextKeepsTheFieldOpenWithEverythingSelected) {
    watch.refuse = true;
    editor.beginEditing();
    editor.field = "loud";
    editor.keyAction(EditKey::commit);
    afterMessage();
    EXPECT_TRUE(editor.isEditing());
    EXPECT_FALSE(editor.accepted.get());
    // The one selection comes from the refusal, so that the next typing replaces the refused text.
    EXPECT_EQ(editor.selections, 1);
    EXPECT_EQ(watch.endings, 0);
}

TEST_F(TextEditorTest, aTabThatContinuesEditingComparesTheNextCommitWithTheTextAtTheTab) {
    watch.continueAtTab = true;
    editor.beginEditing();
    editor.field = "12 dB";
    editor.keyAction(EditKey::tab);
    afterMessage();
    EXPECT_TRUE(editor.isEditing());
    EXPECT_EQ(watch.tabs, 1);
    // The first opening was beginEditing and the second follows the Tab. The start text moves from
    // 10 dB to 12 dB with it.
    EXPECT_EQ(editor.opens, 2) << "the field reopens in its new place";
    EXPECT_EQ(editor.startText(), "12 dB");

    watch.continueAtTab = false;
    // The field still holds 12 dB, equal to the new start text, so no second change is reported.
    // The watch no longer interferes, so the backward seen below is the editor's own choice for
    // this key and not the continueEditing of the earlier Tab.
    editor.keyAction(EditKey::shiftTab);
    EXPECT_EQ(editor.tabAction.get(), TextEditor::TabAction::backward);
    EXPECT_EQ(watch.changedTexts, std::vector<std::string>{"12 dB"}) << "unchanged since the Tab";
}

TEST_F(TextEditorTest, anOutsideClickCommitsAndEndsEvenWhenTheTextIsRefused) {
    watch.refuse = true;
    editor.beginEditing();
    editor.field = "loud";
    clickAt({150, 80});
    EXPECT_EQ(watch.changedTexts, std::vector<std::string>{"loud"});
    // Unlike a key, the click ends editing at once, before the queue is processed. Only the
    // removal of the catcher waits, since it is still handling the click.
    EXPECT_FALSE(editor.isEditing());
    EXPECT_EQ(watch.endings, 1);
    afterMessage();
    EXPECT_TRUE(root->children().empty()) << "the catcher is gone once its click is over";
}

TEST_F(TextEditorTest, withoutAutoCloseNoCatcherEndsEditing) {
    // Set before beginEditing, which is when the catcher would be placed.
    editor.autoClose.set(false);
    editor.beginEditing();
    EXPECT_TRUE(root->children().empty());
    clickAt({150, 80});
    EXPECT_TRUE(editor.isEditing());
}

/** A 100 x 100 window with two targets that overlap and one beside them, and a control that is not one. */
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() : root(new RootControl(ui)) {
        root->setFrame(0, 0, 100, 100);
        // The lower probe covers 10 to 50 and the upper 30 to 70 in both directions, so they share
        // 30 to 50. The point 35, 35 lies in both, 15, 15 in the lower one alone, and 80, 10 in
        // the one beside them.
        lower = probe("lower", 10, 10, 40, 40);
        upper = probe("upper", 30, 30, 40, 40);
        beside = probe("beside", 75, 5, 20, 20);
        overlay = new Overlay(ui);
        // Shown while it has no targets, so the tests add theirs to an overlay that is already up.
        // Without an animator there is no fade to wait for.
        overlay->show();
    }
    testing::ProbeControl* probe(const char* name, float x, float y, float w, float h) {
        auto* p = new testing::ProbeControl(ui, name, journal);
        p->setFrame(x, y, w, h);
        p->parent.set(root);
        return p;
    }

    testing::FakeInterface ui;
    std::vector<std::string> journal;
    RootControl* root;
    testing::ProbeControl* lower;
    testing::ProbeControl* upper;
    testing::ProbeControl* beside;
    Overlay* overlay;
};

TEST_F(OverlayTest, findsTheFrontmostTargetAndABlockingOneHidesWhatLiesBelow) {
    overlay->addTarget(*lower, Overlay::TargetKind::hitTest);
    overlay->addTarget(*upper, Overlay::TargetKind::rectangle);
    overlay->addTarget(*beside, Overlay::TargetKind::hitTest);
    EXPECT_EQ(overlay->bounds(), root->bounds());
    EXPECT_EQ(overlay->targetAt({15, 15}), 0);
    EXPECT_EQ(overlay->targetAt({35, 35}), 1) << "the later target lies in front";
    EXPECT_EQ(overlay->targetAt({80, 10}), 2);
    EXPECT_EQ(overlay->targetAt({5, 95}), -1);

    Overlay blocking(ui);
    blocking.addTarget(*lower, Overlay::TargetKind::hitTest);
    // At 35, 35 the search meets this target first and stops with -1 instead of going on to index
    // 0. Outside its rectangle it has no effect, so 15, 15 still finds the lower target.
    blocking.addTarget(*upper, Overlay::TargetKind::blocking);
    blocking.show();
    EXPECT_EQ(blocking.targetAt({35, 35}), -1) << "the blocking target hides the one below";
    EXPECT_EQ(blocking.targetAt({15, 15}), 0);
}

TEST_F(OverlayTest, hiddenAndTransparentTargetsAreNeitherFoundNorDrawn) {
    overlay->addTarget(*lower, Overlay::TargetKind::hitTest);
    overlay->addTarget(*beside, Overlay::TargetKind::rectangle);
    lower->visible.set(false);
    beside->opacity.set(0);
    EXPECT_EQ(overlay->targetAt({15, 15}), -1);
    EXPECT_EQ(overlay->targetAt({80, 10}), -1);

    MemoryBitmap target(ui.backing());
    target.setSize(100, 100);
    target.clear();
    journal.clear();
    overlay->draw(target.getCanvas());
    EXPECT_TRUE(journal.empty());
    // The point 50, 50 lies in the upper probe, which is not a target of this overlay, so nothing
    // but the dim colour may appear there.
    EXPECT_EQ(target.getPixel(50, 50), (Color{0, 0, 0, 128})) << "the dim colour covers the window";
}

TEST_F(OverlayTest, drawsItsTargetsAtTheirPlaceInTheWindowInItsOrder) {
    // Added in the reverse of the order in which the probes were created, so the journal shows
    // that the overlay follows its own list and not the order of the root's children.
    overlay->addTarget(*upper, Overlay::TargetKind::hitTest);
    overlay->addTarget(*lower, Overlay::TargetKind::hitTest);
    MemoryBitmap target(ui.backing());
    target.setSize(100, 100);
    journal.clear();
    overlay->draw(target.getCanvas());
    EXPECT_EQ(journal, (std::vector<std::string>{"upper:draw", "lower:draw"}));
    ASSERT_EQ(upper->drawn.size(), 1u);
    EXPECT_EQ(upper->drawn[0].origin, (BasicPoint<float>{30, 30}));
    // The clip is in the target's own coordinates and spans its full 40 by 40, while the origin
    // carries its place in the window.
    EXPECT_EQ(upper->drawn[0].clip, (BasicRect<float>{0, 0, 40, 40}));
}

TEST_F(OverlayTest, dropsATargetThatDiesWhileShown) {
    overlay->addTarget(*lower, Overlay::TargetKind::hitTest);
    overlay->addTarget(*upper, Overlay::TargetKind::hitTest);
    overlay->addTarget(*beside, Overlay::TargetKind::hitTest);
    delete upper;
    // The slot stays and becomes null. If the list closed up instead, beside would move from index
    // 2 to 1 and callers holding indices would hit the wrong target.
    EXPECT_EQ(overlay->target(1), nullptr);
    EXPECT_EQ(overlay->targetAt({35, 35}), 0) << "the dead one is not hit; the one below it is";
    EXPECT_EQ(overlay->targetAt({80, 10}), 2) << "the others keep their indices";
    MemoryBitmap target(ui.backing());
    target.setSize(100, 100);
    journal.clear();
    overlay->draw(target.getCanvas());
    EXPECT_EQ(journal, (std::vector<std::string>{"lower:draw", "beside:draw"}));
}

TEST_F(OverlayTest, fadesInWithAnAnimatorAndDeletesItselfAfterTheCallingHandler) {
    Animator animator(ui);
    animator.running.set(true);
    Overlay* fading = new Overlay(ui);
    fading->animator.set(&animator);
    fading->show();
    EXPECT_EQ(fading->opacity.get(), 1);
    bool passedBetween = false;
    for (int ms = 0; ms < 150; ms += 10) {
        ui.advance(10);
        // Remembers whether any step saw a value strictly between 1 and 255, so a jump straight to
        // full opacity would fail. The loop makes 15 steps of 10 ms, and the further 100 ms leave
        // room for a late first tick.
        passedBetween = passedBetween || (fading->opacity.get() > 1 && fading->opacity.get() < 255);
    }
    EXPECT_TRUE(passedBetween);
    ui.advance(100);
    EXPECT_EQ(fading->opacity.get(), 255) << "a 150 ms fade, give or take the animator's first tick";

    bool gone = false;
    // Reports a deletion through a flag, because the overlay itself cannot be asked once it is
    // gone. The flag is declared first and so outlives the sentinel that refers to it.
    struct Sentinel : Component {
        Sentinel(UserInterface& owner, bool& flag) : Component(owner), dead(flag) {}
        void componentDeleted(Component&) override { dead = true; }
        bool& dead;
    } sentinel(ui, gone);
    Component::bind(sentinel, *fading);
    // Only posts the deletion, so a handler that asks for it can still use the overlay until it
    // returns. Processing the timer queue then carries it out.
    fading->deleteLater();
    EXPECT_FALSE(gone) << "still there while the asking handler runs";
    ui.processQueue(UserInterface::QueueKind::timer);
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace gui
