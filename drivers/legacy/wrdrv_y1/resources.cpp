// The string table of wrdrv_y1: the generation marker, two model rows (YAMAHA CDR100 and
// CDR102) and the Y1 texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {9, "1"},
    {10, "YAMAHA"},
    {11, "CDR100"},
    {12, "11"},
    {13, "11"},
    {14, "3"},
    {20, "YAMAHA"},
    {21, "CDR102"},
    {22, "11"},
    {23, "3"},
    {24, "3"},
#include "drivers/legacy/y1/y1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
