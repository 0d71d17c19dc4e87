#include "platform/x11/Canvas.h"
