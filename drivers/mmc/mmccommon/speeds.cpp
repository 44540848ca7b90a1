// Media families and write speeds: CD speeds from the capabilities page and by trying them,
// DVD, HD DVD and BD speeds from GET PERFORMANCE, the caller's choice handed to the drive
// by SET STREAMING; the medium tests this build answers for every drive alike.
#include <new>

#include "drivers/mmc/mmccommon/generic.h"
#include "platform/base/byteorder.h"

namespace mmccommon {

namespace {

// Pairs one speed bit with the kB/s figure sent for it, so 0x200 goes out as 2823.
struct SpeedRate {
    DWORD bit;
    WORD kBps;
};
// SET CD SPEED values by speed bit; any other bit sends FFFFh (fastest).
constexpr SpeedRate kSetSpeedTable[] = {
    {0x1, 176},      {0x2, 353},       {0x8, 706},       {0x10, 1058},     {0x20, 1411},
    {0x40, 1764},    {0x80, 2117},     {0x200, 2823},    {0x800, 3528},    {0x2000, 4234},
    {0x20000, 5645}, {0x200000, 7056}, {0x400000, 7409}, {0x2000000, 8468}, {0x4000000, 8821},
};

// Both ends are inclusive, and the windows within a table do not overlap, so the order of rows
// does not affect the result.
struct Window {
    DWORD low, high, bit;
};
// Current write speed after a trial, to the bit it confirms.
constexpr Window kProbeWindows[] = {
    {9128, 9228, 0x8000000}, {8422, 8522, 0x2000000}, {7010, 7110, 0x200000}, {5598, 5698, 0x20000},
    {4186, 4286, 0x2000},    {3480, 3580, 0x800},     {2774, 2874, 0x200},    {2068, 2168, 0x80},
    {1715, 1815, 0x40},      {1362, 1462, 0x20},      {1006, 1106, 0x10},     {656, 756, 0x8},
    {303, 403, 0x2},
};
// Write-speed descriptors of the capabilities page, to their bits.
constexpr Window kDescriptorWindows[] = {
    {8422, 8522, 0x2000000}, {7716, 7816, 0x800000}, {7010, 7110, 0x200000}, {5598, 5698, 0x20000},
    {4186, 4286, 0x2000},    {3480, 3580, 0x800},    {2774, 2874, 0x200},    {2068, 2168, 0x80},
    {1715, 1815, 0x40},      {1362, 1462, 0x20},     {1006, 1106, 0x10},     {656, 756, 0x8},
    {303, 403, 0x2},         {126, 226, 0x1},
};
// The bits from 0x8000000 up have no row in kSetSpeedTable, so trying them asks for the fastest
// speed.
constexpr DWORD kProbeBits[] = {0x1,      0x2,      0x8,       0x10,      0x20,       0x40,
                                0x80,     0x200,    0x800,     0x2000,    0x20000,    0x200000,
                                0x2000000, 0x8000000, 0x10000000, 0x20000000, 0x40000000, 0x80000000};

// 7056 falls in 7010 to 7110 and gives 0x200000; 5000 falls between windows and gives 0, which
// adds nothing when the caller ORs it into a mask.
template <size_t N>
DWORD BitOf(const Window (&windows)[N], DWORD kBps) {
    for (const Window& w : windows)
        if (kBps >= w.low && kBps <= w.high) return w.bit;
    return 0;
}

// A failed look-up is not reported; the starting value 0 matches no profile tested here.
DWORD Profile(DrvSffContext* ctx) {
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    return profile;
}

bool IsDvd(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd != 0;
}

bool IsBd(DrvSffContext* ctx) {
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    return bd != 0;
}

// The disc is not empty (READ DISC INFORMATION status) and its byte 2 for the session test.
bool DiscNotEmpty(DrvSffContext* ctx, BYTE* status) {
    BYTE info[34] = {};
    // On failure the caller's status byte stays untouched, and the disc counts as empty.
    if (mmccommon::SffReadDiscInfo(ctx, sizeof(info), info)) return false;
    *status = info[2];
    return (info[2] & 0x03) != 0;
}

bool Track1Packet(DrvSffContext* ctx) {
    BYTE track[36] = {};
    if (mmccommon::SffReadTrackInfo(ctx, 1, 1, sizeof(track), track)) return false;
    // Bit 5 of byte 6 is the packet (incremental) flag of READ TRACK INFORMATION.
    return (track[6] & 0x20) != 0;
}

// One SET STREAMING performance descriptor.
DWORD SendStreaming(DrvSffContext* ctx, BYTE flags, DWORD writeSize, DWORD start, DWORD end) {
    BYTE d[28];
    SffMemZero(d, sizeof(d));
    // Stores big-endian, as the command expects: 1000 becomes 00 00 03 E8.
    auto put = [&](int at, DWORD v) {
        d[at] = static_cast<BYTE>(v >> 24);
        d[at + 1] = static_cast<BYTE>(v >> 16);
        d[at + 2] = static_cast<BYTE>(v >> 8);
        d[at + 3] = static_cast<BYTE>(v);
    };
    d[0] = flags;
    put(4, start);
    put(8, end);
    // Sizes are in kB and the times after them in milliseconds, so a time of 1000 makes each size
    // a rate in kB/s. The read side asks for 65535 whatever write rate is chosen.
    put(12, 65535);
    put(16, 1000);
    put(20, writeSize);
    put(24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

// The write-speed descriptors of GET PERFORMANCE: 0 when the drive gave none usable.
DWORD PerformanceCount(DrvSffContext* ctx, BYTE* reply) {
    SffMemZero(reply, 2048);
    if (SffCmdGetPerformance(&ctx->command, 0, 0, 6, 3, reply)) return 0;
    const DWORD length = plat::GetBe16(reply + 2);
    // The length counts 4 header bytes besides the 16-byte descriptors, and the division drops
    // them: two descriptors give 36 / 16 = 2. The limit of 2040 allows at most 127, whose last
    // byte still lies inside the 2048-byte reply.
    return length >= 1 && length <= 2040 ? length / 16 : 0;
}

}  // namespace

// The stored option counts only while bit 0x8000 of capWord3 is set; otherwise the answer is 0.
DWORD SffGetCapableOption(DrvSffContext* ctx) { return State(ctx).capWord3 & 0x8000 ? ctx->hdBurnOption : 0; }

DWORD DrvSFFIsPacketDVD(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    WORD profile = 0;
    const DWORD rc = DrvSFFGetProfile(ctx, &profile);
    if (rc) return rc;
    if (profile != 0x11 && profile != 0x13 && profile != 0x14 && profile != 0x17 && profile != 0x53) return 0;
    BYTE status = 0;
    if (!DiscNotEmpty(ctx, &status)) return 0;
    // Bits 2 and 3 give the state of the last session, and both set means complete. A status of
    // 05h has an open session and answers 1 without asking for the track; 0Eh is complete, so the
    // packet flag of track 1 decides.
    if ((status & 0x0C) != 0x0C || Track1Packet(ctx)) *out = 1;
    return 0;
}

// Unlike the DVD test, an open last session is not enough here; only the packet flag of track 1
// sets the answer.
DWORD DrvSFFIsPacketBD(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    WORD profile = 0;
    const DWORD rc = DrvSFFGetProfile(ctx, &profile);
    if (rc) return rc;
    if (profile < 0x41 || profile > 0x43) return 0;
    BYTE status = 0;
    if (!DiscNotEmpty(ctx, &status)) return 0;
    if (Track1Packet(ctx)) *out = 1;
    return 0;
}

// For other profiles, or when the profile cannot be read, *length keeps the caller's value and the
// result is still 0, so the caller must set it beforehand.
DWORD DrvSFFGetFixWriteLen(DrvSffContext* ctx, DWORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    const DWORD profile = Profile(ctx);
    if (profile == 0x12 || profile == 0x1B || profile == 0x2B) *length = 16;
    return 0;
}

DWORD DrvSFFSetSpeed(DrvSffContext* ctx, DWORD speedBit) {
    if (!ctx) return kSffErrHostAdapter;
    if (IsDvd(ctx) || IsBd(ctx)) return 0;  // those speeds go by SET STREAMING
    WORD rate = 0xFFFF;
    // The match is on one exact bit; a mask of several bits finds no row and sends FFFFh.
    for (const SpeedRate& r : kSetSpeedTable)
        if (r.bit == speedBit) rate = r.kBps;
    return SffCmdSetCdSpeed(&ctx->command, rate, rate);
}

// Asks for a speed, then reads back what the drive settled on, so the returned bit may differ from
// the one tried: a drive that answers 0x20 with 1764 kB/s yields 0x40.
DWORD SffProbeWriteSpeed2(DrvSffContext* ctx, DWORD speedBit) {
    mmccommon::DrvSFFSetSpeed(ctx, speedBit);
    BYTE page[30] = {};
    if (SffCmdModeSense10(&ctx->command, 0x2A, page, sizeof(page))) return 0;
    // The 8-byte mode header comes before the page, whose bytes 20 and 21 hold the current write
    // speed; the 30-byte buffer ends exactly there.
    return BitOf(kProbeWindows, plat::GetBe16(page + 8 + 20));
}

// Changes the drive's setting as it goes, ending with a request for FFFFh. With DVD or BD media
// DrvSFFSetSpeed sends nothing, so each trial reads the same current speed.
DWORD SffProbeSupportedSpeeds(DrvSffContext* ctx) {
    DWORD mask = 0;
    for (DWORD bit : kProbeBits) mask |= mmccommon::SffProbeWriteSpeed2(ctx, bit);
    return mask;
}

DWORD DrvSFFGetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD mask = SffProbeSupportedSpeeds(ctx);
    // When no trial landed in a window, the write speed held in the driver state stands in.
    if (writeSpeeds) *writeSpeeds = mask ? mask : State(ctx).writeSpeedBit;
    if (readSpeeds) *readSpeeds = State(ctx).readSpeedBit;
    return 0;
}

DWORD SffGetWriteSpeedMask(DrvSffContext* ctx, DWORD* mask) {
    *mask = 0;
    // 40 bytes reach just past the descriptor count at page bytes 30 and 31; the page is then read
    // again at its full length.
    BYTE head[40] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x2A, head, sizeof(head));
    if (rc) return rc;
    DWORD n = plat::GetBe16(head + 8 + 30);
    if (n == 0) return 0;
    // The allocation length is a 16-bit field: 16373 descriptors give 65532 bytes, the most that
    // fits.
    if (n > (0xFFFF - 40) / 4) n = (0xFFFF - 40) / 4;
    const DWORD length = 40 + 4 * n;
    BYTE* page = new (std::nothrow) BYTE[length];
    if (!page) return 1;
    SffMemZero(page, length);
    rc = SffCmdModeSense10(&ctx->command, 0x2A, page, static_cast<WORD>(length));
    if (rc == 0)
        for (DWORD i = 0; i < n; ++i) *mask |= BitOf(kDescriptorWindows, plat::GetBe16(page + 8 + 32 + 4 * i + 2));
    delete[] page;
    return rc;
}

// Keeps a speed the drive lists, else takes the nearest slower one, else the nearest faster. For
// 0x40, a mask of 0x2082 gives 0x2, while 0x2080 gives 0x80. If the mask cannot be read it is 0
// and the request comes back unchanged.
DWORD DrvSFFMediaAdaptability(DrvSffContext* ctx, DWORD speed, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    if (speed == 255) {
        *out = 255;
        return 0;
    }
    DWORD mask = 0;
    SffGetWriteSpeedMask(ctx, &mask);
    DWORD answer = speed;
    if (!(mask & speed)) {
        DWORD below = 0, above = 0;
        for (int b = 31; b >= 0; --b) {
            const DWORD bit = DWORD{1} << b;
            if (!(mask & bit)) continue;
            if (bit < speed && !below) below = bit;  // the fastest below
            if (bit > speed) above = bit;             // ends at the slowest above
        }
        answer = below ? below : above ? above : speed;
    }
    *out = answer;
    return 0;
}

// Returns 1 for success and 0 for nothing found, the reverse of the error codes used by the
// functions above.
DWORD DrvSFFGetDVDPerfNum(DrvSffContext* ctx, DWORD* count) {
    if (!ctx || !count) return 0;
    BYTE* reply = new (std::nothrow) BYTE[2048];
    *count = reply ? PerformanceCount(ctx, reply) : 0;
    delete[] reply;
    return *count ? 1 : 0;
}

DWORD DrvSFFGetDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out) {
    if (!ctx || !out) return 0;
    BYTE* reply = new (std::nothrow) BYTE[2048];
    if (!reply) return 0;
    DWORD found = 0;
    const DWORD count = PerformanceCount(ctx, reply);
    if (index < count) {
        SffMemZero(reply, 2048);
        // PerformanceCount asked for six descriptors but may report more, so the list is fetched
        // again with the full count.
        if (SffCmdGetPerformance(&ctx->command, 0, 0, static_cast<WORD>(count), 3, reply) == 0) {
            // Index 0 is the last descriptor the drive lists.
            *out = plat::GetBe16(reply + 8 + 16 * (count - 1 - index) + 14);
            found = 1;
        }
    }
    delete[] reply;
    return found;
}

// Only stores the value; no command goes to the drive here.
DWORD DrvSFFSetDVDPerf(DrvSffContext* ctx, DWORD speed) {
    if (ctx) ctx->dvdSpeed = speed;
    return 0;
}

DWORD DrvSFFSetBDPerf(DrvSffContext* ctx, DWORD speed) {
    if (ctx) State(ctx).bdPerformance = speed;
    return 0;
}

// Accepts the requested speed without consulting the drive, unlike DrvSFFMediaAdaptability.
DWORD DrvSFFMediaAdaptabilityAny(DrvSffContext*, DWORD speed, DWORD* out) {
    if (out) *out = speed;
    return 0;
}

DWORD DrvSFFMediaTypeAdaptability(DrvSffContext*, DWORD* suits) {
    if (suits) *suits = 1;
    return 0;
}

DWORD DrvSFFGetBUEFImage(DrvSffContext*) { return 3; }

DWORD DrvSFFNothingFP(DrvSffContext*) { return 0; }

// Flag 01h is the random-access bit of the descriptor; the HD DVD and BD variants send it clear.
DWORD SffSetStreamingForMedia(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end) {
    return SendStreaming(ctx, 0x01, performance, start, end);
}
DWORD SffSetStreamingMax(DrvSffContext* ctx, DWORD start, DWORD end) {
    return SendStreaming(ctx, 0x01, 65535, start, end);
}
DWORD SffSetStreamingHdDvd(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end) {
    return SendStreaming(ctx, 0, performance, start, end);
}
DWORD SffSetStreamingBd(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end) {
    return SendStreaming(ctx, 0, performance, start, end);
}

}  // namespace mmccommon
