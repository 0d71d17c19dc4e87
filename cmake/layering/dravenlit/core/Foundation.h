#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/plugin/GenericPlugin.h"
