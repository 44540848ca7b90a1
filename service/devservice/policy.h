// What the device-access service lets its clients do. The service runs as root and hands
// command blocks to drives for users without that right, so every request is held against
// these rules before anything reaches a drive:
// - a client is root, the service's own user or a member of the service's group;
// - operation 4 (virtual device) is for administrators (root) only;
// - a drive is an optical device of the service's own discovery, never a folder or disk;
// - a command block is 6 to 16 bytes long and its operation code is one the project's
//   drivers build (WRITE BUFFER only in its data modes, no firmware download);
// - sense at most 245 bytes; data at most the device's largest transfer and 16 MiB.
// A refusal answers with error 5 (access denied) or 87 (invalid parameter) and sends
// nothing to the drive.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "service/protocol.h"

namespace devsvc {

inline constexpr DWORD kMinPolicyCdbLength = 6;

struct ClientIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

struct PeerPolicy {
    uid_t serviceUid = 0;  // the service's own user
    bool hasGroup = false; // a group besides the owner may connect
    gid_t group = 0;
};

// Whether a client may use the service at all.
bool PeerAllowed(const ClientIdentity& client, const PeerPolicy& policy);
// Whether a client may ask for operation 4.
bool IsAdministrator(const ClientIdentity& client);

// Whether the operation code (and for WRITE BUFFER its mode) is one the drivers build.
bool CommandAllowed(const BYTE* cdb, DWORD length);
// Checks a command's record before its bytes are read: 0 when usable, else
// ERROR_INVALID_PARAMETER. `maxTransfer` is the open drive's largest transfer (0: none open,
// the protocol's limit only).
DWORD CheckCommandRecord(const ServiceCdbRecord& record, DWORD maxTransfer);

// Whether the letter names an optical device of the service's discovery; its largest
// transfer into *maxTransfer.
bool OpticalDriveAllowed(char letter, DWORD* maxTransfer);

// The group named in the service's settings ("devservice.ini" under the settings root,
// [Access] Group=, "cdrom" when not named). False when no such group exists.
bool ServiceGroup(gid_t* group, std::string* name);

}  // namespace devsvc
