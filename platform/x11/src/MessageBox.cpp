#include "platform/x11/MessageBox.h"
