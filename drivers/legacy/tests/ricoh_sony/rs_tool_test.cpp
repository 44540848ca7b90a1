#include <gtest/gtest.h>
#include "drivers/legacy/y3/y3set.h"
namespace legacy {
const Profile g_PluginProfile = {3, 0x13, 0x23, 0x101401, 6500, nullptr, 0, false};
}
