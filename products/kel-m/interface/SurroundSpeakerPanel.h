#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/interface/GenericPluginInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gui {
class Animator;
class Bitmap;
} // namespace gui

/** Which channels of a speaker set a band affects (the band parameter's values). */
enum class StereoPlacement : std::int32_t;

/** The pop-up of the window's Surround button: one row per speaker group of the current channel layout (a
    label and one or two speaker icons), an All button and a stereo placement button. It holds the chosen
    speaker set and placement and reports every change to its listener, which applies them to the selected
    bands. Interface thread of its window. */
class SurroundSpeakerPanel : public gui::Control, public GenericPluginInterface::ChannelLayoutDelegate {
public:
    /** What the panel needs of the window that shows it. */
    class Window {
    public:
        virtual ~Window() = default;
        /** Null: changes apply at once. */
        virtual gui::Animator* animator() const = 0;
        /** The plug-in core's channel layout, 0 to 14. */
        virtual std::int32_t channelLayout() const = 0;
        /** One undo step for the edit that just ended. */
        virtual void storeUndoState() = 0;
        /** The window keeps the delegate and calls it at every channel-layout change. */
        virtual void
            addChannelLayoutDelegate(std::unique_ptr<GenericPluginInterface::ChannelLayoutDelegate>) = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        /** kind 0 an edit begins; 1 speakerSet or placement (the property) changed; 2 the edit ends. */
        virtual void speakerPanelChanged(int kind, AbstractProperty& property) = 0;
    };
    static constexpr int kEditBegins = 0;
    static constexpr int kValueChanged = 1;
    static constexpr int kEditEnds = 2;

    /** A row label (row -1: the All button); a click on it acts on the panel. */
    class RowButton : public gui::Button {
    public:
        RowButton(gui::UserInterface& ui, gui::Button::Style* look, SurroundSpeakerPanel& owner,
                  int rowIndex);
        void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
        void mouseEntered() override;
        void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
        /** The side a click here selects: 2, both speakers of a pair. */
        virtual int clickSide() const { return 2; }

        SurroundSpeakerPanel& panel;
        const int row;
    };

    /** One speaker icon of a row: the left (0) or right (1) speaker of a pair, or a single speaker (2). */
    class SpeakerButton : public RowButton {
    public:
        SpeakerButton(gui::UserInterface& ui, gui::Button::Style* look, SurroundSpeakerPanel& owner,
                      int rowIndex, int speakerSide);
        int clickSide() const override { return static_cast<int>(side.get()); }

        Property<StereoPlacement> side;
    };

    enum ImageIndex : int {
        kSpeakerImage = 0,
        kSpeakerLfeImage,
        kSpeakerTopImage,
        kBackgroundImage,
        kPlacementMenuImage,
        kPlacementItemsImage,
        kPlacementItemsActiveImage,
        kAmbiguousItemImage,
        kAmbiguousItemActiveImage,
        kImageCount
    };
    /** In the order the window loads them. */
    static const char* const kImageNames[kImageCount];
    static constexpr int kStyleCount = 11;
    /** Row candidates, in row order. */
    static constexpr std::array<chl::SpeakerSet, 9> kRowCandidates{3, 4, 5, 6, 7, 8, 9, 10, 2};
    static constexpr gui::Color kUnselectedColour{170, 170, 170, 255};
    static constexpr int kSelectedLabelOpacity = 255;
    static constexpr int kUnselectedLabelOpacity = 80;
    static constexpr int kSpeakerOnOpacity = 220;
    static constexpr int kSpeakerOffOpacity = 80;

    /** Registers itself with the window's channel-layout delegates and builds the rows of the window's
        current layout. The images start empty (loadImages fills them). */
    SurroundSpeakerPanel(gui::UserInterface& ui, Window& owningWindow);
    ~SurroundSpeakerPanel() override;
    SurroundSpeakerPanel(const SurroundSpeakerPanel&) = delete;
    SurroundSpeakerPanel& operator=(const SurroundSpeakerPanel&) = delete;

    /** "All", "All (-LFE)", ... "Lts/Rts"; "" outside 0 to 10. */
    static const char* speakerSetName(chl::SpeakerSet set);
    static bool isSingleSpeakerSet(chl::SpeakerSet set) { return set == 2 || set == 3 || set == 9; }
    /** The placement's colour; the unselected grey outside 0 to 4. */
    static gui::Color placementColour(StereoPlacement value);

    /** Loads the nine images by name, in order, each followed by its rebuild. Throws what loading throws. */
    void loadImages();
    /** After image index changed: the speaker styles (first four) or the placement button (others). */
    void imageChanged(int index);
    gui::Bitmap& image(int index) const { return *images[static_cast<std::size_t>(index)]; }

    void channelLayoutChanged(std::int32_t layout) override;
    /** row -1 is All; side 0 left, 1 right, 2 the whole row. A row outside the rows does nothing. */
    void select(int row, int side);
    /** An item chosen from the placement button: a single speaker leaves for All (-LFE) unless Stereo. */
    void choosePlacement(StereoPlacement value);
    void setSpeakerSet(chl::SpeakerSet set);
    void setPlacement(StereoPlacement value);
    bool hasLfe() const;

    void propertyChanged(AbstractProperty& property) override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    void draw(gui::Canvas& canvas) override;
    void resized() override;
    void backingScaleChanged() override;

    // Called by the panel's buttons.
    void buttonPressed();
    void buttonEntered(int row);
    void buttonReleased(RowButton& button, gui::BasicPoint<float> point);

    int rowCount() const { return static_cast<int>(rowSets.size()); }
    const std::vector<std::int32_t>& rows() const { return rowSets; }
    const std::vector<std::unique_ptr<SpeakerButton>>& speakers() const { return speakerButtons; }
    const std::vector<std::unique_ptr<RowButton>>& rowLabels() const { return rowButtons; }
    RowButton& allButtonControl() { return *allButton; }
    gui::ImageSelectButton& placementControl() { return *placementButton; }
    gui::Button::Style& style(int index);
    int hoveredRow() const { return hoverRow; }
    /** Whether a row takes part in the current speaker set and placement. */
    bool isRowSelected(int row) const;

    Property<gui::BasicRect<float>> insets{this, gui::BasicRect<float>{18.0f, 28.0f, 18.0f, 8.0f}};
    Property<gui::Color> gridColour{this, gui::Color{0, 0, 0, 102}};
    /** x: the right edge of the label column; y: the top of the first row. */
    Property<gui::BasicPoint<float>> gridOrigin{this, gui::BasicPoint<float>{75.0f, 56.0f}};
    Property<int> rowHeight{this, 23};
    Property<gui::Color> hoverColour{this, gui::Color{81, 77, 83, 127}};
    Property<chl::SpeakerSet> speakerSet;
    Property<StereoPlacement> placement;
    Property<float> placementButtonInset{this, 4.0f};

    Listener* listener = nullptr;

private:
    class LayoutForwarder;
    struct Link {
        SurroundSpeakerPanel* panel;
    };

    void layOut();
    /** The background's width; the height of the header, the rows and the bottom inset. */
    void fitSize();
    void updateButtons();
    void updatePlacementButton();
    void rebuildStyles();
    void setHoverRow(int row);
    /** The end of an edit: the end notice, and one undo step when something changed. */
    void endEdit();
    void placementItemChosen();

    std::unique_ptr<RowButton> allButton;
    std::array<std::unique_ptr<gui::Bitmap>, kImageCount> images;
    std::array<gui::Button::Style*, kStyleCount> styles{};
    int hoverRow = -1;
    Window& window;
    bool changed = false;
    bool pressed = false;
    bool updating = false;
    std::vector<std::int32_t> rowSets;
    std::vector<std::unique_ptr<SpeakerButton>> speakerButtons;
    std::vector<std::unique_ptr<RowButton>> rowButtons;
    std::unique_ptr<gui::ImageSelectButton> placementButton;
    std::shared_ptr<Link> link;
};
