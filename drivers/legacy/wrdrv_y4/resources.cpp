// The string table of wrdrv_y4: the generation marker, one model row (YAMAHA CDR200) and
// the Yamaha texts in this file's English wording.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

#define Y_TEXT_15001 "A time-out in selection has occurred"
#define Y_TEXT_15011 "Unexpected SCSI I/O error."
#define Y_TEXT_16304 "Disc error."
#define Y_TEXT_16309 "The SCSI command has been terminated."
#define Y_TEXT_16310 "Data transfer speed is too slow."
#define Y_TEXT_16312 "An unexpected SCSI error occurred."

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {10, "YAMAHA"},
    {11, "CDR200"},
    {12, "27"},
    {13, "3"},
    {14, "15"},
#include "drivers/legacy/y3/y_texts.inc"
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
