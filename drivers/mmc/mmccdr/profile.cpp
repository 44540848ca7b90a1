// The profile of mmccdr: its model rows, its command templates with the CDB lengths it
// always sends, the DVD parameter rows of its two DVD recorders, and the core hooks that
// make the shared core answer with this build's capability table and unknown-drive code.
#include "drivers/mmc/mmccdr/mmccdr.h"

namespace mmccdr {

const SffCdModelRow kModels[] = {
    {"CD-R   PX-R412C", 0},
    {"CD-R   CW-7502", 1},
    {"CD-R   CW-7503", 2},
    {"CD-R CRD-R800S", 3}, {"CD-R CDR-N820S", 3}, {"CD-R8020", 3},
    {"CRW4416S", 4},
    {"CD-R56S", 5},
    {"CD-R   PX-R820T", 6},
    {"CRD-RW1", 7}, {"CD-RW8220", 7}, {"CDRW-BOOSTER", 7}, {"CD-RW 8220S", 7}, {"CRW-8220S", 7},
    {"ReWritable-2x2x6", 8},
    {"CDRRW01", 9}, {"CDRRWO1", 9}, {"CD-R/RW MP8040S", 9}, {"CD-Writer+ M820", 9}, {"IPC5025A", 9},
    {"CD-R   PX-W4220T", 10}, {"CD-R   PX-W8220T", 10},
    {"PD-1 CD-P540S", 11}, {"PD-1 ODX659", 11},
    {"CDRW-S4224", 12},
    {"CD-R58S", 13},
    {"CD-R/RW MP7040S", 14}, {"CD-R/RW RW7040S", 14}, {"CDRW4420 ", 14}, {"CRW9420S", 14},
    {"OIP-RW2004/B", 14}, {"ARW4420S", 14}, {"CDRW-4420s", 14},
    {"CD-R/RW MP7060S", 15}, {"CD-R/RW RW7060S", 15},
    {"CD-R/RW MC104S", 16}, {"CD-R/RW RW104S", 16}, {"CD-R/RW MC106S", 16}, {"CD-R/RW RW106S", 16},
    {"CD-RW4420J5", 16},
    {"CRW6416S", 17},
    {"CD-RW  CRX140S", 18}, {"CD-RW  CRX160S", 18},
    {"CRW8424S", 19},
    {"XR-W4080S", 20}, {"XR-W4082S", 20},
    {"CRD-RW2", 21}, {"CD-RW12432", 21}, {"CDR-RW12432S", 21}, {"WDC12432SS", 21}, {"CD-RW 12432S", 21},
    {"CRD-BP2", 21}, {"CD-BP12432S", 21},
    {"CD-R   PX-W124T", 22}, {"CD-R   PX-W1210S", 22},
    {"CRD-BP3", 23}, {"CRD-BP4", 23},
    {"CRW8824S", 24}, {"CRW2100S", 24},
    {"CDRW-SX64", 25},
    {"CD-R/RW MP7122SE", 26}, {"CD-R/RW RW7122SE", 26}, {"CDRWD-RX1210J", 26}, {"CRWD-RX20J", 26},
    {"CD-W512S", 27}, {"CD-W516S", 27},
    {"CRW2200S", 28},
    {"CRD-BP5", 29}, {"CDBP-241040S", 29},
    {"CRW3200S", 30},
    {"DVD-R SW-9501", 31},
    {"CRW-F1S", 32},
    {"CD-R   PX-W4012S", 33},
    {"DVD-RW  DVR-303", 34},
};
const size_t kModelCount = sizeof(kModels) / sizeof(kModels[0]);
static_assert(sizeof(kModels) / sizeof(kModels[0]) == 74);

namespace {

constexpr SffCommandTemplate Row(BYTE op, BYTE len, DWORD dir = kSffDirNone, DWORD unit = 0) {
    return SffCommandTemplate{op, len, {0, 0}, dir, unit, 0};
}
constexpr DWORD kIn = kSffDirIn, kOut = kSffDirOut;
constexpr DWORD kBytes = kSffUnitBytes, kBlocks = kSffUnitBlocks;

}  // namespace

// Indexed like the core's table; rows of commands this build never sends keep their
// standard lengths.
const SffCommandTemplate kTemplates[kTplCount] = {
    Row(0x00, 6),                  // TEST UNIT READY
    Row(0x1B, 6),                  // START STOP UNIT
    Row(0x4E, 10),                 // STOP PLAY/SCAN
    Row(0x2B, 10),                 // SEEK(10)
    Row(0x03, 6, kIn, kBytes),     // REQUEST SENSE
    Row(0x12, 6, kIn, kBytes),     // INQUIRY (not sent by this build)
    Row(0x43, 10, kIn, kBytes),    // READ TOC
    Row(0x43, 10, kIn, kBytes),    // READ TOC with a format
    Row(0x42, 10, kIn, kBytes),    // READ SUB-CHANNEL
    Row(0x5A, 10, kIn, kBytes),    // MODE SENSE(10)
    Row(0x55, 10, kOut, kBytes),   // MODE SELECT(10)
    Row(0x1A, 6, kIn, kBytes),     // MODE SENSE(6)
    Row(0x15, 6, kOut, kBytes),    // MODE SELECT(6)
    Row(0x45, 10),                 // PLAY AUDIO(10)
    Row(0x1E, 6),                  // PREVENT ALLOW MEDIUM REMOVAL
    Row(0x28, 10, kIn, kBlocks),   // READ(10)
    Row(0x25, 10, kIn, kBytes),    // READ CAPACITY
    Row(0xBE, 12, kIn, kBlocks),   // READ CD
    Row(0x3B, 10, kOut, kBytes),   // WRITE BUFFER
    Row(0x3B, 10),                 // WRITE BUFFER without data
    Row(0x3C, 10, kIn, kBytes),    // READ BUFFER (not sent by this build)
    Row(0xA1, 12),                 // BLANK
    Row(0x1D, 6),                  // SEND DIAGNOSTIC
    Row(0xBB, 12),                 // SET CD SPEED
    Row(0x5B, 10),                 // CLOSE TRACK/SESSION
    Row(0x51, 10, kIn, kBytes),    // READ DISC INFORMATION
    Row(0x52, 10, kIn, kBytes),    // READ TRACK INFORMATION
    Row(0x53, 10),                 // RESERVE TRACK
    Row(0x54, 10, kOut, kBytes),   // SEND OPC INFORMATION (not sent by this build)
    Row(0x54, 10),                 // SEND OPC INFORMATION without data (not sent)
    Row(0x35, 10),                 // SYNCHRONIZE CACHE
    Row(0x2A, 10, kOut, kBlocks),  // WRITE(10)
    Row(0xAA, 12, kOut, kBlocks),  // WRITE(12) (not sent by this build)
    Row(0x2F, 10),                 // VERIFY(10)
    Row(0xAF, 12),                 // VERIFY(12) (not sent by this build)
    Row(0x2E, 10, kOut, kBlocks),  // WRITE AND VERIFY(10) (not sent by this build)
    Row(0x5D, 10, kOut, kBytes),   // SEND CUE SHEET
    Row(0x5C, 10, kIn, kBytes),    // READ BUFFER CAPACITY (not sent by this build)
    Row(0x04, 6, kOut, kBytes),    // FORMAT UNIT
    Row(0x04, 6, kOut, kBytes),    // FORMAT UNIT, default list
    Row(0xAC, 12, kIn, kBytes),    // GET PERFORMANCE (not sent by this build)
    Row(0xAF, 12),                 // the blank-path command AFh
    Row(0xAD, 12, kIn, kBytes),    // READ DVD STRUCTURE
    Row(0xBF, 12, kOut, kBytes),   // SEND DISC STRUCTURE (not sent by this build)
    Row(0xB6, 12, kOut, kBytes),   // SET STREAMING
    Row(0x46, 10, kIn, kBytes),    // GET CONFIGURATION
    Row(0x23, 10, kIn, kBytes),    // READ FORMAT CAPACITIES
    Row(0xF0, 10, kIn, kBytes),    // vendor F0h
    Row(0xE3, 12, kIn, kBytes),    // vendor E3h (not sent by this build)
    Row(0xE9, 12, kIn, kBytes),    // vendor E9h
    Row(0xED, 12, kIn, kBytes),    // vendor EDh (not sent by this build)
    Row(0xF6, 12, kIn, kBytes),    // vendor F6h (not sent by this build)
    Row(0xF6, 12),                 // vendor F6h without data (not sent by this build)
    Row(0xE4, 12, kIn, kBytes),    // vendor E4h (not sent by this build)
};

const SffCommandTemplate kOwnTemplates[kOwnCount] = {
    Row(0x01, 6),               // REZERO UNIT
    Row(0xA5, 12),              // PLAY AUDIO(12)
    Row(0x4B, 10),              // PAUSE/RESUME
    Row(0xA6, 12),              // LOAD/UNLOAD CD
    Row(0xBD, 12, kIn, kBytes), // MECHANISM STATUS
};

namespace {
using L = SffDvdSpeedList8;
constexpr L kNone{};
}  // namespace

const SffDvdParamView8 kDvdRows[] = {
    {34, 1, 5520, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {31, 1, 1385, {L{1, {1385}}, L{1, {1385}}, L{1, {1385}}, kNone, kNone, kNone}},
};
const size_t kDvdRowCount = sizeof(kDvdRows) / sizeof(kDvdRows[0]);

const SffDvdParamView8* FindDvdRow(DWORD driveType) {
    for (const SffDvdParamView8& row : kDvdRows)
        if (row.driveType == driveType) return &row;
    return nullptr;
}

SffDriverProfile MakeProfile(const char* aliasModule) {
    // No drive type of this build takes 6-byte forms: every row carries its own length.
    SffDriverProfile p{"mmccdr", kModels, kModelCount, aliasModule, 0xFFFFFFFFu};
    p.dvdFallback = kDvdRows;
    p.dvdFallbackCount = kDvdRowCount;
    p.bdMedia = false;
    p.ad190TestClose = false;
    p.plusFormatType152Fallback = false;
    p.uj892asCase = false;
    p.tocAllocationSlack = 0;
    p.fillDriveInfo = FillDriveInfo;
    p.unknownDriveType = kUnknownType;
    p.templates = kTemplates;
    return p;
}

}  // namespace mmccdr
