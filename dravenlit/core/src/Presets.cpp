#include "dravenlit/core/Presets.h"
