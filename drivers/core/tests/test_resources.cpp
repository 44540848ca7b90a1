// Strings of the utility tests' own program.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, "%s.%dMB"},
    {2, "4700"},
    {3, "three"},
    {4, "four"},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
