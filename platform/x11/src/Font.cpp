#include "platform/x11/Font.h"
