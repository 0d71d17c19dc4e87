// The VST 2 editors without a window: contents built once before the first getRect or open, the size the
// host is told, and an open that cannot make its window.
#include "kv70/framework/gui/EditorVesk.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "kv70/framework/gui/PlugInEditor.h"
#include "kv70/framework/gui/tests/TestView.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Zh::VST {
namespace {

/** Two forms, one below the other, the lower one the wider: the largest size is (320, 200 + 40). */
class TwoFormEditor : public KeyCatchingEditorVesk {
public:
    // The editor works without an effect behind it, and the form manager is made here because the
    // base takes it in its constructor.
    TwoFormEditor() : KeyCatchingEditorVesk(nullptr, new Vesk::FormManager) {}
    // The forms go before the base's form manager that lists them.
    ~TwoFormEditor() override { getFormManager()->removeAllForms(); }
    int builds = 0;
    int idles = 0;
    Vesk::Form upper;
    Vesk::Form lower;

protected:
    // Rectangles are left, top, right, bottom, so the lower form runs from 200 to 240. The counter
    // shows whether the editor calls this more than once.
    void buildContents() override {
        ++builds;
        upper.setSize({200, 200});
        lower.setSize({320, 40});
        getFormManager()->addForm(&upper, 0, 0, 200, 200, true);
        getFormManager()->addForm(&lower, 0, 200, 320, 240, true);
    }
    void idleWork() override { ++idles; }
};

TEST(EditorVesk, getRectBuildsTheFormsOnceAndReportsTheLargestFormSizeAtTopLeftZero) {
    TwoFormEditor editor;
    // The missing result pointer is refused before the forms are built, which the unchanged
    // counter shows.
    EXPECT_FALSE(editor.getRect(nullptr)) << "no place to answer";
    EXPECT_EQ(editor.builds, 0) << "nothing is built for a refused call";
    ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(editor.builds, 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    // The width comes from the lower form and the height from its bottom edge, so neither form's
    // own size would give both numbers.
    EXPECT_EQ(rect->right, 320);
    EXPECT_EQ(rect->bottom, 240);
    ERect* again = nullptr;
    ASSERT_TRUE(editor.getRect(&again));
    EXPECT_EQ(editor.builds, 1) << "a second getRect reuses the forms";
    EXPECT_EQ(again->right, 320);
    // Closing an editor that was never opened is allowed.
    editor.close();
    EXPECT_EQ(editor.builds, 1) << "close does not rebuild";
}

TEST(EditorVesk, anOpenThatCannotMakeItsWindowAnswersFalseAndLeavesNothingToClose) {
    // A display that does not exist: the window layer cannot make the window at all.
    const char* display = std::getenv("DISPLAY");
    // A copy is needed because setenv may change or free the text getenv points to.
    const std::string kept = display != nullptr ? display : "";
    setenv("DISPLAY", ":65000", 1);
    {
        TwoFormEditor editor;
        // The number stands in for a host's parent window; the display cannot be reached, so no
        // window is made under it.
        EXPECT_FALSE(editor.open(reinterpret_cast<void*>(std::uintptr_t{0x3FFFFF})));
        // The contents are built before the window is tried, and they stay after the failure, so
        // the second open below finds them ready.
        EXPECT_EQ(editor.builds, 1) << "open builds the contents";
        EXPECT_FALSE(editor.isOpen());
        EXPECT_TRUE(editor.isWindowMissing()) << "no window left behind";
        EXPECT_EQ(KeyCatchingEditorVesk::windowCount(), 0);
        editor.close();
        EXPECT_FALSE(editor.open(reinterpret_cast<void*>(std::uintptr_t{0x3FFFFF})));
        EXPECT_EQ(editor.builds, 1) << "a second open does not rebuild";
    }
    // Later tests in the same process read this variable. One that was unset is removed again, as
    // an empty value is not the same as none.
    if (display != nullptr)
        setenv("DISPLAY", kept.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(KeyCatchingEditorVesk, theSetHoldsTheLiveEditorsAndTheCountTheirWindows) {
    // Counted as a difference, so editors alive elsewhere in the process do not disturb the test.
    const std::size_t before = KeyCatchingEditorVesk::liveEditorCount();
    // On the heap, so the test chooses when it goes and can ask about it afterwards.
    auto* first = new TwoFormEditor;
    {
        TwoFormEditor second;
        EXPECT_EQ(KeyCatchingEditorVesk::liveEditorCount(), before + 2);
        EXPECT_TRUE(KeyCatchingEditorVesk::isLive(&second));
        // The window layer's created and destroyed events, as the window would send them.
        first->handleEvent(Rwo::kCreatedEvent, nullptr);
        second.handleEvent(Rwo::kCreatedEvent, nullptr);
        // An absolute number, unlike the editor count: it relies on no window being counted when
        // the test starts.
        EXPECT_EQ(KeyCatchingEditorVesk::windowCount(), 2);
        Rwo::TimerEvent tick;
        second.handleEvent(Rwo::kTimerEvent, &tick);
        EXPECT_EQ(second.idles, 1) << "the interface's idle work runs on every tick";
    }
    // The second editor received no destroyed event, so its destructor must have taken its window
    // off the count.
    EXPECT_EQ(KeyCatchingEditorVesk::windowCount(), 1) << "an editor that goes takes its window's count along";
    // The window goes while the editor stays, which shows that the two records are kept apart: the
    // count drops to 0 and the editor is still live.
    first->handleEvent(Rwo::kDestroyedEvent, nullptr);
    EXPECT_EQ(KeyCatchingEditorVesk::windowCount(), 0);
    EXPECT_TRUE(KeyCatchingEditorVesk::isLive(first));
    const KeyCatchingEditorVesk* gone = first;
    delete first;
    // The object no longer exists here, so the answer has to come from the set of live editors.
    EXPECT_FALSE(KeyCatchingEditorVesk::isLive(gone));
    EXPECT_EQ(KeyCatchingEditorVesk::liveEditorCount(), before);
}

TEST(PlugInEditor, getRectReportsTheViewsSizeAndAnOpenWithoutAWindowAnswersFalse) {
    // The view lies on the stack, outlives the editor and has its size set before the editor asks
    // for it.
    gui_test::TestView view;
    view.size = {480, 260};
    PlugInEditor editor(nullptr, &view);
    ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 480);
    EXPECT_EQ(rect->bottom, 260);
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display != nullptr ? display : "";
    setenv("DISPLAY", ":65000", 1);
    EXPECT_FALSE(editor.open(reinterpret_cast<void*>(std::uintptr_t{0x3FFFFF})));
    // The window comes first in an open, so a failure there must not leave the view opened with
    // nothing to show it.
    EXPECT_EQ(view.opens, 0) << "no window, so the view is never opened";
    editor.close();
    if (display != nullptr)
        setenv("DISPLAY", kept.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
} // namespace Zh::VST
