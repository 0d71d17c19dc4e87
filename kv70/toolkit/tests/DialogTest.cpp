// The toolkit dialog's run parameters: its forms' size when none is given, and the sizing border of a single
// resizable form; the about box's version and processor lines and its close switch.
#include <gtest/gtest.h>

#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/toolkit/AboutDialog2.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Dialog.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Module.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"

namespace {

using Zh::Rwo::CursorHandle;
using Zh::Rwo::HMenuBar;
using Zh::Rwo::NativeHandle;
using Zh::Rwo::WindowBase;
using Zh::Rwo::WindowParams;
using Zh::Rwo::WindowPlacement;
namespace RwoDetail = Zh::Rwo::DETAIL;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

/** A dialog implementation that keeps the parameters it was run with. */
struct RecordingDialogImpl : RwoDetail::DialogImpl {
    explicit RecordingDialogImpl(WindowBase* dialog) : DialogImpl(dialog) {}
    bool runModal(const WindowParams& params) override {
        // The copy goes into a static member because the factory hands the implementation to the
        // dialog and the tests keep no pointer to it. Returning true makes the dialog's open
        // succeed at once, without a window or a modal loop.
        ranWith = params;
        return true;
    }
    void endDialog(std::int32_t) override { ++ends; }
    bool isVisible() override { return true; }
    void* acquireDeviceContext() override { return nullptr; }
    void releaseDeviceContext(void*) override {}
    void setTitle(const char16_t*) override {}
    void setMenu(const HMenuBar&) override {}
    void setIcon(std::uintptr_t) override {}
    void setCursor(CursorHandle) override {}
    void resetCursor() override {}
    void show(bool) override {}
    void bringToTop() override {}
    bool destroyWindow() override { return true; }
    bool invalidate() override { return true; }
    void invalidateRect(const Rect&) override {}
    bool update() override { return true; }
    void getRect(Rect&, bool) override {}
    void setRect(const Rect&, bool) override {}
    bool getPlacement(WindowPlacement&) override { return false; }
    bool setPlacement(const WindowPlacement&) override { return false; }
    void clientToScreenRect(Rect&) override {}
    void clientToScreen(Point&) override {}
    void captureMouse() override {}
    bool releaseMouse() override { return true; }
    void setFocus() override {}
    bool isNative() override { return true; }
    void notifyChanged() override {}
    void setModified(bool) override {}
    void setHandle(NativeHandle) override {}
    NativeHandle getHandle() const override { return 0; }

    // Shared by every instance and overwritten by each runModal, so a test has to read it after
    // its own open and before the next one.
    static inline WindowParams ranWith;
    static inline int ends = 0;
};

// Each case opens a dialog with parameters that carry only extra flags and no size, then checks
// what runModal was handed. What the dialog adds to the parameters is thus seen without a window.
TEST(ToolkitDialog, takesItsFormsSizeAndASizingBorderOnlyForOneResizableForm) {
    // The factory is shared by the whole process, so the former one is kept and put back at the
    // end; later tests would otherwise get recording dialogs.
    const auto previous = RwoDetail::setDialogImplFactory(
        [](WindowBase& owner) -> RwoDetail::DialogImpl* { return new RecordingDialogImpl(&owner); });
    struct Case {
        const char* what;
        std::vector<bool> resizable; // one form each
        std::uint32_t extraFlags;
        bool border;
        Point size;
    };
    // Appended forms stack downwards: two of 160 by 90 give a width of 160 and a height of 90 + 90
    // = 180. The last case is the first one with kFrameAsGiven added, and that flag alone takes
    // the border away.
    const Case cases[] = {
        {"one resizable form", {true}, 0, true, {160, 90}},
        {"two forms", {true, false}, 0, false, {160, 180}},
        {"one fixed form", {false}, 0, false, {160, 90}},
        {"the frame kept as given", {true}, Vesk::Dialog::kFrameAsGiven, false, {160, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The manager is given the addresses of these elements, so the vector has its full length
        // from the start and must not grow while the dialog uses them. Declared before the dialog,
        // it also outlives it.
        std::vector<Vesk::Form> forms(c.resizable.size());
        Vesk::Dialog dialog;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            forms[i].setResizable(c.resizable[i], {20, 20});
            forms[i].setSize({160, 90});
            dialog.getFormManager()->appendForm(&forms[i], true);
        }
        WindowParams params;
        params.extraFlags = c.extraFlags;
        ASSERT_TRUE(dialog.open(params));
        const WindowParams& ran = RecordingDialogImpl::ranWith;
        EXPECT_EQ((ran.extraFlags & Vesk::Dialog::kResizableBorder) != 0, c.border);
        // Compared with the whole mask, because a test for non-zero would pass with just one of
        // the two flags set.
        EXPECT_EQ(ran.flags & (WindowParams::kHasSize | WindowParams::kClientSize),
                  WindowParams::kHasSize | WindowParams::kClientSize);
        EXPECT_EQ((Point{ran.rect.width(), ran.rect.height()}), c.size);
        dialog.getFormManager()->removeAllForms();
    }
    RwoDetail::setDialogImplFactory(previous);
}

// The about form's kinds as the test's own: a label keeps the text it is given, a switch tells its listeners.
struct TestLabel : toolkit_test::TestControl {
    Zh::Zbl::String text;
};
struct TestSwitch : toolkit_test::TestControl {};

// Ties the about dialog to the form that AboutDialogTest::SetUp writes: the ids returned here must
// match the control ids and the resource number used there.
class TestAboutDialog : public Vesk::AboutDialog2 {
protected:
    std::int32_t aboutFormId() override { return kAboutForm; }
    std::int32_t versionLabelId() override { return 4; }
    std::int32_t processorLabelId() override { return 9; }
    std::int32_t closeSwitchId() override { return 3; }
    // A control of another kind is passed over silently, so a wrong kind shows up only when textOf
    // is compared.
    void setLabelText(Vesk::Control& label, const Zh::Zbl::String& text) override {
        if (auto* own = dynamic_cast<TestLabel*>(&label)) own->text = text;
    }

public:
    static constexpr std::int32_t kAboutForm = 10000;
};

class AboutDialogTest : public toolkit_test::ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        // Where a kind of the name is already there (the toolkit's own), it stays: the test then fails on
        // its labels, not silently.
        Vesk::registerControlKindName("Label", []() -> Vesk::Control* { return new TestLabel; });
        Vesk::registerControlKindName("Switch", []() -> Vesk::Control* { return new TestSwitch; });
        Vesk::registerControlKindName(toolkit_test::TestControl::kindName(),
                                      []() -> Vesk::Control* { return new toolkit_test::TestControl; });
        // This form is only a source of bytes: it is written to a stream, and the bytes become the
        // FRM resource from which the dialog builds its own form in fillInfo.
        Vesk::Form form;
        form.setSize({240, 120});
        for (const auto& [id, kind] : {std::pair{4, "Label"}, std::pair{9, "Label"}, std::pair{3, "Switch"},
                                       std::pair{5, "TestPlain"}}) {
            toolkit_test::TestControl* control = toolkit_test::plainControl(id, {0, 0, 10, 10}, 3, true);
            // All four start as TestControl objects. The kind name goes into the record and picks
            // the registered maker on reading, so ids 4 and 9 come back as TestLabel and id 3 as
            // TestSwitch.
            control->setKindName(kind);
            form.addControl(control);
        }
        Zh::Zbl::MemoryStream stream;
        toolkit_test::openWriting(stream);
        ASSERT_TRUE(form.write(stream));
        toolkit_test::addResource("FRM", TestAboutDialog::kAboutForm, toolkit_test::writtenBytes(stream));
        Zh::Rwo::registerModuleVersion(toolkit_test::testHandle(), "7.0.1.0");
        savedInfo = Zh::Zbl::systemInfo();
        previousFactory = RwoDetail::setDialogImplFactory(
            [](WindowBase& owner) -> RwoDetail::DialogImpl* { return new RecordingDialogImpl(&owner); });
        ASSERT_TRUE(resources.open(toolkit_test::kPictureMap, toolkit_test::kFontMap));
    }
    void TearDown() override {
        RwoDetail::setDialogImplFactory(previousFactory);
        Zh::Zbl::replaceSystemInfo(savedInfo);
        Zh::Rwo::registerModuleVersion(toolkit_test::testHandle(), nullptr);
        resources.close();
        // Its Label and Switch kinds would stand before the toolkit's own at the next start.
        Vesk::clearControlKinds();
        ToolkitResources::TearDown();
    }
    // dynamic_cast gives null both for a missing control and for one of another kind; the
    // placeholder text then fails the comparison readably instead of a null pointer being read.
    static Zh::Zbl::String textOf(Vesk::Form& form, std::int32_t id) {
        auto* label = dynamic_cast<TestLabel*>(form.findControl(id));
        return label != nullptr ? label->text : Zh::Zbl::String(u"(not a test label)");
    }

    Vesk::ResourceManager resources;
    Zh::Zbl::SystemInfo savedInfo;
    RwoDetail::DialogImplFactory previousFactory = nullptr;
};

TEST_F(AboutDialogTest, writesTheVersionAndTheProcessorsSseFeaturesIntoItsLabels) {
    struct Case {
        std::int32_t features;
        const char16_t* text;
    };
    // Only SSE, SSE2 and SSE3 are named; MMX, AVX and SSE4.1 are left out of the text. With none
    // of the three named ones set, the brackets go too.
    const Case cases[] = {
        {Zh::Zbl::kSse, u"IA32 (SSE)"},
        {Zh::Zbl::kSse | Zh::Zbl::kSse3, u"IA32 (SSE, SSE3)"},
        {Zh::Zbl::kSse | Zh::Zbl::kSse2 | Zh::Zbl::kMmx, u"IA32 (SSE, SSE2)"},
        {0, u"IA32"},
        {Zh::Zbl::kMmx | Zh::Zbl::kAvx | Zh::Zbl::kSse41, u"IA32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        Zh::Zbl::SystemInfo info = savedInfo;
        info.processorFeatures = c.features;
        // Has to come before fillInfo, which writes the label texts from the system information in
        // force at that moment.
        Zh::Zbl::replaceSystemInfo(info);
        TestAboutDialog dialog;
        dialog.fillInfo(&resources);
        Vesk::Form& form = dialog.getAboutForm();
        ASSERT_EQ(form.getControls().size(), 4u);
        EXPECT_EQ(dialog.getFormManager()->getFormCount(), 1);
        EXPECT_EQ(form.getResourceManager(), &resources);
        EXPECT_EQ(textOf(form, 9), Zh::Zbl::String(c.text));
        EXPECT_EQ(textOf(form, 4), Zh::Zbl::String(u"7.0.1.0"));
    }
}

TEST_F(AboutDialogTest, itsCloseSwitchEndsTheDialogAndOtherNoticesDoNot) {
    TestAboutDialog dialog;
    dialog.fillInfo(&resources);
    // The recording runModal returns at once, so the notices below can be sent as if the dialog
    // were still running.
    ASSERT_TRUE(dialog.open(WindowParams{}));
    EXPECT_EQ((Point{RecordingDialogImpl::ranWith.rect.width(), RecordingDialogImpl::ranWith.rect.height()}),
              (Point{240, 120}))
        << "the about form's size";
    // The count is static and nothing in the class sets it back, so it starts from 0 here.
    RecordingDialogImpl::ends = 0;
    Vesk::Control& closer = *dialog.getAboutForm().findControl(3);
    Vesk::Control& other = *dialog.getAboutForm().findControl(5);
    // The plain control gets the dialog as its listener too, so the refusal below rests on which
    // control sent the notice and not on a missing listener.
    other.addListener(&dialog);
    // The right control with the wrong notice, then the wrong control with the right notice:
    // neither may count as handled or reach endDialog.
    EXPECT_FALSE(closer.notifyListeners(Vesk::kHighlightChangedNotice, nullptr, false));
    EXPECT_FALSE(other.notifyListeners(Vesk::kValueCommittedNotice, nullptr, false));
    EXPECT_EQ(RecordingDialogImpl::ends, 0);
    EXPECT_TRUE(closer.notifyListeners(Vesk::kValueCommittedNotice, nullptr, false));
    EXPECT_EQ(RecordingDialogImpl::ends, 1);
    other.removeListener(&dialog);
}

} // namespace
