// DVD write speeds: the look-up of the drive parameter rows over the active build's tables,
// the speed operations of the driver interface, the DVD medium adaptability and the SET
// STREAMING requests sent before a DVD track.
#include <iterator>
#include <vector>

#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

// Speed classes: nominal value, band of drive-reported speeds, tolerance.
struct SpeedClass {
    // Each band below is the nominal value plus and minus the tolerance. The tolerance is kept as
    // a field too, because the adaptability loop also adds it to the speed asked for.
    DWORD nominal, low, high, tolerance;
};
// The table serves builds whose profile brings no bands of its own. The bands don't overlap, so a
// reported speed falls into at most one class. A speed between bands is passed over: 10000 lies
// above 8710 and below 10680 and matches nothing.
constexpr SpeedClass kClasses[] = {
    {1385, 1235, 1535, 150},     {2078, 1928, 2228, 150},     {2770, 2620, 2920, 150},
    {3320, 3170, 3470, 150},     {4155, 4005, 4305, 150},     {4572, 4422, 4722, 150},
    {5540, 5390, 5690, 150},     {6925, 6525, 7325, 400},     {8310, 7910, 8710, 400},
    {11080, 10680, 11480, 400},  {13850, 13450, 14250, 400},  {16620, 16220, 17020, 400},
    {22160, 21760, 22560, 400},  {24930, 24530, 25330, 400},  {27700, 27300, 28100, 400},
    {30470, 30070, 30870, 400},  {33240, 32840, 33640, 400},  {36010, 35610, 36410, 400},
    {38780, 38380, 39180, 400},  {41550, 41150, 41950, 400},
};

// The row's product begins `product` (compared over the row's own string length).
bool RowBegins(const SffDvdParamRow& row, const char* product) {
    // The row name must be non-empty, since a comparison over zero bytes would match every
    // product. The length test keeps the comparison from running past the end of a shorter product
    // string.
    const size_t n = SffStrLength(row.product);
    return n && SffStrLength(product) >= n && SffMemCompare(row.product, product, n) == 0;
}

// The status is dropped. Because p starts at 0, a query that writes nothing yields a profile that
// none of the tests in this file match.
WORD Profile(DrvSffContext* ctx) {
    WORD p = 0;
    DrvSFFGetProfile(ctx, &p);
    return p;
}

bool IsDvdMedium(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd != 0;
}

// In MMC these are the profiles of DVD+RW, DVD+R and DVD+R DL. They decide which of the two stored
// speeds, dvdPlusSpeed or dvdSpeed, applies to the medium.
bool IsPlusProfile(WORD p) { return p == 0x1A || p == 0x1B || p == 0x2B; }

// A template because the row lists and the write speed list have arrays of different sizes. The
// room is taken from the array itself, so a count larger than the array can't lead the loop past
// its end.
template <class List>
bool Listed(const List& list, DWORD s) {
    constexpr DWORD room = sizeof(list.speeds) / sizeof(list.speeds[0]);
    for (DWORD i = 0; i < list.count && i < room; ++i)
        if (list.speeds[i] == s) return true;
    return false;
}

// A drive without a row reports 0 speeds with a success status. The writing code needs a count of
// at least 2 before it sends SET STREAMING for a track.
DWORD SpeedCount(DrvSffContext* ctx, DWORD* out, int list) {
    if (!ctx || !out) return kSffErrHostAdapter;
    const SffDvdParamRow* row = SffFindDvdParamRow(ctx);
    *out = row ? row->lists[list].count : 0;
    return 0;
}

// An index past the list, or a drive without a row, gives speed 0 and still returns success, so
// callers must test the value and not just the status.
DWORD SpeedAt(DrvSffContext* ctx, DWORD index, DWORD* out, int list) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    const SffDvdParamRow* row = SffFindDvdParamRow(ctx);
    if (row && index < row->lists[list].count && index < 16) *out = row->lists[list].speeds[index];
    return 0;
}

bool UsesGetPerformance(const DrvSffContext* ctx) {
    // The BD recorder build reads GET PERFORMANCE for the same drives on DVD as on BD (the
    // type-141 BDR-205 and BDR-206 among them), with no product or quirk exceptions.
    if (SffActiveProfile().bdRecorderFlow) return SffBdUsesPerfReport(ctx) != 0;
    // The decision is built up in order, and later steps override earlier ones: the drive type
    // list, then the type 160 exception by product name, then the quirk bits.
    bool perf = SffTypeIn(ctx->driveType, {103, 110, 123, 124, 125, 128, 129, 136, 144, 146, 149, 153, 156, 157,
                                           159, 160, 163, 164, 166, 168}) ||
                (ctx->driveType == 141 && SffProductAt(ctx, 13, "112"));
    if (ctx->driveType == 160 && SffProductAt(ctx, 8, "AD-") &&
        (SffProductAt(ctx, 11, "5") || SffProductAt(ctx, 11, "7")) && SffProductAt(ctx, 12, "530A"))
        perf = false;
    // Bit 0x10 is tested last and wins, so a quirk value of 0x11 ends with GET PERFORMANCE in use.
    const DWORD quirk = SffDvdRamQuirk(ctx);
    if (quirk & 0x01) perf = false;
    if (quirk & 0x10) perf = true;
    return perf;
}

// A compact row widened to the core's row form (lists of 16, the rest zero).
SffDvdParamRow Widen(const char* product, const SffDvdParamView8& view) {
    // Zeroing the whole row first leaves the last byte of the name as a terminator, even for a
    // name that fills the field, and makes the speed slots past each count read 0.
    SffDvdParamRow row{};
    SffStrCopyN(row.product, product, sizeof(row.product) - 1);
    row.driveType = view.driveType;
    row.streaming = view.streaming;
    row.readSize = view.readSize;
    for (int l = 0; l < 6; ++l) {
        // The compact lists hold 8 speeds, so a larger count is cut to 8 before it is stored.
        // Readers of the wide row may then trust the count.
        const DWORD n = view.lists[l].count < 8 ? view.lists[l].count : 8;
        row.lists[l].count = n;
        for (DWORD i = 0; i < n; ++i) row.lists[l].speeds[i] = view.lists[l].speeds[i];
    }
    return row;
}

// Unlike RowBegins this asks for equal lengths, so a change or omission meant for one name doesn't
// also hit a longer name that starts the same way.
bool SameKey(const SffDvdParamRow& row, const char* product, DWORD driveType) {
    return row.driveType == driveType && SffStrLength(row.product) == SffStrLength(product) &&
           SffMemCompare(row.product, product, SffStrLength(product)) == 0;
}

// A build's tables: the shared ones where it keeps them, else rows built from its profile.
struct BuiltTables {
    // The vectors own the widened rows and the tables member points into their storage. Moving the
    // struct keeps those pointers valid, but a copy would still point into the vectors of the
    // original.
    std::vector<SffDvdParamRow> type103, main, fallback;
    SffDvdTables tables{kSffDvdType103Table, kSffDvdMainTable, kSffDvdFallbackTable};
};

// There are three outcomes: the shared main table edited by the profile, the shared tables
// untouched, or all three tables built from the profile's compact rows.
BuiltTables Build(const SffDriverProfile& profile) {
    BuiltTables b;
    if (profile.dvdFromShared) {
        // The shared main rows less the left-out ones, with the build's changed speeds.
        for (size_t i = 0; i < kSffDvdMainTable.count; ++i) {
            const SffDvdParamRow& row = kSffDvdMainTable.rows[i];
            bool leftOut = false;
            for (size_t k = 0; k < profile.dvdMainLeftOutCount && !leftOut; ++k)
                leftOut = SameKey(row, profile.dvdMainLeftOut[k].product, profile.dvdMainLeftOut[k].driveType);
            if (leftOut) continue;
            // The shared row is pushed first and then replaced in place when the profile changes
            // it. It so keeps its position, which matters because the look-up takes the first
            // match.
            b.main.push_back(row);
            for (size_t k = 0; k < profile.dvdMainChangedCount; ++k) {
                const SffDvdParamRow8& changed = profile.dvdMainChanged[k];
                if (SameKey(row, changed.product, changed.view.driveType)) b.main.back() = Widen(changed.product, changed.view);
            }
        }
        // The build's own rows go behind the shared ones, so where both would match a product and
        // type the shared row wins.
        for (size_t i = 0; i < profile.dvdMainCount; ++i)
            b.main.push_back(Widen(profile.dvdMain[i].product, profile.dvdMain[i].view));
        // The pointer is taken after the last push_back, because a growing vector moves its rows.
        b.tables.main = {b.main.data(), b.main.size()};
        return b;
    }
    if (!profile.dvdMain && !profile.dvdFallback) return b;
    // The compact tables, widened: the type-103 rows, the main rows and the fallback views.
    for (size_t i = 0; i < profile.dvdType103Count; ++i)
        b.type103.push_back(Widen(profile.dvdType103[i].product, profile.dvdType103[i].view));
    for (size_t i = 0; i < profile.dvdMainCount; ++i)
        b.main.push_back(Widen(profile.dvdMain[i].product, profile.dvdMain[i].view));
    // Fallback views carry no product name and are widened with an empty one. They are found by
    // drive type alone, since RowBegins refuses an empty name.
    for (size_t i = 0; i < profile.dvdFallbackCount; ++i) b.fallback.push_back(Widen("", profile.dvdFallback[i]));
    b.tables = {{b.type103.data(), b.type103.size()}, {b.main.data(), b.main.size()},
                {b.fallback.data(), b.fallback.size()}};
    return b;
}

}  // namespace

const SffDvdTables& SffActiveDvdTables() {
    // Built once, on the first call, from the profile active at that moment. Row pointers handed
    // out by the look-ups stay valid because these tables are not rebuilt afterwards.
    static const BuiltTables built = Build(SffActiveProfile());
    return built.tables;
}

// For type 103 its own table by product, then the main table by product and type, then the
// fallback rows by type.
const SffDvdParamRow* SffFindDvdParamRowById(const char* product, DWORD driveType) {
    const SffDvdTables& t = SffActiveDvdTables();
    // Rows in this table are matched by name without looking at their driveType. In every table
    // the first match is returned, so a longer, more specific name must stand before a shorter one
    // that it begins with.
    if (driveType == 103)
        for (size_t i = 0; i < t.type103.count; ++i)
            if (RowBegins(t.type103.rows[i], product)) return &t.type103.rows[i];
    for (size_t i = 0; i < t.main.count; ++i)
        if (t.main.rows[i].driveType == driveType && RowBegins(t.main.rows[i], product)) return &t.main.rows[i];
    for (size_t i = 0; i < t.fallback.count; ++i)
        if (t.fallback.rows[i].driveType == driveType) return &t.fallback.rows[i];
    return nullptr;
}

const SffDvdParamRow* SffFindDvdParamRow(const DrvSffContext* ctx) {
    if (!ctx) return nullptr;
    // The name is copied so that it can be terminated and edited for the look-up while the context
    // keeps what the drive reported.
    char product[sizeof(ctx->productId)];
    SffMemCopy(ctx->productId, product, sizeof(product));
    product[sizeof(product) - 1] = 0;
    if (ctx->driveType == 160 && SffProductAt(ctx, 8, "AD-") &&
        (SffProductAt(ctx, 11, "7") || SffProductAt(ctx, 11, "5")) && SffProductAt(ctx, 12, "20") &&
        SffRevisionAt(ctx, 1, "1") && SffRevisionAt(ctx, 3, "9")) {
        // Two characters are replaced so that such a drive finds another model's row: with the
        // matching revision, "AD-7200" is looked up as "AD-1700". The characters from position 13
        // on stay as they are.
        product[11] = '1';
        product[12] = '7';
    }
    return SffFindDvdParamRowById(product, ctx->driveType);
}

// The calls for DVD- speeds read list 2 of the row and the DVD+ calls list 5. The medium checks
// further down work on lists 0, 1, 3 and 4 instead.
DWORD DrvSFFGetDVDPerfNum(DrvSffContext* ctx, DWORD* out) { return SpeedCount(ctx, out, 2); }
DWORD DrvSFFGetDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out) { return SpeedAt(ctx, index, out, 2); }
DWORD DrvSFFGetDVDPlusPerfNum(DrvSffContext* ctx, DWORD* out) { return SpeedCount(ctx, out, 5); }
DWORD DrvSFFGetDVDPlusPerf(DrvSffContext* ctx, DWORD index, DWORD* out) { return SpeedAt(ctx, index, out, 5); }

// This just stores the value; no command goes to the drive and the speed isn't checked against the
// row. It takes effect at track or session start, when the writing code passes it to
// SffSetStreamingForMedia.
DWORD DrvSFFSetDVDPerf(DrvSffContext* ctx, DWORD speed) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->dvdSpeed = speed;
    return 0;
}

DWORD DrvSFFSetDVDPlusPerf(DrvSffContext* ctx, DWORD speed) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->dvdPlusSpeed = speed;
    return 0;
}

// Returns the speed itself and not a status, so 0 covers a missing context, a medium that is no
// DVD, and profile 0x12 (DVD-RAM), which has no stored speed.
DWORD DrvSFFGetDVDCurPerf(DrvSffContext* ctx) {
    if (!ctx || !IsDvdMedium(ctx)) return 0;
    const WORD p = Profile(ctx);
    if (p == 0x12) return 0;
    return IsPlusProfile(p) ? ctx->dvdPlusSpeed : ctx->dvdSpeed;
}

// Chooses the field by the same profile test as the getter. For a medium that is no DVD, or for
// DVD-RAM, the speed is dropped and success returned.
DWORD DrvSFFSetDVDCurPerf(DrvSffContext* ctx, DWORD speed) {
    if (!ctx) return kSffErrHostAdapter;
    if (!IsDvdMedium(ctx)) return 0;
    const WORD p = Profile(ctx);
    if (p == 0x12) return 0;
    (IsPlusProfile(p) ? ctx->dvdPlusSpeed : ctx->dvdSpeed) = speed;
    return 0;
}

// Returns 1 when the caller may use the list and 0 when the drive gave no usable answer, the
// reverse of the status codes elsewhere. The usual path asks twice: once to learn the length and
// once for that many 16-byte descriptors behind the 8-byte header.
DWORD SffGetDvdWriteSpeeds(DrvSffContext* ctx, SffDvdWriteSpeedList* list) {
    std::vector<BYTE> buf(8 + 2040 + 16 * 50, 0);
    auto ask = [&](WORD n) { return SffCmdGetPerformance(&ctx->command, 0, 0, n, 0x03, buf.data()); };
    const bool quirk = SffActiveProfile().bdRecorderFlow ? SffBdAsksFiftyDescriptors(ctx) != 0 : SffIsGetPerfQuirk(ctx);
    DWORD length = 0;
    // Quirk drives are asked for 50 descriptors at once, and a success skips the second request.
    // If that fails, the two-step path below is tried.
    if (quirk && ask(50) == 0) {
        length = plat::GetBe32(buf.data()) & 0xFFFF;
    } else {
        WORD d = 0;
        if (SffTypeIn(ctx->driveType, {157, 159}) ||
            (ctx->driveType == 166 && (SffProductAt(ctx, 12, "H652D") || SffProductAt(ctx, 12, "H653F"))))
            d = 1;
        else if (quirk)
            d = 50;
        if (ask(d)) return 0;
        length = plat::GetBe32(buf.data()) & 0xFFFF;
        if (length == 0 || length > 2040) return 0;
        // For type 136 a length below 16 is taken as a number of descriptors: 5 becomes 80 bytes.
        if (ctx->driveType == 136 && length < 16) length *= 16;
        // When the second request fails, most drives leave here with the list untouched, so the
        // speeds the caller put in remain. The three listed types go on with what the buffer
        // holds.
        if (ask(static_cast<WORD>(length / 16)) && !SffTypeIn(ctx->driveType, {157, 159, 136})) return 1;
    }
    list->count = 0;
    const DWORD n = length / 16;
    // The one-request path doesn't limit the length, so the loop also stops at the end of the
    // buffer. Division drops a partial descriptor: a length of 68 gives 4.
    for (DWORD i = 0; i < n && 8 + i * 16 + 16 <= buf.size(); ++i) {
        const DWORD s = plat::GetBe32(buf.data() + 8 + i * 16 + 12) & 0xFFFF;
        if (s && !Listed(*list, s) && list->count < SffActiveProfile().dvdBuilderSpeeds)
            list->speeds[list->count++] = s;
    }
    return 1;
}

// Adds row speeds that the drive left out of its own report although the disc's end speed covers
// them. A return of 0 means the list was left unchanged.
DWORD SffMergeDvdRowSpeeds(DrvSffContext* ctx, SffDvdWriteSpeedList* list, const SffDvdParamRow* row) {
    DWORD top = 0;
    for (DWORD i = 0; i < list->count && i < 50; ++i) top = list->speeds[i] > top ? list->speeds[i] : top;
    std::vector<BYTE> buf(8 + 2040, 0);
    if (SffCmdGetPerformance(&ctx->command, 0x04, 0, 0, 0x00, buf.data())) return 0;
    const DWORD length = plat::GetBe32(buf.data()) & 0xFFFF;
    if (length == 0 || length > 2040) return 0;
    if (SffCmdGetPerformance(&ctx->command, 0x04, 0, static_cast<WORD>(length / 16), 0x00, buf.data()) ||
        length < 16)
        return 0;
    // The end speed is in the last four bytes of the last descriptor. With length 36 there are 2
    // descriptors, so it is read at 8 + 16 + 12 = 36. The length test above keeps the subtraction
    // from going below zero.
    const DWORD end = plat::GetBe32(buf.data() + 8 + (length / 16 - 1) * 16 + 12) & 0xFFFF;
    if (top >= end) return 0;
    const WORD p = Profile(ctx);
    const SffDvdSpeedList& from = (p == 0x13 || p == 0x14 || p == 0x17) ? row->lists[1]
                                  : p == 0x1A                           ? row->lists[4]
                                  : (p == 0x1B || p == 0x2B)            ? row->lists[3]
                                                                        : row->lists[0];
    for (DWORD i = 0; i < from.count && i < 16; ++i) {
        const DWORD r = from.speeds[i];
        // A row speed within 300 of a listed one counts as the same speed: with 11000 in the list,
        // 11080 is not added. Speeds added here take part in the test for the rows that follow.
        bool near = false;
        for (DWORD j = 0; j < list->count; ++j)
            if ((list->speeds[j] > r ? list->speeds[j] - r : r - list->speeds[j]) <= 300) near = true;
        if (!near && r <= end + 300 && list->count < SffActiveProfile().dvdBuilderSpeeds)
            list->speeds[list->count++] = r;
    }
    return 1;
}

// Reads mode page 2Ah twice: 40 bytes to learn the number of write speed descriptors, then all of
// them. For 3 descriptors that is 52 bytes, with speeds at 42, 46 and 50. If the second read
// fails, 1 is returned and the caller's list stays as it was.
DWORD SffGetCapsWriteSpeedsDvd(DrvSffContext* ctx, SffDvdWriteSpeedList* list) {
    BYTE head[40] = {};
    if (SffCmdModeSense10(&ctx->command, 0x2A, head, 40)) return 0;
    const DWORD n = plat::GetBe16(head + 8 + 30);
    if (n == 0) return 0;
    std::vector<BYTE> page(4 * n + 40, 0);
    if (SffCmdModeSense10(&ctx->command, 0x2A, page.data(), static_cast<WORD>(page.size())) == 0) {
        list->count = 0;
        // The list keeps as many descriptors as it has room for, never more.
        const DWORD room = SffActiveProfile().dvdCapsListRoom < 50 ? SffActiveProfile().dvdCapsListRoom : 50;
        for (DWORD i = 0; i < n && list->count < room; ++i) list->speeds[list->count++] = plat::GetBe16(page.data() + 40 + 4 * i + 2);
    }
    return 1;
}

bool SffIsGetPerfQuirk(const DrvSffContext* ctx) {
    return SffProductBegins(ctx, "BD-C26SS-A") || SffProductBegins(ctx, "DVD A  DH22A9P");
}

// A speed found in the list for the medium is kept; otherwise the first entry of that list is the
// answer, or 0 for an empty list. For a list of 11080 and 8310, asking for 5540 gives 11080.
// Without a row inout is not touched.
DWORD SffCheckDvdMediaId(DrvSffContext* ctx, DWORD speed, DWORD* inout) {
    const SffDvdParamRow* row = SffFindDvdParamRow(ctx);
    if (!row) return 0;
    *inout = speed;
    SffMediaInfo3 info{};
    info.requestFlags = 3;
    const DWORD rc = DrvSFFGetMediaInfo3(ctx, &info);
    if (rc) return rc;
    const SffDvdSpeedList& list = info.rewritable ? row->lists[1] : row->lists[0];
    *inout = list.count ? list.speeds[0] : 0;
    if (Listed(list, speed)) *inout = speed;
    return 0;
}

DWORD DrvSFFMediaAdaptabilityDVD(DrvSffContext* ctx, DWORD speed, DWORD* inout) {
    if (!ctx || !inout) return kSffErrHostAdapter;
    if (Profile(ctx) == 0x12) {
        *inout = speed;
        return 0;
    }
    if (SffTypeIn(ctx->driveType, {109, 130, 139})) return SffCheckDvdMediaId(ctx, speed, inout);
    DWORD best = 0;
    // Without a row the value the caller put into inout goes straight to the closing checks, so
    // callers should set it beforehand, as SffSetStreamingForMedia does.
    if (const SffDvdParamRow* row = SffFindDvdParamRow(ctx)) {
        *inout = 0;
        // The working list starts as the row's own DVD-R list: a reader that answers without
        // filling it (a second GET PERFORMANCE that failed) leaves the speeds the row lists.
        SffDvdWriteSpeedList list{};
        for (const SffDvdSpeedList& own = row->lists[0]; list.count < own.count && list.count < 16; ++list.count)
            list.speeds[list.count] = own.speeds[list.count];
        if (UsesGetPerformance(ctx)) {
            if (!SffGetDvdWriteSpeeds(ctx, &list)) {
                *inout = speed;
                return 0;
            }
            if (SffTypeIn(ctx->driveType, {103, 160})) SffMergeDvdRowSpeeds(ctx, &list, row);
        } else if (!SffGetCapsWriteSpeedsDvd(ctx, &list)) {
            *inout = speed;
            return 0;
        }
        for (DWORD i = 0; i < list.count && i < 50; ++i) {
            const DWORD s = list.speeds[i];
            const SffDriverProfile& prof = SffActiveProfile();
            for (size_t k = 0; k < (prof.dvdBands ? prof.dvdBandCount : std::size(kClasses)); ++k) {
                const SpeedClass c = prof.dvdBands ? SpeedClass{prof.dvdBands[k].nominal, prof.dvdBands[k].low,
                                                                prof.dvdBands[k].high, prof.dvdBands[k].tolerance}
                                                   : kClasses[k];
                if (s < c.low || s > c.high) continue;
                best = c.nominal > best ? c.nominal : best;
                // An exact match always takes the class; otherwise the first listed speed below
                // the asked one plus tolerance does. Asking for 8310 with 11080, 8300 and 5540
                // listed passes over 11080, takes class 8310 for 8300, and ignores 5540 because a
                // result is already there.
                if (s == speed || (s < speed + c.tolerance && *inout == 0)) *inout = c.nominal;
            }
        }
    }
    // A result close to the request is turned back into the caller's own number, so 8300 stays
    // 8300 instead of 8310. When nothing fitted, the fastest class found is used: with just 11080
    // listed, a request for 5540 gives 11080, and a request for 0 gives the top class.
    const DWORD window = *inout < 8310 ? 150 : 400;
    if ((*inout > speed ? *inout - speed : speed - *inout) <= window) *inout = speed;
    if (*inout == 0) *inout = best;
    return 0;
}

DWORD SffSetStreamingForMedia(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end) {
    if (!ctx) return kSffErrHostAdapter;
    const SffDvdParamRow* row = SffFindDvdParamRow(ctx);
    if (!row || row->streaming != 1) return 0;
    // The status of the adaptability call is ignored; w starts as the requested speed, so an early
    // error still leaves a value to send.
    DWORD w = speed;
    DrvSFFMediaAdaptabilityDVD(ctx, speed, &w);
    BYTE d[28] = {};
    d[0] = SffTypeIn(ctx->driveType, {103, 160}) ? 0x00 : 0x01;
    plat::PutBe32(d + 4, start);
    plat::PutBe32(d + 8, end);
    plat::PutBe32(d + 12, row->readSize);
    // Sizes are in kilobytes and times in milliseconds, so a size of 11080 with a time of 1000
    // asks for 11080 kB per second.
    plat::PutBe32(d + 16, 1000);
    plat::PutBe32(d + 20, w);
    plat::PutBe32(d + 24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

DWORD SffSetStreamingDefault(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (!SffTypeIn(ctx->driveType, {122, 134, 165})) return 0;
    BYTE d[28] = {};
    plat::PutBe32(d + 8, 65535);
    plat::PutBe32(d + 12, 65535);
    plat::PutBe32(d + 16, 1000);
    plat::PutBe32(d + 20, 65535);
    plat::PutBe32(d + 24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

DWORD DrvSFFGetDVDDefaultPerf(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    // The model is told by its INQUIRY name (a rebadged drive keeps it there).
    const bool model = SffMemCompare(ctx->command.productIdRaw + 7, "MP5308D", 7) == 0;
    if (ctx->driveType != 103 || !model || Profile(ctx) != 0x1B) return 0;
    BYTE head[4] = {};
    DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x11, 0, head, sizeof(head));
    if (rc) return rc;
    // The length field doesn't count its own two bytes, hence the 2 added. The sum is made even by
    // rounding down and then limited to the buffer: 37 becomes 36, and 3001 ends as 2048.
    DWORD length = plat::GetBe16(head) + 2;
    length &= ~DWORD{1};
    if (length > 2048) length = 2048;
    BYTE answer[2048] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x11, 0, answer, static_cast<WORD>(length));
    // The length test makes sure that byte 22 was part of the request. Any other value there
    // leaves the result at 0 with a success status.
    if (rc == 0 && length > 22 && answer[22] == 1) *out = 5540;
    return rc;
}
