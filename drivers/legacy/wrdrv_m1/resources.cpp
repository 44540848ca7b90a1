// The string table of wrdrv_m1: the generation marker, one model row (MATSHITA CW-7501, the
// product as the drive reports it) and the MATSHITA texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "MATSHITA"},
    {11, "CD-R   CW-7501  "},
    {12, "11"},
    {13, "3"},
    {14, "11"},
#include "drivers/legacy/m1/m1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
