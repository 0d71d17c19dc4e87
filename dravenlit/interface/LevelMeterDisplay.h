#pragma once

#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/interface/LevelDisplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class LevelSource;

namespace gui {
class Bitmap;
}

/** The multi-channel meter: one bar per channel of the channel layout, each showing a level and a peak from
    a level source, in up to two layers, the bar picture loaded or built from a style as a column of LED
    segments, with speaker labels for multi-channel layouts. Styled bars are rendered once and again only on
    a change of size, scale, layout, origin or orientation; a frame without a level change repaints nothing.
    Owned by its parent control; interface thread, the sources read without a lock. */
class LevelMeterDisplay : public LevelDisplay {
public:
    /** The shared look of styled meters; owned by the window. */
    class Style : public gui::Component {
    public:
        explicit Style(gui::UserInterface& userInterface);
        ~Style() override;
        void propertyChanged(AbstractProperty&) override {}
        /** Adds the suite's meter gradients: a dark background, faint unlit segments, and lit ones red above
            0 dB and from yellow over green to a dark green at the floor. */
        void addStandardGradients();

        Property<int> separatorAlpha{nullptr, 128};
        gui::Gradient backgroundGradient;
        gui::Gradient unlitGradient;
        gui::Gradient litGradient;
        std::unique_ptr<gui::Bitmap> labelsPicture;
        std::unique_ptr<gui::Bitmap> segmentPicture;
        std::unique_ptr<gui::Bitmap> framePicture;
    };

    struct Entry {
        LevelSource* source = nullptr;
        float level = -180.0f;
        float peak = -180.0f;
    };
    struct Boundary {
        float position;
        float level;
    };

    static constexpr std::int32_t kChannels = 10;
    static constexpr std::int32_t kAsManyAsSources = -1;

    /** The image meter: its picture is loaded into barBitmap(). */
    LevelMeterDisplay(gui::UserInterface& userInterface, gui::Animator* animator);
    /** The styled meter; style is not owned and outlives the meter. */
    LevelMeterDisplay(Style& style, gui::Animator* animator);
    ~LevelMeterDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void animate() override;
    void draw(gui::Canvas& canvas) override;
    void resized() override;
    void backingScaleChanged() override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void updateLevelRange() override;
    virtual int channelGroup(int position) const;
    virtual int channelStart(int position) const;
    virtual int channelIndex(int position) const;

    /** Channels shown: the layout's count, or the leading primary entries with a source for layout -1. */
    int channelCount() const;
    /** A level's bar end, snapped to whole segments (and to the recorded boundaries of a vertical meter). */
    float barEnd(float level) const;
    void setSource(int channel, LevelSource* source, bool secondary = false);
    Entry& entry(int channel, bool secondary = false) {
        return (secondary ? secondaryEntries : primaryEntries)[static_cast<std::size_t>(channel)];
    }
    gui::Bitmap& barBitmap() { return *bar; }
    const std::vector<Boundary>& boundaries() const { return segmentBoundaries; }
    /** Frames that asked for a repaint. */
    std::int64_t repaintRequests() const { return repaints; }
    /** How often the styled bars were rendered. */
    std::int64_t barRenders() const { return renders; }
    float highestLevel() const { return highest; }
    float lowestLevel() const { return lowest; }
    /** The cell of the labels picture for a speaker code, or -1 for none. */
    static int speakerLabelCell(std::int32_t speaker, std::int32_t layout);

    Property<float> labelOffset{this, 0.0f};
    Property<std::int32_t> channelLayout{this, 0};
    Property<bool> extendPeakToOrigin{nullptr, true};
    Property<LevelInterpretation> levelInterpretation{this, LevelInterpretation::level};
    Property<int> barAlpha{this, 255};
    Property<float> segmentSize{this, 1.0f};
    Property<int> secondaryAlpha{nullptr, 100};
    Property<bool> clipAtOrigin{nullptr, false};

private:
    void bitmapChanged();
    void renderBars();
    void renderSegments(gui::Bitmap& target, const gui::BasicRect<float>& rect, const gui::Gradient& gradient,
                        float startCoordinate, bool record);
    float gradientCoordinate(float position) const;
    void drawChannel(gui::Canvas& canvas, const Entry& e, float x0, float w, int alpha);
    void drawPart(gui::Canvas& canvas, float from, float to, float x0, float w, int alpha);

    bool barsRendered = false;
    std::unique_ptr<gui::Bitmap> scaleBitmap;
    std::unique_ptr<gui::Bitmap> bar;
    float highest = 0.0f;
    float lowest = -180.0f;
    std::vector<Boundary> segmentBoundaries;
    std::array<Entry, kChannels> primaryEntries{};
    std::array<Entry, kChannels> secondaryEntries{};
    Style* style = nullptr;
    std::int64_t repaints = 0;
    std::int64_t renders = 0;
};
