// The toolkit dialog's run parameters: its forms' size when none is given, and the sizing border of a single
// resizable form.
#include <gtest/gtest.h>

#include <vector>

#include "kv70/toolkit/Dialog.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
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
        ranWith = params;
        return true;
    }
    void endDialog(std::int32_t) override {}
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

    static inline WindowParams ranWith;
};

TEST(ToolkitDialog, takesItsFormsSizeAndASizingBorderOnlyForOneResizableForm) {
    const auto previous = RwoDetail::setDialogImplFactory(
        [](WindowBase& owner) -> RwoDetail::DialogImpl* { return new RecordingDialogImpl(&owner); });
    struct Case {
        const char* what;
        std::vector<bool> resizable; // one form each
        std::uint32_t extraFlags;
        bool border;
        Point size;
    };
    const Case cases[] = {
        {"one resizable form", {true}, 0, true, {160, 90}},
        {"two forms", {true, false}, 0, false, {160, 180}},
        {"one fixed form", {false}, 0, false, {160, 90}},
        {"the frame kept as given", {true}, Vesk::Dialog::kFrameAsGiven, false, {160, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
        EXPECT_EQ(ran.flags & (WindowParams::kHasSize | WindowParams::kClientSize),
                  WindowParams::kHasSize | WindowParams::kClientSize);
        EXPECT_EQ((Point{ran.rect.width(), ran.rect.height()}), c.size);
        dialog.getFormManager()->removeAllForms();
    }
    RwoDetail::setDialogImplFactory(previous);
}

} // namespace
