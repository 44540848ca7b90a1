// The string table of mmcdrive1: the generation marker, the driver class, the model records
// the recording library registers, and the messages with their English twins (with the
// ATAPI host-adapter header 5000 and the English advice 17607); and its version block.
#include "drivers/mmc/core/sff_message_strings.h"
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Model record i sits at ids 10i+10 (vendor), +1 (product), +2 to +5 (capability numbers),
// +6 (media text). No record has an extra text, and id 2 is absent.
constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {5, "1"},  // driver class: MMC driver
    {9, "7"},  // model records after the first
    {10, "RICOH"}, {11, "MP6200A"}, {12, "19"}, {13, "3"}, {14, "57"}, {15, "2"},
    {20, "SONY"}, {21, "CD-R   CDU928E"}, {22, "35"}, {23, "3"}, {24, "41"}, {25, "2"},
    {30, "NEC"}, {31, "PD-1 ODX658"}, {32, "2048"}, {33, "3"}, {34, "35"},
    {40, "PIONEER"}, {41, "DVD-RW  DVR-103"}, {42, "8335"}, {43, "57"}, {44, "243"}, {46, "CD-R/RW\nDVD-R/RW"},
    {50, "MATSHITA"}, {51, "DVD-RAM LF-D310"}, {52, "16"}, {53, "1"}, {54, "546"}, {56, "DVD-R/RAM"},
    {60, "PHILIPS"}, {61, "CDD5301"}, {62, "2097152"}, {63, "131072"}, {64, "243"}, {65, "1"},
    {70, "OPTORITE"}, {71, "CD-RW CW4802"}, {72, "0"}, {73, "0"}, {74, "243"}, {75, "1"},
    {80, "Slimtype"}, {81, "COMBI LSC-24121"}, {82, "8192"}, {83, "8192"}, {84, "243"},
    SFF_MESSAGE_STRINGS_WITH("ATAPI I/Oｴﾗｰが発生しました。",
                             "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave "
                             "order\r\n2. Insert another disc\r\n3. Restart the computer/drive\r\n4. Enable the "
                             "VadoZoraz option."),
};

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 4, 7, 0},
    .productVersion = {9, 4, 7, 0},
    .fileDescription = "CDR(W) Driver",
    .fileVersionText = "9, 4, 7, 0",
    .internalName = "mmcdrive1",
    .originalFilename = "mmcdrive1.DLL",
    .productVersionText = "9, 4, 7, 0",
    .comments = "CDR Recording software",
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
