// The string table of wrdrv_p1: the generation marker, one model row (IMS CDD2000) and the IMS
// texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "IMS"},
    {11, "CDD2000"},
    {12, "11"},
    {13, "3"},
    {14, "3"},
#include "drivers/legacy/p1/p1_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
