// The string table of wrdrv_c1: the generation marker, one model row (TEAC CD-R55S) and the
// TEAC texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "TEAC"},
    {11, "CD-R55S"},
    {12, "169"},
    {13, "11"},
    {14, "15"},
#include "drivers/legacy/c1/c1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
