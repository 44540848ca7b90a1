// The string table of wrdrv_y3: the generation marker, one model row (YAMAHA CDR400) and
// the Yamaha texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "YAMAHA"},
    {11, "CDR400"},
    {12, "27"},
    {13, "11"},
    {14, "15"},
#include "drivers/legacy/y3/y_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
