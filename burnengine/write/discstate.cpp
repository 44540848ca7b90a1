#include "burnengine/write/discstate.h"

#include <cstring>

#include "burnengine/drive/driverproxy.h"
#include "platform/base/byteorder.h"

namespace {

constexpr DWORD kDirIn = 2;
constexpr int kPassThrough = 91;

int ReadDiscInformation(CDriverProxy* proxy, BYTE* data, DWORD length) {
    const BYTE cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0};
    return proxy->Call(kPassThrough, cdb, static_cast<WORD>(sizeof cdb), kDirIn, static_cast<void*>(data), length);
}

int ReadTrackInformation(CDriverProxy* proxy, DWORD track, BYTE* data, DWORD length) {
    const BYTE cdb[10] = {0x52, 0x01, static_cast<BYTE>(track >> 24), static_cast<BYTE>(track >> 16),
                          static_cast<BYTE>(track >> 8), static_cast<BYTE>(track), 0,
                          static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0};
    return proxy->Call(kPassThrough, cdb, static_cast<WORD>(sizeof cdb), kDirIn, static_cast<void*>(data), length);
}

}  // namespace

int ReadDiscState(CDriverProxy* proxy, DiscState* state) {
    *state = DiscState{};
    BYTE disc[34] = {};
    int rc = ReadDiscInformation(proxy, disc, sizeof disc);
    if (rc != 0) return rc;
    DiscState s;
    s.discStatus = disc[2] & 0x03;
    s.lastSession = (disc[2] >> 2) & 0x03;
    s.sessions = static_cast<WORD>(disc[9] << 8 | disc[4]);
    const DWORD firstInLast = static_cast<DWORD>(disc[10] << 8 | disc[5]);
    const DWORD lastInLast = static_cast<DWORD>(disc[11] << 8 | disc[6]);
    if (s.discStatus == 0) {
        s.known = true;
        *state = s;
        return 0;
    }
    // Every track before the last session is recorded; the last session's tracks are read
    // one by one (its last track may be the blank invisible one, where the next write goes).
    s.recordedTracks = static_cast<WORD>(firstInLast > 1 ? firstInLast - 1 : 0);
    for (DWORD track = firstInLast; track >= 1 && track <= lastInLast && track < 1000; ++track) {
        BYTE info[36] = {};
        rc = ReadTrackInformation(proxy, track, info, sizeof info);
        if (rc != 0) return rc;
        const bool damaged = (info[5] & 0x20) != 0;
        const bool blank = (info[6] & 0x40) != 0;
        const bool nwaValid = (info[7] & 0x01) != 0;
        const DWORD start = plat::GetBe32(info + 8), nwa = plat::GetBe32(info + 12);
        if (blank) {
            // Blank and open: the next track goes here.
            s.startKnown = true;
            s.nextTrackStart = start;
            continue;
        }
        ++s.recordedTracks;
        // A track that holds data and still takes more (its next writable address lies behind
        // its start, invisible or reserved alike) was cut short by the write that began it.
        if (damaged || (nwaValid && nwa > start)) s.unfinished = true;
    }
    if (s.lastSession == 2) s.unfinished = true;
    s.known = true;
    *state = s;
    return 0;
}

bool IsUnformattedDisc(CDriverProxy* proxy) {
    BYTE data[12] = {};
    const BYTE cdb[10] = {0x23, 0, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(sizeof data), 0};
    if (proxy->Call(kPassThrough, cdb, static_cast<WORD>(sizeof cdb), kDirIn, static_cast<void*>(data),
                    static_cast<DWORD>(sizeof data)) != 0) {
        proxy->ClearLastError();
        return false;
    }
    // The capacity list's first descriptor is the current one; its type 01b is unformatted.
    return data[3] >= 8 && (data[8] & 0x03) == 0x01;
}
