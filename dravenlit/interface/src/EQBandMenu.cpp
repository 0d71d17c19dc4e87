/*
 * Fills the equalizer editor's band menu and carries out its commands. The menu lives in tools
 * created on first use; opening it selects and focuses a band, and updateBandMenu then rewrites
 * texts, ticks, visibility and submenus from that band and the channel layout. A chosen item
 * returns through bandMenuItemChosen, which takes the direction of a toggle from the focused band
 * but writes to the selected bands that are in use. After an action the result curves are updated
 * and, unless the action says otherwise, an undo step is stored. Focus must be settled before the
 * menu is filled, since filling and acting both read it.
 */
#include "dravenlit/interface/EQBandMenu.h"

#include "EQControllerShapes.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace eq_detail;
using namespace eqmenu;

namespace {

using ShapeParameter = IndexedPluginParameter<AnalogFilterPrototype::Shape>;
using SlopeParameter = IndexedPluginParameter<EQFilter::Slope>;
using EnableParameter = IndexedPluginParameter<ItemEnableState>;

// The position in this table is the item's index: bandTools() inserts entry i as item i, while the
// rest of the code finds items through the kMenu constants. Reordering the texts without the
// constants would attach commands to the wrong labels.
const char* const kItemTexts[kMenuItemCount] = {"Disable",
                                                "Invert Gain",
                                                "Disable Dynamics",
                                                "Make Dynamic",
                                                "-",
                                                "Shape",
                                                "Slope",
                                                "Stereo Placement",
                                                "Speakers",
                                                "Reset Placement/Speakers",
                                                "Gain-Q Interaction",
                                                "-",
                                                "Split",
                                                "Delete"};

// These sets go only with stereo placement. Choosing another placement moves such a band to set 1,
// and choosing such a set puts the placement back to stereo.
bool isSingleSpeakerSet(int set) {
    return set == 2 || set == 3 || set == 9;
}

// Left pairs with Right and Mid with Side, in both directions. Any other placement, stereo
// included, gives Right, the partner of the Left that splitSelectedBands gives a stereo band.
int oppositePlacement(int placement) {
    switch (placement) {
    case EQController::kLeft:
        return EQController::kRight;
    case EQController::kRight:
        return EQController::kLeft;
    case EQController::kMid:
        return EQController::kSide;
    case EQController::kSide:
        return EQController::kMid;
    default:
        return EQController::kRight;
    }
}

/** The parameter index of an enumerated slot's enumerator (the first entry when the table lacks it). */
float indexOfEnumerator(const EQController::Curve& band, int slot, int enumerator) {
    const AbstractPluginParameter* p = band.parameter(slot);
    if (slot == EQController::kShape)
        if (const auto* s = dynamic_cast<const ShapeParameter*>(p))
            return static_cast<float>(s->indexOfValue(static_cast<AnalogFilterPrototype::Shape>(enumerator)));
    if (slot == EQController::kSlope)
        if (const auto* s = dynamic_cast<const SlopeParameter*>(p))
            return static_cast<float>(s->indexOfValue(static_cast<EQFilter::Slope>(enumerator)));
    if (slot == EQController::kEnabled)
        if (const auto* s = dynamic_cast<const EnableParameter*>(p))
            return static_cast<float>(s->indexOfValue(static_cast<ItemEnableState>(enumerator)));
    // Other slots end here, and so does an enumerated slot whose parameter is absent or of another
    // type, because the casts then give null. The enumerator itself then serves as the index.
    return static_cast<float>(enumerator);
}

// The filter's shape must accept the slope, and the band's slope parameter must be able to express
// it. Without a slope parameter the band can only keep the slope it has.
bool isSlopeAvailable(const EQController::Curve& band, int slope) {
    if (!EQFilter::isSlopeApplicable(band.shape(), slope)) return false;
    const AbstractPluginParameter* p = band.parameter(EQController::kSlope);
    if (p == nullptr) return slope == band.slope();
    const float index = indexOfEnumerator(band, EQController::kSlope, slope);
    // A slope missing from the table gets the first entry's index, so the index alone proves
    // nothing. Translating it back must return the same slope: if slope 5 were missing and the
    // first entry held 1, the way back would give 1 and the slope would be refused.
    return nearest(band.resolveSlotValue(EQController::kSlope, index)) == slope && index >= p->minimum() &&
           index <= p->maximum();
}

} // namespace

// ----- owned parts

EQController::BandTools::BandTools(EQController& owner) : editor(owner), labels(owner) {}

// The timer is held by a plain pointer, so the liveness token taken at its creation tells whether
// it still exists. Deleting without that test could destroy it twice.
EQController::BandTools::~BandTools() {
    if (!grabTimerAlive.expired()) delete grabTimer;
}

// The order matters: the closing flag is set first, endSolo then runs while the tools still exist,
// and the delete comes last because both steps use the object.
void EQController::BandToolsDeleter::operator()(BandTools* t) const {
    if (t == nullptr) return;
    // The window closes while the solo button is held: the solo must not stay on in the plug-in.
    t->closing = true;
    t->editor.endSolo();
    delete t;
}

// The first call creates the menu, its items and the grab timer; later calls return the same
// tools. The event accessors below come through here too, so merely asking for an event such as
// soloEnded builds the whole set.
EQController::BandTools& EQController::bandTools() {
    if (!tools) {
        tools.reset(new BandTools(*this));
        BandTools& t = *tools;
        t.menu = userInterface().createPopupMenu();
        for (int i = 0; i < kMenuItemCount; ++i) {
            auto item = std::make_unique<gui::MenuItem>(
                kItemTexts[i], NotifyEvent::bind(*this, &EQController::bandMenuItemChosen));
            // The menu takes ownership of the item, and the tools keep only its address.
            // bandMenuItemChosen later compares the sender with these addresses to learn which
            // command was chosen.
            t.items[static_cast<std::size_t>(i)] = &t.menu->insertItem(i, std::move(item));
        }
        t.grabTimer = userInterface().createTimer();
        t.grabTimerAlive = t.grabTimer->liveness();
        t.grabTimer->interval.set(1000);
        t.grabTimer->tick.setHandler(NotifyEvent::bind(*this, &EQController::grabTimerFired));
    }
    return *tools;
}

gui::PopupMenu& EQController::bandMenu() {
    return *bandTools().menu;
}

NotifyEvent& EQController::gainQInteractionToggled() {
    return bandTools().gainQInteractionToggled;
}

NotifyEvent& EQController::spectrumModeChanged() {
    return bandTools().spectrumModeChanged;
}

NotifyEvent& EQController::soloEnded() {
    return bandTools().soloEnded;
}

// Asks without creating the tools. When they do not exist, nobody can have subscribed through
// gainQInteractionToggled(), so the answer is no.
bool EQController::handlesGainQInteractionToggle() const {
    return tools && tools->gainQInteractionToggled.isHandled();
}

// ----- channel layout

void EQController::setChannelLayout(int layout) {
    // A layout of -1 means that none is set: the channel count becomes 0 and appliesInLayout
    // accepts each band. Values below -1 or past the table are ignored and leave the current
    // layout in place.
    if (layout < -1 || layout >= chl::kLayoutCount) return;
    channelLayout = layout;
    channelCount = layout < 0 ? 0 : chl::kLayoutChannelCounts[layout];
    for (auto& c : bandCurves)
        c->invalidate();
    updateResultCurves();
    for (auto& r : results)
        r->valid = false;
    repaint();
}

// A band applies when its speaker set has a speaker in the layout and its placement makes sense
// there. Stereo placement passes the second test; another one needs a layout other than 0 and a
// set that is not a single speaker. Left on set 2 is therefore refused even where the layout
// contains that speaker.
bool EQController::appliesInLayout(const Curve& band) const {
    if (channelLayout < 0) return true;
    const int speakers = nearest(band.value(kSpeakers));
    const bool placed = nearest(band.value(kStereoPlacement)) == kStereo ||
                        (channelLayout != 0 && !isSingleSpeakerSet(speakers));
    return placed && chl::layoutHasSpeakerInSet(speakers, channelLayout);
}

// ----- filling the menu

void EQController::bandMenuOpening() {
    // A band under a mouse press takes precedence over the one the value display belongs to. If
    // neither gives a valid index, the selection, the focus and the menu stay as they were.
    const int band = pressedBand >= 0 ? pressedBand : valueDisplayBand;
    if (band < 0 || band >= static_cast<int>(bandCurves.size())) return;
    // Selected before it is focused, so that the rest of the selection stays.
    bandCurves[static_cast<std::size_t>(band)]->selected.set(true);
    setFocusedBand(band);
    // The product's band controls follow the focus before the menu shows their band's values.
    deliverSelectionChanged();
    updateBandMenu();
}

void EQController::showBandMenu(gui::BasicPoint<float> windowPoint) {
    gui::PopupMenu& menu = bandMenu();
    bandMenuOpening();
    // The commands read the focused band, so without one the menu is not shown.
    if (focusedBand < 0) return;
    menu.show({windowPoint.x, windowPoint.y, windowPoint.x + 1.0f, windowPoint.y + 1.0f});
}

// Rebuilds one submenu from the focused band's parameter. The old entries are dropped first, so
// nothing is left from a band with another table, and without a parameter the whole item is
// hidden.
void EQController::buildParameterSubmenu(int item, int slot) {
    BandTools& t = bandTools();
    gui::MenuItem& sub = *t.items[static_cast<std::size_t>(item)];
    sub.clear();
    const Curve* focusedCurve =
        focusedBand >= 0 ? bandCurves[static_cast<std::size_t>(focusedBand)].get() : nullptr;
    const AbstractPluginParameter* p = focusedCurve != nullptr ? focusedCurve->parameter(slot) : nullptr;
    if (p == nullptr) {
        sub.visible.set(false);
        return;
    }
    const bool lfe = channelLayout >= 0 && chl::layoutHasSpeakerInSet(2, channelLayout);
    const auto hasSet = [this](int set) {
        return channelLayout >= 0 && chl::layoutHasSpeakerInSet(set, channelLayout);
    };
    const int current = nearest(focusedCurve->value(slot));
    for (int i = nearest(p->minimum()); i <= nearest(p->maximum()); ++i) {
        int tag = i;
        std::string label = p->displayText(static_cast<float>(i));
        bool offered = true;
        if (slot == kShape || slot == kSlope) {
            // The loop counts parameter indices, but the tag holds the enumerator behind the
            // index. Selected bands may have different tables, and setSelectedBandsValue turns the
            // enumerator back into each band's own index. The tick further down compares i,
            // because the band's value is an index too.
            tag = nearest(focusedCurve->resolveSlotValue(slot, static_cast<float>(i)));
            for (const auto& c : bandCurves) {
                if (!c->selected.get() || !c->isUsed()) continue;
                // One selected band that cannot take the shape or slope is enough to drop the
                // entry.
                offered = offered && (slot == kShape ? c->isShapeAvailable(tag) : isSlopeAvailable(*c, tag));
            }
        } else if (slot == kSpeakers) {
            if (i == 1 && !lfe) label = "All Speakers";
            // Set 0 is offered only when the layout also has a speaker of set 2, while set 1 is
            // offered without that speaker in any case. With no layout both lfe and hasSet are
            // false, so only entry 1 remains and the count test at the end hides the submenu.
            offered = i == 1 ? !lfe || hasSet(1) : i == 0 ? lfe && hasSet(0) : hasSet(i);
        }
        if (!offered) continue;
        auto entry = std::make_unique<gui::MenuItem>(
            label, NotifyEvent::bind(*this, &EQController::bandMenuItemChosen));
        entry->tag.set(tag);
        entry->ticked.set(i == current);
        sub.insertItem(sub.count(), std::move(entry));
    }
    // A single entry leaves nothing to choose, so the submenu needs at least two to be shown.
    sub.visible.set(sub.count() > 1);
}

void EQController::updateBandMenu() {
    BandTools& t = bandTools();
    if (focusedBand < 0 || focusedBand >= static_cast<int>(bandCurves.size())) return;
    const Curve& f = *bandCurves[static_cast<std::size_t>(focusedBand)];
    const auto item = [&t](int i) -> gui::MenuItem& { return *t.items[static_cast<std::size_t>(i)]; };
    item(kMenuDisable).text.set(f.enableState() == 1 ? "Disable" : "Enable");
    item(kMenuDisable).enabled.set(f.parameter(kEnabled) != nullptr);
    item(kMenuDisableDynamics).visible.set(false);
    item(kMenuMakeDynamic).visible.set(f.parameter(kDynamicRange) != nullptr);
    if (item(kMenuMakeDynamic).visible.get()) {
        if (f.isDynamic()) {
            item(kMenuMakeDynamic).text.set("Clear Dynamics");
            item(kMenuDisableDynamics).visible.set(true);
            item(kMenuDisableDynamics)
                .text.set(nearest(f.value(kDynamicsEnabled)) == 1 ? "Disable Dynamics" : "Enable Dynamics");
        } else {
            item(kMenuMakeDynamic).text.set("Make Dynamic");
        }
    }
    // The submenus are built before the layout is looked at, because building sets their
    // visibility. The steps below may then hide them again; in the reverse order the build would
    // undo that.
    buildParameterSubmenu(kMenuShape, kShape);
    buildParameterSubmenu(kMenuSlope, kSlope);
    buildParameterSubmenu(kMenuPlacement, kStereoPlacement);
    buildParameterSubmenu(kMenuSpeakers, kSpeakers);
    // A band that does not apply in the layout gets the reset command instead of the two submenus.
    // Otherwise placement needs at least two channels and the speaker choice at least three.
    if (appliesInLayout(f)) {
        item(kMenuResetPlacement).visible.set(false);
        if (channelCount <= 1) item(kMenuPlacement).visible.set(false);
        if (channelCount <= 2) item(kMenuSpeakers).visible.set(false);
        if (item(kMenuPlacement).visible.get())
            for (int i = 0; i < 2 && i < item(kMenuPlacement).count(); ++i) {
                static const char* const names[2][2] = {{"Left", "Right"}, {"Mid", "Side"}};
                // Only the first two entries are renamed. With stereoMode 1 they read Mid and
                // Side, with another mode Left and Right; their tags stay the same.
                item(kMenuPlacement).item(i)->text.set(names[stereoMode == 1 ? 1 : 0][i]);
            }
    } else {
        item(kMenuResetPlacement).visible.set(true);
        item(kMenuPlacement).visible.set(false);
        item(kMenuSpeakers).visible.set(false);
    }
    item(kMenuGainQInteraction).ticked.set(gainQInteraction);
    item(kMenuGainQInteraction).visible.set(handlesGainQInteractionToggle());
    item(kMenuSplit).visible.set(splitEnabler != nullptr && channelCount > 1);
    const AbstractPluginParameter* enable = f.parameter(kEnabled);
    // Deleting needs a place to record that a band is gone: either a used parameter or an enable
    // parameter that reaches 2, the state removeSelectedBands sets.
    item(kMenuDelete)
        .visible.set(f.parameter(kUsed) != nullptr || (enable != nullptr && enable->maximum() == 2.0f));
    // The separators come last because they follow the visibility of the items beside them, which
    // must be settled first.
    item(kMenuFirstSeparator).visible.set(item(kMenuInvertGain).visible.get());
    item(kMenuSecondSeparator).visible.set(item(kMenuSplit).visible.get() || item(kMenuDelete).visible.get());
}

// ----- actions

void EQController::setSelectedBandsValue(int slot, float value) {
    for (auto& c : bandCurves)
        if (c->selected.get() && c->isUsed()) {
            const bool enumerated = slot == kShape || slot == kSlope || slot == kEnabled;
            // For shape, slope and enable state the value passed in is an enumerator and is
            // translated for each band separately. The same shape can sit at index 3 in one band's
            // table and at 5 in another's. Other slots take the value as it is.
            c->setValue(slot, enumerated ? indexOfEnumerator(*c, slot, nearest(value)) : value, 2);
        }
}

// Changes the sign of both the gain and the dynamic range, so a band at +6 with a range of -3
// becomes -6 with +3. Bands whose shape has no gain are left alone.
void EQController::invertSelectedGains() {
    editSink.beginChange();
    for (auto& c : bandCurves) {
        if (!c->selected.get() || !c->isUsed() || !isGainShape(c->shape())) continue;
        if (c->parameter(kGain) != nullptr) c->setValue(kGain, -c->value(kGain), 2);
        if (c->parameter(kDynamicRange) != nullptr) c->setValue(kDynamicRange, -c->value(kDynamicRange), 2);
    }
    editSink.endChange();
}

void EQController::toggleSelectedDynamics() {
    if (countSelectedBands() == 0 || focusedBand < 0) return;
    // The focused band decides for the whole selection, so a mixed selection ends up in one state
    // instead of each band flipping its own.
    const bool clear = bandCurves[static_cast<std::size_t>(focusedBand)]->isDynamic();
    editSink.beginChange();
    for (auto& c : bandCurves) {
        if (!c->selected.get() || !c->isUsed() || !isGainShape(c->shape())) continue;
        if (clear) {
            c->setValue(kDynamicRange, 0.0f, 2);
            // The range goes to 0 and the dynamics switch to 1. Making the band dynamic later sets
            // only the range, so the switch has to be left on here.
            c->setValue(kDynamicsEnabled, 1.0f, 2);
            if (c->index == hoveredBand && bandValueDisplay() != nullptr) c->refreshValueDisplay();
        } else if (c->value(kDynamicRange) == 0.0f) {
            const float gain = c->value(kGain);
            const float range = std::max(std::abs(gain) / 3.0f, gainRange.get() / 8.0f);
            c->setValue(kDynamicRange, gain > 0.0f ? range : -range, 2);
        }
    }
    editSink.endChange();
    if (!clear) {
        // The new ranges may reach beyond the display: it re-adjusts once, with no history of this.
        clearRangeHistoryAndMark();
        adjustGainRange(maxAbsBandValue(defaultResultCurve(), 3));
        clearRangeHistory();
    }
}

// Splits each selected band into two with opposite placements. The result tells bandMenuItemChosen
// whether to store an undo step.
bool EQController::splitSelectedBands() {
    if (splitEnabler == nullptr) return false;
    std::vector<Curve*> selection;
    int freeBands = 0;
    for (auto& c : bandCurves) {
        if (c->selected.get() && c->isUsed()) selection.push_back(c.get());
        if (!c->isUsed()) ++freeBands;
    }
    // Each selected band needs a free one for its copy. This is checked before the first edit, so
    // a selection that does not fit is refused whole instead of being split halfway.
    if (selection.empty() || freeBands < static_cast<int>(selection.size())) return false;
    // Free bands are handed out in order of frequency. The stable sort keeps bands of equal
    // frequency in their band order.
    std::stable_sort(selection.begin(), selection.end(), [](const Curve* a, const Curve* b) {
        return a->value(kFrequency) < b->value(kFrequency);
    });
    editSink.beginChange();
    for (Curve* c : selection) {
        // A stereo band becomes Left before it is copied, so its copy ends up Right. A band
        // already on Mid stays there and its copy goes to Side. The copy's placement is written
        // after the other slots because the loop has just given it the original's.
        if (nearest(c->value(kStereoPlacement)) == kStereo) c->setValue(kStereoPlacement, kLeft, 2);
        const int copyIndex = firstFreeBand(defaultResultCurve());
        if (copyIndex < 0) break;
        Curve& copy = *bandCurves[static_cast<std::size_t>(copyIndex)];
        for (int s = 0; s < kSlotCount; ++s)
            if (c->parameter(s) != nullptr) copy.setValue(s, c->value(s), 2);
        copy.setValue(kStereoPlacement,
                      static_cast<float>(oppositePlacement(nearest(c->value(kStereoPlacement)))), 2);
    }
    editSink.endChange();
    return true;
}

void EQController::removeSelectedBands() {
    if (countSelectedBands() == 0) return;
    // Noted before the removal, since the test depends on the selection as it is now.
    const bool focusedRemoved =
        focusedBand >= 0 && bandCurves[static_cast<std::size_t>(focusedBand)]->selected.get();
    // The focused band goes last, so a host that shows the last touched parameter lands on it.
    editSink.beginChange();
    for (auto& c : bandCurves)
        if (c->index != focusedBand && c->selected.get() && c->isUsed()) c->setEnableState(2);
    if (focusedRemoved && bandCurves[static_cast<std::size_t>(focusedBand)]->isUsed())
        bandCurves[static_cast<std::size_t>(focusedBand)]->setEnableState(2);
    editSink.endChange();
    editSink.storeUndoState();
    anchorBand = -1;
    if (!focusedRemoved) return;
    // The focus moves to the remaining band with the highest frequency: with bands at 100 Hz and 1
    // kHz left, the latter gets it. If none remains, next stays -1 and the focus is cleared.
    int next = -1;
    for (const auto& c : bandCurves)
        if (c->isUsed() && (next < 0 || c->value(kFrequency) >
                                            bandCurves[static_cast<std::size_t>(next)]->value(kFrequency)))
            next = c->index;
    setFocusedBand(next);
}

// The sender is either a top-level item, found by its address, or a submenu entry, found by its
// parent. For an entry the tag carries the chosen value.
void EQController::bandMenuItemChosen(void* sender) {
    if (!tools || sender == nullptr) return;
    BandTools& t = *tools;
    auto* chosen = static_cast<gui::MenuItem*>(sender);
    int index = -1;
    for (int i = 0; i < kMenuItemCount; ++i)
        if (t.items[static_cast<std::size_t>(i)] == chosen) index = i;
    int submenu = -1;
    for (int i : {kMenuShape, kMenuSlope, kMenuPlacement, kMenuSpeakers})
        if (chosen->parentMenu() == t.items[static_cast<std::size_t>(i)]) submenu = i;
    if (focusedBand < 0 || focusedBand >= static_cast<int>(bandCurves.size())) return;
    const Curve& f = *bandCurves[static_cast<std::size_t>(focusedBand)];
    const int tag = chosen->tag.get();
    const auto eachSelected = [this](auto&& action) {
        for (auto& c : bandCurves)
            if (c->selected.get() && c->isUsed()) action(*c);
    };
    bool undo = true;
    switch (submenu >= 0 ? submenu : index) {
    case kMenuDisable:
        setSelectedBandsValue(kEnabled, f.enableState() == 1 ? 0.0f : 1.0f);
        break;
    case kMenuInvertGain:
        invertSelectedGains();
        break;
    case kMenuDisableDynamics: {
        // Returning from inside the switch skips the curve update, the repaint and the undo step,
        // because nothing has changed.
        if (countSelectedBands() == 0 || !f.isDynamic()) return;
        const float on = nearest(f.value(kDynamicsEnabled)) != 1 ? 1.0f : 0.0f;
        editSink.beginChange();
        eachSelected([on](Curve& c) {
            if (c.isDynamic()) c.setValue(kDynamicsEnabled, on, 2);
        });
        editSink.endChange();
        break;
    }
    case kMenuMakeDynamic:
        if (countSelectedBands() == 0) return;
        toggleSelectedDynamics();
        break;
    case kMenuShape:
    case kMenuSlope:
        // The top-level item only opens its submenu. Without an entry there is no tag to apply,
        // here and in the two cases below.
        if (submenu < 0) return;
        setSelectedBandsValue(submenu == kMenuShape ? kShape : kSlope, static_cast<float>(tag));
        break;
    case kMenuPlacement:
        if (submenu < 0) return;
        eachSelected([tag](Curve& c) { c.setValue(kStereoPlacement, static_cast<float>(tag), 2); });
        // One speaker can only be processed whole.
        if (tag != kStereo)
            eachSelected([](Curve& c) {
                if (isSingleSpeakerSet(nearest(c.value(kSpeakers)))) c.setValue(kSpeakers, 1.0f, 2);
            });
        break;
    case kMenuSpeakers:
        if (submenu < 0) return;
        eachSelected([tag](Curve& c) {
            c.setValue(kSpeakers, static_cast<float>(tag), 2);
            // The reverse of the rule above: a single speaker forces the placement back to stereo.
            if (isSingleSpeakerSet(tag)) c.setValue(kStereoPlacement, kStereo, 2);
        });
        break;
    case kMenuResetPlacement:
        eachSelected([](Curve& c) {
            c.setValue(kSpeakers, 1.0f, 2);
            c.setValue(kStereoPlacement, kStereo, 2);
        });
        break;
    case kMenuGainQInteraction:
        // This toggles a setting of the editor and not a band value, so there is nothing to undo.
        gainQInteraction = !gainQInteraction;
        t.gainQInteractionToggled.fire(this);
        undo = false;
        break;
    case kMenuSplit:
        undo = splitSelectedBands();
        break;
    case kMenuDelete:
        removeSelectedBands();  // stores its own undo step
        undo = false;
        break;
    default:
        // Separators and unknown senders arrive here and leave the editor untouched.
        return;
    }
    updateResultCurves();
    for (auto& r : results)
        r->valid = false;
    repaint();
    if (undo) editSink.storeUndoState();
}
