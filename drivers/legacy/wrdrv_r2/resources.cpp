// The string table of wrdrv_r2: the generation marker, one model row (RICOH RO-1420C) and its texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "RICOH"},
    {11, "RO-1420C"},
    {12, "11"},
    {13, "3"},
    {14, "3"},
#include "drivers/legacy/r2/r2_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
