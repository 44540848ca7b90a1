#include <gtest/gtest.h>
#include "drivers/legacy/y3/y3set.h"
