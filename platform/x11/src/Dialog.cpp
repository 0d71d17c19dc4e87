#include "platform/x11/Dialog.h"
