#include "dravenlit/gui/ControlBar.h"

#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace gui {

namespace {

/** Free space or a weight at or below this counts as none; a change at or below it saturates a child. */
constexpr float kLayoutTolerance = 0.01f;

/** Sharing ends after this many passes even when rounding keeps some free space alive (huge widths). */
constexpr int kMaxSharePasses = 256;

/** Pointer drags on a bar belong to what holds it (a scroll area). */
constexpr int kPointerDragsToAncestor = 2;

struct RowEntry {
    Control* child = nullptr;
    std::weak_ptr<const void> alive;
    FlexibleControl* flexible = nullptr;
    float weight = 0.0f;
    float extra = 0.0f;
};

} // namespace

FlexibleControl::~FlexibleControl() = default;

void FlexibleControl::resized() {
    const std::weak_ptr<const void> alive = liveness();
    Control::resized();
    if (alive.expired()) return;
    baseWidth.set(bounds().right);
}

ControlBar::ControlBar(UserInterface& owningInterface) : AnimatedControl(owningInterface) {
    pointerFlags.set(kPointerDragsToAncestor);
}

ControlBar::~ControlBar() {
    releaseBindings();
    // The children's deaths must not lay out what is being torn down.
    ++layoutDepth;
    deleteChildren(*this);
}

void ControlBar::propertyChanged(AbstractProperty& property) {
    // The vertical alignment moves the children as much as the horizontal one does.
    if (&property == &alignment || &property == &fitToContent || &property == &verticalAlignment ||
        &property == &margin || &property == &spacing) {
        requestLayout();
        return;
    }
    AnimatedControl::propertyChanged(property);
}

void ControlBar::controlChanged(Control* control, ControlChange code) {
    AnimatedControl::controlChanged(control, code);
    switch (code) {
    case ControlChange::childAdded:
    case ControlChange::childRemoved:
        requestLayout();
        break;
    case ControlChange::visibilityChanged:
    case ControlChange::frameChanged:
        // Only the row's own members move it, not controls the bar merely listens to.
        if (control != nullptr && control->attachedParent() == this) requestLayout();
        break;
    default:
        break;
    }
}

void ControlBar::resized() {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::resized();
    if (alive.expired()) return;
    if (!fitToContent.get()) requestLayout();
}

void ControlBar::requestLayout() {
    // The bar's own moves and resizes of its children must not start another layout.
    if (layoutDepth != 0) return;
    layoutPending = true;
    changed();
}

void ControlBar::update() {
    if (layoutPending && layoutDepth == 0) {
        const std::weak_ptr<const void> alive = liveness();
        layout();
        if (alive.expired()) return;
        layoutPending = false;
        laidOut.fire(this);
        if (alive.expired()) return;
    }
    AnimatedControl::update();
}

void ControlBar::layout() {
    // A snapshot with liveness: a child's handler may change the list or delete a child.
    std::vector<RowEntry> row;
    row.reserve(children().size());
    for (Control* child : children())
        row.push_back({child, child->liveness()});
    const auto isMember = [this](const RowEntry& entry) {
        return !entry.alive.expired() && entry.child->attachedParent() == this && entry.child->visible.get();
    };

    const float width = bounds().right;
    const float height = bounds().bottom;
    const float edge = margin.get();
    const float gap = spacing.get();
    float scale = userInterface().backing().scaleFactor;
    if (!(scale > 0.0f)) scale = 1.0f;

    float x = edge;
    float yBase = 0.0f;
    float maxHeight = 0.0f;
    // A bar that fits a top-aligned row neither measures nor shares: its children keep their widths.
    if (!(fitToContent.get() && verticalAlignment.get() == Layout::top)) {
        float total = 2.0f * edge;
        float weights = 0.0f;
        for (std::size_t i = 0; i < row.size(); ++i) {
            RowEntry& entry = row[i];
            if (!isMember(entry)) continue;
            if (i > 0) total += gap;
            float counted = entry.child->bounds().right;
            if (auto* flexible = dynamic_cast<FlexibleControl*>(entry.child)) {
                // A weight that is not positive takes no share, so that the shares' divisor stays positive.
                const float w = flexible->weight.get();
                entry.flexible = flexible;
                entry.weight = w > 0.0f ? w : 0.0f;
                weights += entry.weight;
                counted = flexible->baseWidth.get();
            }
            total += counted;
            maxHeight = std::max(maxHeight, entry.child->bounds().bottom);
        }

        float free = width - total;
        for (int pass = 0;
             pass < kMaxSharePasses && std::fabs(free) > kLayoutTolerance && weights > kLayoutTolerance; ++pass) {
            float remaining = weights;
            for (RowEntry& entry : row) {
                if (!(entry.weight > 0.0f)) continue;
                // Rounding in the running weights must not leave a divisor below the entry's own weight.
                const float divisor = std::max(remaining, entry.weight);
                // Whole device pixels, so that the children's edges stay sharp.
                const float share = std::trunc(entry.weight * free / divisor * scale) / scale;
                free -= share;
                remaining -= entry.weight;
                const FlexibleControl& flexible = *entry.flexible;
                const float base = flexible.baseWidth.get();
                float want = std::max(base + entry.extra + share, flexible.minimumWidth.get());
                if (flexible.maximumWidth.get() > 0.0f) want = std::min(want, flexible.maximumWidth.get());
                const float d = want - entry.extra - base;
                if (std::fabs(d) > kLayoutTolerance) {
                    entry.extra += d;
                    total += d;
                } else {
                    weights -= entry.weight;
                    entry.weight = 0.0f;
                }
            }
            free = width - total;
        }

        // total counts both margins, so a right-aligned row ends two margins before the edge.
        if (!fitToContent.get()) {
            if (alignment.get() == Alignment::right)
                x = width - total;
            else if (alignment.get() == Alignment::centre)
                x = (width - total) / 2.0f;
            if (verticalAlignment.get() == Layout::bottom)
                yBase = height - maxHeight;
            else if (verticalAlignment.get() == Layout::centre)
                yBase = (height - maxHeight) / 2.0f;
        }
    }

    const std::weak_ptr<const void> alive = liveness();
    ++layoutDepth;
    for (std::size_t i = 0; i < row.size(); ++i) {
        RowEntry& entry = row[i];
        if (!isMember(entry)) continue;
        if (i > 0) x += gap;
        if (FlexibleControl* flexible = entry.flexible) {
            // The grown width never becomes the base.
            const float base = flexible->baseWidth.get();
            flexible->setSize(base + entry.extra, flexible->bounds().bottom);
            if (alive.expired()) return;
            if (entry.alive.expired()) continue;
            flexible->baseWidth.set(base);
        }
        Control& child = *entry.child;
        const float childWidth = child.bounds().right;
        const float childHeight = child.bounds().bottom;
        float y = yBase;
        if (verticalAlignment.get() == Layout::bottom)
            y += maxHeight - childHeight;
        else if (verticalAlignment.get() == Layout::centre)
            y += (maxHeight - childHeight) / 2.0f;
        child.frame.set({x, y, x + childWidth, y + childHeight});
        // A handler of the move may have deleted the bar.
        if (alive.expired()) return;
        x += childWidth;
        maxHeight = std::max(maxHeight, childHeight);
    }
    x += edge;
    // Still inside the layout: the bar's own resize must not ask for another one.
    if (fitToContent.get()) setSize(x, maxHeight);
    if (alive.expired()) return;
    --layoutDepth;
}

} // namespace gui
