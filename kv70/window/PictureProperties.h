#pragma once

#include <cstdint>

namespace Zh::Zbl {
class Stream;
}

namespace Zh::Rwo {

/** How a picture resource is to be used: whether copies take its alpha, how many frames it holds and in which
    direction, and the borders of nine-part stretching. The same record travels in the picture maps. Interface
    thread only. */
class PictureProperties {
public:
    /** Frames stacked vertically; any other layout lays them side by side (kHorizontalLayout is written). */
    static constexpr std::int32_t kVerticalLayout = 1;
    static constexpr std::int32_t kHorizontalLayout = 2;
    static constexpr std::int32_t kTopBottomBorders = 0x1;
    static constexpr std::int32_t kLeftRightBorders = 0x2;
    static constexpr std::int32_t kRecordVersion = 1;
    static constexpr std::uint32_t kRecordSize = 33;

    PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;
    virtual ~PictureProperties() = default;

    virtual void setTransparent(bool value);
    virtual void setHorizontalFrames(bool value);
    virtual void setLayout(std::int32_t value);
    virtual void setFrameCount(std::int32_t value);
    virtual void setTopBottomBorders(bool value);
    virtual void setLeftRightBorders(bool value);
    virtual void setTopBorder(std::int32_t value);
    virtual void setBottomBorder(std::int32_t value);
    virtual void setLeftBorder(std::int32_t value);
    virtual void setRightBorder(std::int32_t value);
    /** Reads the 33-byte record (its version is read and ignored); always true. */
    virtual bool read(Zbl::Stream& stream);
    /** Writes the 33-byte record with version 1; always true. */
    virtual bool write(Zbl::Stream& stream);
    virtual void changed() {}

    /** Takes every property of other, then reports the change once. */
    void assignProperties(const PictureProperties& other);

    bool isTransparent() const { return transparent; }
    std::int32_t getLayout() const { return layout; }
    std::int32_t getFrameCount() const { return frameCount; }
    std::int32_t getBorderFlags() const { return borderFlags; }
    std::int32_t getTopBorder() const { return topBorder; }
    std::int32_t getBottomBorder() const { return bottomBorder; }
    std::int32_t getLeftBorder() const { return leftBorder; }
    std::int32_t getRightBorder() const { return rightBorder; }

protected:
    bool transparent = false;
    std::int32_t layout = kVerticalLayout;
    std::int32_t frameCount = 0; // 0 and 1 both mean one frame
    std::int32_t borderFlags = 0;
    std::int32_t topBorder = 0;
    std::int32_t bottomBorder = 0;
    std::int32_t leftBorder = 0;
    std::int32_t rightBorder = 0;
};

} // namespace Zh::Rwo
