// The string table of wrdrv_s2: the generation marker, one model row (SONY CDU926S) and its texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "SONY"},
    {11, "CD-R   CDU926S"},
    {12, "27"},
    {13, "3"},
    {14, "9"},
#include "drivers/legacy/s2/s2_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
