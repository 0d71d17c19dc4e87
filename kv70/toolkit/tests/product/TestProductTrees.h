#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/window/FileDialog.h"

namespace Vesk {
class ObjectBoxControl;
class TreeControl;
} // namespace Vesk

namespace toolkit_product {

class EditorView;
struct DialogWatch;
struct TreesPageQuery;

/** The trees-and-boxes page's behaviour in the editor: the tree's three levels of nodes, the object box's
    names (a chosen one becomes the box's text), the displays' values, and the file dialog that the page's
    Open switch asks for, run from the editor's idle call. Made with the editor view, attached once the forms
    are read; the host's interface thread. */
class TreesPage : public Vesk::ControlListener {
public:
    TreesPage();
    ~TreesPage() override;
    TreesPage(const TreesPage&) = delete;
    TreesPage& operator=(const TreesPage&) = delete;

    /** Fills the page's controls and listens to them; false without the page. */
    bool attach(EditorView& view);
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    /** The tests' requests of the page (kAskTreesPage, kWatchDialog, kAskDialog); 0 when refused. */
    std::intptr_t request(std::int32_t index, std::intptr_t value, void* ptr);
    /** Runs the file dialog when the Open switch or a request asked for it since the last call: a modal run,
        so it is made from the idle call, outside the switch's own event. */
    void runDialogWhenAsked();

private:
    class Publisher;
    bool fill(TreesPageQuery& query) const;

    EditorView* view = nullptr;
    Vesk::TreeControl* tree = nullptr;
    Vesk::ObjectBoxControl* box = nullptr;
    std::vector<Zh::Zbl::String> names;
    bool dialogAsked = false;
    std::int32_t dialogMode = Zh::Rwo::FileDialog::kOpen;
    std::string dialogStart;
    std::int32_t dialogRuns = 0;
    bool dialogChosen = false;
    Zh::Rwo::FileDialog::Outcome dialogOutcome = Zh::Rwo::FileDialog::Outcome::notRun;
    std::string dialogResult;
    DialogWatch* watch = nullptr;
    std::int32_t treeNotices[10] = {};
    std::int32_t boxCommits = 0;
};

} // namespace toolkit_product
