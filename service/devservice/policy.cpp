#include "service/devservice/policy.h"

#include <grp.h>

#include <algorithm>

#include "platform/base/settings.h"
#include "platform/registry/privprofile.h"
#include "platform/scsi/drives.h"

namespace devsvc {

namespace {

// The operation codes a client other than root may send: every code the project's drivers
// send (the MMC, ATAPI and SCSI-2 command builders, the MMC drivers' command tables, the
// reading driver and the legacy CD-R writers' command sets) and the vendor CD-DA reads, and
// a few MMC commands that no driver sends but a caller's own command block may carry (GET
// EVENT STATUS NOTIFICATION, SEND EVENT, SEND KEY, REPORT KEY, SET READ AHEAD). A driver
// that needs another command adds its row here. Root's commands are not held to this list.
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
    0x1D,  // SEND DIAGNOSTIC (the default self-test only, below)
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
    0x59,  // READ MASTER CUE
    0x5A,  // MODE SENSE(10)
    0x5B,  // CLOSE TRACK/SESSION
    0x5C,  // READ BUFFER CAPACITY
    0x5D,  // SEND CUE SHEET
    0x5F,  // the M1 set's track close after a failed cache flush (without data, below)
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
    0xAF,  // VERIFY(12), and the ATAPI set's command AFh
    0xB3,  // vendor B3h (the older core)
    0xB6,  // SET STREAMING
    0xB9,  // READ CD MSF
    0xBA,  // SCAN
    0xBB,  // SET CD SPEED
    0xBC,  // PLAY CD
    0xBD,  // MECHANISM STATUS
    0xBE,  // READ CD
    0xBF,  // SEND DISC STRUCTURE
    0xC2,  // vendor C2h (the older core)
    0xC4,  // vendor C4h (the older core)
    0xD4,  // vendor D4h (the M1 set and the reading driver)
    0xD8,  // READ CD-DA (vendor)
    0xD9,  // READ CD-DA MSF (vendor)
    0xE0,  // vendor E0h (the S3 set)
    0xE1,  // vendor E1h (the ATAPI set, the older core, the S2 set)
    0xE2,  // vendor E2h (the legacy writers' first writable address)
    0xE3,  // vendor E3h
    0xE4,  // vendor E4h
    0xE5,  // vendor E5h (the legacy writers' track information)
    0xE6,  // vendor E6h (the legacy writers' track start)
    0xE9,  // vendor E9h (the ATAPI set's pages, the legacy writers' session close)
    0xEA,  // vendor EAh (the Y1 set's cue sheet)
    0xEB,  // vendor EBh
    0xEC,  // vendor ECh (the older core)
    0xED,  // vendor EDh (the ATAPI set, the legacy writers' track table)
    0xEE,  // vendor EEh (the legacy writers' track counts)
    0xF0,  // vendor F0h (the MMC and ATAPI sets, the S2 set)
    0xF1,  // vendor F1h (the S2 set's session close)
    0xF5,  // vendor F5h (the S2 set)
    0xF6,  // vendor F6h (the ATAPI set, the S2 set)
    0xF8,  // vendor F8h (the S3 set's parameter block, written)
    0xF9,  // vendor F9h (the S3 set's parameter block, read)
};

// WRITE BUFFER modes that only move data into the drive's buffer (combined header and
// data, vendor specific, data, echo buffer); the download-microcode modes 4 to 7 and
// 0x0D to 0x0F are root's only.
bool WriteBufferModeAllowed(BYTE mode) {
    switch (mode & 0x1F) {
        case 0x00: case 0x01: case 0x02: case 0x0A: return true;
        default: return false;
    }
}

// Sub-functions of the listed operation codes that can harm the drive, a disc for good or
// another user of the drive are root's only. Each was checked against what the project's
// drivers and the recording library send in their normal work:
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
// - SEND DIAGNOSTIC passes as the drivers send it: the default self-test (SelfTest set, no
//   self-test code) with no parameter list. A self-test code starts a background or
//   foreground test of the drive's own choosing (an extended foreground test keeps the
//   drive from every other user for minutes), and a parameter list runs vendor diagnostics
//   pages.
// - 5Fh passes without data, as the M1 set sends it: on the drives that take it as
//   PERSISTENT RESERVE OUT its parameter list registers and reserves the drive.
bool SubFunctionAllowed(const BYTE* cdb, DWORD length, bool sendsData) {
    switch (cdb[0]) {
        case 0xA3:  // SEND KEY
            return length >= 12 && (cdb[10] & 0x3F) != 0x06;
        case 0x3B: {  // WRITE BUFFER
            const BYTE mode = cdb[1] & 0x1F;
            if (!WriteBufferModeAllowed(mode)) return false;
            if (mode == 0x01) return cdb[2] == 0x00;
            if (mode == 0x02) return cdb[2] != 0xFF;
            return true;
        }
        case 0xBF:  // SEND DISC STRUCTURE
            return length >= 8 && cdb[7] != 0xC0;
        case 0x1D:  // SEND DIAGNOSTIC
            return !sendsData && (cdb[1] >> 5) == 0 && cdb[3] == 0 && cdb[4] == 0;
        case 0x5F:
            return !sendsData;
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

bool CommandAllowed(const BYTE* cdb, DWORD length, bool administrator, bool sendsData) {
    if (!cdb || length < kMinPolicyCdbLength || length > kMaxCdbLength) return false;
    // Root could reach the drive without the service: its command blocks pass whole.
    if (administrator) return true;
    const BYTE* end = kAllowedOpcodes + sizeof kAllowedOpcodes;
    if (std::find(kAllowedOpcodes, end, cdb[0]) == end) return false;
    return SubFunctionAllowed(cdb, length, sendsData);
}

size_t UserSessionShare(size_t othersHeld, size_t othersAboveFloor, size_t nonRootSessions, size_t perUser,
                        size_t floor) {
    const size_t left = othersHeld < nonRootSessions ? nonRootSessions - othersHeld : 0;
    const size_t pool = nonRootSessions / 2;
    const size_t poolLeft = othersAboveFloor < pool ? pool - othersAboveFloor : 0;
    const size_t above = std::min(perUser > floor ? perUser - floor : 0, (poolLeft + 1) / 2);
    return std::min(left, floor + above);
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
