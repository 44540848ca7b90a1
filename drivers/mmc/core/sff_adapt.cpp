// CD medium adaptability: which write speed the loaded CD-R or CD-RW really takes in this
// drive model, from the model's rules, the medium's erasable bit and the speed class that the
// ATIP of a CD-RW reports; some models are asked by setting the speed and reading it back.
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_reading.h"

namespace {

// Speed codes (the bits of the CD speed mask).
constexpr DWORD X1 = 1, X2 = 2, X4 = 8, X6 = 16, X8 = 32, X10 = 64, X12 = 128, X16 = 512, X20 = 2048, X24 = 8192,
                X32 = 0x20000, X36 = 0x80000, X40 = 0x200000, X48 = 0x2000000;

bool In(DWORD v, std::initializer_list<DWORD> set) {
    for (DWORD s : set)
        if (v == s) return true;
    return false;
}

// The facts one decision looks at; the ATIP class is read only when a rule asks for it.
struct Medium {
    DrvSffContext* ctx;
    bool rw;
    DWORD atip = 0;
    bool atipRead = false;
    // The flag, not the value, marks the class as read, because 0 is a possible class. Rows settle
    // a CD-R before they call this, so the ATIP command goes out only for a CD-RW, and at most
    // once per decision.
    DWORD T() {
        if (!atipRead) {
            atip = SffReadAtipDiscType(ctx);
            atipRead = true;
        }
        return atip;
    }
    // A failed ATIP read is reported as class 2, so it counts as low here too.
    bool LowRw() { return T() == 1 || T() == 2; }
};

bool At(DrvSffContext* ctx, size_t from, const char* text) { return SffProductAt(ctx, from, text); }

// Speed codes rise with the speed, so rows may compare them with < and >, but they are mask bits
// and not multiples: 10x is 64 and 8x is 32.
DWORD RestOfCdR(DWORD a) { return a == X10 ? X8 : a; }

// The class-1/class-2/other pattern shared by several rows: class 1 always 2x, class 2 keeps
// 1x as 2x, 2x as it is, everything else 4x.
DWORD LowClassRule(Medium& m, DWORD a) {
    // Classes other than 1 and 2 get the value back unchanged, so a caller has to map those
    // itself. A class 2 request for 10x (64) becomes 4x (8).
    if (m.T() == 1) return X2;
    if (m.T() == 2) return a == X1 || a == X2 ? X2 : X4;
    return a;
}

// The speed list of the medium (speed descriptors of READ BUFFER B0h) cut to what the class
// allows; the request when it is in the list, else the nearest speed below it, else above.
DWORD FromMediumList(Medium& m, DWORD r) {
    // The result of the buffer read is not checked. If the list stays 0, no bit matches below and
    // the request is returned as it came.
    DWORD list = 0;
    SffReadBufferDescriptor(m.ctx, 0xB0, &list);
    const DWORD t = m.T();
    list &= t == 1 ? X2 : t == 2 ? (X1 | X2 | X4) : (X4 | X8);
    if (list & r) return r;
    DWORD below = 0, above = 0;
    // Bits are walked upwards, so below is overwritten until it holds the highest speed under the
    // request, while above keeps the first one over it. Class 2 with list 11 (1x, 2x, 4x) and a
    // request of 32 (8x) ends with below = 8, which is 4x. Another class with list 40 (4x, 8x) and
    // a request of 2 (2x) finds nothing below and takes above = 8.
    for (int bit = 0; bit < 32; ++bit) {
        const DWORD b = 1u << bit;
        if (!(list & b)) continue;
        if (b < r) below = b;
        if (b > r && !above) above = b;
    }
    return below ? below : above ? above : r;
}

// The decision table; false when no row names the drive type (never: the last row takes
// every other type).
DWORD Decide(DrvSffContext* ctx, Medium& m, DWORD r) {
    // The first matching row wins, so the order of the rows matters. Rows that also test the
    // product text stand before the general row of the same type: type 105 with "552" is probed in
    // row b and any other 105 reaches row i. Moving a general row up would hide the special one.
    const DWORD T = ctx->driveType;
    const bool rw = m.rw, cdr = !m.rw;
    DWORD a = r;
    auto P2 = [&](DWORD v) { return SffProbeWriteSpeed2(ctx, v); };
    auto P1 = [&](DWORD v) { return SffProbeWriteSpeed(ctx, v); };

    if (T == 64 && At(ctx, 11, "230A")) return P2(r);  // a
    if (In(T, {103, 127, 150, 151, 160, 99, 117, 118, 142, 155, 157, 126, 129, 158}) ||
        (T == 105 && At(ctx, 5, "552")))
        return P2(r);  // b
    if (In(T, {125, 164})) return SffFitWriteSpeed(ctx, r);  // c
    if (T == 101) {  // d
        a = SffFitWriteSpeed(ctx, r);
        if (cdr && ctx->opcSetting && (a == X24 || a == X32)) a = X16;
        return a;
    }
    if (T == 100) {  // e
        // For a CD-R this raises slow requests as well as lowering some: 1x, 10x and 12x all
        // become 8x, and only codes above 128 pass through.
        if (cdr) return r > X12 ? r : X8;
        if (m.LowRw()) return X4;
        return In(r, {X4, X8, X10, X12}) ? r : X12;
    }
    if (T == 90) {  // f
        if (cdr) return RestOfCdR(r < X8 ? X8 : r);
        if (m.LowRw()) return X4;
        // Below 8x the answer is 4x, from 10x up it is 10x, so 8x is the only request that passes
        // between the two.
        return r < X8 ? X4 : r >= X10 ? X10 : r;
    }
    if (In(T, {128, 144, 149, 153})) return P2(r);  // g
    if (T == 98) {  // h
        if (cdr) return RestOfCdR(r);
        if (m.LowRw()) return X4;
        return r <= X8 ? X4 : r >= X16 ? X16 : r;
    }
    if (T == 105) {  // i
        if (cdr) return RestOfCdR(r == X2 ? X4 : r);
        if (m.LowRw()) return r >= X8 ? X4 : r;
        return r <= X4 ? X4 : r >= X16 ? X16 : r;
    }
    if (In(T, {88, 92, 110})) {  // j
        if (cdr) return r == X10 || r == X12 ? X8 : r;
        if (m.LowRw()) return X4;
        return r <= X8 ? X4 : r >= X12 ? X12 : r;
    }
    if (T == 66) {  // k
        if (cdr) return RestOfCdR(r);
        if (m.T() == 1 || m.T() == 2) return LowClassRule(m, r);
        if (r == X1 || r == X2) return X4;
        if (r == X16) return X12;
        return In(r, {X32, X40, X48}) ? X24 : r;
    }
    if (T == 53) {  // l
        if (!rw) return r;
        return At(ctx, 15, "4") ? P2(r) : X4;
    }
    // A type 39 without "78" at either position goes on to row ab, where it is probed for CD-R as
    // well.
    if ((T == 39 && (At(ctx, 4, "78") || At(ctx, 10, "78"))) || T == 68 || T == 69) {  // m
        if (rw) {
            a = P2(r);
            if (T == 69 && At(ctx, 10, "NE") && a == X2) a = X4;
            return a;
        }
        if (r == X10 || (T == 68 && r == X12)) return X8;
        return r;
    }
    if (In(T, {45,  50,  63,  77,  79,  80,  83,  89,  93,  96,  112, 120, 121, 122,
               131, 132, 134, 135, 137, 138, 141, 147, 152, 154, 161, 162, 165, 167})) {  // n
        a = P2(r);
        if (T == 63 && At(ctx, 11, "8572") && a == X2) a = X4;
        return a;
    }
    if ((T == 24 && At(ctx, 6, "841")) || T == 42 || T == 48) {  // o
        if (!rw) return r;
        if (m.T() == 1) return X2;
        return r == X2 || r == X4 ? r : X4;
    }
    if (T == 97 && At(ctx, 1, "DW") && At(ctx, 8, "-")) {
        // When none of the letters at position 9 matches, control leaves this block and row r
        // below decides for type 97.
        if (At(ctx, 9, "C") || At(ctx, 9, "B") || At(ctx, 9, "R") || At(ctx, 9, "V")) return P2(r);  // p
        if (At(ctx, 9, "A")) {  // q
            if (!rw) return r;
            if (m.LowRw()) return X4;
            // Class 6 has just two outcomes: 12x (128) is above X10 and is raised to 24x, while
            // 10x and slower give 10x. The other classes are only capped at 16x.
            if (m.T() == 6) return r > X10 ? X24 : X10;
            return r > X16 ? X16 : r;
        }
    }
    if (T == 97) {  // r
        if (!rw) return r;
        if (m.LowRw()) return X4;
        return r == X4 ? r : X10;
    }
    if (T == 44) {  // s
        const bool dw = At(ctx, 1, "DW"), t216 = At(ctx, 5, "216");
        if (cdr) {
            if (dw && r == X2) return X4;
            if (t216 && r == X10) return X16;
            return r;
        }
        if (m.T() == 1) return X2;
        // The condition groups as (dw || r != X2), so 2x survives only on a model without "DW";
        // everything else in class 2 becomes 4x.
        if (m.T() == 2) return dw || r != X2 ? X4 : r;
        // Every request other than 2x and 4x becomes 8x first, even 1x, and the "216" model then
        // turns that 8x into 10x.
        a = r == X2 || r == X4 ? X4 : X8;
        if (t216 && a == X8) a = X10;
        return a;
    }
    if (In(T, {46, 104, 111, 115, 133})) {  // t
        if (cdr) return RestOfCdR(r);
        if (m.LowRw())
            a = X4;
        else
            a = In(r, {X12, X16, X20, X24}) ? X10 : r;
        if (T == 111 && At(ctx, 11, "950")) a = X4;
        // The probe replaces whatever the table chose above, and only for a CD-RW, since a CD-R
        // has already returned.
        if (At(ctx, 10, "880")) a = P2(r);
        return a;
    }
    if (In(T, {57, 61, 65, 67, 74, 78, 87, 94, 102, 108, 113, 114, 116, 119, 140, 143, 145, 146, 148, 159})) {  // u
        a = P2(r);
        if (T == 74 && cdr && r == X10) a = X8;
        return a;
    }
    if (T == 40 && At(ctx, 15, "8")) return P1(r);  // v
    // Types 3 and 4 without these texts match no later row and end in the last one, where a CD-RW
    // gets 2x.
    if ((T == 3 && At(ctx, 1, "CQ")) || (T == 4 && At(ctx, 14, "43"))) return rw ? P1(r) : r;  // w
    if ((T == 16 && At(ctx, 12, "6")) || T == 62) {  // x
        if (!rw) return r;
        a = P2(r);
        if (T == 62 && a == X6) a = X4;
        return a;
    }
    if (In(T, {76, 82, 85, 86, 91})) {  // y
        if (cdr) return In(r, {X2, X4, X10}) ? X8 : r;
        if (m.T() == 1) return X2;
        if (m.T() == 2) return r == X2 ? r : X4;
        a = r == X1 || r == X2 ? X4 : In(r, {X12, X16, X24, X32}) ? X10 : r;
        // The cap catches speeds that the list above leaves alone: 20x (2048) is not in it, passes
        // unchanged and becomes 12x (128) here for types 85 and 91.
        if ((T == 85 || T == 91) && a >= X12) a = X12;
        return a;
    }
    if (In(T, {23, 59, 75})) {  // z
        if (cdr) {
            if (At(ctx, 1, "Z") && r == X2)
                a = X1;
            else if (ctx->underrunFree && r == X1)
                a = X2;
            else
                a = RestOfCdR(r);
            // The two cuts work in sequence: 24x becomes 16x, and on a "15A" model that 16x then
            // becomes 12x.
            if (T == 59 && !ctx->underrunFree) {
                if (a == X24) a = X16;
                if (At(ctx, 8, "15A") && (a == X16 || a == X24)) a = X12;
            }
            return a;
        }
        if (m.T() == 1)
            a = T == 75 ? X4 : X2;
        else if (m.T() == 2)
            a = LowClassRule(m, r);
        else
            a = r == X1 || r == X2 ? X4 : In(r, {X12, X16, X20, X24, X32}) ? X10 : r;
        // This runs after the class rules, so it also lifts a 2x they produced: class 2 with a 1x
        // request gives 2x and then 4x.
        if (T == 23 && At(ctx, 7, "CRX") && a == X2) a = X4;
        return a;
    }
    if (In(T, {28, 60, 72})) {  // aa
        if (cdr) return RestOfCdR(r);
        if (m.T() == 1) return At(ctx, 7, "6") || T == 72 ? X4 : X2;
        if (m.T() == 2) return r == X1 || r == X2 ? r : X4;
        if (r == X1 || r == X2 || r == X8) return X4;
        return In(r, {X12, X16, X24, X36}) ? X10 : r;
    }
    if (In(T, {14, 39, 52, 55, 56, 58, 71, 81, 84, 95, 106, 107, 109, 123, 124, 130, 136, 139, 156, 163, 166,
               168})) {  // ab
        a = P2(r);
        if (T != 81) return a;
        if (cdr) return a == X4 ? X8 : a;
        if (a == X2) a = X4;
        if (At(ctx, 12, "240B")) {
            if (a > X12) a = X12;
            // It tests the request, not the probe's answer: on a "240B" a 12x request with a
            // higher class gives 12x even if the probe came back with 10x. The ATIP is read only
            // when 12x was asked.
            if (r == X12 && !m.LowRw()) a = X12;
        }
        return a;
    }
    if (In(T, {26, 47, 64})) {  // ac
        const bool w32 = At(ctx, 11, "W32"), w40 = At(ctx, 11, "W40"), s320 = At(ctx, 11, "320");
        if (cdr) {
            a = r == X10 ? X8 : (r == X2 && T != 47) ? X1 : r;
            if (T == 64) {
                // These steps feed each other and the block at the end of the row. A "320" model
                // asked for 10x on a CD-R goes to 8x, to 12x here, back to 8x on the next line,
                // and to 10x at the end. Without any of the three texts the same request stays at
                // 12x.
                if (a == X8 && !w32 && !w40) a = X12;
                if ((w40 || s320) && a == X12) a = X8;
            }
        } else if (m.T() == 1) {
            a = X2;
        } else if (m.T() == 2) {
            a = r == X1 ? X2 : r == X2 || r == X4 ? r : X4;
        } else {
            a = r == X1 || r == X2 ? X4 : In(r, {X12, X16, X20, X24, X32}) ? X10 : r;
            if (T == 64 && w40) {
                if (r == X8) a = X10;
                if (r >= X12) a = X12;
            }
        }
        // This block applies to CD-R and CD-RW alike. Its first test looks at the request, so a 2x
        // request gives 4x even where the CD-R branch had already made it 1x.
        if (T == 64) {
            if (r == X2) a = X4;
            if ((w40 || s320) && a == X2) a = X4;
            if (s320 && a == X8) a = X10;
        }
        return a;
    }
    if (In(T, {6, 13, 15, 16, 17, 18, 19, 20, 24, 25, 29, 32, 33, 38, 43, 49, 51})) {  // ad
        if (cdr) {
            if (T == 24 && ctx->underrunFree && r == X1) return X2;
            if (T == 49 && r == X10) return X8;
            return r;
        }
        a = P1(r);
        if (T == 49 && a > X10 && (At(ctx, 4, "CB02") || At(ctx, 5, "730"))) a = X10;
        return a;
    }
    // Type 40 arrives here only without "8" at position 15, because row v has taken that model.
    if (In(T, {21, 34, 37, 40})) return rw && m.T() == 1 ? X2 : r;  // ae
    if (T == 41) return rw ? FromMediumList(m, r) : r;              // af
    if ((T == 30 && At(ctx, 4, "21")) || T == 54 || T == 70) {      // ag
        if (cdr) return RestOfCdR(r);
        if (m.T() == 1) return X2;
        if (m.T() == 2) return r == X1 ? X2 : In(r, {X8, X10, X12, X16, X20, X24}) ? X4 : r;
        a = r == X1 || r == X2 ? X4 : In(r, {X12, X16, X20, X24}) ? (T == 30 ? X8 : X10) : r;
        if (T == 54 && At(ctx, 5, "70") && a == X10) a = X8;
        return a;
    }
    if (T == 30) {  // ah
        if (cdr) return r == X2 ? X1 : r;
        if (m.T() == 1) return X2;
        if (m.T() == 2) return r == X1 ? X2 : r == X6 || r == X8 ? X4 : r;
        return In(r, {X1, X2, X6}) ? X4 : r;
    }
    if (T == 7 && At(ctx, 4, "8")) {  // ai
        if (cdr) return r == X2 ? X1 : r;
        return r == X1 ? X2 : r == X6 || r == X8 ? X4 : r;
    }
    if (T == 36) return rw ? P1(r) : r;  // aj
    if (T == 31) return rw ? P1(r) : r == X2 ? X1 : r;  // ak
    // Type 7 is split three ways by the text at position 4: "8" was taken by row ai, "2" falls to
    // the last row, and the rest are handled here.
    if (T == 12 || (T == 7 && !At(ctx, 4, "2"))) return rw && r == X1 ? X2 : r;  // al
    return rw ? X2 : r;  // am
}

}  // namespace

// On a failed read the answer is 2, not an error, so callers cannot tell it from a real class 2
// medium. The class is the low four bits of byte 16.
DWORD SffReadAtipDiscType(DrvSffContext* ctx) {
    BYTE atip[28] = {};
    if (SffCmdReadToc(&ctx->command, 0, 4, 0, atip, sizeof(atip))) return 2;
    return atip[16] & 0x0F;
}

// The answer is written only on success; a failed disc information read returns its code and
// leaves the caller's value untouched, which DrvSFFIsSupportCdrwUS relies on.
DWORD DrvSFFMediaAdaptability(DrvSffContext* ctx, DWORD request, DWORD* answer) {
    if (!ctx || !answer) return kSffErrHostAdapter;
    // A BD takes the speed as asked; the BD speed fit is an operation of its own.
    if (SffActiveProfile().bdWriting) {
        DWORD bd = 0;
        if (DrvSFFIsBD(ctx, &bd) == 0 && bd) {
            *answer = request;
            return 0;
        }
    }
    if (SffIsDvdWriterType(ctx)) {
        DWORD dvd = 0;
        DrvSFFIsDVD(ctx, &dvd);
        if (dvd) {
            *answer = request;
            return 0;
        }
    }
    BYTE info[30] = {};
    const DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    Medium m{ctx, (info[2] & 0x10) != 0};
    *answer = Decide(ctx, m, request);
    return 0;
}

DWORD DrvSFFMediaTypeAdaptability(DrvSffContext* ctx, DWORD* suits) {
    if (!ctx || !suits) return kSffErrHostAdapter;
    *suits = 1;
    SffDriveInfo3 drive{};
    DrvSFFGetDriveInfo3(ctx, &drive);
    BYTE info[30] = {};
    const DWORD r = SffReadDiscInfo(ctx, sizeof(info), info);
    // If the disc information cannot be read, the medium counts as not rewritable, both capability
    // tests are skipped and the answer stays 1.
    const bool rw = r == 0 && (info[2] & 0x10);
    if ((drive.capsA & 0x400000) && rw) {
        if (ctx->driveType == 55) {
            DWORD answer = 0;
            DrvSFFMediaAdaptability(ctx, X8, &answer);
            // Type 55 is judged by the decision table instead of the ATIP class: a medium that
            // would really take 8x does not suit. A failed call leaves answer at 0, so the medium
            // is kept as suitable.
            if (answer == X8) *suits = 0;
        } else {
            const DWORD t = SffReadAtipDiscType(ctx);
            *suits = t == 1 || t == 2 ? 1 : 0;
        }
    }
    // With both capability bits set this result overrides the one above: class 3 gets 0 there and
    // 1 here.
    if ((drive.capsC & 0x1) && rw) *suits = SffReadAtipDiscType(ctx) == 1 ? 0 : 1;
    return 0;
}

DWORD DrvSFFIsSupportCdrwUS(DrvSffContext* ctx) {
    if (!ctx) return 1;
    SffDriveInfo3 drive{};
    DrvSFFGetDriveInfo3(ctx, &drive);
    if (!(drive.capsA & 0x10)) return 1;
    if (SffCmdTestUnitReady(&ctx->command)) return 1;
    if (SffReadAtipDiscType(ctx) < 6) return 1;
    // The start value 255 is above X8 (32), so if the first call fails the drive counts as
    // supporting the medium. After a successful call, a later failure just repeats the previous
    // answer.
    DWORD answer = 255;
    LONG largest = 1;
    for (int bit = 0; bit < 32; ++bit) {
        const DWORD speed = 1u << bit;
        if (!(drive.writeSpeeds & speed)) continue;
        DrvSFFMediaAdaptability(ctx, speed, &answer);
        if (static_cast<LONG>(answer) > largest) largest = static_cast<LONG>(answer);
    }
    // Zero needs a ready medium of class 6 or higher for which no listed speed leads to 8x or
    // more; with no write speeds listed, largest stays 1 and the result is 0.
    return largest >= static_cast<LONG>(X8) ? 1 : 0;
}
