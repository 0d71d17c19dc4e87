#pragma once

#include "dravenlit/interface/FrequencyDisplay.h"

#include <memory>

namespace gui {
class Bitmap;
}

/** A piano keyboard on the frequency axis: every key sits exactly under its pitch, black keys centred on
    theirs; one key can be highlighted. The keyboard is rendered once into a bitmap and again only on a change
    of size, scale, range or key look; each frame copies it through the mask. Subclasses bring their own mouse
    handling and mask. Owned by its parent control; interface thread. */
class PianoDisplay : public FrequencyDisplay {
public:
    static constexpr int kNoHighlight = 65536;

    explicit PianoDisplay(gui::UserInterface& userInterface);
    ~PianoDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void backingScaleChanged() override;
    void draw(gui::Canvas& canvas) override;
    void resized() override;
    /** Fills the mask bitmap through which keyboard and highlight are drawn; here opaque black. */
    virtual void renderMask(gui::Bitmap& bitmap);

    /** The key of a MIDI note, in points of the display. */
    gui::BasicRect<float> keyRect(int note) const;
    /** Recomputes the key metrics; answers the black-key width. */
    float keyWidth();
    void renderKeyboard();
    void drawHighlight(gui::Canvas& canvas);
    static bool isBlackKey(int note);
    float octaveWidth() const { return octave; }
    float whiteKeyWidth() const { return whiteWidth; }
    float blackKeyWidth() const { return blackWidth; }
    const gui::Bitmap& keyboardBitmap() const { return *keyboard; }

    Property<gui::Color> blackKeyColor{this, gui::Color{0, 0, 0, 255}};
    Property<float> blackKeyHeight{this, 0.6f};
    Property<gui::Color> separatorColor{this, gui::Color{0, 0, 0, 255}};
    Property<gui::Color> highlightColor{this, gui::Color{255, 0, 0, 255}};
    Property<int> highlightedNote{this, kNoHighlight};
    Property<int> lowestNote{this, 21};
    Property<int> highestNote{this, 108};
    Property<gui::Color> whiteKeyColor{this, gui::Color{255, 255, 255, 255}};

protected:
    gui::Bitmap& maskBitmap() { return *mask; }

private:
    float snapToDevice(float v) const;

    float blackWidth = 0.0f;
    std::unique_ptr<gui::Bitmap> highlight;
    bool highlightFilled = false;
    std::unique_ptr<gui::Bitmap> keyboard;
    std::unique_ptr<gui::Bitmap> mask;
    float highestVisible = 0.0f;
    float lowestVisible = 0.0f;
    float octave = 0.0f;
    float whiteWidth = 0.0f;
};
