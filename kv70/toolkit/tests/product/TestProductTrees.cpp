// The test product's trees-and-boxes page in the editor: its tree, object box, displays and file dialog.
#include "kv70/toolkit/tests/product/TestProductTrees.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Path.h"
#include "kv70/toolkit/Controls/LevelMonitorControl.h"
#include "kv70/toolkit/Controls/ObjectBoxControl.h"
#include "kv70/toolkit/Controls/ScopeControl.h"
#include "kv70/toolkit/Controls/TreeControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/tests/product/TestProductEditor.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductProtocol.h"
#include "kv70/window/src/FileDialogX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/Window.h"

namespace toolkit_product {

namespace {

using Zh::Zbl::Rect;
using Zh::Zbl::String;

// The position of a name here is the object number that bestObject() is checked against and that
// indexes the names vector, since attach() copies the table in order. A table longer than
// kBoxNameCount does not compile, while a shorter one leaves null pointers at its end, so the two
// change together.
constexpr const char* kNames[kBoxNameCount] = {
    "Alpine Pad",    "Amber Keys",    "Analog Brass", "Arctic Bells", "Bamboo Flute", "Baritone Sax",
    "Bass Drum",     "Bell Tree",     "Blue Organ",   "Bowed Glass",  "Brass Stab",   "Bright Piano",
    "Cathedral",     "Cello Solo",    "Chamber",      "Choir Aahs",   "Clavinet",     "Crystal Pad",
    "Dark Strings",  "Deep Bass",     "Digital Harp", "Dream Pad",    "Dusty Tape",   "Echo Guitar",
    "Electric Bass", "Felt Piano",    "Field Drum",   "Glass Pad",    "Gospel Organ", "Grand Piano",
    "Hall",          "Harpsichord",   "Horn Section", "Jazz Guitar",  "Kalimba",      "Large Room",
    "Marimba",       "Muted Trumpet", "Nylon Guitar", "Oboe",         "Plate",        "Plucked Bass",
    "Rhodes",        "Saw Lead",      "Small Room",   "Spring",       "Steel Drum",   "Tape Echo",
    "Vibraphone",    "Warm Pad",
};

// N is deduced from the destination array, so the text is cut to N - 1 bytes and the zero at its
// end always fits.
template <std::size_t N> void copyNodeText(char (&out)[N], const String& text) {
    std::snprintf(out, N, "%s", String::toUtf8(text).c_str());
}

void copyWindowRect(const Rect& rect, std::int32_t (&out)[4]) {
    out[0] = rect.left;
    out[1] = rect.top;
    out[2] = rect.right;
    out[3] = rect.bottom;
}

// Each edge is a store of its own, so a reader on another thread can meet a frame that is half old
// and half new. A frame counts as published once the window id, stored after it, is seen.
void storeFrame(std::atomic<std::int32_t> (&out)[4], const platform::x11::Rect& frame) {
    out[0].store(frame.left);
    out[1].store(frame.top);
    out[2].store(frame.right);
    out[3].store(frame.bottom);
}

} // namespace

/** An unmapped window of the layer's connection whose timer, which the dialog's modal loop turns, keeps
    the running dialog's window and frames in the test's watch. */
class TreesPage::Publisher : public platform::x11::Window {
public:
    static constexpr int kTimer = 1;
    Publisher(platform::x11::Connection& connection, DialogWatch& target)
        : Window(connection, hidden()), watch(target) {
        setTimer(kTimer, std::chrono::milliseconds{15});
    }
    // A window id of 0 tells the watching thread that the dialog is over. The frames keep their
    // last values, so they mean nothing without the id.
    ~Publisher() override {
        killTimer(kTimer);
        watch.window.store(0);
    }
    // Until the modal loop has a dialog to report, the id stays 0 and the test goes on waiting.
    // Buttons 1 and 2 supply the OK and Cancel frames.
    void onTimer(int timerId) override {
        if (timerId != kTimer) return;
        const platform::x11::FileDialogWindow* dialog = Zh::Rwo::DETAIL::runningFileDialog();
        if (dialog == nullptr) return;
        storeFrame(watch.rowFrame, dialog->rowScreenFrame(watch.row));
        storeFrame(watch.okFrame, dialog->buttonScreenFrame(1));
        storeFrame(watch.cancelFrame, dialog->buttonScreenFrame(2));
        // Stored last on purpose: with sequentially consistent atomics, a thread that reads a
        // nonzero id also sees the frames stored before it.
        watch.window.store(static_cast<std::uint32_t>(dialog->id()));
    }

private:
    // Static because the constructor calls it for the base class's argument, before the Window
    // part of the object exists.
    static platform::x11::WindowStyle hidden() {
        platform::x11::WindowStyle style;
        style.isVisible = false;
        return style;
    }
    // Not owned. It is bound when the run starts, so a later kWatchDialog does not redirect a
    // running dialog, and the watch has to outlive that run.
    DialogWatch& watch;
};

TreesPage::TreesPage() = default;
TreesPage::~TreesPage() = default;

// Three levels below the hidden root: groups, kinds and sounds.
bool TreesPage::attach(EditorView& editor) {
    view = &editor;
    const std::int32_t page = pageIndexOf(kTreesPage);
    // A missing control and one of another type both end up null here, so the single test below
    // covers both.
    tree = dynamic_cast<Vesk::TreeControl*>(editor.findPageControl(page, kTree));
    box = dynamic_cast<Vesk::ObjectBoxControl*>(editor.findPageControl(page, kObjectBox));
    auto* scope = dynamic_cast<Vesk::ScopeControl*>(editor.findPageControl(page, kScope));
    auto* meter = dynamic_cast<Vesk::LevelMonitorControl*>(editor.findPageControl(page, kLevelMonitor));
    Vesk::Control* open = editor.findPageControl(page, kOpenSwitch);
    if (tree == nullptr || box == nullptr || scope == nullptr || meter == nullptr || open == nullptr)
        return false;

    tree->showRoot = false;
    const auto add = [this](Vesk::TreeNode* parent, const char* text) -> Vesk::TreeNode& {
        return tree->addNode(parent, String::fromUtf8(text));
    };
    const struct {
        const char* group;
        const char* kind;
        std::vector<const char*> sounds;
    } branches[] = {
        {"Instruments", "Keys", {"Grand Piano", "Rhodes", "Clavinet"}},
        {"Instruments", "Strings", {"Cello Solo", "Dark Strings"}},
        {"Effects", "Reverbs", {"Hall", "Plate", "Spring"}},
        {"Effects", "Delays", {"Tape Echo"}},
        {"Sounds", "Pads", {"Warm Pad", "Glass Pad"}},
    };
    Vesk::TreeNode* group = nullptr;
    for (const auto& branch : branches) {
        // Only the group added last is compared, so branches of one group must stand next to each
        // other: the five branches make three groups, but an Instruments branch after Effects
        // would start a second Instruments node. The pointer is held across later addNode() calls
        // and so relies on nodes keeping their address.
        if (group == nullptr || group->text != String::fromUtf8(branch.group))
            group = &add(nullptr, branch.group);
        Vesk::TreeNode& kind = add(group, branch.kind);
        for (const char* sound : branch.sounds)
            add(&kind, sound);
    }
    tree->invalidate(0);
    tree->addListener(this);

    // The list is complete before the box gets its address, and nothing changes it afterwards. A
    // second attach() would append all the names again.
    for (const char* name : kNames)
        names.push_back(String::fromUtf8(name));
    box->setList(&names, true);
    box->getDropDown().setFontId(kTextFont);
    box->getDropDown().setSelectedFontId(kFieldFont);
    box->addListener(this);

    // Two periods of a sine across the scope, with a gap where a value is missing.
    const std::int32_t width = scope->getRect().width();
    const std::int32_t height = scope->getRect().height();
    std::vector<std::int32_t> values(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        // 4 pi over the full width gives the two periods. A width of 0 never enters the loop, so
        // the division is not reached.
        const double phase = 4.0 * 3.14159265358979 * x / width;
        // The gap is 12 columns from the middle: 100 to 111 for a width of 200. Elsewhere the sine
        // is subtracted, as rows count downwards, and its amplitude stays about 8 rows clear of
        // the edges: a height of 100 gives a centre of 49.5 and an amplitude of 42, so rows 8 to
        // 92.
        values[static_cast<std::size_t>(x)] =
            x >= width / 2 && x < width / 2 + 12
                ? Vesk::ScopeControl::kGap
                : static_cast<std::int32_t>(
                      std::lround((height - 1) / 2.0 - (height / 2.0 - 8) * std::sin(phase)));
    }
    scope->setValues(values.data(), width);
    meter->setValues(170, meter->getRange()); // the level at two thirds, the clip light on
    open->addListener(this);
    return true;
}

bool TreesPage::controlEvent(std::int32_t controlId, std::int32_t eventId, void*) {
    if (controlId == kTree && eventId >= 100100 && eventId <= 100109) {
        // Notice 100108, for example, counts in treeNotices[8], which the test reads after
        // expanding a node; the range check above keeps the index within the ten counters.
        ++treeNotices[eventId - 100100];
    } else if (controlId == kObjectBox && eventId == Vesk::kValueCommittedNotice) {
        ++boxCommits;
        // The owner takes the chosen object: its name becomes the box's text.
        const std::int32_t object = box->bestObject();
        // The sign is tested before the cast, which would turn a negative answer into a huge
        // index.
        if (object >= 0 && static_cast<std::size_t>(object) < names.size())
            box->setText(names[static_cast<std::size_t>(object)]);
    } else if (controlId == kOpenSwitch && eventId == Vesk::kValueCommittedNotice) {
        // Only the mode is set, so a start path given earlier by kAskDialog still applies to this
        // run.
        dialogMode = Zh::Rwo::FileDialog::kOpen;
        dialogAsked = true;
    }
    return false;
}

std::intptr_t TreesPage::request(std::int32_t index, std::intptr_t value, void* ptr) {
    switch (index) {
    case kAskTreesPage:
        return ptr != nullptr && fill(*static_cast<TreesPageQuery*>(ptr)) ? 1 : 0;
    case kWatchDialog:
        // A null pointer ends the watching. The page does not own the watch.
        watch = static_cast<DialogWatch*>(ptr);
        return 1;
    case kAskDialog:
        // A value of -1 sets only the start path and leaves the run to the Open switch; 0 up to
        // kSave also asks for a run in that mode. Two requests before the next idle call make one
        // run, with the later mode and path.
        if (ptr == nullptr || value < -1 || value > Zh::Rwo::FileDialog::kSave) return 0;
        // The text is copied, so the caller's buffer may go once the request returns.
        dialogStart = static_cast<const char*>(ptr);
        if (value >= 0) {
            dialogMode = static_cast<std::int32_t>(value);
            dialogAsked = true;
        }
        return 1;
    default:
        return 0;
    }
}

void TreesPage::runDialogWhenAsked() {
    if (!dialogAsked || view == nullptr) return;
    // Cleared before the modal run, so that a call made while the dialog's loop turns finds this
    // request already taken and does not open a second dialog for it.
    dialogAsked = false;
    Zh::Rwo::FileDialog dialog;
    const Zh::Zbl::FileTypeRegistry& types = Zh::Zbl::FileTypeRegistry::global();
    dialog.addFileType(types.getGroup(1)); // audio
    dialog.addFileType(types.getGroup(0)); // all files
    dialog.setTitle(String::fromUtf8(kOpenDialogTitle).c_str());
    if (!dialogStart.empty()) {
        Zh::Zbl::Path start;
        const String text = Zh::Zbl::pathTextFromSystem(dialogStart);
        // A closing slash marks a folder to open in; without one, the last part is a file name to
        // propose, as in the test's save. The path stays set for later runs until a request
        // replaces it.
        if (dialogStart.back() == '/')
            start.setDirectory(text, true);
        else
            start.setPath(text);
        dialog.setInitialPath(start);
    }
    std::unique_ptr<Publisher> publisher;
    platform::x11::Connection* connection = Zh::Rwo::DETAIL::layerConnection();
    // The publisher must exist before run(), which blocks until the dialog ends and whose loop
    // turns the publisher's timer.
    if (watch != nullptr && connection != nullptr)
        publisher = std::make_unique<Publisher>(*connection, *watch);
    dialogChosen = dialog.run(dialogMode, &view->getWindow());
    publisher.reset();
    dialogOutcome = dialog.outcome();
    dialogResult = String::toUtf8(dialog.getResult().fullPath());
    // Counted after the results are stored, so a caller that sees the count rise can read the
    // outcome and path of that run.
    ++dialogRuns;
}

// The query's node is an input, the line to describe. Fields that have no answer, such as those of
// a line out of range or of a closed drop-down, keep what the caller put in them.
bool TreesPage::fill(TreesPageQuery& query) const {
    if (tree == nullptr || box == nullptr) return false;
    const std::vector<Vesk::TreeNode*> lines = tree->visibleNodes();
    query.lineCount = static_cast<std::int32_t>(lines.size());
    for (std::int32_t i = 0; i < 10; ++i)
        query.treeNotices[i] = treeNotices[i];
    std::int32_t top = 0;
    if (query.node >= 0 && query.node < query.lineCount && tree->lineTop(*lines[query.node], top)) {
        const Vesk::TreeNode& node = *lines[static_cast<std::size_t>(query.node)];
        const Rect& area = tree->getViewport();
        Rect line{area.left, top, area.right, top + tree->rowHeight};
        // Scrolling and depth both shift the icon: with the area at 10, no offset and an indent of
        // 16, a node of depth 2 has its icon at 42. The line's own rectangle spans the whole
        // viewport.
        const std::int32_t x = area.left + tree->getOffset().x + tree->indent * node.depth;
        Rect icon{x, top, x + tree->iconWidth(), top + tree->rowHeight};
        // The qualified name calls Control's own conversion directly, whatever TreeControl
        // declares under that name.
        tree->Vesk::Control::rectToWindow(line);
        tree->Vesk::Control::rectToWindow(icon);
        copyWindowRect(line, query.line);
        copyWindowRect(icon, query.icon);
        query.depth = node.depth;
        query.selected = node.selected;
        query.expanded = node.expanded;
        copyNodeText(query.text, node.text);
    }
    Rect field = box->getRect();
    box->Vesk::Control::rectToWindow(field);
    copyWindowRect(field, query.box);
    query.boxCommits = boxCommits;
    query.dropDownOpen = box->isDropDownOpen();
    // Taken as it is, without rectToWindow(): the test compares it directly with the field's
    // window rectangle.
    const Rect popup = box->getDropDown().getRect();
    copyWindowRect(popup, query.dropDown);
    query.matchCount = static_cast<std::int32_t>(box->getMatches().size());
    query.bestMatch = box->getBestMatch();
    // The cast gives null when no list is open, which leaves the highlighted row and the best row
    // untouched.
    if (auto* level =
            dynamic_cast<Vesk::DETAIL::MenuControl<Vesk::DETAIL::ListControlDefImpl>*>(box->getOpenList())) {
        query.highlightedRow = level->getHighlightedRow();
        if (query.bestMatch >= 0) {
            // The entry lies within the level and the level within the popup, so the three origins
            // add up: tops of 18, 1 and 100 put the row at 119 in the window.
            const Rect entry = level->entryRect(query.bestMatch);
            const Rect& at = level->getRect();
            copyWindowRect({popup.left + at.left + entry.left, popup.top + at.top + entry.top,
                            popup.left + at.left + entry.right, popup.top + at.top + entry.bottom},
                           query.bestRow);
        }
    }
    copyNodeText(query.boxText, box->getText());
    const std::int32_t best = box->bestObject();
    if (best >= 0 && static_cast<std::size_t>(best) < names.size())
        copyNodeText(query.bestText, names[static_cast<std::size_t>(best)]);
    const std::int32_t page = pageIndexOf(kTreesPage);
    // The view can be used unchecked because tree is set only in attach(), after view. A control
    // that is not found leaves its rectangle as it was.
    const auto windowRect = [&](std::int32_t id, std::int32_t(&out)[4]) {
        Vesk::Control* control = view->findPageControl(page, id);
        if (control == nullptr) return;
        Rect rect = control->getRect();
        control->rectToWindow(rect);
        copyWindowRect(rect, out);
    };
    windowRect(kScope, query.scope);
    windowRect(kLevelMonitor, query.meter);
    windowRect(kOpenSwitch, query.openSwitch);
    if (auto* meter = dynamic_cast<Vesk::LevelMonitorControl*>(view->findPageControl(page, kLevelMonitor))) {
        query.meterFrames[0] = meter->getCurrentFrame1();
        query.meterFrames[1] = meter->getCurrentFrame2();
    }
    query.dialogRuns = dialogRuns;
    query.dialogChosen = dialogChosen;
    // The test compares plain numbers, 1 for a chosen file and 2 for a cancel, so the order of the
    // enumerators matters.
    query.dialogOutcome = static_cast<std::int32_t>(dialogOutcome);
    // A longer path would be cut to the buffer, and the save test expects one of over 300
    // characters back whole.
    std::snprintf(query.dialogResult, sizeof query.dialogResult, "%s", dialogResult.c_str());
    return true;
}

} // namespace toolkit_product
