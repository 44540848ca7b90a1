// The string table of wrdrv_y3b: the generation marker, one model row (YAMAHA CRW4260) and
// the Yamaha texts in this file's English wording.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

#define Y_TEXT_15004 "Target bus phase sequence failure occurred"
#define Y_TEXT_15011 "An unexpected SCSI I/O error."
#define Y_TEXT_16304 "Disc error."
#define Y_TEXT_16310 "Data transfer speed is too slow."
#define Y_TEXT_16312 "An unexpected SCSI error occurred."
#define Y_TEXT_16314 "An unexpected message phase error occurred."

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "YAMAHA"},
    {11, "CRW4260"},
    {12, "27"},
    {13, "11"},
    {14, "31"},
#include "drivers/legacy/y3/y_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
