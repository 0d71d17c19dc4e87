#pragma once

#include <vector>

/** Width and height in pixels. */
struct ScreenSize {
    int width = 0;
    int height = 0;
};

/** The largest width and the largest height over all monitors, each maximum taken on its own; the settings
    and the interface limit window sizes with it. 0 × 0 when the monitors cannot be listed (no display).
    Any thread; it asks the display server each time. */
ScreenSize largestMonitorSize();

/** A host's content scale snapped to a scale the interface draws at: above 2.6 gives 3, above 1.6 gives 2,
    above 1.4 gives 1.5, anything else 1. */
float snapContentScale(float scale);
/** The display scale a window takes when nothing else sets one: the process-wide override when set, else 1
    (the display server's own scaling plays no part). Any thread. */
float systemDisplayScale();
/** The display scale of a monitor of this density (dots per inch; 96 is scale 1), snapped as above; an
    unknown density (0) gives 1. */
float displayScaleForDensity(float dotsPerInch);

/** A monitor in the pixels of its screen's root window, with the display scale of its density. */
struct MonitorArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    float scale = 1.0f;
};

/** Every monitor of the display; empty when there is no display. Any thread; it asks the display server. */
std::vector<MonitorArea> monitorAreas();
/** The smallest display scale among all monitors, starting from 3; 1 when the monitors cannot be listed.
    The editors size a window with it before the window exists. */
float smallestMonitorScale();
