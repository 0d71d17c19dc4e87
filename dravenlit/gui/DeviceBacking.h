#pragma once

#include <vector>

namespace gui {

/** The display scale of a window (pixels per point, 1, 1.5, 2 or 3) and whom to tell when it changes. Owned
    by the user interface; outlives its bitmaps. Interface thread. */
class DeviceBacking {
public:
    class BackingScaleListener {
    public:
        virtual ~BackingScaleListener() = default;
        virtual void backingScaleChanged() = 0;
    };

    /** Snaps x to 1, 1.5, 2 or 3; a real change tells the listeners, the last added first. */
    void setScaleFactor(float x);
    void addListener(BackingScaleListener& listener);
    /** Removes every occurrence. */
    void removeListener(BackingScaleListener& listener);

    float scaleFactor = 1.0f;

private:
    std::vector<BackingScaleListener*> listeners;
};

} // namespace gui
