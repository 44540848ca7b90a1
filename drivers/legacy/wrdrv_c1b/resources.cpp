// The string table of wrdrv_c1b: the generation marker, one model row (TEAC CD-R50S) and the
// TEAC texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "TEAC"},
    {11, "CD-R50S"},
    {12, "11"},
    {13, "11"},
    {14, "15"},
#include "drivers/legacy/c1/c1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
