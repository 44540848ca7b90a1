// What the device-access service lets its clients do. The service runs as root and hands
// command blocks to drives for users without that right, so every request is held against
// these rules before anything reaches a drive:
// - a client is root, the service's own user or a member of the service's group;
// - operation 4 (virtual device) is for administrators (root) only;
// - a drive is an optical device of the service's own discovery, never a folder or disk;
// - a command block is 6 to 16 bytes long; root's pass whole, and for every other client
//   its operation code is one the project's drivers send, with the sub-functions that can
//   harm the drive, a disc for good or another user of the drive left out (WRITE BUFFER
//   only in its data modes, no firmware download; see CommandAllowed);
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

// Whether a client may send the command block: root (`administrator`) any of 6 to 16
// bytes; any other client one whose operation code the drivers send, and not a
// sub-function that can harm the drive, a disc for good or another user. `sendsData`: the
// command carries data to the drive.
bool CommandAllowed(const BYTE* cdb, DWORD length, bool administrator, bool sendsData);
// Checks a command's record before its bytes are read: 0 when usable, else
// ERROR_INVALID_PARAMETER. `maxTransfer` is the open drive's largest transfer (0: none open,
// the protocol's limit only).
DWORD CheckCommandRecord(const ServiceCdbRecord& record, DWORD maxTransfer);

// How many sessions one user other than root may hold while the other such users hold
// `othersHeld` of the `nonRootSessions` they may have together, `othersAboveFloor` of them
// beyond the `floor` each user may hold. Every user may hold its floor of what is left;
// beyond the floors all such users together hold at most half of `nonRootSessions`, one
// of them at most half (rounded up) of what the others leave of that half and at most
// `perUser` in all. However many users take all they can, the floors of a few tens more
// stay free.
size_t UserSessionShare(size_t othersHeld, size_t othersAboveFloor, size_t nonRootSessions, size_t perUser,
                        size_t floor);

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
