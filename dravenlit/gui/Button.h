#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/RolloverManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class Bitmap;
class Canvas;
class PopupMenu;
class Text;

/** The toolkit's button and the base of every button-like control: a rollover value control drawn from the
    images of a shared style (a background in three looks, a state image for off and on) with a label of up to
    16 text parts in a row, or an icon instead. A plain push button, a toggle, a toggle that is momentary when
    held, or a button that opens a popup menu. Its on state is independent of the value; subclasses connect the
    two. Every press opens one gesture and its release closes it. Interface thread of its window. */
class Button : public RolloverValueControl {
public:
    /** How an image is fitted into the bounds: 0 three-slice stretch of the whole image; 2 its two halves
        stretched into the two halves; any other value (1) at its own size, centred. */
    enum class BackgroundStyle : int { threeSlice = 0, centred = 1, halves = 2 };
    /** 0: the pressed look shows only while the pointer is inside, and shifts the state image and the label by
        1 point right and down; 1: the pressed look stays while the pointer is outside, without the shift. */
    enum class ButtonStyle : int { pressedInside = 0, pressedOutside = 1 };
    /** 0: the state image placed by its alignment; any other value: fitted like the background. */
    enum class OverlayStyle : int { aligned = 0, fitted = 1 };
    /** The look the mouse gives the button. */
    enum class Look : int { normal = 0, hover = 1, pressed = 2 };

    static constexpr int kMaximumLabels = 16;
    /** A hold-momentary press held longer than this turns the toggle off again at the release. */
    static constexpr std::uint32_t kHoldMomentaryMs = 500;
    /** performAction's code for a press. */
    static constexpr int kActionPress = 2;

    /** A look shared by many buttons: made once per look with the user interface and deleted with it, like
        every component; buttons keep a pointer to it and never delete it. Buttons read its values when they are
        made and its images on every paint. Its properties notify nothing. */
    class Style : public Component {
    public:
        explicit Style(UserInterface& owningInterface);
        ~Style() override;

        /** Loads each named image (an empty name empties that image) and takes the size of the normal
            background, or of the highlight when the normal one is empty; with both empty the size stays.
            Throws what loading throws (EResource, EBitmap) for a name it cannot load, with every image and the
            size unchanged. References to the images stay valid until the next call. */
        void setImages(const std::string& normal, const std::string& highlight, const std::string& pressed,
                       const std::string& off, const std::string& on);

        Bitmap& backgroundNormal() const { return *images[0]; }
        Bitmap& backgroundHighlight() const { return *images[1]; }
        Bitmap& backgroundPressed() const { return *images[2]; }
        /** index 0 off, 1 on (clamped). */
        Bitmap& stateImage(int index) const;

        Property<BackgroundStyle> backgroundStyle{nullptr, BackgroundStyle::threeSlice};
        Property<float> height{nullptr, 0.0f};   // size given to new buttons
        Property<float> width{nullptr, 0.0f};
        Property<int> idleOpacity{nullptr, 255};   // images' opacity without highlight
        Property<Alignment> imageAlignment{nullptr, Alignment::left};   // of the state image
        Property<float> imageInset{nullptr, 0.0f};   // state image's distance from the aligned edge
        Property<int> imageIdleOpacity{nullptr, 255};
        Property<OverlayStyle> overlayStyle{nullptr, OverlayStyle::aligned};
        Property<Alignment> textAlignment{nullptr, Alignment::centre};
        Property<Color> textColor{nullptr, Color{0, 0, 0, 255}};   // of the first label part
        Property<int> labelIdleOpacity{nullptr, 255};
        Property<float> textXOffset{nullptr, 0.0f};
        Property<float> textYOffset{nullptr, 0.0f};
        Property<float> contentInset{nullptr, 0.0f};

    private:
        // Normal, highlight and pressed background, state off and on.
        std::array<std::unique_ptr<Bitmap>, 5> images;
    };

    /** With a style the button takes its size and values; without one it gets a style of its own (an empty
        size), made with the user interface. */
    Button(UserInterface& owningInterface, Style* look);
    ~Button() override;

    void propertyChanged(AbstractProperty& property) override;
    /** kActionPress clicks; other codes do nothing. */
    void performAction(int action) override;
    /** The bounds inset by contentInset; (0, 0, 0, 0) when that leaves nothing. */
    BasicRect<float> contentBounds() const override;
    using RolloverValueControl::paint;
    /** state: 0 as the mouse makes it; an overlay's 1 (normal at the idle opacity) or 2 (highlighted). */
    virtual void paint(Canvas& canvas, int overlayState);
    /** 255 with hitWholeRect; else the alpha of the style's normal background at the point. */
    int alphaAt(BasicPoint<float> point) const override;
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    void draw(Canvas& canvas) override;
    /** The first labelCount parts in a row from origin, at the label opacity (labelOpacity). Buttons that
        draw their own label override it. */
    virtual void drawLabels(Canvas& canvas, BasicPoint<float> origin);

    /** A non-empty name loads the icon, drawn instead of the label; an empty one removes it. Throws what
        loading throws, with the icon unchanged. */
    void setImageName(const std::string& name);
    /** The button's own state image (index 0 off, 1 on), taking precedence over the style's; an empty name
        removes it. Throws what loading throws, with the image unchanged. */
    void setStateImage(int index, const std::string& name);

    Style& style() const { return *buttonLook; }
    /** Label part i, clamped to the parts made (labelCount makes the missing ones; none is ever removed).
        Clients set their text and font directly. */
    Text& label(int index) const;
    int labelsMade() const { return static_cast<int>(labels.size()); }
    Bitmap* icon() const { return iconImage.get(); }
    Look look() const { return visual; }
    /** A press runs from mouseDown to mouseUp. */
    bool isPressed() const { return pressedFlag; }
    int stateIndex() const { return shownState; }

    Property<BackgroundStyle> backgroundStyle{this, BackgroundStyle::threeSlice};
    Property<ButtonStyle> buttonStyle{nullptr, ButtonStyle::pressedInside};
    Property<bool> on{this, false};   // selects the state image
    /** The whole rectangle takes the mouse; false: only where the normal background is not transparent. */
    Property<bool> hitWholeRect{nullptr, true};
    Property<bool> toggles{nullptr, false};   // a click inverts on
    /** Shown when the button is pressed; not owned. */
    Property<PopupMenu*> popupMenu{nullptr, nullptr};
    LimitedProperty<int> labelCount{this, 1, kMaximumLabels, 1};
    Property<Alignment> imageAlignment{this, Alignment::left};
    Property<float> imageInset{this, 0.0f};
    Property<int> imageIdleOpacity{nullptr, 255};
    Property<int> onOpacity{nullptr, -1};   // the state image's opacity while on; -1: the normal fade
    Property<OverlayStyle> overlayStyle{this, OverlayStyle::aligned};
    Property<Alignment> textAlignment{this, Alignment::centre};
    Property<float> textInset{this, 6.0f};   // horizontal margin of the label
    Property<int> labelIdleOpacity{nullptr, 255};
    Property<float> textXOffset{this, 0.0f};
    Property<float> labelSpacing{this, 0.0f};   // gap between label parts
    Property<float> textYOffset{this, 0.0f};
    /** With toggles: a press turns on at once, and a press held longer than kHoldMomentaryMs turns it off
        again at the release. */
    Property<bool> holdMomentary{nullptr, false};
    Property<float> contentInset{nullptr, 0.0f};

    /** For styles whose images are sheets shared by several buttons: each button shows the region at its
        offset (points). */
    BasicPoint<float> spriteOffset;
    bool spriteMode = false;

protected:
    /** An image fitted into the bounds as the background is (empty images draw nothing). */
    void fitBackground(Canvas& canvas, const Bitmap& image, int alpha) const;
    void paintStateImage(Canvas& canvas);
    void paintLabel(Canvas& canvas);
    /** The opacity that drawLabels uses, set by the painting of the label. */
    int labelOpacity() const { return labelAlpha; }

    void toHover();
    void toNormal();
    void toPressed();

private:
    void createLabels();
    void labelChanged();
    /** trunc(level / 255 x (255 - idle) + idle), level the rollover level. */
    int fadedOpacity(int idle) const;

    std::unique_ptr<Bitmap> iconImage;
    bool pressedFlag = false;
    bool holdToggle = false;
    std::array<std::unique_ptr<Bitmap>, 2> stateImages;
    int shownState = 0;
    Look visual = Look::normal;
    Style* buttonLook;
    std::vector<std::unique_ptr<Text>> labels;
    std::unique_ptr<IntervalTimer> holdStopwatch;
    int labelAlpha = 255;
};

} // namespace gui
