/*
 * Builds small menu trees, changes them and checks which change events fire and in what order. An
 * item is itself a menu, so a change to a leaf travels outwards: first the leaf's own event, then
 * that of each enclosing menu. The tests bind a MenuEventLog to these events and compare the
 * recorded sender addresses with the expected path. Where destruction matters they use MortalItem,
 * whose counter is declared before the menu so that it outlives the items counting into it.
 */
#include "dravenlit/gui/Menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

/** Records the senders of every event it is bound to, in firing order. */
struct MenuEventLog {
    void record(void* sender) { senders.push_back(sender); }
    // The binding refers to this log, so the log has to be alive whenever the event fires. Some
    // tests destroy the log before the menu, which relies on a dying menu firing nothing.
    void listenTo(NotifyEvent& event) { event.add(NotifyEvent::bind(*this, &MenuEventLog::record)); }

    std::vector<void*> senders;
};

/** An item that says when it dies. */
struct MortalItem : MenuItem {
    MortalItem(std::string itemText, int& deaths) : MenuItem(std::move(itemText)), died(deaths) {}
    ~MortalItem() override { ++died; }
    int& died;
};

TEST(Menu, aSeparatorIsExactlyTheTextDashWhateverItsHandler) {
    MenuEventLog log;
    const struct {
        std::string text;
        bool isSeparator;
    } cases[] = {{"-", true}, {"-x", false}, {"--", false}, {"", false}, {"Reset", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MenuItem withHandler(c.text, NotifyEvent::bind(log, &MenuEventLog::record));
        EXPECT_EQ(withHandler.isSeparator(), c.isSeparator);
    }

    Menu menu;
    menu.insertItem(0, std::make_unique<MenuItem>("A"));
    EXPECT_EQ(menu.addSeparator(), 1);
    // The first separator was appended after A at index 1; this one goes in front, so the list
    // reads separator, A, separator.
    menu.insertSeparator(0);
    ASSERT_EQ(menu.count(), 3);
    EXPECT_TRUE(menu.item(0)->isSeparator());
    EXPECT_EQ(menu.item(1)->text.get(), "A");
    EXPECT_TRUE(menu.item(2)->isSeparator());
}

TEST(Menu, insertsBeforeTheItemAtTheIndexAndOwnsWhatItHolds) {
    Menu menu;
    // The item is a separate heap object handed over by pointer, so this reference still names B
    // after later inserts shift its index from 0 to 2.
    MenuItem& b = menu.insertItem(0, std::make_unique<MenuItem>("B"));
    menu.insertItem(0, std::make_unique<MenuItem>("A"));
    menu.insertItem(menu.count(), std::make_unique<MenuItem>("D"));
    // In A, B, D the index 2 is the place of D, so C lands before it.
    menu.insertItem(2, std::make_unique<MenuItem>("C"));
    menu.insertItem(99, std::make_unique<MenuItem>("E"));
    menu.insertItem(-5, std::make_unique<MenuItem>("0"));

    std::string order;
    for (int i = 0; i < menu.count(); ++i)
        order += menu.item(i)->text.get();
    EXPECT_EQ(order, "0ABCDE") << "an index outside the list appends or puts first";
    EXPECT_EQ(b.parentMenu(), &menu);
    EXPECT_EQ(menu.item(-1), nullptr);
    EXPECT_EQ(menu.item(menu.count()), nullptr);
}

TEST(Menu, aChangeClimbsFromTheItemThroughEveryEnclosingMenuOnce) {
    MenuEventLog log;
    Menu top;
    MenuItem& sub = top.insertItem(0, std::make_unique<MenuItem>("Presets"));
    MenuItem& leaf = sub.insertItem(0, std::make_unique<MenuItem>("Init"));
    log.listenTo(leaf.changedEvent);
    log.listenTo(sub.changedEvent);
    log.listenTo(top.changedEvent);

    leaf.ticked.set(false);
    leaf.tag.set(42);
    EXPECT_TRUE(log.senders.empty()) << "an unchanged value and the tag report nothing";

    leaf.ticked.set(true);
    // The log holds untyped addresses, so the expected value must be the address of the item's
    // Menu part, which need not equal the address of the item itself.
    EXPECT_EQ(log.senders, (std::vector<void*>{&leaf, static_cast<Menu*>(&sub), &top}));

    const struct {
        const char* what;
        void (*change)(MenuItem&);
    } changes[] = {
        {"text", [](MenuItem& item) { item.text.set("Default"); }},
        {"enabled", [](MenuItem& item) { item.enabled.set(false); }},
        {"visible", [](MenuItem& item) { item.visible.set(false); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        log.senders.clear();
        c.change(leaf);
        EXPECT_EQ(log.senders.size(), 3u);
    }
}

TEST(Menu, changesInOneHoldGiveOneUpdate) {
    Menu top;
    MenuItem& item = top.insertItem(0, std::make_unique<MenuItem>("A"));
    MenuEventLog log;
    log.listenTo(item.changedEvent);
    log.listenTo(top.changedEvent);
    {
        // The updates stay pending until the hold is destroyed at the end of this block; three
        // changes then give one event per level.
        const UpdatedObject::Hold hold(item);
        item.text.set("B");
        item.ticked.set(true);
        item.enabled.set(false);
        EXPECT_TRUE(log.senders.empty());
    }
    EXPECT_EQ(log.senders, (std::vector<void*>{&item, &top}));
}

TEST(Menu, clearDeletesEveryItemWithItsSubItemsAndReportsOnce) {
    int deaths = 0;
    Menu menu;
    auto parent = std::make_unique<MortalItem>("Sub", deaths);
    parent->insertItem(0, std::make_unique<MortalItem>("Leaf 1", deaths));
    parent->insertItem(1, std::make_unique<MortalItem>("Leaf 2", deaths));
    menu.insertItem(0, std::move(parent));
    menu.insertItem(1, std::make_unique<MortalItem>("Other", deaths));
    MenuEventLog log;
    // Bound only after the tree is built, so the inserts above leave no entries and the one
    // expected entry comes from clear().
    log.listenTo(menu.changedEvent);

    menu.clear();
    // Sub, its two leaves and Other make four: deleting a parent takes its sub-items along.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(log.senders, std::vector<void*>{&menu});
}

TEST(Menu, aDyingMenuAndItsItemsReportNothing) {
    MenuEventLog log;
    int deaths = 0;
    {
        // The inner scope makes the menu die before the log, so an unwanted event would be
        // recorded instead of reaching a dead listener.
        Menu menu;
        MenuItem& sub = menu.insertItem(0, std::make_unique<MortalItem>("Sub", deaths));
        MenuItem& leaf = sub.insertItem(0, std::make_unique<MortalItem>("Leaf", deaths));
        log.listenTo(menu.changedEvent);
        log.listenTo(sub.changedEvent);
        log.listenTo(leaf.changedEvent);
    }
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(log.senders.empty()) << "listeners may be gone before the menu they listen to";
}

TEST(Menu, aChangeHandlerMayRebuildTheMenuThatHoldsTheChangedItem) {
    Menu top;
    MenuItem& sub = top.insertItem(0, std::make_unique<MenuItem>("Presets"));
    MenuItem& leaf = sub.insertItem(0, std::make_unique<MenuItem>("Init"));
    struct Rebuilder {
        // Runs while the leaf's own change is being reported and empties the menu holding that
        // leaf, so the test must not use the leaf reference after ticked.set() returns.
        void rebuild() { menu->clear(); }
        Menu* menu;
    } rebuilder{&sub};
    leaf.changedEvent.add(NotifyEvent::bind(rebuilder, &Rebuilder::rebuild));
    MenuEventLog log;
    log.listenTo(top.changedEvent);
    leaf.ticked.set(true);
    EXPECT_EQ(sub.count(), 0);
    EXPECT_FALSE(log.senders.empty()) << "the rebuilt menu's change still reaches the top";
}

TEST(Menu, selectFiresTheConstructorsHandlerWithTheItem) {
    MenuEventLog log;
    Menu menu;
    MenuItem& item =
        menu.insertItem(0, std::make_unique<MenuItem>("Load", NotifyEvent::bind(log, &MenuEventLog::record)));
    item.select();
    EXPECT_EQ(log.senders, std::vector<void*>{&item});
}

} // namespace
} // namespace gui
