#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Control.h"
#include <dravenlit/wave/Mixer.h>
