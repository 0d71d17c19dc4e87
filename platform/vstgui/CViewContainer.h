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
    /** The same, looking into child containers: the innermost view under where (this one when no child
        is). */
    CView* innermostViewAt(const CPoint& where);

    /** A press goes to the child under it, which then takes the moves and the release. */
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    void attached(CFrame* owner) override;
    /** What a container without a background bitmap is filled with. */
    void setBackgroundColor(const CColor& color) { backgroundColor = color; }

protected:
    std::vector<CView*> views;
    CView* mouseChild = nullptr; // the child that took the last press, until its release
    CColor backgroundColor = kBlackCColor;
};
