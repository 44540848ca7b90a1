// The string table of wrdrv_v2: the generation marker, two model rows (JVC XR-W2040 and
// XR-W2042) and the JVC texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {9, "1"},
    {10, "JVC"},
    {11, "XR-W2040"},
    {12, "19"},
    {13, "3"},
    {14, "31"},
    {20, "JVC"},
    {21, "XR-W2042"},
    {22, "19"},
    {23, "3"},
    {24, "31"},
#include "drivers/legacy/v2/v2_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
