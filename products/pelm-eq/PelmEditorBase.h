#pragma once

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CControl.h"
#include "platform/vstgui/PendingParameters.h"

#include <vector>

class CBitmap;

namespace pelm {

class PelmClipLight;
class PelmEffectBase;
class PelmLevelMeter;
class PelmMultiStateButton;

/** The maker's editor layer between the VSTGUI editor and a product's editor: it binds controls to the
    effect's parameters, keeps the level meters and clip lights fed at idle, and owns the bitmaps it loads. The
    product only creates and places its controls (createControls), each of which binds itself. Created with the
    effect, which owns it; open and close follow the host's window. Parameter changes from the host's threads
    are recorded and reach the controls at the next idle; everything else runs on the interface thread. */
class PelmEditorBase : public AEffGUIEditor, public CControlListener {
public:
    struct BoundControl {
        CControl* control;
        long link; // 0 in this product
    };

    /** Loads the background (backgroundId) and takes its size as the editor's rectangle. */
    PelmEditorBase(PelmEffectBase* owner, long backgroundId);
    ~PelmEditorBase() override;

    /** parentWindow: the host's X11 window id (null: the frame draws into its buffer only). true when the
        product's createControls answers 0. */
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    /** Any thread: recorded for the bound controls of the index, which take it at the next idle. */
    void setParameter(VstInt32 index, float value) override;

    // ---- CControlListener ----
    /** A control of a parameter's tag automates that parameter with its value; other tags are ignored. */
    void valueChanged(CDrawContext* context, CControl* control) override;
    /** The controls handle modifier clicks themselves. */
    long controlModifierClicked(CDrawContext* context, CControl* control, long button) override;

    /** What the controls call before they change a parameter's value: nothing more is needed here, the
        platform's edit gesture reaches the host on its own. */
    void beginEdit(long /*tag*/) {}
    using AEffGUIEditor::beginEdit;

    /** A tagged control joins the bound list, at the parameter's current value and with its default; every
        control joins the frame, which takes over its reference. */
    void bindControl(CControl* control, long link);
    /** Released at close; answers bitmap. */
    CBitmap* keepBitmap(CBitmap* bitmap);
    /** A PNG resource, kept. */
    CBitmap* loadBitmap(long resourceId);

    PelmMultiStateButton* createBypassButton(int x, int y, CBitmap* bitmap);
    /** Input meters from (x, y), output meters spacing pixels further (below for horizontal meters). */
    void createMeters(int x, int y, int spacing, CBitmap* litBitmap, CBitmap* emptyBitmap);
    void createClipLights(int x, int y, int spacing, CBitmap* bitmap);
    /** kind 0: input, then output; 1 input; 2 output. A level above 1.0 lights the channel's clip light. */
    void updateMeters(int kind);
    void resetClipLights();

    PelmEffectBase& getEffect() const { return *plugin; }
    const std::vector<BoundControl>& getBoundControls() const { return bound; }
    /** kind 1 input, 2 output; null when there is none. */
    PelmLevelMeter* getMeter(int kind, int channel) const;
    PelmClipLight* getClipLight(int kind, int channel) const;
    CBitmap* getBackgroundBitmap() const { return background; }
    bool isOpen() override { return frame != nullptr; }

protected:
    /** Creates and places the product's controls in the open frame; 0 on success. */
    virtual int createControls() = 0;

private:
    bool isParameter(long tag) const;

    PelmEffectBase* plugin;
    CBitmap* background;
    std::vector<BoundControl> bound; // newest first
    std::vector<CBitmap*> kept;
    int meterChannels;
    std::vector<PelmLevelMeter*> inputMeters, outputMeters;
    std::vector<PelmClipLight*> inputClipLights, outputClipLights;
    bool isHorizontalMeter = true;
    PendingParameters pending;
};

/** The controls' mouse-button and modifier flags (PelmValueText.h) of the platform's CButton bits. */
int pelmButtons(long buttons);

} // namespace pelm
