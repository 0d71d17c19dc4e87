#include "platform/x11/Connection.h"
