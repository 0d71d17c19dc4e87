#include "platform/x11/GlWindow.h"
