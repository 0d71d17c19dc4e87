#include "Vst3Host.h"
