#pragma once

/** Width and height in pixels. */
struct ScreenSize {
    int width = 0;
    int height = 0;
};

/** The largest width and the largest height over all monitors, each maximum taken on its own; the settings
    and the interface limit window sizes with it. Without a display (a host running headless) a full-HD
    monitor is assumed. Any thread; it asks the display server each time. */
ScreenSize largestMonitorSize();
