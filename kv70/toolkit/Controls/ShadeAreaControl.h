#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"

namespace Vesk {

/** A translucent colour laid over what lies below it, on layer 4. Owned by its form; kinds "ShadeArea" and
    "Shade Area"; interface thread only. */
class ShadeAreaControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 1;
    static constexpr std::uint32_t kDefaultColour = 0xFF800000;
    static constexpr std::int32_t kShadeLayer = 4;
    static const char* kindName() { return "ShadeArea"; }
    static const char* secondKindName() { return "Shade Area"; }
    static Control* create() { return new ShadeAreaControl; }

    ShadeAreaControl();

    bool isTransparent() const override { return (colour >> 24) < 0xFF; }
    void draw(Zh::Rwo::Picture& picture) override;
    /** Version 1; 0 answers false; above 1 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;

    /** Redraws on a change. */
    void setColour(std::uint32_t value);
    void setShadeVisible(bool value);
    std::uint32_t getColour() const { return colour; }
    bool isShadeVisible() const { return shadeVisible; }

private:
    std::uint32_t colour = kDefaultColour;
    bool shadeVisible = true;
};

} // namespace Vesk
