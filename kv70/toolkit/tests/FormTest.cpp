/*
 * Exercises a form's record format and its list of controls without opening a window. Records are
 * built by hand for older versions or taken from the form's own writer, then go through in-memory
 * streams into a fresh form whose state is checked. The fixtures register the test control kinds
 * before a test body runs, because entries in a record are turned back into controls through them.
 * Further tests drive a form directly for sizes, anchoring, layer order, removal and registered
 * classes, and a second fixture adds stored resources so that a form can be loaded by id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"

using namespace Vesk;
using namespace toolkit_test;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

/** A form record of an older version as the design lays it out, with count entries of the plain kind. */
Bytes olderForm(std::uint32_t version, std::uint32_t count, std::int32_t pictureId = 0) {
    // The order of the pushes is the format. Version 1 is three numbers: version, background
    // picture id, count. Version 5 is version, panel record, 320, 240, the resizable byte, count.
    // The count stays last in all versions, so a caller can append control entries straight after
    // it.
    Bytes b;
    put32(b, version);
    if (version == 1) put32(b, static_cast<std::uint32_t>(pictureId));
    if (version >= 2) {
        const Bytes panel = panelItemRecord(1, 1, 0xFF203040, pictureId);
        b.insert(b.end(), panel.begin(), panel.end());
    }
    if (version >= 3) {
        put32(b, 320);
        put32(b, 240);
    }
    if (version >= 5) b.push_back(0);
    if (version == 6) put32(b, 0);
    put32(b, count);
    return b;
}

// A refused write is reported but does not stop the test: gtest's ASSERT macros need a void
// function, and this one returns the bytes.
Bytes written(Form& form) {
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(form.write(out));
    return writtenBytes(out);
}

bool readInto(Form& form, const Bytes& bytes) {
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    return form.read(in);
}

/** Maps one control id to 0, as an interface language could. */
struct DroppingManager : ResourceManager {
    // Ids other than 5 pass through unchanged, so the controls around the dropped one must still
    // be found.
    std::int32_t mapControlId(std::int32_t, std::int32_t controlId) override {
        return controlId == 5 ? 0 : controlId;
    }
};

struct FormTest : ::testing::Test {
    void SetUp() override { registerTestKinds(); }
    /** A version-6 form by our writer with plain controls of these ids. */
    Bytes currentForm(std::initializer_list<std::int32_t> ids) {
        // With an empty id list this gives a record that ends right after its count, which
        // readsOlderAndCurrentRecords uses to measure where entries begin.
        Form form;
        for (const std::int32_t id : ids)
            form.addControl(plainControl(id, {0, 0, 10, 10}, 3, false));
        return written(form);
    }
};

struct OlderCase {
    const char* catches;
    Bytes bytes;
    bool answer;
    std::size_t controls;
};

TEST_F(FormTest, readsOlderAndCurrentRecords) {
    Bytes withEntry = olderForm(3, 1);
    // Claims four entries, but the bytes of one are appended below. The reader must compare the
    // count with the bytes left before it makes a control, hence the expected 0 controls rather
    // than 1.
    Bytes overcounted = olderForm(6, 4);
    // Cuts out the bytes of one control entry. The two records differ in the count's value, not
    // its width, so the length of the empty record is the offset at which the entry of control 4
    // starts.
    const Bytes entry = [&] {
        const Bytes current = currentForm({4});
        const Bytes none = currentForm({});
        return Bytes(current.begin() + static_cast<std::ptrdiff_t>(none.size()), current.end());
    }();
    withEntry.insert(withEntry.end(), entry.begin(), entry.end());
    overcounted.insert(overcounted.end(), entry.begin(), entry.end());
    const OlderCase cases[] = {
        {"a version-3 form holds no control entry", withEntry, false, 0},
        {"a version-3 form without controls reads", olderForm(3, 0), true, 0},
        {"version 1", olderForm(1, 0, 9), true, 0},
        {"version 5, not resizable", olderForm(5, 0), true, 0},
        {"the writer's own", currentForm({1, 2, 3}), true, 3},
        {"a count the bytes cannot hold", olderForm(6, 0x7FFFFFFF), false, 0},
        {"four entries in the bytes of one: refused before any control is made", overcounted, false, 0},
    };
    for (const OlderCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // A fresh form for each case, so the control count checked below cannot include leftovers
        // from the case before.
        Form form;
        EXPECT_EQ(readInto(form, c.bytes), c.answer);
        EXPECT_EQ(form.getControls().size(), c.controls);
    }
    // Version 1 carries no panel record, just a picture id. Reading has to turn that into a whole
    // background: the picture frame type with picture 9.
    Form first;
    ASSERT_TRUE(readInto(first, olderForm(1, 0, 9)));
    EXPECT_EQ(first.getBackground().getType(), DETAIL::PanelItem::kPictureFrame);
    EXPECT_EQ(first.getBackground().picture.id, 9);
    // Version 3 is the lowest that stores a size, so 320 by 240 and the panel's colour must both
    // come from the record.
    Form third;
    ASSERT_TRUE(readInto(third, olderForm(3, 0)));
    EXPECT_EQ(third.getSize(), (Point{320, 240}));
    EXPECT_EQ(third.getBackground().getColour(), 0xFF203040u);
}

TEST_F(FormTest, leavesOutAControlWhoseIdMapsToZero) {
    DroppingManager manager;
    Form form;
    form.setResourceManager(&manager);
    // The dropped entry is not an error: the read still answers true, and control 6 is found, so
    // the bytes of entry 5 were consumed before the next entry was read.
    ASSERT_TRUE(readInto(form, currentForm({4, 5, 6})));
    ASSERT_EQ(form.getControls().size(), 2u);
    EXPECT_EQ(form.findControl(5), nullptr);
    EXPECT_NE(form.findControl(6), nullptr);
    form.setResourceManager(nullptr);
}

TEST_F(FormTest, raisesASizeToTheMinimumAndDoesNothingWhenThatIsItsSize) {
    Form form;
    form.loadResources();
    form.setResizable(true, {350, 26});
    form.setSize({200, 20});
    EXPECT_EQ(form.getSize(), (Point{350, 26}));
    form.clearInvalidRegion();
    // The same request again is raised to 350 by 26, which is already the size. The comparison
    // must therefore come after the raising; comparing 200 by 20 with the current size would see a
    // change and invalidate the form.
    form.setSize({200, 20});
    Region region;
    EXPECT_FALSE(form.collectInvalidRegion(region, 0)) << "nothing happened";
    // The empty minimum passed here is not what comes back: a form that cannot be resized reports
    // its current size as its minimum.
    form.setResizable(false, {});
    EXPECT_EQ(form.getMinimumSize(), (Point{350, 26})) << "off: the current size";
}

struct AnchorCase {
    std::int32_t anchoring;
    Point to;
    Rect expected;
};

TEST_F(FormTest, anchorsControlsToTheNewSize) {
    // The form starts at 400 by 200, so {410, 230} adds 10 and 30. 0x11 moves just the right and
    // bottom edges, to 210 and 110; 0x22 moves all four, so the size is kept. 0x33 moves by half
    // the growth, rounded down: 101 / 2 = 50 turns 100 into 150. 0x00 leaves the control where it
    // is. Both hex digits are equal in each row, so both axes follow the same rule.
    const Rect start{100, 50, 200, 80};
    const AnchorCase cases[] = {
        {0x11, {410, 230}, {100, 50, 210, 110}},
        {0x22, {410, 230}, {110, 80, 210, 110}},
        {0x33, {501, 200}, {150, 50, 250, 80}},
        {0x00, {501, 230}, start},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.anchoring);
        Form form;
        form.loadResources();
        // A minimum below all the sizes used here, so none of them is raised and the growth is
        // exactly what the table assumes.
        form.setResizable(true, {10, 10});
        form.setSize({400, 200});
        TestControl* control = plainControl(1, start, 3, false);
        control->setAnchoring(c.anchoring);
        // Added once the form has its starting size and before the resize under test, so that one
        // change alone moves the control.
        form.addControl(control);
        form.setSize(c.to);
        EXPECT_EQ(control->getRect(), c.expected);
    }
}

TEST_F(FormTest, insertsAControlAfterItsLayerMates) {
    Form form;
    // Ids are ten times the layer, so the order read back also shows the layers. 99 in layer 3
    // goes behind both 30s and before 50; 98 in layer 6 goes to the end.
    for (const std::int32_t layer : {0, 3, 3, 5})
        form.addControl(plainControl(layer * 10, {}, layer, false));
    TestControl* third = plainControl(99, {}, 3, false);
    form.addControl(third);
    TestControl* sixth = plainControl(98, {}, 6, false);
    form.addControl(sixth);
    std::vector<std::int32_t> order;
    for (const Control* c : form.getControls())
        order.push_back(c->getId());
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 30, 30, 99, 50, 98}));
    EXPECT_TRUE(third->isEnabled() && third->isVisible()) << "added controls are enabled and shown";
}

TEST_F(FormTest, writesOnlyControlsWithAnIdOfZeroOrMore) {
    Form form;
    form.addControl(plainControl(-1, {}, 3, false));
    form.addControl(plainControl(4, {}, 3, false));
    form.addControl(plainControl(-7, {}, 3, false));
    Form back;
    // The stored count has to leave out the negative ids as well: a count of 3 with the bytes of
    // one entry would be refused by the reader.
    ASSERT_TRUE(readInto(back, written(form)));
    ASSERT_EQ(back.getControls().size(), 1u);
    EXPECT_EQ(back.getControls()[0]->getId(), 4);
}

TEST_F(FormTest, writesWhatItReadsByteForByteForEveryKind) {
    Form form;
    // A letter outside ASCII, so the name survives only if the text is stored with a suitable
    // encoding.
    form.setName(u"Reverb \u00C9dit");
    form.setResizable(true, {120, 60});
    form.setSize({640, 400});
    TestControl* plain = plainControl(1, {5, 6, 70, 80}, 2, true, 0xFF112233);
    plain->setHint(u"Pre-delay");
    plain->setAnchoring(0x21);
    form.addControl(plain);
    auto* text = new TestTextControl;
    text->setKindName(TestTextControl::kindName());
    // No such class is registered. The reader makes the control from its kind but must keep this
    // name, or the second writing would differ from the first.
    text->setClassName("TestTextQaln");
    text->setId(2);
    text->item.setText(u"Size\nLarge");
    text->item.setSelectedColour(0xFF00FF00);
    text->item.setHighlightedFontId(3, nullptr, 0);
    form.addControl(text);
    auto* panel = new TestPanelControl;
    panel->setKindName(TestPanelControl::kindName());
    panel->setId(3);
    panel->setLayer(7);
    panel->panel.setType(DETAIL::PanelItem::kStretchedPicture);
    panel->caption.setText(u"Mix");
    panel->caption.setBottomMargin(3);
    form.addControl(panel);

    const Bytes first = written(form);
    Form back;
    ASSERT_TRUE(readInto(back, first));
    ASSERT_EQ(back.getControls().size(), 3u);
    EXPECT_EQ(back.getName(), String(u"Reverb \u00C9dit"));
    EXPECT_EQ(back.getMinimumSize(), (Point{120, 60}));
    EXPECT_EQ(back.findControl(2)->getClassName(), "TestTextQaln")
        << "an unregistered class falls back to its kind";
    // Comparing the two writings covers the stored fields without a check for each. A field that
    // the writer itself leaves out would not show here, which is why some values are also checked
    // directly.
    EXPECT_EQ(written(back), first);
}

struct LoadingTest : ToolkitResources {
    void SetUp() override {
        ToolkitResources::SetUp();
        registerTestKinds();
    }
};

TEST_F(LoadingTest, answersFalseForAReadThatFailedPartWayAndKeepsWhatItRead) {
    Form source;
    source.addControl(plainControl(1, {}, 3, false));
    source.addControl(plainControl(2, {}, 3, false));
    Bytes whole = written(source);
    addResource("FRM", 40, whole);
    // Ten bytes short, the record still gets past the check of the count, and the read fails
    // inside the second entry, after the first control was made.
    Bytes cut(whole.begin(), whole.end() - 10);
    addResource("FRM", 41, cut);

    Form form;
    EXPECT_TRUE(form.load(40));
    EXPECT_EQ(form.getResourceId(), 40);
    EXPECT_EQ(form.getControls().size(), 2u);
    // Loading replaces what the form held: one control remains, not the two from resource 40 plus
    // one.
    EXPECT_FALSE(form.load(41));
    EXPECT_EQ(form.getResourceId(), 41);
    EXPECT_EQ(form.getControls().size(), 1u) << "the first entry stays";
    EXPECT_TRUE(form.isLoaded()) << "and the form's resources are loaded";
    EXPECT_EQ(form.getControls()[0]->getForm(), &form);
    // Nothing is stored under 42. The form does not keep its former state: its id becomes -1 and
    // its controls go.
    EXPECT_FALSE(form.load(42));
    EXPECT_EQ(form.getResourceId(), -1);
    EXPECT_TRUE(form.getControls().empty());
}

TEST_F(FormTest, removesDeletesAndReSortsControls) {
    Form form;
    form.loadResources();
    TestControl* low = plainControl(1, {0, 0, 10, 10}, 1, false);
    TestControl* high = plainControl(2, {0, 0, 10, 10}, 4, false);
    TestControl* mate = plainControl(3, {0, 0, 10, 10}, 1, false);
    form.addControl(low);
    form.addControl(high);
    form.addControl(mate);
    // The list is low, mate, high at this point, and bringToFront moves a control within its layer
    // only: low lands at index 1, still before high in layer 4.
    low->bringToFront();
    EXPECT_EQ(form.getControls()[1], low) << "behind its layer mate";
    low->setLayer(5);
    EXPECT_EQ(form.getControls().back(), low);
    // removeControl hands the control back and the caller must delete it, whereas deleteControl
    // ends it; low may not be used after that call.
    Control* removed = form.removeControl(2);
    ASSERT_EQ(removed, high);
    EXPECT_EQ(high->getForm(), nullptr) << "detached";
    delete removed;
    form.deleteControl(1);
    EXPECT_EQ(form.getControls().size(), 1u);
    // An id that no control has is ignored.
    form.deleteControl(77);
    // The point is an offset added to the edges, not a new position.
    form.moveControls({5, 7});
    EXPECT_EQ(mate->getRect(), (Rect{5, 7, 15, 17}));
}

// The name marks the form, so the test can tell that it came from this function.
Form* madeForm() {
    auto* form = new Form;
    form->setName(u"registered");
    return form;
}

TEST(FormClasses, createTheFirstClassOfAName) {
    registerFormClass("FormTestOptions", &madeForm);
    std::unique_ptr<Form> form(createRegisteredForm("FormTestOptions"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->getName(), String(u"registered"));
    // Names are matched with regard to case, and an unknown name gives null.
    EXPECT_EQ(createRegisteredForm("formtestoptions"), nullptr);
}

} // namespace
