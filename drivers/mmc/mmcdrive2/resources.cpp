// The string table of mmcdrive2: the generation marker, the driver class, the model records
// the recording library registers, and the messages with their English twins; and its
// version block.
#include "drivers/mmc/core/sff_message_strings.h"
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Model record i sits at ids 10i+10 (vendor), +1 (product), +2 to +4 (capability numbers),
// +5 (fourth word), +6 (media text), +7 (extra text).
constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {2, ""},
    {5, "1"},   // driver class: MMC driver
    {9, "15"},  // model records after the first
    {10, "Slimtype"}, {11, "COMBO LSC-24081"}, {12, "8192"}, {13, "8192"}, {14, "243"},
    {20, "MATSHITA"}, {21, "CDRCB03"}, {22, "8192"}, {23, "8192"}, {24, "499"},
    {30, "MATSHITA"}, {31, "CDRCB05"}, {32, "8192"}, {33, "8192"}, {34, "499"},
    {40, "MATSHITA"}, {41, "DVD-RAM LF-P667"}, {42, "8192"}, {43, "8192"}, {44, "499"},
    {50, "MATSHITA"}, {51, "DVD-RAM LF-P767"}, {52, "8192"}, {53, "8192"}, {54, "499"},
    {60, "MATSHITA"}, {61, "DVD-RAM LF-P867"}, {62, "8192"}, {63, "8192"}, {64, "499"},
    {70, "MATSHITA"}, {71, "DVD-RAM LF-P967"}, {72, "8192"}, {73, "8192"}, {74, "499"},
    {80, "MATSHITA"}, {81, "DVD-RAM LF-M760"}, {82, "8192"}, {83, "8192"}, {84, "499"},
    {90, "MATSHITA"}, {91, "DVD-RAM LF-M860"}, {92, "8192"}, {93, "8192"}, {94, "499"},
    {100, "GENERIC"}, {101, "CDRCB06"}, {102, "8192"}, {103, "8192"}, {104, "499"},
    {110, "GENERIC"}, {111, "DVD-RAM MLT05"}, {112, "8192"}, {113, "8192"}, {114, "499"},
    {120, "LITE-ON"}, {121, "DVD+RW LDW-401S"}, {122, "8192"}, {123, "8192"}, {124, "512"},
    {126, "CD-R/RW\nDVD+RW/R"},
    {130, "SONY"}, {131, "CD-RW  CRX320EE"}, {132, "8192"}, {133, "8192"}, {134, "248"},
    {140, "MATSHITA"}, {141, "CD-RW  CW-8221"}, {142, "8192"}, {143, "8192"}, {144, "251"},
    {150, "TOSHIBA"}, {151, "DVD/HDW SD-L902A"}, {152, "8192"}, {153, "8192"}, {154, "243"},
    {156, "CD-R/RW\nDVD±R/RW"}, {157, "\nHD DVD-R"},
    {160, "HL-DT-ST"}, {161, "DVDRAM GSA-H12N"}, {162, "33554432"}, {163, "33554432"}, {164, "243"},
    {166, "CD-R/RW\nDVD±R/RW\nDVD-RAM"},
    SFF_MESSAGE_STRINGS,
};

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 5, 0, 1},
    .productVersion = {9, 5, 0, 1},
    .fileDescription = "CDR(W) Driver",
    .fileVersionText = "9, 5, 0, 1",
    .internalName = "mmcdrive2",
    .originalFilename = "mmcdrive2.DLL",
    .productVersionText = "9, 5, 0, 1",
    .comments = "CDR Recording software",
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
