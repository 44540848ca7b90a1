// The string table of wrdrv_r3: the generation marker, two model rows (RICOH MP6200S and MP6201S) and its texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {9, "1"},
    {10, "RICOH"},
    {11, "MP6200S"},
    {12, "19"},
    {13, "3"},
    {14, "27"},
    {20, "RICOH"},
    {21, "MP6201S"},
    {22, "19"},
    {23, "3"},
    {24, "27"},
#include "drivers/legacy/r3/r3_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
