#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/ResourceManager.h"

namespace Vesk {

/** Two values shown as frames of one picture strip: the first meter takes the frames before the last
    (second meter count) ones, the second meter those; the second is drawn over the first at the same place.
    The control takes the size of one frame. Owned by its form; kinds "LevelMonitor" and "levelMonitor.dll";
    interface thread only. */
class LevelMonitorControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 3;
    static constexpr std::int32_t kDefaultRange = 255;
    static const char* kindName() { return "LevelMonitor"; }
    static const char* secondKindName() { return "levelMonitor.dll"; }
    static Control* create() { return new LevelMonitorControl; }

    LevelMonitorControl() = default;

    bool isTransparent() const override;
    /** Attaches, resolves the picture, splits its frames and takes one frame's size. */
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** Versions 2 and 3; 0 and 1 (and a negative range or count) answer false; above 3 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 3. */
    bool write(Zh::Zbl::Stream& stream) override;

    /** Resolves the id through the form's pictures when attached; redraws when resolved. */
    void setPictureId(std::int32_t pictureId);
    /** Both meters' values; recomputes the frames and redraws when one changed. */
    void setValues(std::int32_t first, std::int32_t second);
    /** A negative range counts as 0. */
    void setRange(std::int32_t value);
    /** A negative count counts as 0; splits the frames again. */
    void setSecondMeterCount(std::int32_t value);

    std::int32_t getPictureId() const { return picture.id; }
    std::int32_t getRange() const { return range; }
    /** The record's count; the second meter's frames are at most the picture's. */
    std::int32_t getSecondMeterCount() const { return secondCount; }
    std::int32_t getFirstMeterFrames() const { return firstFrames; }
    std::int32_t getSecondMeterFrames() const { return secondFrames; }
    std::int32_t getValue1() const { return value1; }
    std::int32_t getValue2() const { return value2; }
    std::int32_t getCurrentFrame1() const { return frame1; }
    std::int32_t getCurrentFrame2() const { return frame2; }
    /** Each meter's frame from its value; whether either changed. A range of 0 shows each meter's first
        frame. */
    bool updateFrames();

private:
    /** Splits the picture's frames between the meters, recomputes the frames and takes one frame's size. */
    void layout();

    PictureRef picture;
    std::int32_t range = kDefaultRange;
    std::int32_t secondCount = 0;
    std::int32_t firstFrames = 0;
    std::int32_t secondFrames = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t frame1 = 0;
    std::int32_t frame2 = 0;
};

} // namespace Vesk
