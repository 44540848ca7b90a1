// The string table of wrdrv_r1: the generation marker, one model row (RICOH RO1060C) and its texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "RICOH"},
    {11, "RO1060C"},
    {12, "2"},
    {13, "2"},
    {14, "1"},
#include "drivers/legacy/wrdrv_r1/r1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
