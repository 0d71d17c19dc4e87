#pragma once

/** Width and height in pixels. */
struct ScreenSize {
    int width = 0;
    int height = 0;
};

/** The largest width and the largest height over all monitors, each maximum taken on its own; the settings
    and the interface limit window sizes with it. 0 × 0 when the monitors cannot be listed (no display).
    Any thread; it asks the display server each time. */
ScreenSize largestMonitorSize();
