#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/ResourceManager.h"

namespace Zh::Zbl {
class Stream;
}

namespace Vesk::DETAIL {

/** The background of a form, a control or a part of one: nothing, a colour, one frame of a picture at its own
    size, or a picture stretched in nine parts. Read and written as a small record inside other records; its
    picture is the picture manager's. Interface thread only. */
class PanelItem {
public:
    enum Type : std::int32_t { kNone = 0, kColour = 1, kPictureFrame = 2, kStretchedPicture = 3 };
    static constexpr std::uint32_t kNewestVersion = 1;

    PanelItem() = default;
    PanelItem(const PanelItem&) = delete;
    PanelItem& operator=(const PanelItem&) = delete;
    virtual ~PanelItem() = default;
    /** A version above 1 is fatal. Whether the stream is still good. */
    virtual bool read(Zh::Zbl::Stream& stream);
    virtual bool write(Zh::Zbl::Stream& stream);

    bool setType(std::int32_t value);
    bool setColour(std::uint32_t value);
    /** Acquires the picture when one is set and not resolved; false only then without a manager. */
    bool load(PictureManager* pictures, std::int32_t flag);
    void unload(PictureManager* pictures);
    /** The rectangle the item takes from its top-left: a frame's size where it does not stretch. */
    void getSize(Zh::Zbl::Rect& rect) const;
    /** Draws the part of the item under update; the pixels are those a draw of the whole item gives there. */
    void draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& itemRect, std::int32_t frame,
              const Zh::Zbl::Rect& update) const;
    bool isTransparent() const;

    std::int32_t getType() const { return type; }
    std::uint32_t getColour() const { return colour; }

    PictureRef picture;

private:
    std::int32_t type = kNone;
    std::uint32_t colour = 0xFFB0B0B0;
};

} // namespace Vesk::DETAIL
