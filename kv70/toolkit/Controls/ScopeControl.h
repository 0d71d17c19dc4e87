#pragma once

#include <cstdint>
#include <vector>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/PanelItem.h"

namespace Vesk {

/** A trace or bars over a background, from one value per pixel column (a value of -1 is a gap in the trace).
    The values array takes the control's width when the resources load. Owned by its form; kinds "Scope" and
    "scope.dll"; interface thread only. */
class ScopeControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 4;
    enum Mode : std::int32_t { kTraceMode = 0, kBarsMode = 1, kBarsAndTraceMode = 2, kCentredBarsMode = 3 };
    static constexpr std::int32_t kGap = -1;
    static const char* kindName() { return "Scope"; }
    static const char* secondKindName() { return "scope.dll"; }
    static Control* create() { return new ScopeControl; }

    ScopeControl() = default;

    bool isTransparent() const override { return background.isTransparent(); }
    /** Attaches, loads the background and sets every column to half the height. */
    void loadResources(Form* owner) override;
    /** Releases the background; the values stay. */
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** Versions 1 to 4; 0 answers false; above 4 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 4. */
    bool write(Zh::Zbl::Stream& stream) override;

    /** Stores one column's value (a column outside the array is ignored); redraws on a change. */
    void setValue(std::int32_t column, std::int32_t value);
    /** Stores the first count values (at most the array's length); redraws on a change. */
    void setValues(const std::int32_t* source, std::int32_t count);
    void setMode(std::int32_t value);
    void setTraceColour(std::uint32_t value);
    void setSecondColour(std::uint32_t value);

    const std::vector<std::int32_t>& getValues() const { return values; }
    std::int32_t getMode() const { return mode; }
    std::uint32_t getTraceColour() const { return traceColour; }
    std::uint32_t getSecondColour() const { return secondColour; }
    DETAIL::PanelItem& getBackground() { return background; }

private:
    void drawBars(Zh::Rwo::Picture& picture, bool centred) const;
    void drawTrace(Zh::Rwo::Picture& picture, std::uint32_t colour) const;

    DETAIL::PanelItem background;
    std::uint32_t traceColour = 0xFFFFFFFF;
    std::uint32_t secondColour = 0xFFFFFFFF;
    std::int32_t mode = kTraceMode;
    std::vector<std::int32_t> values;
};

} // namespace Vesk
