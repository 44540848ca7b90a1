// The string table of wrdrv_v2b: the generation marker, one model row (JVC XR-W2010) and the
// JVC texts in this file's wording.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "JVC"},
    {11, "XR-W2010"},
    {12, "11"},
    {13, "3"},
    {14, "3"},
#include "drivers/legacy/wrdrv_v2b/v2b_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
