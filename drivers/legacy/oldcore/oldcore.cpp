// The older driver core's builders; see oldcore.h.
#include "drivers/legacy/oldcore/oldcore.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/legacy/frame/legacy_frame.h"
#include "platform/base/byteorder.h"

using legacy::ExecuteCdb;

namespace oldcore {

namespace {
DWORD None(SffCommandBlock* b, std::initializer_list<BYTE> bytes) {
    BYTE cdb[12] = {};
    std::copy(bytes.begin(), bytes.end(), cdb);
    return ExecuteCdb(b, cdb, static_cast<BYTE>(bytes.size()), kSffDirNone, nullptr, 0);
}

// Reads `length` bytes of a page, patches them and sends them back; a failed sense sends
// nothing.
template <class Patch>
DWORD EditPage(SffCommandBlock* b, BYTE page, BYTE length, Patch patch) {
    BYTE list[32] = {};
    const DWORD rc = ScsiModeSense6(b, page, length, list);
    // A page that could not be read is not sent back: the plain select would write the zeroed
    // copy over the drive's other settings of the page.
    if (rc) return rc;
    list[0] = 0;
    patch(list);
    return ScsiModeSelect6(b, 0x10, length, list);
}
}  // namespace

DWORD LegacyTestUnitReady(SffCommandBlock* b) { return ScsiTestUnitReady(b); }
DWORD LegacyRead6(SffCommandBlock* b, DWORD address, WORD count, void* buffer) {
    return ScsiRead6Alt(b, address, count, buffer);
}
DWORD LegacyReadCapacity(SffCommandBlock* b, DWORD* lastAddress, DWORD* blockLength) {
    return ScsiReadCapacity(b, lastAddress, blockLength);
}
DWORD LegacyReadSubChannel(SffCommandBlock* b, void* buffer, WORD length, BYTE format, BYTE track, BYTE msf,
                           BYTE subQ) {
    return ScsiReadSubChannel(b, buffer, length, format, msf, subQ, track);
}
DWORD LegacyReadToc(SffCommandBlock* b, BYTE track, BYTE control, WORD length, void* buffer, BYTE msf) {
    return ScsiReadToc(b, msf, track, control, length, buffer);
}
DWORD LegacyReadCdda(SffCommandBlock* b, DWORD address, void* buffer, DWORD count, BYTE subCode) {
    return ScsiReadCdda(b, address, buffer, count, subCode);
}

DWORD LegacyGetBlockSize(SffCommandBlock* b, DWORD* size) {
    *size = 0;
    DWORD length = 0, rc = 0;
    const BYTE type = b->deviceBytes[1] & 0x1F;
    if (type == 0 || type == 7) {
        DWORD last = 0;
        rc = ScsiReadCapacity(b, &last, &length);
    } else if (type == 4 || type == 5) {
        BYTE list[20] = {};
        rc = ScsiModeSense6(b, 0x01, sizeof list, list);
        length = DWORD(list[9]) << 16 | DWORD(list[10]) << 8 | list[11];
    } else {
        return legacy::kErrUnsupportedMode;
    }
    if (rc) return rc;
    // A length beyond 16 bits is no transfer block size (0xFFFFFF would have become 65535):
    // refused, and the current block size stays.
    if (length > 0xFFFF) return legacy::kErrUnsupportedMode;
    *size = length;
    b->blockSize = static_cast<WORD>(length);
    return 0;
}

DWORD SffCmdModeSense6(SffCommandBlock* b, BYTE page, BYTE length, void* buffer) {
    return ScsiModeSense6(b, page, length, buffer);
}
DWORD SffCmdModeSelect6(SffCommandBlock* b, BYTE length, void* buffer) {
    return ScsiModeSelect6(b, 0x10, length, buffer);
}
DWORD SffCmdStartStopUnit(SffCommandBlock* b, BYTE value) { return ScsiStartStopUnit(b, value); }
DWORD SffModeSelectBlockSize(SffCommandBlock* b, DWORD size) { return ScsiSetBlockSize(b, size); }

DWORD C1CmdTestUnitReady(SffCommandBlock* b) { return ScsiTestUnitReady(b); }
DWORD C1CmdSendDiagnostic(SffCommandBlock* b) { return MmcSendDiagnostic(b, 4); }
DWORD C1CmdPreventAllow(SffCommandBlock* b, BYTE flag) { return ScsiPreventAllowRemoval(b, flag); }
DWORD C1CmdReadToc(SffCommandBlock* b, BYTE track, BYTE control, WORD length, void* buffer, BYTE msf) {
    return ScsiReadToc(b, msf, track, control, length, buffer);
}

DWORD C1CmdReadCapacity(SffCommandBlock* b, BYTE control, DWORD* lastAddress, DWORD* blockLength) {
    BYTE cdb[10] = {0x25};
    cdb[9] = control;
    BYTE reply[8] = {};
    const DWORD rc = ExecuteCdb(b, cdb, 10, kSffDirIn, reply, sizeof reply);
    if (rc == 0) {
        *lastAddress = plat::GetBe32(reply);
        *blockLength = plat::GetBe32(reply + 4);
    }
    return rc;
}

DWORD C1CmdWrite10(SffCommandBlock* b, DWORD address, WORD count, BYTE flags, void* buffer) {
    BYTE cdb[10] = {0x2A};
    plat::PutBe32(cdb + 2, address);
    plat::PutBe16(cdb + 7, count);
    cdb[9] = flags;
    return ExecuteCdb(b, cdb, 10, kSffDirOut2, buffer, DWORD(count) * b->blockSize);
}

DWORD C1CmdVendorB3(SffCommandBlock* b, DWORD start, DWORD count) {
    BYTE cdb[12] = {0xB3};
    plat::PutBe32(cdb + 2, start);
    plat::PutBe32(cdb + 6, count);
    return ExecuteCdb(b, cdb, 12, kSffDirNone, nullptr, 0);
}
DWORD C1CmdVendorC2(SffCommandBlock* b, void* list, WORD length, BYTE selector) {
    BYTE cdb[10] = {0xC2};
    cdb[6] = selector;
    plat::PutBe16(cdb + 7, length);
    return ExecuteCdb(b, cdb, 10, kSffDirOut, list, length);
}
DWORD C1CmdVendorC4(SffCommandBlock* b, void* buffer, WORD length) {
    BYTE cdb[10] = {0xC4};
    plat::PutBe16(cdb + 7, length);
    return ExecuteCdb(b, cdb, 10, kSffDirIn, buffer, length);
}
DWORD C1CmdVendorE1(SffCommandBlock* b) { return None(b, {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
DWORD C1CmdVendorE3(SffCommandBlock* b, BYTE bits) {
    return None(b, {0xE3, 0, 0, 0, 0, bits, 0, 0, 0, 0, 0, 0});
}
DWORD C1CmdVendorE4(SffCommandBlock* b) { return None(b, {0xE4, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}); }
DWORD C1CmdVendorEB(SffCommandBlock* b, void* buffer, WORD length) {
    BYTE cdb[12] = {0xEB};
    plat::PutBe16(cdb + 3, length);
    return ExecuteCdb(b, cdb, 12, kSffDirIn, buffer, length);
}
DWORD C1CmdVendorEC(SffCommandBlock* b, BYTE bits) { return None(b, {0xEC, bits, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

DWORD C1SetTestWritePage(SffCommandBlock* b, DWORD first, DWORD second) {
    return EditPage(b, 0x21, 15, [&](BYTE* l) {
        l[12] = 0x21;
        l[13] = 1;
        l[14] = static_cast<BYTE>((first ? 1 : 0) | (second ? 2 : 0));
    });
}
DWORD C1SetSpeedPage(SffCommandBlock* b, BYTE code) {
    return EditPage(b, 0x31, 16, [&](BYTE* l) {
        l[12] = 0x31;
        l[13] = 2;
        l[14] = code;
    });
}
DWORD C1SetPage22(SffCommandBlock* b, BYTE first, BYTE second) {
    return EditPage(b, 0x22, 21, [&](BYTE* l) {
        l[12] = 0x22;
        l[13] = 7;
        l[14] = first;
        l[16] = second;
    });
}
DWORD C1SetBlockFormat(SffCommandBlock* b, DWORD selector) {
    return EditPage(b, 0x3F, 12, [&](BYTE* l) {
        l[3] = 8;
        l[4] = selector == 1 ? 0x04 : selector == 3 ? 0x83 : 0x00;
        const DWORD size = selector == 1 ? 2352 : selector == 3 ? 2336 : 2048;
        l[9] = static_cast<BYTE>(size >> 16);
        l[10] = static_cast<BYTE>(size >> 8);
        l[11] = static_cast<BYTE>(size);
    });
}

DWORD C1FindLastReadableBlock(DrvSffContext* ctx, DWORD first, DWORD last) {
    return legacy::FindLastReadableBlock(ctx, first, last);
}

DWORD C1ReadFullToc(SffCommandBlock* b, std::vector<BYTE>& toc) {
    BYTE header[4] = {};
    DWORD rc = C1CmdReadToc(b, 0, 0x80, sizeof header, header);
    if (rc) return rc;
    const DWORD length = (DWORD(header[0]) << 8 | header[1]) + 2;
    try {
        toc.assign(std::max<DWORD>(length, 4), 0);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    return C1CmdReadToc(b, 0, 0x80, static_cast<WORD>(toc.size()), toc.data());
}

DWORD C1ReadPointC0(SffCommandBlock* b, DWORD* value) {
    std::vector<BYTE> toc;
    const DWORD rc = C1ReadFullToc(b, toc);
    if (rc) return rc;
    // 11-byte entries from byte 4; the point is entry byte 3, its SEC byte entry byte 5.
    const DWORD length = DWORD(toc[0]) << 8 | toc[1];
    const DWORD count = length >= 2 ? (length - 2) / 11 : 0;
    for (DWORD i = 0; i < count && 4 + (i + 1) * 11 <= toc.size(); ++i) {
        const BYTE* e = &toc[4 + i * 11];
        if (e[3] == 0xC0) {
            *value = e[5];
            break;
        }
    }
    return 0;
}

DWORD C1DiscTypeFromTracks(DrvSffContext* ctx, WORD count, BYTE* kind,
                           DWORD (*trackInfo)(DrvSffContext* ctx, WORD track, SffTrackInfo3* record)) {
    BYTE mode = 0, session = 0xFF;
    for (WORD t = 1; t <= count; ++t) {
        SffTrackInfo3 r = {};
        r.requestFlags = 0x0E;
        const DWORD rc = trackInfo(ctx, t, &r);
        if (rc) return rc;
        if (r.sessionNumber != session) {
            session = r.sessionNumber;
            mode = r.dataMode;
        }
    }
    *kind = mode == 1 ? 1 : mode == 2 ? 2 : 0;
    return 0;
}

}  // namespace oldcore
