#pragma once

#include <cstdint>
#include <memory>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/ScrollableForm.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/Window.h"
#include "kv70/toolkit/tests/product/TestProductMenus.h"
#include "kv70/toolkit/tests/product/TestProductProtocol.h"
#include "kv70/toolkit/tests/product/TestProductStacks.h"
#include "kv70/toolkit/tests/product/TestProductTrees.h"
#include "kv70/window/VSTWindow.h"

class AudioEffectX;

namespace toolkit_product {

using EditorWindow = Vesk::Window<Zh::Rwo::VSTWindow>;

/** The test product's editor view: the module's maps opened, the scrollable content form with its page
    sub-forms read from the module's resources, and the toolkit window in the host's window that shows it.
    It keeps what the value-controls page's controls report, for the tests, and runs the About box that the
    page's About switch asks for. Made by the editor's open, gone with its close; the host's interface
    thread. */
class EditorView : public Vesk::ControlListener {
public:
    /** The window's creation flags (size, position, both of the client area) and its extra flags (drops). */
    static constexpr std::uint32_t kWindowFlags = 0x1 | 0x2 | 0x4 | 0x8;
    static constexpr std::uint32_t kWindowExtraFlags = 0x400;

    EditorView();
    ~EditorView() override;
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    /** Reads the forms at the given size of the viewport; false without the module's maps or content form. */
    bool load(std::int32_t width, std::int32_t height);
    /** Opens the window in the host's window (an X window id); host may be null (then no host resizes). */
    bool open(std::uintptr_t hostWindow, AudioEffectX* host);

    EditorWindow& getWindow() { return *window; }
    Vesk::ScrollableForm& getContent() { return content; }
    /** The content form's size in the window, which the window and the host follow. */
    void resizeContent(std::int32_t width, std::int32_t height);
    /** Scrolls the page of the index to the viewport's top-left; false for no such page. */
    bool showPage(std::int32_t index);
    /** The text of a text field, value field or label; empty for another kind. */
    static Zh::Zbl::String shownText(Vesk::Control& control);
    /** A control of a page, or none. */
    Vesk::Control* findPageControl(std::int32_t index, std::int32_t controlId) const;

    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    /** Moves the reports gathered so far into the log. */
    void takeReports(ReportLog& log);
    /** Runs the About box when the About switch asked for it since the last call: a modal run, so it is
        made from the editor's idle call, outside the switch's own event. */
    void runAboutWhenAsked();
    const AboutState& getAboutState() const { return about; }
    /** Opens the pop-up menu below the lists page's menu switch when its report asked for it since the last
        call: from the editor's idle call, outside the switch's own event. */
    void openMenuWhenAsked();
    /** False without the lists page's table. */
    bool fillListQuery(ListQuery& query) const;
    void fillMenuQuery(MenuQuery& query) const;
    MenusPage& getMenusPage() { return *menus; }
    const StacksPage& getStacksPage() const { return stacks; }
    TreesPage& getTreesPage() { return *trees; }

private:
    void buildMenu();
    /** Keeps a table event (100101 to 100114) or the menu's 100001. */
    void report(std::int32_t controlId, std::int32_t eventId, void* payload);

    Vesk::ResourceManager resources; // first: it outlives the forms that hold its pictures
    std::unique_ptr<MenusPage> menus = std::make_unique<MenusPage>(); // outlives its page's controls
    std::unique_ptr<TreesPage> trees; // outlives the controls that report to it
    Vesk::ScrollableForm content;
    StacksPage stacks; // takes its forms out of the page's stack before the content goes
    std::unique_ptr<EditorWindow> window;
    ReportLog reports;
    bool aboutAsked = false;
    AboutState about;
    Vesk::PopupMenuControl menu; // closed, so out of the window's overlay, before the window goes
    bool menuAsked = false;
    std::int32_t actionsRun = 0;
    char lastAction[64] = {};
};

} // namespace toolkit_product
