#include "platform/x11/testing/XServer.h"
