// The menu still of a Video CD with play-back control: an MPEG-1 intra picture that shows
// the numbers of the disc's entries as large block digits, multiplexed as one segment play
// item (150 packs of 2324 bytes) with the still-picture video stream E1.
//
// Every 8 × 8 block is coded by its DC value alone, so the picture is made of flat squares:
// plenty for digits drawn on a grid of blocks, and a stream any MPEG-1 decoder reads.
#include <cstring>
#include <vector>

#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "platform/kernel/fileapi.h"

namespace {

class BitWriter {
public:
    void Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = static_cast<BYTE>(m_acc << 1 | ((value >> i) & 1));
            if (++m_count == 8) Flush();
        }
    }
    // Pads with zero bits to the next byte.
    void Align() {
        while (m_count) Put(0, 1);
    }
    void StartCode(BYTE code) {
        Align();
        for (BYTE b : {BYTE{0}, BYTE{0}, BYTE{1}, code}) m_bytes.push_back(b);
    }
    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    void Flush() {
        m_bytes.push_back(m_acc);
        m_acc = 0;
        m_count = 0;
    }
    std::vector<BYTE> m_bytes;
    BYTE m_acc = 0;
    int m_count = 0;
};

// Variable-length codes of the DC size (ISO/IEC 11172-2 tables B.5a and B.5b): code, length.
constexpr unsigned kLumaDc[9][2] = {{0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3},
                                    {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}};
constexpr unsigned kChromaDc[9][2] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xE, 4},
                                      {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}};

// One intra block of a flat value: the DC difference to the predictor, then end of block.
void PutFlatBlock(BitWriter& out, int value, int& predictor, const unsigned (*table)[2]) {
    const int diff = value - predictor;
    predictor = value;
    int size = 0;
    for (int magnitude = diff < 0 ? -diff : diff; magnitude; magnitude >>= 1) ++size;
    out.Put(table[size][0], static_cast<int>(table[size][1]));
    if (size) out.Put(static_cast<unsigned>(diff > 0 ? diff : diff + (1 << size) - 1), size);
    out.Put(0x2, 2);  // end of block
}

// Digits 0-9 on a 3 × 5 grid, one row of three bits per line, top line first.
constexpr BYTE kGlyphs[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},
                                 {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                 {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

constexpr int kWidth = 352;
constexpr int kBackground = 40, kInk = 235, kCb = 170, kCr = 110;

// The luma value of every 8 × 8 block: the numbers 1 … entries in cells of 10 × 7 blocks,
// four to a row, as many rows as the picture holds.
std::vector<BYTE> DrawMenu(int blocksWide, int blocksHigh, int entries) {
    std::vector<BYTE> luma(static_cast<size_t>(blocksWide) * blocksHigh, kBackground);
    const int perRow = 4, rows = (blocksHigh - 2) / 7;
    for (int n = 1; n <= entries && n <= perRow * rows; ++n) {
        const int cellX = 2 + ((n - 1) % perRow) * 10, cellY = 2 + ((n - 1) / perRow) * 7;
        const int digits[2] = {n / 10, n % 10};
        for (int d = n < 10 ? 1 : 0, slot = 0; d < 2; ++d, ++slot)
            for (int line = 0; line < 5; ++line)
                for (int bit = 0; bit < 3; ++bit)
                    if (kGlyphs[digits[d]][line] & (4 >> bit))
                        luma[static_cast<size_t>(cellY + line) * blocksWide + cellX + slot * 4 + bit] = kInk;
    }
    return luma;
}

// The MPEG-1 video elementary stream of one intra picture.
std::vector<BYTE> EncodePicture(bool pal, int entries) {
    const int height = pal ? 288 : 240;
    const int blocksWide = kWidth / 8, blocksHigh = height / 8;
    const std::vector<BYTE> luma = DrawMenu(blocksWide, blocksHigh, entries);
    BitWriter out;
    out.StartCode(0xB3);  // sequence header
    out.Put(kWidth, 12);
    out.Put(static_cast<unsigned>(height), 12);
    out.Put(pal ? 8 : 12, 4);  // pel aspect ratio of 4:3 pictures on 625 and 525 lines
    out.Put(pal ? 3 : 4, 4);   // 25 or 29.97 pictures a second
    out.Put(2875, 18);         // 1,150,000 bits a second, in units of 400
    out.Put(1, 1);
    out.Put(20, 10);           // video buffer of 40 KiB
    out.Put(0, 3);             // not constrained, default quantiser matrices
    out.StartCode(0xB8);       // group of pictures: time 0, closed
    out.Put(0, 1);
    out.Put(0, 5);
    out.Put(0, 6);
    out.Put(1, 1);
    out.Put(0, 12);
    out.Put(1, 1);
    out.Put(0, 1);
    out.StartCode(0x00);       // picture: temporal reference 0, intra coded
    out.Put(0, 10);
    out.Put(1, 3);
    out.Put(0xFFFF, 16);
    out.Put(0, 1);
    for (int row = 0; row < blocksHigh / 2; ++row) {
        out.StartCode(static_cast<BYTE>(row + 1));  // one slice per row of macroblocks
        out.Put(8, 5);                              // quantiser scale
        out.Put(0, 1);
        int predictor[3] = {128, 128, 128};         // luma, Cb, Cr, reset at each slice
        for (int column = 0; column < blocksWide / 2; ++column) {
            out.Put(1, 1);  // address increment 1
            out.Put(1, 1);  // intra macroblock
            for (int b = 0; b < 4; ++b) {
                const int y = row * 2 + b / 2, x = column * 2 + b % 2;
                PutFlatBlock(out, luma[static_cast<size_t>(y) * blocksWide + x], predictor[0], kLumaDc);
            }
            PutFlatBlock(out, kCb, predictor[1], kChromaDc);
            PutFlatBlock(out, kCr, predictor[2], kChromaDc);
        }
    }
    out.StartCode(0xB7);  // sequence end
    return out.Bytes();
}

void PutTimeStamp(BYTE* at, BYTE prefix, unsigned long long t) {
    at[0] = static_cast<BYTE>(prefix | ((t >> 29) & 0x0E) | 1);
    at[1] = static_cast<BYTE>(t >> 22);
    at[2] = static_cast<BYTE>(((t >> 14) & 0xFE) | 1);
    at[3] = static_cast<BYTE>(t >> 7);
    at[4] = static_cast<BYTE>(((t << 1) & 0xFE) | 1);
}

// A padding packet of `bytes` bytes (at least 6).
void PutPadding(BYTE* at, DWORD bytes) {
    at[0] = 0, at[1] = 0, at[2] = 1, at[3] = 0xBE;
    at[4] = static_cast<BYTE>((bytes - 6) >> 8);
    at[5] = static_cast<BYTE>(bytes - 6);
    std::memset(at + 6, 0xFF, bytes - 6);
}

// The segment play item: the picture in video packets of stream E1, the first pack with the
// system header, padding packs to the 150th, which ends with the program end code.
std::vector<BYTE> Multiplex(const std::vector<BYTE>& video) {
    constexpr DWORD kPack = kMpegPackBytes;
    constexpr unsigned kMuxRate = 3528;  // 176,400 bytes a second, in units of 50
    constexpr unsigned kBufferKiB = 46;
    std::vector<BYTE> item(static_cast<size_t>(kVcdItemSectors) * kPack, 0);
    size_t sent = 0;
    for (DWORD p = 0; p < kVcdItemSectors; ++p) {
        BYTE* pack = item.data() + static_cast<size_t>(p) * kPack;
        DWORD at = 0;
        pack[0] = 0, pack[1] = 0, pack[2] = 1, pack[3] = 0xBA;
        PutTimeStamp(pack + 4, 0x20, static_cast<unsigned long long>(p) * 1200);  // 75 packs a second
        pack[9] = static_cast<BYTE>(0x80 | (kMuxRate >> 15));
        pack[10] = static_cast<BYTE>(kMuxRate >> 7);
        pack[11] = static_cast<BYTE>(((kMuxRate << 1) & 0xFE) | 1);
        at = 12;
        if (p == 0) {
            const BYTE header[15] = {0, 0, 1, 0xBB, 0, 9,
                                     static_cast<BYTE>(0x80 | (kMuxRate >> 15)), static_cast<BYTE>(kMuxRate >> 7),
                                     static_cast<BYTE>(((kMuxRate << 1) & 0xFE) | 1),
                                     0x00,  // no audio, variable rate, not constrained
                                     0x61,  // video locked to the clock, one video stream
                                     0xFF, 0xE1, static_cast<BYTE>(0xE0 | (kBufferKiB >> 8)),
                                     static_cast<BYTE>(kBufferKiB)};
            std::memcpy(pack + at, header, sizeof header);
            at += sizeof header;
        }
        const DWORD trailer = p + 1 == kVcdItemSectors ? 4 : 0;
        if (sent < video.size()) {
            const DWORD head = p == 0 ? 6 + 2 + 5 : 6 + 1;
            DWORD room = kPack - trailer - at - head;
            size_t left = video.size() - sent;
            // What stays after the packet must hold a padding packet, or nothing.
            if (left < room && room - left < 6) room -= 6;
            const DWORD payload = static_cast<DWORD>(left < room ? left : room);
            BYTE* pes = pack + at;
            pes[0] = 0, pes[1] = 0, pes[2] = 1, pes[3] = 0xE1;
            pes[4] = static_cast<BYTE>((head - 6 + payload) >> 8);
            pes[5] = static_cast<BYTE>(head - 6 + payload);
            if (p == 0) {
                pes[6] = static_cast<BYTE>(0x60 | (kBufferKiB >> 8));  // buffer size in KiB
                pes[7] = static_cast<BYTE>(kBufferKiB);
                PutTimeStamp(pes + 8, 0x20, 9000);  // shown 0.1 s after the first pack
            } else {
                pes[6] = 0x0F;
            }
            std::memcpy(pes + head, video.data() + sent, payload);
            sent += payload;
            at += head + payload;
        }
        if (kPack - trailer > at) PutPadding(pack + at, kPack - trailer - at);
        if (trailer) std::memcpy(pack + kPack - 4, "\x00\x00\x01\xB9", 4);
    }
    return item;
}

}  // namespace

int VcdMenuSegmentMaker::Generate(const DWORD settings[2], LPCSTR tempPath, int entries) {
    if (!settings || !tempPath || !*tempPath || entries < 0) return 0;
    const std::vector<BYTE> video = EncodePicture(settings[0] != 0, entries);
    const std::vector<BYTE> item = Multiplex(video);
    HANDLE h = CreateFileA(tempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, item.data(), static_cast<DWORD>(item.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != item.size()) {
        DeleteFileA(tempPath);
        return 0;
    }
    return 1;
}
