#pragma once

#include "platform/vstgui/CView.h"

class CControl;
class CDrawContext;

/** Hears a control's changes: the editor, mostly. Called on the interface thread. */
class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    /** A click with a modifier held, before the control acts on it: non-zero ends the click there. */
    virtual long controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/, long /*button*/) {
        return 0;
    }
};

/** A view with a value in a range, a default value, a tag that names it to its listener, and edits reported
    to the editor (begin and end). Dirty while its value differs from the one last drawn. */
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr);

    virtual void setValue(float newValue) { value = newValue; }
    float getValue() const { return value; }
    void setMin(float minimum) { vmin = minimum; }
    float getMin() const { return vmin; }
    void setMax(float maximum) { vmax = maximum; }
    float getMax() const { return vmax; }
    void setDefaultValue(float newDefault) { defaultValue = newDefault; }
    float getDefaultValue() const { return defaultValue; }
    long getTag() const { return tag; }
    void setListener(CControlListener* newListener) { listener = newListener; }
    CControlListener* getListener() const { return listener; }

    /** Limits the value to the range. */
    void bounceValue();
    bool isDirty() const override;
    void setDirty(bool isDirty = true) override;

    /** Through the frame's editor to the host. */
    void beginEdit();
    void endEdit();
    /** The default-value gesture (left button with Control alone): sets the default, reports it, answers true. */
    bool checkDefaultValue(long buttons);

protected:
    /** Tells the listener when the value is not the one it last heard. */
    void reportValue();

    CControlListener* listener;
    long tag;
    float value = 0.0f;
    float oldValue = -1.0f; // the value last drawn
    float reportedValue = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float defaultValue = 0.5f;
};
