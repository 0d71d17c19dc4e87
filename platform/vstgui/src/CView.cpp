/*
 * Implements the plain view and the container that passes drawing, mouse and wheel events on to
 * its child views. A view holds a reference on its background, and a container holds one on each
 * child until it removes the child or is destroyed. The child that handles a press is remembered
 * and gets the moves and the release that follow, wherever the pointer is by then. While drawing,
 * the container narrows the context's clip rectangle for each child and puts the caller's back at
 * the end.
 */
#include "platform/vstgui/CView.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CViewContainer.h"

#include <algorithm>

CView::CView(const CRect& viewSize) : size(viewSize) {}

CView::~CView() {
    if (background != nullptr) background->forget();
}

void CView::draw(CDrawContext* context) {
    if (background != nullptr) background->draw(context, size);
    setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint& /*where*/, const long& /*buttons*/) {
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseMoved(CPoint& /*where*/, const long& /*buttons*/) {
    return kMouseEventNotHandled;
}

void CView::setViewSize(const CRect& newSize, bool invalidate) {
    // The area left must be drawn again as well as the one taken.
    if (frame != nullptr) frame->invalidateArea(size);
    size = newSize;
    if (invalidate) setDirty(true);
}

void CView::setBackground(CBitmap* bitmap) {
    // Taken before the old one is let go, so that setting the bitmap already in use cannot drop
    // its last reference.
    if (bitmap != nullptr) bitmap->remember();
    if (background != nullptr) background->forget();
    background = bitmap;
    setDirty(true);
}

CViewContainer::CViewContainer(const CRect& containerSize) : CView(containerSize) {}

CViewContainer::~CViewContainer() {
    for (CView* view : views)
        view->forget();
}

void CViewContainer::addView(CView* view) {
    if (view == nullptr) return;
    // The container takes over the caller's reference: none is added here, yet removeView and the
    // destructor call forget.
    views.push_back(view);
    view->attached(frame);
    view->setDirty(true);
}

void CViewContainer::removeView(CView* view) {
    const auto found = std::find(views.begin(), views.end(), view);
    if (found == views.end()) return;
    views.erase(found);
    // Otherwise later moves and the release would still go to the view that left.
    if (view == mouseChild) mouseChild = nullptr;
    if (frame != nullptr) {
        frame->invalidateArea(view->getViewSize());
        frame->viewRemoved(view);
    }
    view->attached(nullptr);
    // Last, because this may delete the view.
    view->forget();
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, size);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& area) {
    const CRect clip = context->getClipRect();
    const CRect painted = area.intersected(clip);
    if (painted.isEmpty()) return;
    context->setClipRect(painted);
    if (background != nullptr) {
        background->draw(context, size);
    } else {
        const CColor fill = context->getFillColor();
        context->setFillColor(backgroundColor);
        context->fillRect(painted);
        context->setFillColor(fill);
    }
    for (CView* view : views) {
        if (!view->isVisible()) {
            // A hidden child is not drawn, so its mark is cleared here instead of by its own draw.
            view->setDirty(false);
            continue;
        }
        // A child spanning x 10 to 50 in an area painted up to 30 may draw only 10 to 30.
        const CRect part = view->getViewSize().intersected(painted);
        if (part.isEmpty()) continue;
        context->setClipRect(part);
        view->draw(context);
        context->setClipRect(painted);
    }
    context->setClipRect(clip);
    dirty = false;
}

CView* CViewContainer::viewAt(const CPoint& where) const {
    // Backwards, because later views are drawn over earlier ones: the topmost one under the point
    // wins.
    for (auto view = views.rbegin(); view != views.rend(); ++view)
        if ((*view)->isVisible() && (*view)->getMouseEnabled() && (*view)->hitTest(where)) return *view;
    return nullptr;
}

CView* CViewContainer::innermostViewAt(const CPoint& where) {
    CView* child = viewAt(where);
    if (child == nullptr) return this;
    if (auto* inner = dynamic_cast<CViewContainer*>(child)) return inner->innermostViewAt(where);
    return child;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const long& buttons) {
    mouseChild = nullptr;
    CView* child = viewAt(where);
    if (child == nullptr) return kMouseEventNotHandled;
    const CMouseEventResult result = child->onMouseDown(where, buttons);
    if (result == kMouseEventHandled) mouseChild = child;
    return result;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const long& buttons) {
    CView* child = mouseChild;
    // Cleared before the call, so the press is over whatever the child does or returns.
    mouseChild = nullptr;
    return child != nullptr ? child->onMouseUp(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const long& buttons) {
    return mouseChild != nullptr ? mouseChild->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

bool CViewContainer::onWheel(const CPoint& where, const float& distance, const long& buttons) {
    CView* child = viewAt(where);
    return child != nullptr && child->onWheel(where, distance, buttons);
}

void CViewContainer::attached(CFrame* owner) {
    CView::attached(owner);
    for (CView* view : views)
        view->attached(owner);
}
