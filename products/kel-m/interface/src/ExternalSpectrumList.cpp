/*
 * Lists the sources for the external spectrum: row 0 is off, row 1 the side chain, and the rows
 * from 2 on stand for the other instances or a placeholder, with small spectra beside them.
 * followShowing() drives it: coming into view calls rebuild(), which copies the instance
 * descriptors, refills the rows and selects the one the parameter names, and going out of view
 * calls clear(). Rows hold plain pointers to descriptors owned by the list's instances vector, so
 * they must be refilled or cleared whenever it changes. A click runs through select() into the
 * parameter.
 */
#include "products/kel-m/interface/ExternalSpectrumList.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/CollisionSpectrumPlotter.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/StateHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Loaded by position, so the order must match the image enum that image() is called with, and
// there must be at least as many names as image slots.
constexpr const char* kImageNames[] = {"AnalyzerItemActive.png", "IconOff.png", "IconOff.png", "IconSideChain.png",
                                       "IconSideChainActive.png"};
constexpr int kIdleTextAlpha = 128;
constexpr float kDisplayLeft = 80.0f;
constexpr float kIconX = 6.0f;
constexpr float kIconMargin = 25.0f;
constexpr float kTextMargin = 10.0f;
constexpr std::int32_t kAnalyzerFftSize = 1024;
constexpr float kAnalyzerKaiser = 72.0f;

/** Bold texts read better than regular ones on high-density screens only. */
bool boldOnScale(gui::UserInterface& ui) { return ui.backing().scaleFactor > 1.1f; }

} // namespace

// Copies the whole source and releases its lock before returning, so the reader works on the copy
// and does not hold up the other instance. The sizes are zeroed first: without a source,
// blockData() returns null for any index.
void CopiedInstanceAudio::lock() {
    size = blocks = channels = 0;
    if (inner == nullptr) return;
    inner->lock();
    size = std::max(inner->blockSize(), 0);
    blocks = std::max(inner->blockCount(), 0);
    channels = std::max(inner->channelCount(), 0);
    samples.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(blocks) *
                   static_cast<std::size_t>(channels));
    for (std::int32_t b = 0; b < blocks; ++b)
        for (std::int32_t c = 0; c < channels; ++c) {
            // Channels lie side by side within a block: with 64 samples and 2 channels, block 3,
            // channel 1 starts at (3 * 2 + 1) * 64 = 448. blockData() must use the same formula.
            float* into = samples.data() + (static_cast<std::size_t>(b) * static_cast<std::size_t>(channels) +
                                            static_cast<std::size_t>(c)) * static_cast<std::size_t>(size);
            const float* from = inner->blockData(b, c);
            // A block the source cannot supply becomes silence; skipping it would leave samples of
            // an earlier copy in the reused buffer.
            if (from != nullptr) std::copy(from, from + size, into);
            else std::fill(into, into + size, 0.0f);
        }
    inner->unlock();
}

// The pointer is good only until the next lock(), which may resize the buffer and overwrites it.
const float* CopiedInstanceAudio::blockData(std::int32_t block, std::int32_t channel) const {
    if (block < 0 || block >= blocks || channel < 0 || channel >= channels) return nullptr;
    return samples.data() + (static_cast<std::size_t>(block) * static_cast<std::size_t>(channels) +
                             static_cast<std::size_t>(channel)) * static_cast<std::size_t>(size);
}

ExternalSpectrumList::ExternalSpectrumList(gui::UserInterface& ui, Window& window, SpectrumPlotter* mainPlotter,
                                           std::int32_t majorVersion)
    : ScrollArea(ui), owner(window), mainSpectrum(mainPlotter), major(majorVersion) {
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = ui.createBitmap();
        images[i]->loadImage(kImageNames[i]);
    }
    autoContentSize.set(false);
    autoresize.set(gui::kAnchorLeft | gui::kAnchorTop | gui::kAnchorBottom);
    setFrame(486.0f, 355.0f, kWidth, kHeight);
}

ExternalSpectrumList::~ExternalSpectrumList() {
    // The rows are children: they leave the tree before the list's base forgets its children.
    for (auto& item : items) item->parent.set(nullptr);
    items.clear();
}

std::string ExternalSpectrumList::placeholderText() const {
    char text[64];
    std::snprintf(text, sizeof text, "(No other Kel-M %d instances)", static_cast<int>(major));
    return text;
}

// The index has to equal the current row count, since row() finds rows by position. The rows are
// held by pointer, so a returned reference survives later growth of the vector.
ExternalSpectrumList::Item& ExternalSpectrumList::makeRow(std::int32_t index, const std::string& text,
                                                          SpectrumSource* source) {
    items.push_back(std::make_unique<Item>(*this, index, text, source));
    return *items.back();
}

// Existing rows are reused and never removed here. The first two are made only once, so the side
// chain source must be set before the first rebuild to reach its row.
void ExternalSpectrumList::rebuild() {
    scrollY.set(scrollY.get());
    if (items.empty()) {
        makeRow(0, "External Spectrum Off", nullptr);
        makeRow(1, "Side Chain", sideChainSource).setY(kRowHeight);
    }
    const std::int32_t wanted = parameter != nullptr ? parameter->entry() : kOff;
    // The only read of the other instances: a copy of their descriptors, taken under the instance lock.
    instances = owner.core().otherInstances();
    // Falls back to the off row when the wanted instance is not found; select() then writes kOff
    // into the parameter as well, unless row 0 is already the selected one.
    std::int32_t toSelect = wanted == kSideChain ? 1 : 0;
    const auto n = static_cast<std::int32_t>(instances.size());
    // Three instances fill rows 2 to 4; with none, row 2 remains in use for the placeholder.
    const std::int32_t lastRow = std::max<std::int32_t>(2, n + 1);
    for (std::int32_t i = 2; i <= lastRow; ++i) {
        Item& item = i < rowCount() ? row(i) : makeRow(i, std::string{}, nullptr);
        if (i - 2 < n) {
            GenericPlugin::InstanceProxy& descriptor = *instances[static_cast<std::size_t>(i - 2)];
            item.setInstance(descriptor);
            if (descriptor.instanceNumber == wanted) toSelect = i;
        } else {
            item.showPlaceholder();
        }
        item.setY(static_cast<float>(i) * kRowHeight);
    }
    for (std::int32_t i = lastRow + 1; i < rowCount(); ++i) row(i).clearInstance();
    contentHeight.set(static_cast<float>(lastRow + 1) * kRowHeight);
    sizePopup();
    scrollY.set(scrollY.get());
    // Comes after the rows are filled, because select() reads the row's instance to find the
    // parameter value.
    select(toSelect);
    scrollToVisible(row(toSelect));
    updatePlotterVisibility();
}

// Keeps the popup's bottom edge and moves its top. Here u is the height the popup needs around the
// list: two instances make four rows, so the popup asks for 4.5 rows plus u, limited by the row
// count and by a share of the space above the bottom edge.
void ExternalSpectrumList::sizePopup() {
    if (popup == nullptr) return;
    const gui::BasicRect<float> box = popup->frame.get();
    const float r = kRowHeight;
    const float u = box.height() - bounds().height();
    const float bottom = box.bottom;
    const float wanted = u + contentHeight.get() + r / 2.0f;
    const float height = wanted >= 3.0f * r + u
                             ? std::min(wanted, std::min(static_cast<float>(kMostRowsShown) * r + u,
                                                         kMostSpaceShare * bottom))
                             : 3.0f * r + u;
    popup->setFrame(box.left, bottom - height, box.width(), height);
}

// The parameter keeps its value, so the next rebuild can find the same choice again. Row 1 keeps
// its source and only has its plotters hidden.
void ExternalSpectrumList::clear() {
    if (rowCount() > 1) row(1).showPlotters(false);
    for (std::int32_t i = 2; i < rowCount(); ++i) row(i).clearInstance();
    // Destroys the descriptors, so the rows must have let go of them in the loop above.
    instances.clear();
    if (selected >= 0 && selected < rowCount()) row(selected).setSelected(false);
    // Without this reset, select() would take the same row for already selected at the next
    // rebuild and leave it without its highlight.
    selected = -1;
}

void ExternalSpectrumList::select(std::int32_t index) {
    if (index == selected || index < 0 || index >= rowCount()) return;
    if (selected >= 0 && selected < rowCount()) row(selected).setSelected(false);
    selected = index;
    Item& item = row(index);
    item.setSelected(true);
    if (parameter == nullptr) return;
    // A row from 2 on without an instance keeps this value, so selecting a placeholder means off.
    std::int32_t value = kOff;
    if (index == 1) value = kSideChain;
    else if (index >= 2 && item.instance() != nullptr) value = item.instance()->instanceNumber;
    if (parameter->entry() != value) parameter->selectValue(value);
}

// Compares by position, number and name, so a mere change of order or a renamed instance also
// makes the list out of date.
bool ExternalSpectrumList::isUpToDate() {
    const std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> now = owner.core().otherInstances();
    const auto n = static_cast<std::int32_t>(now.size());
    // Rows beyond the instances stay in the list, hidden: only the rows in use count.
    std::int32_t inUse = 0;
    while (inUse < rowCount() && row(inUse).visible.get()) ++inUse;
    if (n == 0) return inUse == 3 && row(2).instance() == nullptr;
    if (inUse != n + 2) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        const Item& item = row(i + 2);
        GenericPlugin::InstanceProxy& fresh = *now[static_cast<std::size_t>(i)];
        // A placeholder row stands where an instance has come since.
        if (item.instance() == nullptr || item.instance()->instanceNumber != fresh.instanceNumber) return false;
        if (fresh.instanceName() != item.text()) return false;
    }
    return true;
}

// Rows that only touch the edge count as in view: at a row height of 20 and a scroll of 70, row 3
// spans 60 to 80 and is shown. Row 0 is left out because it has no plotter.
void ExternalSpectrumList::updatePlotterVisibility() {
    if (items.empty()) return;
    const float r = row(0).bounds().height();
    const float top = scrollY.get();
    const float bottom = top + bounds().height();
    const bool showing = isShowing();
    for (std::int32_t i = 1; i < rowCount(); ++i) {
        const float rowTop = static_cast<float>(i) * r;
        const bool inView = showing && rowTop <= bottom && rowTop + r >= top;
        row(i).showPlotters(inView && (i == 1 || row(i).instance() != nullptr));
    }
}

// Returns the name the instance reports afterwards, not the one passed in, so the caller can show
// what was really taken. An empty result means there was nothing to rename: one of the fixed rows,
// a placeholder, or an instance that has gone.
std::string ExternalSpectrumList::renameInstance(std::int32_t index, const std::string& name) {
    if (index < 2 || index >= rowCount()) return {};
    GenericPlugin::InstanceProxy* descriptor = row(index).instance();
    if (descriptor == nullptr) return {};
    // The instance may leave the process at any time on its host's thread: it is found and renamed, and its
    // new name read, all under the one hold of the instance lock, which keeps it in the list meanwhile.
    ScopedLock guard(pluginLock());
    GenericPlugin* other = descriptor->instance();
    if (other == nullptr) return {};
    other->setInstanceName(name);
    return other->instanceName();
}

void ExternalSpectrumList::propertyChanged(AbstractProperty& property) {
    ScrollArea::propertyChanged(property);
    if (&property == &parent) {
        // The list hears of its own visibility here but of its parent's only through
        // controlChanged(), which needs this registration.
        if (gui::Control* above = parent.get()) above->addListener(*this);
        followShowing();
    } else if (&property == &visible || &property == &opacity) {
        followShowing();
    } else if (&property == &scrollY) {
        updatePlotterVisibility();
    } else if (&property == &showCollisions) {
        updatePlotterVisibility();
    }
}

void ExternalSpectrumList::controlChanged(gui::Control* control, gui::ControlChange code) {
    ScrollArea::controlChanged(control, code);
    if (control != nullptr && control == parent.get() &&
        (code == gui::ControlChange::visibilityChanged || code == gui::ControlChange::opacityChanged ||
         code == gui::ControlChange::parentChanged))
        followShowing();
}

void ExternalSpectrumList::followShowing() {
    // The window's teardown takes the list's ancestors away: that shows nothing, and the animator is gone.
    if (userInterface().isDestroying()) return;
    const bool now = isShowing();
    // Only a real change acts. Several notifications may report the same state, and a second
    // rebuild would reread the instances for nothing.
    if (now == isShown) return;
    isShown = now;
    if (now) rebuild();
    else clear();
}

// The rows.

ExternalSpectrumList::Item::Item(ExternalSpectrumList& owningList, std::int32_t row, const std::string& text,
                                 SpectrumSource* source)
    : Label(owningList.userInterface()), index(row), list(owningList) {
    autoSize.set(false);
    animator.set(owningList.animator.get());
    parent.set(&owningList);
    setFrame(0.0f, 0.0f, owningList.bounds().width(), kRowHeight);
    verticalLayout.set(gui::Layout::centre);
    idleTextAlpha.set(255.0f);
    setTextColor(gui::Color{255, 255, 255, kIdleTextAlpha});
    line(0).text.set(text);
    line(0).bold.set(boldOnScale(userInterface()) && !text.empty());
    leftMargin.set(row <= 1 ? kIconMargin : kTextMargin);

    analyzer = std::make_unique<RealTimeFrequencyAnalyzer>(1, kAnalyzerFftSize, kAnalyzerFftSize, kAnalyzerKaiser);
    analyzer->setWindow(RealTimeFrequencyAnalyzer::kKaiserWindow, kAnalyzerKaiser);
    analyzer->fftSize.set(kAnalyzerFftSize);
    display = std::make_unique<FrequencySpectrumDisplay>(userInterface(), owningList.animator.get());
    display->parent.set(this);
    const float pixel = 1.0f / std::max(userInterface().backing().scaleFactor, 1.0f);
    // One device pixel is left free at the bottom for the separator that draw() puts there.
    display->setFrame(kDisplayLeft, 0.0f, bounds().width() - kDisplayLeft, kRowHeight - pixel);
    display->gridColor.set(gui::Color{255, 255, 255, 38});
    display->opacity.set(255);
    display->scaleAlpha.set(0); // a row has no room for frequency labels
    // Row 0 gets no plotter, and the collision plotter also needs a main spectrum, so other
    // methods must test both for null.
    if (row != 0) {
        plotter = std::make_unique<SpectrumPlotter>(*display, source != nullptr ? source : &analyzer->measurement(0));
        plotter->lineWidth.set(1.0f);
        display->addPlotter(*plotter);
        if (SpectrumPlotter* main = owningList.mainSpectrumPlotter()) {
            collisionPlotter = std::make_unique<CollisionSpectrumPlotter>(*display, *plotter, *main);
            collisionPlotter->lineColor.set(kCollisionColor);
            collisionPlotter->fillColor.set(kCollisionColor);
            display->addPlotter(*collisionPlotter);
        }
    }
    // Only a row made with a source shows its display from the start; instance rows get theirs in
    // setInstance().
    display->visible.set(source != nullptr);
    updateColours();
}

ExternalSpectrumList::Item::~Item() {
    if (display != nullptr) {
        // The display was given references to the plotters, so they are taken out before the
        // members are destroyed.
        if (collisionPlotter != nullptr) display->removePlotter(*collisionPlotter);
        if (plotter != nullptr) display->removePlotter(*plotter);
        display->parent.set(nullptr);
    }
    parent.set(nullptr);
}

std::string ExternalSpectrumList::Item::text() const { return line(0).text.get(); }

// Keeps the descriptor's address, so it must outlive the row's use of it. The plotters start
// hidden; updatePlotterVisibility() at the end of rebuild() turns on those in view.
void ExternalSpectrumList::Item::setInstance(GenericPlugin::InstanceProxy& descriptor) {
    shown = &descriptor;
    line(0).text.set(descriptor.instanceName());
    line(0).bold.set(false);
    const bool valid = kOutputSource < static_cast<std::int32_t>(descriptor.sources.size());
    copiedAudio.setSource(valid ? descriptor.sources[static_cast<std::size_t>(kOutputSource)].get() : nullptr);
    // The analyzer reads through the copying source, not from the instance directly. A descriptor
    // without the output source leaves it with nothing to read.
    analyzer->measurement(0).setSource(valid ? &copiedAudio : nullptr);
    showPlotters(false);
    display->visible.set(true);
    visible.set(true);
    enabled.set(true);
}

void ExternalSpectrumList::Item::showPlaceholder() {
    shown = nullptr;
    copiedAudio.setSource(nullptr);
    analyzer->measurement(0).setSource(nullptr);
    showPlotters(false);
    display->visible.set(false);
    line(0).text.set(list.placeholderText());
    line(0).bold.set(boldOnScale(userInterface()));
    visible.set(true);
    enabled.set(false);
}

void ExternalSpectrumList::Item::clearInstance() {
    shown = nullptr;
    copiedAudio.setSource(nullptr);
    analyzer->measurement(0).setSource(nullptr);
    showPlotters(false);
    display->visible.set(false);
    // Rows beyond the instances stay in the list, out of sight, for the next rebuild.
    if (index >= 2) visible.set(false);
    // The list's own index is reset together with the row's flag; otherwise select() would return
    // early for this row later.
    if (selectedFlag) {
        setSelected(false);
        if (list.selected == index) list.selected = -1;
    }
    updateColours();
}

void ExternalSpectrumList::Item::showPlotters(bool shown_) {
    if (plotter != nullptr) plotter->visible.set(shown_);
    // The collision setting is applied here, which is why a change of showCollisions runs
    // updatePlotterVisibility() again.
    if (collisionPlotter != nullptr) collisionPlotter->visible.set(shown_ && list.showCollisions.get());
}

// Changes the row alone; the caller has to keep the list's selected index in step.
void ExternalSpectrumList::Item::setSelected(bool isOn) {
    selectedFlag = isOn;
    gui::animateInt(animator.get(), selectionFade, isOn ? 255 : 0, this, 0, 1, alive);
    invalidateRect(bounds());
    updateColours();
}

int ExternalSpectrumList::Item::textAlphaNow() const {
    if (selectedFlag) return 255;
    return isHovered() ? 255 : kIdleTextAlpha;
}

void ExternalSpectrumList::Item::updateColours() {
    const int a = textAlphaNow();
    gui::Color colour{255, 255, 255, static_cast<std::uint8_t>(a)};
    if (selectedFlag && index != 0) colour = kSelectedText;
    setTextColor(colour);
    if (plotter != nullptr) {
        // Scales the text alpha down to at most 200: 255 gives 51128 / 255 = 200, and the idle 128
        // gives 25728 / 255 = 100.
        const int lineAlpha = (a * 200 + 128) / 255;
        const gui::Color line{colour.red, colour.green, colour.blue, static_cast<std::uint8_t>(lineAlpha)};
        if (isShowing()) gui::animateColorProperty(animator.get(), plotter->lineColor, line, this, 0, alive);
        else plotter->lineColor.set(line);
    }
}

void ExternalSpectrumList::Item::clicked() {
    Label::clicked();
    // The selection comes first, because the undo state below is stored only if the history has
    // changed. A selection made by rebuild() does not pass through here and stores none.
    list.select(index);
    GenericPlugin& core = list.owner.core();
    if (list.parameter != nullptr && core.undoHistory() != nullptr && core.undoHistory()->hasChanged())
        list.owner.storeUndoState(list.parameter->name());
}

void ExternalSpectrumList::Item::doubleClicked() {
    // The fixed rows and the placeholder have no instance, so they cannot be renamed. From here
    // the popup is held until fireEditingEnded() releases it, with the renaming flag pairing the
    // two.
    if (shown == nullptr || !enabled.get()) return;
    renaming = true;
    list.owner.holdPopup(true);
    editable.set(true);
    beginEditing(0);
}

void ExternalSpectrumList::Item::fireTextEdited() {
    if (renaming && editor() != nullptr) {
        const std::string reported = list.renameInstance(index, editor()->text().text.get());
        // Shows the name as the instance took it; an empty reply leaves the line as it is.
        if (!reported.empty()) line(0).text.set(reported);
    }
    Label::fireTextEdited();
}

void ExternalSpectrumList::Item::fireEditingEnded() {
    Label::fireEditingEnded();
    // An edit that did not begin with a double click has not held the popup, so it must not
    // release it.
    if (!renaming) return;
    renaming = false;
    editable.set(false);
    list.owner.holdPopup(false);
}

void ExternalSpectrumList::Item::mouseEntered() {
    Label::mouseEntered();
    updateColours();
}

void ExternalSpectrumList::Item::mouseExited() {
    Label::mouseExited();
    updateColours();
}

void ExternalSpectrumList::Item::draw(gui::Canvas& canvas) {
    const float scale = std::max(userInterface().backing().scaleFactor, 1.0f);
    const gui::BasicRect<float> box = bounds();
    const float pixel = 1.0f / scale;
    canvas.fillRect({box.left, box.bottom - pixel, box.right, box.bottom}, kSeparatorColor);
    const int s = selectionFade;
    if (index != 0 && s > 0) {
        const gui::Bitmap& back = list.image(kSelectedBackground);
        canvas.drawBitmap(back, back.pointBounds(), {0.0f, 0.0f}, s);
    }
    if (index <= 1) {
        const gui::Bitmap& normal = list.image(index == 0 ? kOffIcon : kSideChainIcon);
        const gui::Bitmap& active = list.image(index == 0 ? kOffIconSelected : kSideChainIconSelected);
        const gui::BasicRect<float> icon = normal.pointBounds();
        // Centres the icon and puts it on a whole device pixel; adding 0.75 rounds up from a
        // quarter on. A gap of 4.5 becomes 5 at scale 1 and stays 4.5 at scale 2.
        const float y = std::floor(((box.height() - icon.height()) / 2.0f) * scale + 0.75f) / scale;
        const gui::BasicRect<float> at{kIconX, y, kIconX + icon.width(), y + icon.height()};
        // The normal icon fades out as the active one fades in: with a text alpha of 128 and s =
        // 51 it is drawn at 128 * 204 / 255 = 102.
        canvas.drawBitmap(normal, at, {0.0f, 0.0f}, textAlphaNow() * (255 - s) / 255);
        if (s > 0) canvas.drawBitmap(active, at, {0.0f, 0.0f}, s);
    }
    // Drawn last so that the text lies over the background and the icon.
    Label::draw(canvas);
}
