#pragma once

#include <cstdint>

/** The toolkit's graphics mode, the 32-bit number of the setting "GraphicsAcceleration": the low four bits
    choose the frame rate, bit 0x10 accepts any graphics vendor. Its meaning belongs to the toolkit. */
enum class GraphicsAccelerationMode : std::int32_t {};

inline constexpr GraphicsAccelerationMode kDefaultGraphicsAcceleration{1};

// Process-wide values that the toolkit reads and the settings set. Any thread.

GraphicsAccelerationMode graphicsAccelerationMode();
void setGraphicsAccelerationMode(GraphicsAccelerationMode mode);

/** 0: windows follow the system's scaling and the host's content-scale requests; any other value is the
    display scale of every window, and host requests are ignored. */
float displayScaleOverride();
void setDisplayScaleOverride(float scale);

/** The display scale override that a "RetinaEnabled" number stands for: 100 and above the number in
    hundredths, 1 automatic (0), anything else 1. */
float displayScaleForSetting(std::int32_t retinaEnabled);
