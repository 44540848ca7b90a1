// The string table of wrdrv_t1: the generation marker, two model rows (T.YUDEN CD-WO EW-50
// and SANYO CD-WO CRD-R24S) and the T1 texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {9, "1"},
    {10, "T.YUDEN"},
    {11, "CD-WO EW-50"},
    {12, "11"},
    {13, "3"},
    {14, "11"},
    {20, "SANYO"},
    {21, "CD-WO CRD-R24S"},
    {22, "11"},
    {23, "3"},
    {24, "11"},
#include "drivers/legacy/t1/t1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
