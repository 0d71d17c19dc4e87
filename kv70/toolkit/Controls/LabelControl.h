#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/TextItem.h"

namespace Vesk {

/** A static text on a background that fits its rectangle to its text panel item, keeping its top-left corner.
    Owned by its form; kind "Label"; interface thread only. */
class LabelControl : public Control {
public:
    static constexpr std::uint32_t kNewestVersion = 2;
    static constexpr std::uint32_t kDefaultBackground = 0xFFB0B0B0;
    static const char* kindName() { return "Label"; }
    static Control* create() { return new LabelControl; }
    static constexpr std::int32_t kLargestFontSize = 512;
    static constexpr std::int64_t kLargestTextResource = 65536;

    LabelControl();

    bool isTransparent() const override { return item.isTransparent(); }
    /** Attaches, loads the item's pictures and fonts and fits the rectangle. */
    void loadResources(Form* owner) override;
    /** Releases the item's resources; the label stays attached. */
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** Version 1 or 2 (2 adds the background frame); 0 answers false; above 2 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;

    /** Whether the text changed. */
    bool setText(const Zh::Zbl::String& text);
    bool setTextIfChanged(const char16_t* zeroTerminated);
    void setHorizontalAlignment(std::int32_t alignment);
    void setLeftMargin(std::int32_t margin);
    void setBackgroundType(std::int32_t type);
    void setBackgroundPicture(std::int32_t pictureId);
    void setBackgroundColour(std::uint32_t colour);
    /** The label's font at this pixel size. Fonts are the manager's, one per id: every holder of the font
        sees the size. Before the label loads it is kept and applied then. False for a size outside 1 to
        kLargestFontSize. */
    bool setFontSize(std::int32_t pixels);
    /** The text of the "TEXT" resource (UTF-8) of the id, through the form's resource manager or else the
        module, and the label fitted to it. False, the text kept, when there is none or it is larger than
        kLargestTextResource bytes. */
    bool setTextResource(std::int32_t textResourceId);
    std::int32_t leftMargin() const { return item.getLeftMargin(); }
    std::int32_t rightMargin() const { return item.getRightMargin(); }
    std::int32_t getBackgroundFrame() const { return backgroundFrame; }
    const DETAIL::TextPanelItem& getItem() const { return item; }
    DETAIL::TextPanelItem& getItem() { return item; }

private:
    void fit();

    DETAIL::TextPanelItem item;
    std::int32_t backgroundFrame = 0;
    /** A size asked for before the font was resolved; 0 for none. */
    std::int32_t pendingFontSize = 0;
};

} // namespace Vesk
