#pragma once

/** The test product's VST 2 plug-in file, as the build made it. */
inline constexpr const char* kProductPath = DRAVENLIT_TESTPRODUCT_PATH;
/** How far a host value read back through the plug-in file may stray from the one expected. */
inline constexpr float kTolerance = 1e-6f;
