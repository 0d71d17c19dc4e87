// The embedded view of the publisher's hosts: the controller's entries in the host's view table, the host
// entries it calls, the draw request kept inside the host's buffer, the drag entries, and the vendor codes
// that open, size and close a view that an application supplies.
#include "kv70/framework/gui/EmbeddedViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "TestView.h"
#include "kv70/framework/interface/App.h"
#include "kv70/framework/interface/InterfaceVST.h"
#include "kv70/window/Application.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace {

using gui_test::TestView;
using Zh::Trel::EmbeddedViewController;
using Zh::Trel::HostWordBlock;
namespace ViewTable = Zh::Trel::ViewTable;
namespace DrawRequest = Zh::Trel::DrawRequest;
using Int = std::int32_t;

/** What the host entries were asked. */
struct HostCalls {
    // The entries are plain function pointers with no room for state, so the record is shared by
    // all tables. The first number of each call tells which entry it was, and the rest are its
    // arguments.
    static inline std::vector<std::vector<Int>> calls;
    static void invalidateAll(void*) { calls.push_back({100}); }
    static void invalidateRect(void*, Int x, Int y, Int w, Int h) { calls.push_back({104, x, y, w, h}); }
    static void sizeChanged(void*, Int w, Int h) { calls.push_back({108, w, h}); }
};

/** A host's view table: pointer-sized words, the host entries filled unless told otherwise. */
struct HostTable {
    // The block works on the storage of words, so words is declared, and therefore built, before
    // it.
    explicit HostTable(bool withHostEntries = true, Zh::Rwo::NativeHandle window = 0)
        : words(ViewTable::kSize / sizeof(HostWordBlock::Word), 0), block(words.data()) {
        // Making a table forgets all earlier calls, those of another table in the same test
        // included.
        HostCalls::calls.clear();
        block.setWord(ViewTable::kWindowHandle, window);
        // The entries then stay zero, which is a host that offers none of them.
        if (!withHostEntries) return;
        block.setEntry(ViewTable::kInvalidateAll, &HostCalls::invalidateAll);
        block.setEntry(ViewTable::kInvalidateRect, &HostCalls::invalidateRect);
        block.setEntry(ViewTable::kSizeChanged, &HostCalls::sizeChanged);
    }
    template <class Function> Function entry(std::uint32_t position) {
        return block.entry<Function>(position);
    }
    void* address() { return words.data(); }

    std::vector<HostWordBlock::Word> words;
    HostWordBlock block;
};

// The places the controller has to fill with its own functions. The host's entries and the
// controller pointer are not in this list.
constexpr std::uint32_t kPluginEntries[] = {
    ViewTable::kGetSize,    ViewTable::kIdle,         ViewTable::kDraw,        ViewTable::kMouseMoveCaptured,
    ViewTable::kMouseMove,  ViewTable::kMouseButton,  ViewTable::kWheel,       ViewTable::kMouseEnter,
    ViewTable::kMouseLeave, ViewTable::kCaptureLost,  ViewTable::kKeyWithFlag, ViewTable::kKey,
    ViewTable::kText,       ViewTable::kFocusLost,    ViewTable::kDragOver,    ViewTable::kDrop,
    ViewTable::kDragLeft,   ViewTable::kDragCompleted};

using TableCall = void (*)(void*);
using MoveEntry = void (*)(void*, Int, Int, Int);
using FiveEntry = void (*)(void*, Int, Int, Int, Int, Int);
using KeyFlagEntry = Int (*)(void*, Int, Int, Int, Int, Int);
using KeyEntry = Int (*)(void*, Int, Int, Int, Int);
using TextEntry = Int (*)(void*, const char16_t*);
using SizeEntry = void (*)(void*, Int*, Int*);
using DrawEntry = void (*)(void*, void*);
using DragOverEntry = Int (*)(void*, Int, Int, Int, Int, Zh::Rwo::IDataObject*, Int*, Int*, Int*, Int*, Int*);
using DropEntry = void (*)(void*, Int, Int, Int, Int, Zh::Rwo::IDataObject*);
using DragDoneEntry = void (*)(void*, Int);

/** Calls the entry at a position with fixed words; the answer of the entries that have one. */
Int callEntry(HostTable& table, std::uint32_t position) {
    // Each entry receives the table itself as its first argument, so it has to find the controller
    // through the table.
    void* t = table.address();
    // Minus one marks a place nothing was written to, which sets it apart from a real answer of 0.
    Int w = -1;
    Int h = -1;
    Int effect = -1;
    // A 2 x 2 buffer of zeros with a request for all of it. Positions and offsets stay 0, so the
    // view's origin is the buffer's first pixel.
    std::vector<std::uint32_t> pixels(4, 0);
    std::vector<HostWordBlock::Word> request(DrawRequest::kSize / sizeof(HostWordBlock::Word), 0);
    HostWordBlock r(request.data());
    r.setWord(DrawRequest::kBufferWidth, 2);
    r.setWord(DrawRequest::kBufferHeight, 2);
    r.setPointer(DrawRequest::kBuffer, pixels.data());
    r.setWord(DrawRequest::kWidth, 2);
    r.setWord(DrawRequest::kHeight, 2);
    switch (position) {
    case ViewTable::kGetSize:
        table.entry<SizeEntry>(position)(t, &w, &h);
        return w;
    case ViewTable::kDraw:
        table.entry<DrawEntry>(position)(t, request.data());
        // Still 0 when nothing was drawn, so it can be checked like the other answers.
        return static_cast<Int>(pixels[0]);
    case ViewTable::kMouseMoveCaptured:
    case ViewTable::kMouseMove:
    case ViewTable::kMouseEnter:
    case ViewTable::kMouseLeave:
        table.entry<MoveEntry>(position)(t, 1, 2, 3);
        return 0;
    case ViewTable::kMouseButton:
    case ViewTable::kWheel:
        table.entry<FiveEntry>(position)(t, 1, 2, 3, 4, 5);
        return 0;
    case ViewTable::kKeyWithFlag:
        // The three key words have no bits in common and join to 0x3210. The flag 0x100 has a low
        // byte of 0.
        return table.entry<KeyFlagEntry>(position)(t, 0x10, 0x200, 0x3000, 9, 0x100);
    case ViewTable::kKey:
        return table.entry<KeyEntry>(position)(t, 0x10, 0x200, 0x3000, 9);
    case ViewTable::kText:
        return table.entry<TextEntry>(position)(t, u"ab");
    case ViewTable::kDragOver:
        // Only the effect has a place to go to; the four words of the feedback rectangle are left
        // out.
        return table.entry<DragOverEntry>(position)(t, 4, 5, 0, 1, nullptr, &effect, nullptr, nullptr,
                                                    nullptr, nullptr);
    case ViewTable::kDrop:
        table.entry<DropEntry>(position)(t, 4, 5, 0, 1, nullptr);
        return 0;
    case ViewTable::kDragCompleted:
        table.entry<DragDoneEntry>(position)(t, 1);
        return 0;
    // What remains takes the table alone: idle, capture lost, focus lost and drag left.
    default:
        table.entry<TableCall>(position)(t);
        return 0;
    }
}

TEST(EmbeddedViewController, fillsTheTableAndTakesItselfOutWhenDeleted) {
    HostTable table;
    int deletions = 0;
    auto* view = new TestView(&deletions);
    auto* controller = new EmbeddedViewController(table.address(), view);
    EXPECT_EQ(table.block.pointer(ViewTable::kController), controller);
    EXPECT_EQ(view->getController(), controller);
    // Every entry has to be filled as soon as the controller exists, since the host may call any
    // of them from then on.
    for (std::uint32_t position : kPluginEntries)
        EXPECT_NE(table.block.word(position), 0u) << position;
    EXPECT_EQ(controller->window(), nullptr) << "no host window named";
    EXPECT_EQ(controller->backBuffer(), nullptr) << "the host draws into its own buffer";
    // The table outlives the controller, as a host's would, so the pointer in it must be cleared
    // by the destructor.
    delete controller;
    EXPECT_EQ(deletions, 1) << "the controller owns its view";
    EXPECT_EQ(table.block.word(ViewTable::kController), 0u) << "a later host call finds no controller";
}

TEST(EmbeddedViewController, anEntryCalledAfterTheControllerLeftTheTableDoesNothing) {
    HostTable table;
    auto* view = new TestView;
    EmbeddedViewController controller(table.address(), view);
    // Cleared by hand while the controller still lives. The entries stay in the table, so each has
    // to cope with the missing controller itself.
    table.block.setWord(ViewTable::kController, 0);
    for (std::uint32_t position : kPluginEntries) {
        SCOPED_TRACE(position);
        const Int answer = callEntry(table, position);
        // The width keeps its -1 because the entry wrote nothing. The other answers are 0, the
        // first pixel among them.
        EXPECT_TRUE(position == ViewTable::kGetSize ? answer == -1 : answer == 0)
            << "nothing answered or drawn";
    }
    EXPECT_TRUE(view->events.empty());
    EXPECT_TRUE(view->drawn.empty());
    EXPECT_EQ(view->idles, 0);
}

TEST(EmbeddedViewController, passesTheHostsWordsOnAsTheEventsPayloads) {
    HostTable table;
    auto* view = new TestView;
    view->size = {300, 200};
    EmbeddedViewController controller(table.address(), view);
    // One entry, what it answers to the host, and the single event the view must receive with its
    // words in order.
    struct Case {
        std::uint32_t position;
        Int answer;
        Int eventId;
        std::vector<Int> words;
    };
    const Case cases[] = {
        {ViewTable::kMouseMoveCaptured, 0, Zh::Rwo::kMouseMoveCapturedEvent, {1, 2, 3}},
        {ViewTable::kMouseMove, 0, Zh::Rwo::kMouseMoveEvent, {1, 2, 3}},
        {ViewTable::kMouseButton, 0, Zh::Rwo::kMouseButtonEvent, {1, 2, 3, 4, 5}},
        {ViewTable::kWheel, 0, Zh::Rwo::kWheelEvent, {1, 2, 3, 4, 5}},
        {ViewTable::kMouseEnter, 0, Zh::Rwo::kMouseEnterEvent, {1, 2, 3}},
        {ViewTable::kMouseLeave, 0, Zh::Rwo::kMouseLeaveEvent, {1, 2, 3}},
        {ViewTable::kCaptureLost, 0, Zh::Rwo::kCaptureLostEvent, {}},
        // The three key words are one key code; the flag is its low byte, so 0x100 is no first press.
        {ViewTable::kKeyWithFlag, 1, Zh::Rwo::kKeyDownEvent, {0x3210, 9, 0}},
        {ViewTable::kKey, 1, Zh::Rwo::kKeyDownEvent, {0x3210, 9, 1}},
        {ViewTable::kText, 1, Zh::Rwo::kCharacterEvent, {u'a', u'b'}},
        {ViewTable::kFocusLost, 0, Zh::Rwo::kFocusLostEvent, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Each case starts with an empty record, so exactly one event for each call can be
        // required.
        view->events.clear();
        EXPECT_EQ(callEntry(table, c.position), c.answer);
        ASSERT_EQ(view->events.size(), 1u);
        EXPECT_EQ(view->events[0].id, c.eventId);
        EXPECT_EQ(view->events[0].words, c.words);
    }
    view->events.clear();
    // A null text still reaches the view as an event, with no characters in it.
    table.entry<TextEntry>(ViewTable::kText)(table.address(), nullptr);
    ASSERT_EQ(view->events.size(), 1u);
    EXPECT_TRUE(view->events[0].words.empty()) << "no text is an empty text";
    // The key entry's answer is the view's own, not a fixed 1, so a host can use keys the view
    // leaves alone.
    view->handles = false;
    EXPECT_EQ(callEntry(table, ViewTable::kKey), 0) << "the view's answer";
    EXPECT_EQ(callEntry(table, ViewTable::kGetSize), 300);
    // The edges 1, 1, 4, 4 reach the host as position 1, 1 and size 3, 3. The record holds this
    // call alone, so none of the events above made the host redraw.
    view->dirty.setRect({1, 1, 4, 4});
    callEntry(table, ViewTable::kIdle);
    EXPECT_EQ(view->idles, 1);
    EXPECT_EQ(HostCalls::calls, (std::vector<std::vector<Int>>{{104, 1, 1, 3, 3}}))
        << "idle shows the marked part";
}

TEST(EmbeddedViewController, callsTheHostOnlyForWhatThereIsToShow) {
    HostTable table;
    EmbeddedViewController controller(table.address(), new TestView);
    // Left and right are both 5, so nothing is covered although the height is 4.
    controller.invalidateRect({5, 5, 5, 9});
    controller.invalidateRect({});
    EXPECT_TRUE(HostCalls::calls.empty()) << "an empty rectangle makes no host call";
    // Edges become position and size: 15 - 5 = 10 wide and 26 - 6 = 20 high.
    controller.invalidateRect({5, 6, 15, 26});
    Zh::Zbl::Region region;
    // Two parts that do not touch. The host must get a call for each, not one for the rectangle
    // round both, which would redraw the space between them.
    region.addRect({0, 0, 4, 4});
    region.addRect({10, 10, 12, 12});
    controller.invalidateRegion(region);
    controller.invalidate();
    controller.resize({64, 48});
    const std::vector<std::vector<Int>> expected = {
        {104, 5, 6, 10, 20}, {104, 0, 0, 4, 4}, {104, 10, 10, 2, 2}, {100}, {108, 64, 48}};
    EXPECT_EQ(HostCalls::calls, expected);

    // This table also empties the shared record, so whatever is found at the end comes from the
    // second controller.
    HostTable bare(false);
    EmbeddedViewController quiet(bare.address(), new TestView);
    quiet.invalidate();
    quiet.invalidateRect({0, 0, 1, 1});
    quiet.resize({1, 1});
    EXPECT_TRUE(HostCalls::calls.empty()) << "a host entry that is null is not called";
}

/** A host's pixel buffer with guard pixels after it that drawing must leave alone. */
struct HostBuffer {
    static constexpr std::uint32_t kGuard = 0xDEADBEEF;
    // The 64 words after the image hold the guard, while the image itself is set to 0 by the
    // constructor.
    HostBuffer(Int w, Int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h + 64), kGuard) {
        std::fill(pixels.begin(), pixels.begin() + w * h, 0u);
    }
    // Fills in the words a host would send for a part of the view, with the view's origin at a
    // chosen place in the buffer. The rectangle is in the view's coordinates and may reach outside
    // the buffer.
    std::vector<HostWordBlock::Word> request(Int originX, Int originY, Zh::Zbl::Rect rect,
                                             bool withBuffer = true) {
        std::vector<HostWordBlock::Word> words(DrawRequest::kSize / sizeof(HostWordBlock::Word), 0);
        HostWordBlock r(words.data());
        r.setWord(DrawRequest::kBufferWidth, static_cast<std::uint32_t>(width));
        r.setWord(DrawRequest::kBufferHeight, static_cast<std::uint32_t>(height));
        if (withBuffer) r.setPointer(DrawRequest::kBuffer, pixels.data());
        // The origin is the position minus the offset.
        r.setWord(DrawRequest::kPositionX, static_cast<std::uint32_t>(originX + 7));
        // Both position and offset are non-zero, so code that used only one of them would draw in
        // the wrong place. For an origin of (4, 3) the position is (11, 6) and the offset (7, 3).
        r.setWord(DrawRequest::kPositionY, static_cast<std::uint32_t>(originY + 3));
        r.setWord(DrawRequest::kOffsetX, 7);
        r.setWord(DrawRequest::kOffsetY, 3);
        // A negative edge such as -100 travels as the same 32 bits in an unsigned word.
        r.setWord(DrawRequest::kLeft, static_cast<std::uint32_t>(rect.left));
        r.setWord(DrawRequest::kTop, static_cast<std::uint32_t>(rect.top));
        r.setWord(DrawRequest::kWidth, static_cast<std::uint32_t>(rect.width()));
        r.setWord(DrawRequest::kHeight, static_cast<std::uint32_t>(rect.height()));
        return words;
    }
    // Counts inside the image only; the guards have a check of their own.
    int painted() const {
        return static_cast<int>(
            std::count(pixels.begin(), pixels.begin() + width * height, TestView::kColour));
    }
    // Finds writes past the end of the image. A drawing that runs over into the next row stays
    // within it and shows in the painted count or the single pixels instead.
    bool guardsHold() const {
        return std::all_of(pixels.begin() + width * height, pixels.end(),
                           [](std::uint32_t p) { return p == kGuard; });
    }
    Int width;
    Int height;
    std::vector<std::uint32_t> pixels;
};

TEST(EmbeddedViewController, drawsARequestOnlyInsideTheHostsBuffer) {
    HostTable table;
    auto* view = new TestView;
    EmbeddedViewController controller(table.address(), view);
    const auto draw = table.entry<DrawEntry>(ViewTable::kDraw);

    HostBuffer buffer(16, 10);
    // The request covers far more than there is. From origin (4, 3) a 16 x 10 buffer has 16 - 4 =
    // 12 columns and 10 - 3 = 7 rows left.
    auto huge = buffer.request(4, 3, {-100, -100, 1000, 1000});
    draw(table.address(), huge.data());
    // Must hold before the first element is read; a failure ends the test here.
    ASSERT_EQ(view->drawn.size(), 1u);
    EXPECT_EQ(view->drawn[0], (Zh::Zbl::Rect{0, 0, 12, 7})) << "the buffer from the view's origin on";
    EXPECT_EQ(buffer.painted(), 12 * 7);
    EXPECT_EQ(buffer.pixels[3 * 16 + 4], TestView::kColour) << "the view's origin";
    // The pixel just left of the origin belongs to the host and keeps its 0.
    EXPECT_EQ(buffer.pixels[3 * 16 + 3], 0u);
    EXPECT_TRUE(buffer.guardsHold());

    HostBuffer small(16, 10);
    // Three columns by two rows. The view's (2, 1) lands at column 4 + 2 = 6 and row 3 + 1 = 4 of
    // the buffer.
    auto part = small.request(4, 3, {2, 1, 5, 3});
    draw(table.address(), part.data());
    EXPECT_EQ(small.painted(), 3 * 2);
    EXPECT_EQ(small.pixels[4 * 16 + 6], TestView::kColour) << "the view's (2, 1) lies at the origin's offset";

    view->drawn.clear();
    HostBuffer refused(4, 4);
    auto noBuffer = refused.request(0, 0, {0, 0, 4, 4}, false);
    draw(table.address(), noBuffer.data());
    // The buffer pointer is valid here because of the guards, so it is the width of 0 that must
    // stop the drawing.
    HostBuffer empty(0, 4);
    auto noWidth = empty.request(0, 0, {0, 0, 4, 4});
    draw(table.address(), noWidth.data());
    // The rectangle starts at 20 in a buffer of 4 x 4, so cutting it to the buffer leaves nothing.
    auto outside = refused.request(0, 0, {20, 20, 30, 30});
    draw(table.address(), outside.data());
    draw(table.address(), nullptr);
    EXPECT_TRUE(view->drawn.empty()) << "no buffer, no size or nothing of it inside: nothing drawn";
}

TEST(EmbeddedViewController, dragsReachTheViewThroughTheHostsWindow) {
    HostTable windowless;
    auto* lonely = new TestView;
    // The view would accept, so the refusal below can only come from the missing window.
    lonely->dragEffect = Zh::Rwo::kDropEffectCopy;
    EmbeddedViewController without(windowless.address(), lonely);
    EXPECT_EQ(callEntry(windowless, ViewTable::kDragOver), 0) << "no attached window, no drag";
    EXPECT_TRUE(lonely->events.empty());

    // A window handle other than 0 in the table gives the controller a window, and drags travel
    // through that window.
    HostTable table(true, 0x4C0001);
    auto* view = new TestView;
    EmbeddedViewController controller(table.address(), view);
    ASSERT_NE(controller.window(), nullptr);
    const auto over = table.entry<DragOverEntry>(ViewTable::kDragOver);
    Int effect = -1, x = -1, y = -1, w = -1, h = -1;
    // The view is asked, but its effect is not set yet, so the entry answers 0 and leaves the
    // host's effect word at -1.
    EXPECT_EQ(over(table.address(), 4, 5, 0, Zh::Rwo::kDropEffectCopy, nullptr, &effect, &x, &y, &w, &h), 0)
        << "the view refused";
    ASSERT_EQ(view->events.size(), 1u);
    EXPECT_EQ(view->events[0].id, Zh::Rwo::kDragOverEvent);
    EXPECT_EQ(view->events[0].words, (std::vector<Int>{4, 5, 0, Zh::Rwo::kDropEffectCopy}));
    EXPECT_EQ(effect, -1);

    // The view accepts from here on. Without a place for the effect the host could not learn it,
    // so the answer stays 0 until one is given.
    view->dragEffect = Zh::Rwo::kDropEffectCopy;
    EXPECT_EQ(over(table.address(), 4, 5, 0, Zh::Rwo::kDropEffectCopy, nullptr, nullptr, &x, &y, &w, &h), 0)
        << "no effect out, no answer";
    EXPECT_EQ(over(table.address(), 4, 5, 0, Zh::Rwo::kDropEffectCopy, nullptr, &effect, &x, &y, &w, &h), 1);
    EXPECT_EQ(effect, Zh::Rwo::kDropEffectCopy);
    EXPECT_EQ((std::vector<Int>{x, y, w, h}), (std::vector<Int>{2, 3, 10, 5})) << "the feedback rectangle";
    // The drop needs the accepted drag before it, which names the control to deliver to. That
    // control receives the drop and then a leave, so it can end its highlighting.
    table.entry<DropEntry>(ViewTable::kDrop)(table.address(), 4, 5, 0, Zh::Rwo::kDropEffectCopy, nullptr);
    EXPECT_EQ(view->dropZone.ids, (std::vector<Int>{Zh::Rwo::kDropEvent, Zh::Rwo::kDragLeaveEvent}));
    table.entry<DragDoneEntry>(ViewTable::kDragCompleted)(table.address(), Zh::Rwo::kDropEffectCopy);

    // The drop has ended the first drag, so a new one must be accepted before there is anything to
    // leave.
    EXPECT_EQ(over(table.address(), 4, 5, 0, Zh::Rwo::kDropEffectCopy, nullptr, &effect, &x, &y, &w, &h), 1);
    table.entry<TableCall>(ViewTable::kDragLeft)(table.address());
    EXPECT_EQ(view->dropZone.ids.back(), Zh::Rwo::kDragLeaveEvent) << "the accepting control is told";
}

/** The module of the test program, with an application that supplies a test view when asked. */
class ViewModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

/** The program's one module: the first made stays the window layer's instance. */
ViewModule& viewModule() {
    static ViewModule module;
    return module;
}

class ViewApplication : public Zh::Rwo::Application {
public:
    bool handleEvent(std::int32_t eventId, void* payload) override {
        // Everything but the request for an embedded view goes to the base class.
        if (eventId != Zh::VST::kCreateEmbeddedViewCommand) return Application::handleEvent(eventId, payload);
        auto& request = *static_cast<Zh::VST::EmbeddedViewRequest*>(payload);
        // Without a view the command still counts as handled and the request keeps the view it
        // came with, so the caller has to look at the view and not only at the answer.
        if (suppliesView) {
            auto* view = new TestView(&deletions);
            view->openAnswer = openAnswer;
            request.view = view;
            // Kept for looking at only. The controller owns the view, so this pointer is good
            // until the view is closed.
            lastView = view;
        }
        return true;
    }
    bool suppliesView = true;
    std::int32_t openAnswer = 1;
    int deletions = 0;
    TestView* lastView = nullptr;
};

// The family fills the upper 16 bits and the code the lower ones: family 2 with code 11 would be
// 0x2000B.
VstInt32 code(std::uint32_t family, std::uint32_t c) {
    return static_cast<VstInt32>(family << 16 | c);
}

TEST(EmbeddedViewController, vendorCodesOpenSizeAndCloseTheViewTheApplicationSupplies) {
    vst2::testing::ScriptedHost host;
    ViewModule& module = viewModule();
    // Made on the heap and given to the module, whose destroyApplication ends it in the last step.
    auto* application = new ViewApplication;
    ASSERT_TRUE(module.setApplication(application));
    // The interface makes its controllers through this maker, so it is set before the first
    // request to open.
    Zh::Trel::setEmbeddedViewMaker(&EmbeddedViewController::maker());
    using Zh::Trel::InterfaceVST;
    auto plugIn = std::make_unique<InterfaceVST>(&vst2::testing::ScriptedHost::callback, 1, 1, 2, 2);
    // Sends each request by way of the dispatcher, as a host does, so the splitting of the code
    // into family and number is tested along with the commands.
    const auto vendor = [&](std::uint32_t family, std::uint32_t c, VstIntPtr value, void* pointer) {
        return plugIn->dispatcher(effVendorSpecific, code(family, c), value, pointer, 0.0f);
    };

    HostTable table;
    application->suppliesView = false;
    EXPECT_EQ(vendor(InterfaceVST::kFamilySet, 11, 116, table.address()), 0)
        << "no view from the application";
    EXPECT_EQ(table.block.word(ViewTable::kController), 0u);
    application->suppliesView = true;
    // This time a view is made but answers 0 when opened. It must be deleted and the table left
    // without a controller, so the next attempt starts afresh.
    application->openAnswer = 0;
    EXPECT_EQ(vendor(InterfaceVST::kFamilySet, 11, 116, table.address()), 0) << "a view that does not open";
    EXPECT_EQ(application->deletions, 1);
    EXPECT_EQ(table.block.word(ViewTable::kController), 0u);

    application->openAnswer = 1;
    // The same table is used again, which works only because the failed attempt left nothing in
    // it.
    ASSERT_EQ(vendor(InterfaceVST::kFamilySet, 11, 116, table.address()), 1);
    TestView* view = application->lastView;
    EXPECT_EQ(view->opens, 1);
    EXPECT_NE(table.block.word(ViewTable::kController), 0u);
    // Reading the same code reports whether a view is open.
    EXPECT_EQ(vendor(InterfaceVST::kFamilyGet, 11, 0, nullptr), 1);
    std::uint32_t size = 0;
    EXPECT_EQ(vendor(InterfaceVST::kFamilySet, 13, 4, &size), 1) << "the one size the interface supports";
    // The record has been growing since the table was made, so this is also the only host call so
    // far. The view's size is still 0 x 0.
    EXPECT_EQ(HostCalls::calls, (std::vector<std::vector<Int>>{{108, 0, 0}})) << "the host follows the size";
    // A value other than the answer, so the 0 read afterwards must have been written by the call.
    size = 5;
    EXPECT_EQ(vendor(InterfaceVST::kFamilyGet, 13, 0, &size), 1);
    EXPECT_EQ(size, 0u);
    // The same code that opened the view closes it when the value is 0 and no table is given.
    EXPECT_EQ(vendor(InterfaceVST::kFamilySet, 11, 0, nullptr), 1);
    EXPECT_EQ(application->deletions, 2) << "closing deletes the view";
    EXPECT_EQ(table.block.word(ViewTable::kController), 0u);

    // Opened again so that the plug-in is destroyed with its view still open.
    ASSERT_EQ(vendor(InterfaceVST::kFamilySet, 11, 116, table.address()), 1);
    plugIn.reset();
    EXPECT_EQ(application->deletions, 3) << "the plug-in's end closes the open view";
    // The maker is global, so it is taken out before other tests run. The application goes last,
    // because the plug-in asks it for views and its counter is read until here.
    Zh::Trel::setEmbeddedViewMaker(nullptr);
    module.destroyApplication();
}

} // namespace
