#include "platform/x11/Window.h"
