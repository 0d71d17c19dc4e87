#pragma once

#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/ScrollArea.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CollisionSpectrumPlotter;
class FrequencySpectrumDisplay;
class RealTimeFrequencyAnalyzer;
class SpectrumPlotter;
class SpectrumSource;

namespace gui {
class Bitmap;
}

/** The list in the analyser pop-up from which the user picks the external spectrum: off, the side chain, or
    the output of another Kel-M instance of this process. Each row shows a small live spectrum of its source
    with its collisions against this instance's spectrum. The other instances are read only under the
    process-wide instance lock, and only to copy their descriptors or rename one: the analyses and the drawing
    run on the copies, whose sources take the lock only for one frame's read. Interface thread. */
class ExternalSpectrumList : public gui::ScrollArea {
public:
    /** What the list needs of the window that holds it. */
    class Window {
    public:
        virtual ~Window() = default;
        /** This instance's core, whose list of other instances the rows show. */
        virtual GenericPlugin& core() = 0;
        /** One undo step named after the parameter, stored after a click changed the selection. */
        virtual void storeUndoState(const std::string& name) = 0;
        /** While held, the analyser pop-up stays open (a row's name is being typed). */
        virtual void holdPopup(bool held) = 0;
    };

    class Item;

    static constexpr float kWidth = 245.0f;
    static constexpr float kHeight = 106.0f;
    static constexpr float kRowHeight = 36.0f;
    static constexpr std::int32_t kOff = -1;
    static constexpr std::int32_t kSideChain = -2;
    /** The pop-up never grows beyond this many rows, nor beyond this share of the space above its bottom. */
    static constexpr std::int32_t kMostRowsShown = 12;
    static constexpr float kMostSpaceShare = 0.75f;
    /** Index of the other instance's recorded output among its audio sources (input, output, side chain). */
    static constexpr std::int32_t kOutputSource = 1;
    enum Image { kSelectedBackground = 0, kOffIcon, kOffIconSelected, kSideChainIcon, kSideChainIconSelected };

    /** mainSpectrum: the plotter of this instance's signal, against which rows mark collisions (may be null:
        no collision plotters). majorVersion: the product's, for the placeholder. */
    ExternalSpectrumList(gui::UserInterface& ui, Window& window, SpectrumPlotter* mainSpectrum,
                         std::int32_t majorVersion);
    ~ExternalSpectrumList() override;

    void rebuild();
    void clear();
    /** Selects a row and writes its value to the parameter; nothing when it is already selected. */
    void select(std::int32_t row);
    bool isUpToDate();
    void updatePlotterVisibility();
    /** Renames the instance of a row under the instance lock; the name it then reports, or empty when the row
        shows no instance or the instance is gone. */
    std::string renameInstance(std::int32_t row, const std::string& name);

    std::int32_t selectedRow() const { return selected; }
    std::int32_t rowCount() const { return static_cast<std::int32_t>(items.size()); }
    Item& row(std::int32_t index) const { return *items[static_cast<std::size_t>(index)]; }
    const gui::Bitmap& image(Image which) const { return *images[which]; }
    std::string placeholderText() const;
    SpectrumPlotter* mainSpectrumPlotter() const { return mainSpectrum; }

    void propertyChanged(AbstractProperty& property) override;
    void controlChanged(gui::Control* control, gui::ControlChange code) override;

    /** The control whose frame grows upward with the rows (the analyser pop-up), or null. Not owned. */
    gui::Control* popup = nullptr;
    IndexedPluginParameter<std::int32_t>* parameter = nullptr;
    Property<bool> showCollisions{this, true};
    /** The side chain's spectrum, shown by row 1. Set before the first rebuild; not owned. */
    SpectrumSource* sideChainSource = nullptr;

private:
    friend class Item;

    void followShowing();
    void listenToParents();
    Item& makeRow(std::int32_t index, const std::string& text, SpectrumSource* source);
    void sizePopup();

    Window& owner;
    SpectrumPlotter* mainSpectrum;
    std::int32_t major;
    std::int32_t selected = -1;
    std::array<std::unique_ptr<gui::Bitmap>, 5> images;
    std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> instances;
    bool isShown = false;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<gui::Control*> watchedParents;
};

/** Another instance's recorded audio as a row analyses it: each lock copies the blocks new since the last
    one and releases the instance's source (and with it the process-wide instance lock) at once, so that the
    analysis runs on the copy without the lock. Interface thread. */
class CopiedInstanceAudio : public AudioSource {
public:
    /** source: not owned, or null for none. */
    void setSource(AudioSource* source) { inner = source; }
    AudioSource* source() const { return inner; }

    void lock() override;
    void unlock() override {}
    std::int32_t blockSize() const override { return size; }
    const float* blockData(std::int32_t block, std::int32_t channel) const override;
    std::int32_t blockCount() const override { return blocks; }
    std::int32_t channelCount() const override { return channels; }

private:
    AudioSource* inner = nullptr;
    std::vector<float> samples;
    std::int32_t size = 0;
    std::int32_t blocks = 0;
    std::int32_t channels = 0;
};

/** One row: a name over a small spectrum display of its source. */
class ExternalSpectrumList::Item : public gui::Label {
public:
    static constexpr gui::Color kSelectedText{247, 198, 63, 255};
    static constexpr gui::Color kCollisionColor{152, 17, 30, 255};
    static constexpr gui::Color kSeparatorColor{255, 255, 255, 38};

    /** source: the spectrum a row without instance shows (row 1: the side chain); null for the others. */
    Item(ExternalSpectrumList& list, std::int32_t row, const std::string& text, SpectrumSource* source);
    ~Item() override;

    void setInstance(GenericPlugin::InstanceProxy& descriptor);
    void showPlaceholder();
    void clearInstance();
    void showPlotters(bool shown);
    void updateColours();

    void clicked() override;
    void doubleClicked() override;
    void mouseEntered() override;
    void mouseExited() override;
    void draw(gui::Canvas& canvas) override;
    void fireTextEdited() override;
    void fireEditingEnded() override;

    std::int32_t rowIndex() const { return index; }
    GenericPlugin::InstanceProxy* instance() const { return shown; }
    bool isSelected() const { return selectedFlag; }
    int selectionLevel() const { return selectionFade; }
    FrequencySpectrumDisplay& smallDisplay() const { return *display; }
    SpectrumPlotter* spectrumPlotter() const { return plotter.get(); }
    CollisionSpectrumPlotter* collisionSpectrumPlotter() const { return collisionPlotter.get(); }
    std::string text() const;

private:
    friend class ExternalSpectrumList;

    void setSelected(bool isOn);
    int textAlphaNow() const;

    CopiedInstanceAudio copiedAudio;
    std::unique_ptr<RealTimeFrequencyAnalyzer> analyzer;
    std::unique_ptr<FrequencySpectrumDisplay> display;
    std::int32_t index;
    GenericPlugin::InstanceProxy* shown = nullptr;
    int selectionFade = 0;
    bool selectedFlag = false;
    bool renaming = false;
    ExternalSpectrumList& list;
    std::unique_ptr<SpectrumPlotter> plotter;
    std::unique_ptr<CollisionSpectrumPlotter> collisionPlotter;
    std::shared_ptr<const void> alive = std::make_shared<int>(0);
};
