// The popup menu in real override-redirect windows: numbering, picking by click, key and pointer, what is
// never picked, the window lock during the loop and a menu that changes or dies while it is open.
#include "dravenlit/gui/linux/LinuxPopupMenu.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/linux/tests/X11TestParent.h"

#include <future>
#include <thread>

namespace gui::test {
namespace {

using platform::x11::Point;
using platform::x11::Rect;

Point centre(const Rect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class PopupMenuFixture : public X11ParentFixture {
public:
    void SetUp() override {
        X11ParentFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        menu = std::make_unique<LinuxPopupMenu>(ui, *connection, parentId());
    }
    void TearDown() override {
        menu.reset();
        X11ParentFixture::TearDown();
    }

    /** Adds an item that records its selection. */
    MenuItem& add(Menu& into, const std::string& text) {
        auto item = std::make_unique<MenuItem>(text);
        MenuItem& added = into.insertItem(into.count(), std::move(item));
        added.selected.add(NotifyEvent::bind(*this, &PopupMenuFixture::itemSelected));
        return added;
    }
    void itemSelected(void* sender) { picked.push_back(static_cast<MenuItem*>(sender)->text.get()); }

    /** A step that waits until the open menu is on the screen, painted. */
    std::function<bool()> whenShown() {
        return [this] {
            if (menu == nullptr || menu->openWindow() == 0) return false;
            const auto image = xt::capture(display(), menu->openWindow());
            return image &&
                   xt::countPixels(*image, Rect::at(0, 0, image->width, image->height), 0x000000, 60) > 20;
        };
    }
    std::function<bool()> clickItem(int id) {
        return [this, id] {
            const Rect r = menu->itemScreenFrame(id);
            if (r.isEmpty()) return false;
            click(centre(r));
            return true;
        };
    }
    /** Shows the menu below a rectangle with the steps running; the watchdog dismisses it. */
    void showWith(std::vector<std::function<bool()>> steps, BasicRect<float> below = {10, 10, 60, 30}) {
        runScript(std::move(steps), [this] {
            ADD_FAILURE() << "the menu was still open after the watchdog's time";
            if (menu) menu->dismiss();
        });
        menu->show(below);
        parent->killTimer(TestParent::kScriptTimer);
        parent->killTimer(TestParent::kWatchdogTimer);
    }

    std::unique_ptr<LinuxPopupMenu> menu;
    std::vector<std::string> picked;
};

TEST_F(PopupMenuFixture, numbersVisibleItemsInOrderAndPicksByIdentifier) {
    add(*menu, "First");
    add(*menu, "Hidden").visible.set(false);
    add(*menu, "Third");
    menu->addSeparator();
    MenuItem& more = add(*menu, "More");
    add(more, "Inner");
    add(*menu, "Last");
    ui.backing().setScaleFactor(1.5f);
    Rect opened;
    showWith({whenShown(),
              [&] {
                  const auto frame = xt::rootFrame(display(), menu->openWindow());
                  if (frame) opened = *frame;
                  return true;
              },
              clickItem(2)},
             {10.5f, 4.0f, 50.0f, 20.25f});
    // Identifier = position among the shown items + 1: the hidden item takes none, a sub-menu's items follow
    // their item.
    ASSERT_EQ(menu->shownItems().size(), 6u);
    const std::vector<std::string> order{"First", "Third", "-", "More", "Inner", "Last"};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(menu->shownItems()[i]->text.get(), order[i]) << i;
    EXPECT_EQ(picked, std::vector<std::string>{"Third"});
    // Below the rectangle's bottom-left corner, each edge floor(v x scale + 0.75) from the window's corner.
    EXPECT_EQ(opened.left, kParentAt.x + 16);
    EXPECT_EQ(opened.top, kParentAt.y + 31);
    EXPECT_EQ(menu->openWindow(), 0u);
    EXPECT_EQ(ui.popupDismissState(), 1);
}

TEST_F(PopupMenuFixture, whatIsNeverPicked) {
    struct Case {
        const char* name;
        std::function<std::function<bool()>(PopupMenuFixture&)> action;
    };
    const std::vector<Case> cases{
        {"separator", [](PopupMenuFixture& f) { return f.clickItem(2); }},
        {"disabled item", [](PopupMenuFixture& f) { return f.clickItem(3); }},
        {"item with a sub-menu", [](PopupMenuFixture& f) { return f.clickItem(4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu->clear();
        picked.clear();
        add(*menu, "Open");
        menu->addSeparator();
        add(*menu, "Greyed").enabled.set(false);
        MenuItem& sub = add(*menu, "Sub");
        add(sub, "Leaf");
        // After the click that picks nothing the menu is still open: Escape closes it, level by level.
        showWith({whenShown(), c.action(*this), [this] {
                      settle();
                      key(XK_Escape);
                      return false;
                  }});
        EXPECT_TRUE(picked.empty());
        EXPECT_EQ(menu->openWindow(), 0u);
    }
}

TEST_F(PopupMenuFixture, dismissedByAPressOutsideOrEscape) {
    add(*menu, "Only");
    showWith({whenShown(), [this] {
                  click({600, 400});
                  return true;
              }});
    EXPECT_TRUE(picked.empty());
    // A press on the window below the menu only dismisses it: the window never hears of it.
    showWith({whenShown(), [this] {
                  click({kParentAt.x + kParentWidth - 10, kParentAt.y + kParentHeight - 10});
                  return true;
              }});
    EXPECT_TRUE(picked.empty());
    settle();
    EXPECT_EQ(parent->presses, 0);
    showWith({whenShown(), [this] {
                  key(XK_Escape);
                  return true;
              }});
    EXPECT_TRUE(picked.empty());
    // The keyboard alone picks: Down to the first item, Return.
    showWith({whenShown(), [this] {
                  key(XK_Down);
                  key(XK_Return);
                  return true;
              }});
    EXPECT_EQ(picked, std::vector<std::string>{"Only"});
}

TEST_F(PopupMenuFixture, subMenuOpensUnderThePointerAndItsItemIsPicked) {
    add(*menu, "Plain");
    add(*menu, "Ticked").ticked.set(true);
    add(*menu, "Salt & Pepper");
    menu->addSeparator();
    add(*menu, "Greyed").enabled.set(false);
    MenuItem& more = add(*menu, "More");
    add(more, "Inner one");
    add(more, "Inner two").ticked.set(true);
    showWith({whenShown(),
              [this] {
                  move(centre(menu->itemScreenFrame(6)));
                  return true;
              },
              [this] { return !menu->itemScreenFrame(8).isEmpty(); },
              [this] {
                  move(centre(menu->itemScreenFrame(8)));
                  settle();
                  const auto screen = xt::capture(display(), DefaultRootWindow(input));
                  EXPECT_TRUE(screen.has_value());
                  if (screen) {
                      EXPECT_FALSE(xt::saveCapture(*screen, "linux-popup-menu").empty());
                  }
                  return true;
              },
              clickItem(8)});
    EXPECT_EQ(picked, std::vector<std::string>{"Inner two"});
}

TEST_F(PopupMenuFixture, menuChangedOrDeletedDuringItsLoop) {
    // Cleared while open: the click on the place its first item had selects nothing.
    add(*menu, "Gone");
    add(*menu, "Too");
    showWith({whenShown(), [this] {
                  const Rect r = menu->itemScreenFrame(1);
                  menu->clear();
                  click(centre(r));
                  return true;
              }});
    EXPECT_TRUE(picked.empty());

    // Disabled while open: not selected either.
    add(*menu, "Soon greyed");
    showWith({whenShown(), [this] {
                  menu->item(0)->enabled.set(false);
                  return clickItem(1)();
              }});
    EXPECT_TRUE(picked.empty());

    // Deleted by a handler while open: the loop ends and nothing of the menu is touched again.
    add(*menu, "Doomed");
    LinuxPopupMenu* showing = menu.get();
    runScript({whenShown(),
               [this] {
                   menu.reset();
                   return true;
               }},
              [this] {
                  ADD_FAILURE() << "a deleted menu kept its loop running";
                  if (menu) menu->dismiss();
              });
    showing->show({10, 10, 60, 30});
    parent->killTimer(TestParent::kScriptTimer);
    parent->killTimer(TestParent::kWatchdogTimer);
    EXPECT_EQ(menu, nullptr);
    EXPECT_TRUE(picked.empty());
}

TEST_F(PopupMenuFixture, releasesTheWindowLockWhileOpen) {
    auto* root = new RootControl(ui); // deleted by the interface's teardown
    root->setFrame(0, 0, 100, 100);
    add(*menu, "Item");
    RootControl::Lock held(*root);
    RootControl::Lock nested(*root);
    bool wasFree = false;
    showWith({whenShown(), [&, root] {
                  auto other =
                      std::async(std::launch::async, [root] { ScopedLock lock(root->criticalSection()); });
                  wasFree = other.wait_for(std::chrono::seconds{2}) == std::future_status::ready;
                  key(XK_Escape);
                  return true;
              }});
    EXPECT_TRUE(wasFree);
    EXPECT_EQ(root->lockDepth(), 2);
}

TEST_F(PopupMenuFixture, doesNothingOffTheInterfaceThreadOrWhenEmpty) {
    add(*menu, "Item");
    int shows = 0;
    struct Counter {
        int* count;
        void seen() { ++*count; }
    } counter{&shows};
    menu->showing.add(NotifyEvent::bind(counter, &Counter::seen));
    std::thread([this] { menu->show({0, 0, 10, 10}); }).join();
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(ui.popupDismissState(), 0);
    // Nothing visible: showing fires, no window opens and the call returns at once.
    menu->item(0)->visible.set(false);
    menu->show({0, 0, 10, 10});
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(menu->shownItems().empty());
    EXPECT_TRUE(picked.empty());
}

} // namespace
} // namespace gui::test
