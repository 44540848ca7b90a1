// What the device-access service lets its clients do. The service runs as root and hands
// command blocks to drives for users without that right, so every request is held against
// these rules before anything reaches a drive:
// - a client is root, the service's own user or a member of the service's group;
// - operation 4 (virtual device) is for administrators (root) only;
// - a drive is an optical device of the service's own discovery, never a folder or disk;
// - a command block is 6 to 16 bytes long and its operation code is one the project's
//   drivers build (WRITE BUFFER only in its data modes, no firmware download); sub-functions
//   that change a drive for good are root's only (see CommandAllowed);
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

// Whether the operation code (and for WRITE BUFFER its mode) is one the drivers build, and
// a client other than root (`administrator` false) may send its sub-function.
bool CommandAllowed(const BYTE* cdb, DWORD length, bool administrator);
// Checks a command's record before its bytes are read: 0 when usable, else
// ERROR_INVALID_PARAMETER. `maxTransfer` is the open drive's largest transfer (0: none open,
// the protocol's limit only).
DWORD CheckCommandRecord(const ServiceCdbRecord& record, DWORD maxTransfer);

// How many sessions one user other than root may hold while the other such users hold
// `others` of the `nonRootSessions` they may have together: at most `perUser`, and at most
// half (rounded up) of what the others leave, so that a few users who take all they can
// still leave room for everyone else.
size_t UserSessionShare(size_t others, size_t nonRootSessions, size_t perUser);

// How long a session may keep the service waiting for its client (no request, or one
// stalled part-way) before it is closed: "devservice.ini" under the settings root,
// [Sessions] IdleTimeout= in seconds (1 to 86400), 180 when not set.
DWORD SessionIdleTimeoutMs();

// Whether the letter names an optical device of the service's discovery; its largest
// transfer into *maxTransfer.
bool OpticalDriveAllowed(char letter, DWORD* maxTransfer);

// The group named in the service's settings ("devservice.ini" under the settings root,
// [Access] Group=, "cdrom" when not named). False when no such group exists.
bool ServiceGroup(gid_t* group, std::string* name);

}  // namespace devsvc
