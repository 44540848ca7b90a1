// The CD sector encoder against ECMA-130: EDC and parity checked by independent bit-wise
// arithmetic (a correct sector has zero syndromes), the scrambler sequence, the layout rules
// of SetupSectorFormat and the MSF helpers.
#include "drivers/core/cdsector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Bit-wise EDC (reflected CRC-32, polynomial D8018001h).
DWORD SlowEdc(const BYTE* p, size_t n, DWORD state = 0) {
    // The state starts at 0 and there is no final inversion, so running on over the data's own
    // EDC, stored least significant byte first, brings the state back to 0. The sector tests rely
    // on this: they expect 0 instead of comparing stored values.
    for (size_t i = 0; i < n; ++i) {
        state ^= p[i];
        for (int k = 0; k < 8; ++k) state = (state & 1) ? (state >> 1) ^ 0xD8018001u : state >> 1;
    }
    return state;
}

// Multiplies in GF(2^8) by shift and add: a doubles each round and is added to r wherever b has a
// set bit. A bit shifted out of the top is folded back in as 1Dh, so Mul(0x80, 2) gives 0x1D.
BYTE Mul(BYTE a, BYTE b) {
    BYTE r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a = static_cast<BYTE>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return r;
}
// Raises the field element 2 to the power e by repeated multiplication; e = 0 gives 1 and e = 8
// gives 0x1D, the first power that needs reducing.
BYTE AlphaPow(int e) {
    BYTE r = 1;
    while (e-- > 0) r = Mul(r, 2);
    return r;
}

// Syndromes of one RSPC code word of n bytes (weights alpha^(n-1) .. alpha^0).
bool CodeWordOk(const Bytes& w) {
    // A code word holds when both the plain sum of its bytes and the weighted sum are 0. Addition
    // is XOR here, so a single wrong byte already makes s0 non-zero.
    BYTE s0 = 0, s1 = 0;
    const int n = static_cast<int>(w.size());
    for (int i = 0; i < n; ++i) {
        s0 ^= w[i];
        // Weights fall towards the end of the word: with 26 bytes the first is multiplied by
        // alpha^25 and the last, a parity byte, by 1.
        s1 ^= Mul(AlphaPow(n - 1 - i), w[i]);
    }
    return s0 == 0 && s1 == 0;
}

// Every P and Q code word of a 2340-byte body (header bytes read as given).
bool ParityOk(const BYTE* body) {
    // P words are the byte columns of a 26 x 86 matrix, 2236 bytes in all; column 0 takes bytes 0,
    // 86, 172 up to 2150. The last two rows hold the P parity.
    for (int col = 0; col < 86; ++col) {
        Bytes w;
        for (int i = 0; i < 26; ++i) w.push_back(body[col + 86 * i]);
        if (!CodeWordOk(w)) return false;
    }
    // Q words run diagonally over the same 2236 bytes, P parity included, separately for the even
    // and the odd bytes (plane).
    for (int d = 0; d < 26; ++d)
        for (int plane = 0; plane < 2; ++plane) {
            Bytes w;
            // The product is taken before the remainder, so the diagonal wraps at 2236. For d = 0
            // the offsets run 0, 88, 176 up to 2200 at i = 25, and i = 26 gives 2288 % 2236 = 52.
            for (int i = 0; i < 43; ++i) w.push_back(body[(2 * (43 * d + 44 * i) % 2236) + plane]);
            // The two Q parity bytes lie behind the matrix in rows of 52 bytes, from 2236 and from
            // 2288, which ends the body at 2340.
            w.push_back(body[2236 + 2 * d + plane]);
            w.push_back(body[2288 + 2 * d + plane]);
            if (!CodeWordOk(w)) return false;
        }
    return true;
}

// Repeatable test data. The i >> 8 term keeps one run of 256 bytes from equalling the next, so
// data placed at a wrong offset shows up; the seed gives each test its own bytes.
Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return b;
}

const BYTE kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// Sets the encoder up afresh for each test. The encoder calls take no context, so format and
// buffer settings last from call to call; a test may leave them changed because SetUp runs again
// before the next one. The EEh fill makes bytes the encoder did not write stand out from zeros it
// did.
struct Encoder : ::testing::Test {
    void SetUp() override {
        InitSectorEncoder();
        buffer.assign(16 * 2448, 0xEE);
        SetEncoderBuffer(buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    Bytes buffer;
};

TEST_F(Encoder, EdcOfSyncAndScramblerSequence) {
    Bytes sync(kSync, kSync + 12);
    // Four more bytes make room for the EDC, which ComputeEdc stores right behind the 12 bytes it
    // covers and whose address it returns.
    sync.resize(16);
    EXPECT_EQ(CdEdcState(sync.data(), 0, 12), 0xDF1DFF92u);
    EXPECT_EQ(CdEdcState(sync.data(), 0, 12), SlowEdc(sync.data(), 12));
    BYTE* at = ComputeEdc(sync.data(), 0, 12);
    EXPECT_EQ(at, sync.data() + 12);
    EXPECT_EQ(Bytes(at, at + 4), (Bytes{0x92, 0xFF, 0x1D, 0xDF}));  // least significant first

    const BYTE* s = CdScramblerTable();
    // The ECMA-130 scrambler is a 15-bit register with a period of 32767 bits, longer than the
    // 2340 x 8 = 18720 bits of a sector body.
    EXPECT_EQ(Bytes(s, s + 8), (Bytes{0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E}));
    // The sequence is the LFSR's output and does not repeat within a sector body.
    EXPECT_NE(Bytes(s, s + 16), Bytes(s + 1170, s + 1186));
}

TEST_F(Encoder, Mode1RawFromUserDataHasValidEdcAndParity) {
    ASSERT_EQ(SetupSectorFormat(0, 1, 0, 2048, kCdCapRawMode1Raw2352), kCdFormatOk);
    EXPECT_EQ(SectorEncoderDriveBlockSize(), 2352u);
    Bytes user = Pattern(2 * 2048, 1);
    Bytes keep = user;
    BYTE* out = EncodeBlocksForWrite(user.data(), 2, 0);
    ASSERT_EQ(out, buffer.data());
    for (int n = 0; n < 2; ++n) {
        const BYTE* p = out + n * 2352;
        EXPECT_EQ(0, std::memcmp(p, kSync, 12));
        // Block 0 lies at 00:02:00, 150 frames into the disc, so the two headers read 00 02 00 and
        // 00 02 01, each followed by mode 1.
        EXPECT_EQ(Bytes(p + 12, p + 16), (Bytes{0x00, 0x02, static_cast<BYTE>(n), 0x01}));
        EXPECT_EQ(0, std::memcmp(p + 16, keep.data() + n * 2048, 2048));
        // 2068 bytes are sync 12, header 4, user data 2048 and the EDC 4; Mode 1 covers the sync
        // as well.
        EXPECT_EQ(SlowEdc(p, 2068), 0u) << "EDC syndrome";
        EXPECT_EQ(Bytes(p + 2068, p + 2076), Bytes(8, 0));
        EXPECT_TRUE(ParityOk(p + 12));
    }
}

TEST_F(Encoder, Mode1HostCompleteOnlyPlacesData) {
    ASSERT_EQ(SetupSectorFormat(0, 1, 0, 2048, kCdCapRawMode1Raw2352 | kCdCapHostComplete), kCdFormatOk);
    Bytes user = Pattern(2048, 2);
    BYTE* out = EncodeBlocksForWrite(user.data(), 1, 0);
    // The buffer was filled with EEh, so zeros here prove that the encoder cleared the sync and
    // header area and did not just skip it.
    EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 0));
    EXPECT_EQ(0, std::memcmp(out + 16, user.data(), 2048));
    EXPECT_EQ(Bytes(out + 2064, out + 2352), Bytes(288, 0));
}

TEST_F(Encoder, Mode2Form1AndForm2Sectors) {
    // Form 1: subheader without the Form 2 bit; parity with a zero header.
    ASSERT_EQ(SetupSectorFormat(0, 2, 0, 2336, kCdCapRawMode2Raw2352), kCdFormatOk);
    Bytes blk = Pattern(2336, 3);
    // The first eight bytes of a 2336-byte block are the subheader, four bytes given twice. Bytes
    // 2 and 6 are its submode, where 0x20 marks Form 2 and 0x08 data.
    blk[0] = blk[4] = 1;
    blk[1] = blk[5] = 0;
    blk[2] = blk[6] = 0x08;
    blk[3] = blk[7] = 0;
    BYTE* p = EncodeBlocksForWrite(blk.data(), 1, 4500);
    // Block 4500 plus the 150 frames of offset is frame 4650, which is 62 seconds or 01:02:00; the
    // last byte is mode 2.
    EXPECT_EQ(Bytes(p + 12, p + 16), (Bytes{0x01, 0x02, 0x00, 0x02}));
    // The Form 1 EDC starts at the subheader: 8 + 2048 + 4 = 2060 bytes. Sync and header stay
    // outside it.
    EXPECT_EQ(SlowEdc(p + 16, 2060), 0u);
    Bytes body(p + 12, p + 2352);
    std::memset(body.data(), 0, 4);
    EXPECT_TRUE(ParityOk(body.data()));
    EXPECT_FALSE(ParityOk(p + 12)) << "the header does not take part";

    // Only one copy marks Form 2: still Form 1.
    blk = Pattern(2336, 4);
    blk[2] = 0x20;
    blk[6] = 0x08;
    p = EncodeBlocksForWrite(blk.data(), 1, 0);
    EXPECT_EQ(SlowEdc(p + 16, 2060), 0u);

    // Sector mode 4 marks Form 2 in both copies: Form 2 EDC at 2348, no parity.
    ASSERT_EQ(SetupSectorFormat(0, 4, 0, 2336, kCdCapRawMode2Raw2352), kCdFormatOk);
    blk = Pattern(2336, 5);
    // Both Form 2 bits are cleared in the input, so the bits found afterwards can come only from
    // the encoder.
    blk[2] = blk[6] = 0;
    Bytes keep = blk;
    p = EncodeBlocksForWrite(blk.data(), 1, 0);
    EXPECT_EQ(p[18] & 0x20, 0x20);
    EXPECT_EQ(p[22] & 0x20, 0x20);
    // The Form 2 check runs over 8 + 2324 + 4 = 2336 bytes, to the end of the sector.
    EXPECT_EQ(SlowEdc(p + 16, 2336), 0u);
    EXPECT_EQ(0, std::memcmp(p + 24, keep.data() + 8, 2324)) << "user data kept, no parity written";
}

TEST_F(Encoder, Mode2BlockLayoutComputesParityByUnits) {
    ASSERT_EQ(SetupSectorFormat(0, 2, 0, 2336, kCdCapRawMode2Block2336), kCdFormatOk);
    EXPECT_EQ(SectorEncoderDriveBlockSize(), 2336u);
    Bytes blk = Pattern(2336, 6);
    blk[2] = blk[6] = 0;
    BYTE* p = EncodeBlocksForWrite(blk.data(), 1, 0);
    // Host and drive blocks are both 2336 bytes here, so the block is encoded in place and the
    // caller's data is changed.
    EXPECT_EQ(p, blk.data());
    EXPECT_EQ(SlowEdc(p, 2060), 0u);
    // ParityOk expects a 2340-byte body, so four zero bytes take the place of the header that this
    // layout does not carry.
    Bytes body(4, 0);
    body.insert(body.end(), p, p + 2336);
    EXPECT_TRUE(ParityOk(body.data()));
}

TEST_F(Encoder, ScramblingIsItsOwnInverse) {
    ASSERT_EQ(SetupSectorFormat(0, 2, 0, 2336, kCdCapRawMode2Raw2352 | kCdCapScramble), kCdFormatOk);
    // With seed 7 the submode bytes come out as 0x7D and 0x89. Only the first has the Form 2 bit,
    // so the sector counts as Form 1 and the 2060-byte EDC check applies.
    Bytes blk = Pattern(2336, 7);
    BYTE* p = EncodeBlocksForWrite(blk.data(), 1, 0);
    Bytes sector(p, p + 2352);
    EXPECT_EQ(0, std::memcmp(sector.data(), kSync, 12)) << "the sync is never scrambled";
    ScrambleSectors(sector.data(), 1);
    EXPECT_EQ(SlowEdc(sector.data() + 16, 2060), 0u);
    EXPECT_EQ(Bytes(sector.begin() + 12, sector.begin() + 16), (Bytes{0x00, 0x02, 0x00, 0x02}));

    // Scramble-with-swap: swapped pairs of the scrambled sector.
    ASSERT_EQ(SetupSectorFormat(0, 2, 0, 2336, kCdCapRawMode2Raw2352 | kCdCapScrambleSwap), kCdFormatOk);
    blk = Pattern(2336, 7);
    p = EncodeBlocksForWrite(blk.data(), 1, 0);
    Bytes swapped(p, p + 2352);
    // The steps are undone in reverse order: the swap came last, so it goes first. Scrambling
    // again before that would XOR the sequence onto the wrong bytes.
    SwapBytePairs(swapped.data(), 2352);
    ScrambleSector(swapped.data());
    EXPECT_EQ(SlowEdc(swapped.data() + 16, 2060), 0u);
}

TEST_F(Encoder, SetupResults) {
    // Method, mode, attribute, host block size and capabilities go in; result and drive block size
    // come out. In these rows 1 goes with a scramble capability the chosen layout cannot use, 2
    // with a host size that does not fit, 3 with a missing capability and 4 with a non-zero
    // attribute. The drive block size is compared only where the result is 0, so the 0 in refused
    // rows is a filler.
    struct Case {
        DWORD method;
        BYTE mode;
        WORD attr, host;
        DWORD caps, result, driveBlock;
    };
    const Case cases[] = {
        {1, 1, 0, 2352, 0x1, 0, 2048},
        {1, 1, 0, 2048, 0x1, 0, 2048},
        {1, 1, 0, 2000, 0x1, 2, 0},
        {1, 1, 0, 2048, 0x0, 3, 0},
        {1, 1, 1, 2048, 0x1, 4, 0},
        {0, 1, 1, 2048, 0x100, 4, 0},
        {0, 1, 0, 2048, 0x0, 3, 0},
        {0, 1, 0, 2352, 0x100, 0, 2048},
        {0, 1, 0, 2340, 0x200, 2, 0},
        {0, 1, 0, 2048, 0x100 | kCdCapScramble, 1, 0},
        {0, 2, 0, 2336, 0x800 | kCdCapScramble, 0, 2352},
        {0, 2, 0, 2336, kCdCapScramble, 1, 0},
        {0, 2, 0, 2048, 0x0, 3, 0},
        {0, 2, 2, 2048, 0x400, 4, 0},
        {1, 2, 0, 2352, 0x2, 0, 2336},
        {1, 2, 0, 2336, 0x1, 3, 0},
        {1, 2, 0, 2048, 0x2, 2, 0},
        {0, 0, 0, 2352, kCdCapAudioSwap | kCdCapScramble, 0, 2352},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << "/" << int(c.mode) << "/" << c.attr << "/" << c.host
                                          << "/" << std::hex << c.caps);
        EXPECT_EQ(SetupSectorFormat(c.method, c.mode, c.attr, c.host, c.caps), c.result);
        if (c.result == 0) {
            EXPECT_EQ(SectorEncoderDriveBlockSize(), c.driveBlock);
        }
    }
}

TEST_F(Encoder, TaoMode1CutsUserDataAndAudioOnlySwaps) {
    ASSERT_EQ(SetupSectorFormat(1, 1, 0, 2352, 0x1), kCdFormatOk);
    Bytes raw = Pattern(3 * 2352, 8);
    BYTE* out = EncodeBlocksForWrite(raw.data(), 3, 0);
    // Each raw sector loses its 12 sync and 4 header bytes: sector 2 is read from 2 * 2352 + 16 =
    // 4720 and lands at 4096.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(0, std::memcmp(out + n * 2048, raw.data() + n * 2352 + 16, 2048));

    ASSERT_EQ(SetupSectorFormat(0, 0, 0, 2352, kCdCapAudioSwap | kCdCapScramble), kCdFormatOk);
    Bytes audio = Pattern(2352, 9);
    // The swap works in the caller's memory, so the comparison needs a copy taken beforehand.
    Bytes keep = audio;
    out = EncodeBlocksForWrite(audio.data(), 1, 0);
    EXPECT_EQ(out, audio.data());
    for (size_t i = 0; i < 2352; i += 2) {
        EXPECT_EQ(out[i], keep[i + 1]);
        EXPECT_EQ(out[i + 1], keep[i]);
    }

    // A conversion without the caller's buffer is refused, not written past.
    SetEncoderBuffer(nullptr, 0);
    ASSERT_EQ(SetupSectorFormat(1, 1, 0, 2352, 0x1), kCdFormatOk);
    EXPECT_EQ(EncodeBlocksForWrite(raw.data(), 1, 0), nullptr);
}

TEST_F(Encoder, ConversionRunLargerThanBufferIsRefusedUntouched) {
    // 2048-byte host blocks become 2352-byte drive blocks; the buffer holds exactly two.
    ASSERT_EQ(SetupSectorFormat(0, 1, 0, 2048, kCdCapRawMode1Raw2352), kCdFormatOk);
    // Only 4704 bytes are declared although the vector is larger. Three blocks need 7056, and a
    // write past the limit would show in the comparison below without leaving the vector.
    SetEncoderBuffer(buffer.data(), 2 * 2352);
    Bytes user = Pattern(3 * 2048, 4);
    const Bytes keep = user;
    const Bytes before = buffer;
    EXPECT_EQ(EncodeBlocksForWrite(user.data(), 3, 0), nullptr);
    EXPECT_EQ(user, keep);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(EncodeBlocksForWrite(user.data(), 2, 0), buffer.data());
}

TEST_F(Encoder, InPlaceLeadInKindMarksMinute) {
    ASSERT_EQ(SetupSectorFormat(0, 1, 0, 2352, 0x200), kCdFormatOk);
    Bytes sectors(2 * 2352, 0);
    EncodeBlocksInPlace(sectors.data(), 2, -150, kCdBlockKindLeadIn);
    // Block -150 is 00:00:00, so the A0h in the minute byte comes from the lead-in kind alone.
    EXPECT_EQ(Bytes(sectors.begin() + 12, sectors.begin() + 16), (Bytes{0xA0, 0x00, 0x00, 0x01}));
    EXPECT_EQ(Bytes(sectors.begin() + 2352 + 12, sectors.begin() + 2352 + 16), (Bytes{0xA0, 0x00, 0x01, 0x01}));
    // Frames wrap into seconds and seconds into minutes.
    EncodeBlocksInPlace(sectors.data(), 2, 4500 - 150 - 1, 1);
    // Block 4349 is frame 4499, or 59 x 75 + 74, the last frame of minute 0; the next sector
    // starts minute 1.
    EXPECT_EQ(Bytes(sectors.begin() + 12, sectors.begin() + 15), (Bytes{0x00, 0x59, 0x74}));
    EXPECT_EQ(Bytes(sectors.begin() + 2352 + 12, sectors.begin() + 2352 + 15), (Bytes{0x01, 0x00, 0x00}));
}

TEST_F(Encoder, BlankSectorsMatchFullEncoding) {
    for (BYTE kind : {BYTE(1), BYTE(3)}) {
        Bytes blank(2352, 0);
        SynthesizeRawSectors(blank.data(), 1000, 1, kCdBlankMode1, kind);
        EXPECT_EQ(SlowEdc(blank.data(), 2068), 0u);
        EXPECT_TRUE(ParityOk(blank.data() + 12)) << "partial parity of a zero sector is full parity";
    }
    Bytes f1(2352, 0);
    SynthesizeRawSectors(f1.data(), 0, 1, kCdBlankMode2Form1, 1);
    EXPECT_EQ(f1[15], 2);
    EXPECT_EQ(SlowEdc(f1.data() + 16, 2060), 0u);

    // Scrambling a blank Mode 1 sector by mode equals scrambling it whole (then swapping).
    Bytes a(2352, 0);
    SynthesizeRawSectors(a.data(), 0, 1, kCdBlankMode1, 3);
    // The copy has to be taken before a is scrambled, so that both ways start from the same blank
    // sector.
    Bytes b = a;
    ScrambleSectorsByMode(a.data(), 1, kCdBlankMode1);
    ScrambleSectorsSwapped(b.data(), 1);
    EXPECT_EQ(a, b);
}

TEST(CdMsf, ConversionsAndBounds) {
    LONG lba = 12345;
    EXPECT_EQ(MsfToLba(CdPackMsf(0, 2, 0), &lba, FALSE), 0u);
    EXPECT_EQ(lba, 0);
    EXPECT_EQ(MsfToLba(CdPackMsf(0, 60, 0), &lba, FALSE), 1u);
    EXPECT_EQ(MsfToLba(CdPackMsf(0, 0, 75), &lba, TRUE), 1u);
    EXPECT_EQ(lba, 0) << "untouched on failure";
    EXPECT_EQ(MsfToLba(CdPackMsf(99, 59, 74), &lba, TRUE), 0u);
    // With the flag set the 150-frame offset is not subtracted: the result is the plain frame
    // count, 449999.
    EXPECT_EQ(lba, 99 * 4500 + 59 * 75 + 74);

    BYTE msf[3] = {9, 9, 9};
    EXPECT_EQ(LbaToMsf(-150, msf, FALSE), 0u);
    EXPECT_EQ(Bytes(msf, msf + 3), (Bytes{0, 0, 0}));
    msf[0] = 7;
    EXPECT_EQ(LbaToMsf(-151, msf, FALSE), 1u);
    EXPECT_EQ(msf[0], 7);
    EXPECT_EQ(LbaToMsf(-151, msf, TRUE), 1u);
    EXPECT_EQ(LbaToMsf(3000, msf, FALSE), 0u);
    // 3000 + 150 = 3150 frames, which is exactly 42 seconds.
    EXPECT_EQ(Bytes(msf, msf + 3), (Bytes{0, 42, 0}));

    EXPECT_EQ(ToBcd(59), 0x59);
    EXPECT_EQ(FromBcd(0x74), 74);
    DWORD out = 0;
    EXPECT_EQ(AddMsf(CdPackMsf(1, 59, 74), CdPackMsf(0, 0, 1), &out), 0u);
    EXPECT_EQ(out, CdPackMsf(2, 0, 0));
    EXPECT_EQ(SubtractMsf(CdPackMsf(2, 0, 0), CdPackMsf(0, 0, 1), &out), 0u);
    EXPECT_EQ(out, CdPackMsf(1, 59, 74));
    // The value 77 is a marker: a difference below zero must report 1 and leave the output as it
    // was.
    out = 77;
    EXPECT_EQ(SubtractMsf(CdPackMsf(0, 0, 1), CdPackMsf(0, 0, 2), &out), 1u);
    EXPECT_EQ(out, 77u);
}

TEST(CdQ, CrcOfPositionFrame) {
    // Q of track 1 index 1 at 00:02:00, checked bit-wise: the CRC over the ten bytes and
    // their stored (inverted) CRC leaves the residue 1D0Fh.
    BYTE q[12] = {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0, 0};
    const WORD crc = CdQCrc(q, 10);
    // CdQCrc returns the CRC already inverted, and it is stored high byte first; the residue below
    // depends on both.
    q[10] = static_cast<BYTE>(crc >> 8);
    q[11] = static_cast<BYTE>(crc);
    WORD r = 0;
    for (int i = 0; i < 12; ++i) {
        r ^= static_cast<WORD>(q[i] << 8);
        for (int k = 0; k < 8; ++k) r = (r & 0x8000) ? static_cast<WORD>((r << 1) ^ 0x1021) : static_cast<WORD>(r << 1);
    }
    EXPECT_EQ(r, 0x1D0F);
    // Over no bytes the register stays 0, and the inversion turns that into FFFFh.
    EXPECT_EQ(CdQCrc(q, 0), 0xFFFF);
}

}  // namespace
