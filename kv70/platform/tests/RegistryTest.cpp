#include "kv70/platform/Registry.h"

#include <gtest/gtest.h>
