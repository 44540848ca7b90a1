#include "service/devservice/policy.h"

#include <grp.h>

#include <algorithm>

#include "platform/base/settings.h"
#include "platform/registry/privprofile.h"
#include "platform/scsi/drives.h"

namespace devsvc {

namespace {

// The operation codes the project's drivers send (MMC and the older SCSI-2 set, plus the
// vendor CD-DA reads). A driver that needs another command adds its row here.
const BYTE kAllowedOpcodes[] = {
    0x00,  // TEST UNIT READY
    0x01,  // REZERO UNIT
    0x03,  // REQUEST SENSE
    0x04,  // FORMAT UNIT
    0x08,  // READ(6)
    0x0A,  // WRITE(6)
    0x0B,  // SEEK(6)
    0x12,  // INQUIRY
    0x15,  // MODE SELECT(6)
    0x1A,  // MODE SENSE(6)
    0x1B,  // START STOP UNIT
    0x1E,  // PREVENT ALLOW MEDIUM REMOVAL
    0x23,  // READ FORMAT CAPACITIES
    0x25,  // READ CAPACITY
    0x28,  // READ(10)
    0x2A,  // WRITE(10)
    0x2B,  // SEEK(10)
    0x2E,  // WRITE AND VERIFY(10)
    0x2F,  // VERIFY(10)
    0x35,  // SYNCHRONIZE CACHE
    0x3B,  // WRITE BUFFER (data modes only, below)
    0x3C,  // READ BUFFER
    0x42,  // READ SUB-CHANNEL
    0x43,  // READ TOC/PMA/ATIP
    0x44,  // READ HEADER
    0x45,  // PLAY AUDIO(10)
    0x46,  // GET CONFIGURATION
    0x47,  // PLAY AUDIO MSF
    0x48,  // PLAY AUDIO TRACK INDEX
    0x4A,  // GET EVENT STATUS NOTIFICATION
    0x4B,  // PAUSE/RESUME
    0x4E,  // STOP PLAY/SCAN
    0x51,  // READ DISC INFORMATION
    0x52,  // READ TRACK INFORMATION
    0x53,  // RESERVE TRACK
    0x54,  // SEND OPC INFORMATION
    0x55,  // MODE SELECT(10)
    0x58,  // REPAIR TRACK
    0x5A,  // MODE SENSE(10)
    0x5B,  // CLOSE TRACK/SESSION
    0x5C,  // READ BUFFER CAPACITY
    0x5D,  // SEND CUE SHEET
    0xA1,  // BLANK
    0xA2,  // SEND EVENT
    0xA3,  // SEND KEY
    0xA4,  // REPORT KEY
    0xA5,  // PLAY AUDIO(12)
    0xA6,  // LOAD/UNLOAD MEDIUM
    0xA7,  // SET READ AHEAD
    0xA8,  // READ(12)
    0xAA,  // WRITE(12)
    0xAC,  // GET PERFORMANCE
    0xAD,  // READ DISC STRUCTURE
    0xB6,  // SET STREAMING
    0xB9,  // READ CD MSF
    0xBA,  // SCAN
    0xBB,  // SET CD SPEED
    0xBD,  // MECHANISM STATUS
    0xBE,  // READ CD
    0xBF,  // SEND DISC STRUCTURE
    0xD8,  // READ CD-DA (vendor)
    0xD9,  // READ CD-DA MSF (vendor)
};

// WRITE BUFFER modes that only move data into the drive's buffer (combined header and
// data, vendor specific, data, echo buffer); the download-microcode modes 4 to 7 and
// 0x0D to 0x0F are not passed on.
bool WriteBufferModeAllowed(BYTE mode) {
    switch (mode & 0x1F) {
        case 0x00: case 0x01: case 0x02: case 0x0A: return true;
        default: return false;
    }
}

// Sub-functions of allowed operation codes that change a drive or a disc for good are
// root's only. Each was checked against what the project's drivers and the recording
// library send in their normal work:
// - SEND KEY with key format 06h sets the drive's region (an RPC-II drive takes five
//   changes, then keeps the last for good); nothing here sends SEND KEY at all.
// - WRITE BUFFER mode 01h (vendor specific) goes only with buffer id 0, as the disc-label
//   writing of the MMC drivers sends it; mode 02h with buffer id FFh is refused (the drivers
//   send no mode 02h).
// - MODE SELECT(10) with SP=1 (save the pages in the drive) is kept: the MMC drivers send
//   it in their normal work for the drive types that need their write parameters page saved,
//   and when a blank or a reading drive's settings are retried with SP set.
// - SEND DISC STRUCTURE format C0h sets a disc's persistent write protection; only the
//   drivers' DVD-RAM protection switch builds it, which the recording library never calls
//   (the formats it writes with, 05h and 20h, stay open to all).
bool SubFunctionAllowed(const BYTE* cdb, DWORD length) {
    switch (cdb[0]) {
        case 0xA3:  // SEND KEY
            return length >= 12 && (cdb[10] & 0x3F) != 0x06;
        case 0x3B: {  // WRITE BUFFER
            const BYTE mode = cdb[1] & 0x1F;
            if (mode == 0x01) return cdb[2] == 0x00;
            if (mode == 0x02) return cdb[2] != 0xFF;
            return true;
        }
        case 0xBF:  // SEND DISC STRUCTURE
            return length >= 8 && cdb[7] != 0xC0;
        default:
            return true;
    }
}

}  // namespace

bool PeerAllowed(const ClientIdentity& client, const PeerPolicy& policy) {
    if (client.uid == 0 || client.uid == policy.serviceUid) return true;
    if (!policy.hasGroup) return false;
    if (client.gid == policy.group) return true;
    return std::find(client.groups.begin(), client.groups.end(), policy.group) != client.groups.end();
}

bool IsAdministrator(const ClientIdentity& client) { return client.uid == 0; }

bool CommandAllowed(const BYTE* cdb, DWORD length, bool administrator) {
    if (!cdb || length < kMinPolicyCdbLength || length > kMaxCdbLength) return false;
    const BYTE* end = kAllowedOpcodes + sizeof kAllowedOpcodes;
    if (std::find(kAllowedOpcodes, end, cdb[0]) == end) return false;
    if (cdb[0] == 0x3B && !WriteBufferModeAllowed(cdb[1])) return false;
    return administrator || SubFunctionAllowed(cdb, length);
}

size_t UserSessionShare(size_t others, size_t nonRootSessions, size_t perUser) {
    const size_t left = others < nonRootSessions ? nonRootSessions - others : 0;
    return std::min(perUser, (left + 1) / 2);
}

DWORD SessionIdleTimeoutMs() {
    const std::string ini = plat::SettingsPath("devservice.ini");
    const UINT seconds = GetPrivateProfileIntA("Sessions", "IdleTimeout", 180, ini.c_str());
    return std::clamp<UINT>(seconds, 1, 86400) * 1000;
}

DWORD CheckCommandRecord(const ServiceCdbRecord& record, DWORD maxTransfer) {
    DWORD limit = kMaxDataLength;
    if (maxTransfer) limit = std::min(limit, maxTransfer);
    if (record.cdbLength < kMinPolicyCdbLength || record.cdbLength > kMaxCdbLength ||
        record.senseLength > kMaxSenseLength || record.dataLength > limit)
        return ERROR_INVALID_PARAMETER;
    return 0;
}

bool OpticalDriveAllowed(char letter, DWORD* maxTransfer) {
    plat::scsi::OpticalDrive drive;
    if (!plat::scsi::FindDrive(letter, &drive)) return false;
    if (maxTransfer) *maxTransfer = drive.info.maxTransfer;
    return true;
}

bool ServiceGroup(gid_t* group, std::string* name) {
    char text[256] = {};
    const std::string ini = plat::SettingsPath("devservice.ini");
    GetPrivateProfileStringA("Access", "Group", "cdrom", text, sizeof text, ini.c_str());
    if (name) *name = text;
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrnam_r(text, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
    *group = found->gr_gid;
    return true;
}

}  // namespace devsvc
