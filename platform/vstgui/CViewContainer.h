#pragma once

#include "platform/vstgui/CView.h"

#include <vector>

/** A view holding views: its background bitmap, then the children in the order added (the last on top).
    It holds one reference to each child and forgets them when it goes. */
class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    /** Takes over the caller's reference to view. */
    void addView(CView* view);
    /** Forgets view (which may then be deleted). */
    void removeView(CView* view);
    const std::vector<CView*>& getViews() const { return views; }

    void draw(CDrawContext* context) override;
    /** Draws what lies in area: the background's part and each child that meets it, clipped to it. */
    virtual void drawRect(CDrawContext* context, const CRect& area);

    /** The topmost visible, mouse-enabled child under where; null when none. */
    CView* viewAt(const CPoint& where) const;
    void attached(CFrame* owner) override;
    /** What a container without a background bitmap is filled with. */
    void setBackgroundColor(const CColor& color) { backgroundColor = color; }

protected:
    std::vector<CView*> views;
    CColor backgroundColor = kBlackCColor;
};
