// The string table of wrdrv_s2b: the generation marker, three model rows (SONY CDU948S, CDU924S and CDU920S) and its texts.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {9, "2"},
    {10, "SONY"},
    {11, "CD-R   CDU948S"},
    {12, "35"},
    {13, "11"},
    {14, "15"},
    {20, "SONY"},
    {21, "CD-R   CDU924S"},
    {22, "11"},
    {23, "3"},
    {24, "15"},
    {30, "SONY"},
    {31, "CD-R   CDU920S"},
    {32, "3"},
    {33, "3"},
    {34, "15"},
#include "drivers/legacy/wrdrv_s2b/s2b_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
