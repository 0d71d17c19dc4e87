#include "platform/x11/Controls.h"
