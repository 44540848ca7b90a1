// The string table of bddrive: the generation marker, the driver class, the 29 model records
// the recording library registers (no entry 2 and no extra text), the messages with their
// English twins and the Japanese text of id 5000; and its version block.
#include "drivers/mmc/core/sff_message_strings.h"
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Model record i sits at ids 10i+10 (vendor), +1 (product), +2 to +5 (capability numbers),
// +6 (media text).
constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {5, "1"},   // driver class: MMC driver
    {9, "28"},  // model records after the first
    {10, "PIONEER"}, {11, "BD-RW   BDR-101 "}, {12, "2097152"}, {13, "2097152"}, {14, "51"}, {15, "1"}, {16, "DVD±R/RW\nBD-R/RE"},
    {20, "MATSHITA"}, {21, "BD-MLT UJ-210S"}, {22, "8192"}, {23, "32"}, {24, "243"}, {26, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {30, "MATSHITA"}, {31, "BD-MLT SW-5582"}, {32, "2097152"}, {33, "2097152"}, {34, "243"}, {36, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {40, "MATSHITA"}, {41, "BD-MLT UJ-220S"}, {42, "8192"}, {43, "32"}, {44, "243"}, {46, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {50, "MATSHITA"}, {51, "BD-MLT SW-5583"}, {52, "2097152"}, {53, "2097152"}, {54, "243"}, {56, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {60, "HL-DT-ST"}, {61, "BD-RE  GGW-H20N"}, {62, "2097152"}, {63, "2097152"}, {64, "243"}, {66, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {70, "MATSHITA"}, {71, "BD-MLT UJ230AS"}, {72, "8192"}, {73, "512"}, {74, "243"}, {76, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {80, "HL-DT-ST"}, {81, "BD-RE  GBW-T10N"}, {82, "8192"}, {83, "512"}, {84, "243"}, {85, "1"}, {86, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {90, "MATSHITA"}, {91, "BD-MLT SW-5584"}, {92, "33554432"}, {93, "33554432"}, {94, "243"}, {96, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {100, "Optiarc"}, {101, "BD RW BD-5510S"}, {102, "8192"}, {103, "8192"}, {104, "243"}, {105, "1"}, {106, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {110, "HL-DT-ST"}, {111, "BD-RE  BH20N"}, {112, "2097152"}, {113, "2097152"}, {114, "243"}, {115, "1"}, {116, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {120, "HL-DT-ST"}, {121, "BD-RE  BH08NS20"}, {122, "33554432"}, {123, "33554432"}, {124, "243"}, {126, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {130, "QSI"}, {131, "BD RW SUW-061I"}, {132, "8192"}, {133, "8192"}, {134, "243"}, {135, "1"}, {136, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {140, "MATSHITA"}, {141, "LKM-KB23"}, {142, "2048"}, {143, "0"}, {144, "208"}, {146, "DVD-R/RW\nDVD-RAM\nBD-R/RE"},
    {150, "MATSHITA"}, {151, "BD-MLT UJ235AS"}, {152, "8192"}, {153, "8192"}, {154, "243"}, {155, "1"}, {156, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {160, "MATSHITA"}, {161, "BD-MLT UJ245AS"}, {162, "8192"}, {163, "512"}, {164, "243"}, {165, "1"}, {166, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {170, "HL-DT-ST"}, {171, "BD-RE  BH10NS30"}, {172, "33554432"}, {173, "33554432"}, {174, "243"}, {176, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {180, "PIONEER"}, {181, "BD-RW   BDR-203"}, {182, "2097152"}, {183, "131072"}, {184, "243"}, {186, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {190, "PIONEER"}, {191, "BD-RW   BDR-205"}, {192, "2097152"}, {193, "2097152"}, {194, "243"}, {196, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {200, "MATSHITA"}, {201, "BD-MLT UJ240AS"}, {202, "8192"}, {203, "8192"}, {204, "243"}, {205, "1"}, {206, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {210, "MATSHITA"}, {211, "BD-MLT UJ242AS"}, {212, "8192"}, {213, "512"}, {214, "243"}, {215, "1"}, {216, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {220, "HL-DT-ST"}, {221, "BD-RE BT10N"}, {222, "8192"}, {223, "8192"}, {224, "243"}, {226, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {230, "Optiarc"}, {231, "BD RW BD-5730S"}, {232, "8192"}, {233, "8192"}, {234, "243"}, {236, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {240, "PIONEER"}, {241, "BD-RW   BDR-206 "}, {242, "2097152"}, {243, "2097152"}, {244, "243"}, {246, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {250, "Optiarc"}, {251, "BD RW BD-5300S"}, {252, "33554432"}, {253, "33554432"}, {254, "243"}, {256, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {260, "PIONEER"}, {261, "BD-RW   BDR-206M"}, {262, "8192"}, {263, "8192"}, {264, "243"}, {266, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {270, "ATAPI"}, {271, "iHBS112   2"}, {272, "33554432"}, {273, "33554432"}, {274, "243"}, {276, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {280, "ATAPI"}, {281, "iHBS212   2"}, {282, "33554432"}, {283, "33554432"}, {284, "243"}, {285, "1"}, {286, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    {290, "MATSHITA"}, {291, "BD-MLT UJ240AF"}, {292, "8192"}, {293, "8192"}, {294, "243"}, {296, "CD-R/RW\nDVD±R/RW\nDVD-RAM\nBD-R/RE"},
    SFF_MESSAGE_STRINGS_WITH("ATAPI I/Oｴﾗｰが発生しました。", ""),
};

// The version is written out by hand in four places, fileVersion, productVersion and their two
// texts, where the texts put a comma and a blank between the parts. A version change has to touch
// all four, or a reader of the numbers and a reader of the texts get different answers. The names
// differ on purpose of lookup too: internalName is mmcdrive2 while originalFilename is
// bddrive.DLL, and the end-to-end test installs the library as bddrive.drv. Designated
// initializers must follow the order in which VersionInfo declares its members, so a field added
// here goes in at its declared place.
constexpr VersionInfo kVersion = {
    .fileVersion = {9, 5, 0, 1},
    .productVersion = {9, 5, 0, 1},
    .fileDescription = "CDR(W) Driver",
    .fileVersionText = "9, 5, 0, 1",
    .internalName = "mmcdrive2",
    .originalFilename = "bddrive.DLL",
    .productVersionText = "9, 5, 0, 1",
    .comments = "CDR Recording software",
};
}  // namespace

// Makes both tables the resources of the plug-in, where LoadStringA finds a text by its id. An id
// without an entry gives length 0, as 2 and 17 do, so a record may leave one out: the record at 20
// has no 25. The BDR-205 is record 18, so its vendor is at 18 * 10 + 10 = 190 and its product at
// 191. Id 9 holds the index of the last record, 28, whose ids start at 290; a record added at 300
// needs id 9 raised to 29 with it. Both tables have static storage and last as long as the module.
DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
