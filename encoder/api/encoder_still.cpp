/*
 * Encodes one picture as an SVCD or Video CD still by running the video encoder and the
 * multiplexer over temporary files. SVCD takes one encode and one multiplex. Video CD does both
 * twice, for a normal and a double-size picture, and then vcd_assemble_still merges the two
 * multiplexed files sector by sector under a newly numbered clock. Each step runs only if those
 * before it succeeded, and the first error is what the caller gets. The temporary files are
 * removed on success and on failure.
 */
#include <cstring>
#include <string>
#include <vector>

#include "encoder/api/mpegencoder.h"
#include "encoder/api/still_vcd.h"
#include "platform/base/handles.h"
#include "platform/kernel/fileapi.h"

using namespace mpegenc;

namespace {

// A fresh, empty temporary file named by the system with prefix "MPG".
std::wstring MakeTempFile() {
    wchar_t dir[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, dir);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too short. Both
    // yield an empty string, the failure value that callers test for.
    if (n == 0 || n > MAX_PATH) return std::wstring();
    wchar_t name[MAX_PATH + 1] = {};
    // With a unique number of 0 the system picks the name and also creates the file, so each name
    // returned here is a file that RemoveTemp has to delete.
    if (GetTempFileNameW(dir, L"MPG", 0, name) == 0) return std::wstring();
    return name;
}

void RemoveTemp(const std::wstring& path) {
    if (!path.empty()) DeleteFileW(path.c_str());
}

bool ReadSector(HANDLE f, int64_t index, uint8_t* sector) {
    LARGE_INTEGER at;
    at.QuadPart = index * kVcdSectorSize;
    if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    // ReadFile also succeeds at the end of a file, with a smaller count, so the count is what
    // tells a whole sector from a short one.
    return ReadFile(f, sector, kVcdSectorSize, &got, nullptr) && got == kVcdSectorSize;
}

bool WriteSector(HANDLE f, const uint8_t* sector) {
    DWORD put = 0;
    return WriteFile(f, sector, kVcdSectorSize, &put, nullptr) && put == kVcdSectorSize;
}

}  // namespace

namespace mpegenc {

// Packs the low 33 bits of scr into the five-byte MPEG-1 clock field: three bits in the first
// byte, fifteen in the next two and fifteen in the last two, each group closed by a marker bit of
// 1. The first byte also carries the fixed prefix 0x20. For example, 0x8000 has only bit 15 set,
// which lands in bit 1 of b[2], so the bytes are 21 00 03 00 01 in hex.
void vcd_write_pack_scr(uint8_t* b, int64_t scr) {
    const uint64_t v = static_cast<uint64_t>(scr) & 0x1FFFFFFFFull;
    b[0] = static_cast<uint8_t>(0x20 | ((v >> 29) & 0x0E) | 1);
    b[1] = static_cast<uint8_t>(v >> 22);
    b[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    b[3] = static_cast<uint8_t>(v >> 7);
    b[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

// Fills a whole sector, so s must have room for kVcdSectorSize bytes: the fixed head comes first
// and 0xFF pads the rest.
void vcd_still_sector0(uint8_t* s) {
    static const uint8_t kHead[37] = {
        0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91,
        0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x00, 0xE2, 0xFF,
        0xE1, 0xE0, 0x2E, 0xE2, 0xE0, 0x25, 0x00, 0x00, 0x01, 0xBE, 0x08, 0xF0, 0x0F};
    std::memcpy(s, kHead, sizeof kHead);
    std::memset(s + sizeof kHead, 0xFF, kVcdSectorSize - sizeof kHead);
}

// Writes a generated first sector in place of the first sectors of both inputs, then the middle of
// the normal stream, the high-resolution stream, and last the closing sector of the normal stream.
// The return value is an ENCODE_ERR code held in an int, which EncodeVCD casts back.
int vcd_assemble_still(const wchar_t* normalMux, const wchar_t* highMux, const wchar_t* output) {
    HANDLE normal = CreateFileW(normalMux, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE high = CreateFileW(highMux, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_ALWAYS empties an existing output before the inputs are checked, so a failure from
    // here on can leave an empty or partial file. EncodeVCD deletes it.
    HANDLE out = CreateFileW(output, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    int result = ENCODE_ERR_NONE;
    if (normal == INVALID_HANDLE_VALUE || high == INVALID_HANDLE_VALUE ||
        out == INVALID_HANDLE_VALUE) {
        result = ENCODE_ERR_FILE;
    } else {
        LARGE_INTEGER sizeN, sizeH;
        if (!GetFileSizeEx(normal, &sizeN) || !GetFileSizeEx(high, &sizeH)) {
            result = ENCODE_ERR_FILE;
        } else {
            // The division drops a trailing partial sector, so only whole sectors are counted and
            // copied.
            const int64_t nN = sizeN.QuadPart / kVcdSectorSize;
            const int64_t nH = sizeH.QuadPart / kVcdSectorSize;
            // The normal stream must give at least its first and its closing sector, the
            // high-resolution one a sector after its first: a plain copy would otherwise
            // report a still without its picture (or its second picture) as written.
            if (nN < 2 || nH < 1) result = ENCODE_ERR_FILE;
            std::vector<uint8_t> sector(kVcdSectorSize);
            int64_t k = 0;
            // Once result holds an error this does nothing, so the loops below need no checks of
            // their own and the first error is kept.
            auto put = [&](HANDLE from, int64_t index) {
                if (result != ENCODE_ERR_NONE) return;
                if (!ReadSector(from, index, sector.data())) {
                    result = ENCODE_ERR_FILE;
                    return;
                }
                // The clock field follows the four-byte pack start code. Both inputs carry clocks
                // of their own, so each copied sector is stamped anew with its position in the
                // output: k becomes 1 for the first copy, right after generated sector 0, and the
                // clock rises evenly across the joins.
                vcd_write_pack_scr(sector.data() + 4, kVcdSectorClock * ++k);
                if (!WriteSector(out, sector.data())) result = ENCODE_ERR_FILE;
            };
            if (result == ENCODE_ERR_NONE) {
                vcd_still_sector0(sector.data());
                if (!WriteSector(out, sector.data())) result = ENCODE_ERR_FILE;
            }
            // With nN = 5 and nH = 4 the copies are normal 1 to 3, high 1 to 3 and normal 4. With
            // sector 0 that makes 8 sectors, and k ends at 7.
            for (int64_t i = 1; i <= nN - 2; ++i) put(normal, i);
            for (int64_t i = 1; i <= nH - 1; ++i) put(high, i);
            put(normal, nN - 1);
        }
    }
    // Any of the three opens may have failed alone, so each handle is tested before it is closed.
    if (normal != INVALID_HANDLE_VALUE) CloseHandle(normal);
    if (high != INVALID_HANDLE_VALUE) CloseHandle(high);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return result;
}

}  // namespace mpegenc

CMpegStillEncoder::CMpegStillEncoder(tag_STILL_FORMAT format)
    : m_format(format), m_antiFlicker(0), m_stretch(STRECTH_MODE_FILL), m_dsErr(S_OK) {}

CMpegStillEncoder::~CMpegStillEncoder() = default;

void CMpegStillEncoder::SetAntiFlicker(int v) { m_antiFlicker = v; }
int CMpegStillEncoder::GetAntiFlicker() { return m_antiFlicker; }
void CMpegStillEncoder::SetStretchMode(tag_STRECTH_MODE v) { m_stretch = v; }
tag_STRECTH_MODE CMpegStillEncoder::GetStretchMode() { return m_stretch; }
LONG CMpegStillEncoder::GetDirectShowErr() { return m_dsErr; }

tag_ENCODE_ERR CMpegStillEncoder::Encode(const wchar_t* picture, const wchar_t* output) {
    switch (m_format) {
        case STILL_FORMAT_SVCD_525:
        case STILL_FORMAT_SVCD_625: return EncodeSVCD(picture, output);
        case STILL_FORMAT_VCD_525:
        case STILL_FORMAT_VCD_625: return EncodeVCD(picture, output);
        default: return ENCODE_ERR_ENGINE;  // no still encoding for this format
    }
}

tag_ENCODE_ERR CMpegStillEncoder::EncodeSVCD(const wchar_t* picture, const wchar_t* output) {
    const tag_VIDEO_FORMAT vf =
        m_format == STILL_FORMAT_SVCD_625 ? VIDEO_FORMAT_SVCD_480x576 : VIDEO_FORMAT_SVCD_480x480;
    CMpegVideoEncoder video(vf);
    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_SVCD);
    const std::wstring temp = MakeTempFile();
    if (temp.empty()) return ENCODE_ERR_FILE;

    video.SetVideoQuality(VIDEO_QUALITY_BOTH);
    video.SetRateMode(RATE_MODE_VBR);
    video.SetVBVBufferSize(112);
    video.SetWidth(704);
    video.SetDispWidth(704);
    tag_ENCODE_ERR result = video.Encode(picture, temp.c_str(), nullptr, nullptr);
    // The encoder is a local object, so its DirectShow result is copied out here, on failure too,
    // for GetDirectShowErr.
    m_dsErr = video.GetDirectShowErr();
    if (result == ENCODE_ERR_NONE) {
        mux.SetWritePEndcode(0);
        result = mux.Multiplex(temp.c_str(), nullptr, output, nullptr, nullptr);
    }
    RemoveTemp(temp);
    // This removes what a failed multiplex may have written, so that a partial file does not pass
    // for a finished still.
    if (result != ENCODE_ERR_NONE && output) DeleteFileW(output);
    return result;
}

tag_ENCODE_ERR CMpegStillEncoder::EncodeVCD(const wchar_t* picture, const wchar_t* output) {
    const tag_VIDEO_FORMAT vf =
        m_format == STILL_FORMAT_VCD_625 ? VIDEO_FORMAT_VCD_352x288 : VIDEO_FORMAT_VCD_352x240;
    CMpegVideoEncoder high(vf);
    CMpegVideoEncoder normal(vf);
    // Format 2 is the Video CD preset.
    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_VCD);
    const std::wstring highEs = MakeTempFile(), normalEs = MakeTempFile();
    const std::wstring highMux = MakeTempFile(), normalMux = MakeTempFile();

    tag_ENCODE_ERR result = ENCODE_ERR_NONE;
    // The failure is recorded rather than returned, because some of the four files may exist and
    // must still reach the RemoveTemp calls below.
    if (highEs.empty() || normalEs.empty() || highMux.empty() || normalMux.empty())
        result = ENCODE_ERR_FILE;

    normal.SetVideoQuality(VIDEO_QUALITY_BOTH);
    normal.SetRateMode(RATE_MODE_VBR);
    normal.SetVBVBufferSize(17);
    high.SetVideoQuality(VIDEO_QUALITY_BOTH);
    high.SetRateMode(RATE_MODE_VBR);
    high.SetVBVBufferSize(19);
    // The high-resolution size is derived from the normal encoder's preset, so 352 x 240 would
    // become 704 x 480. The normal encoder's own size must not be changed before these reads.
    high.SetWidth(normal.GetWidth() * 2);
    high.SetHeight(normal.GetHeight() * 2);
    high.SetDispWidth(normal.GetDispWidth() * 2);
    high.SetDispHeight(normal.GetDispHeight() * 2);

    if (result == ENCODE_ERR_NONE) {
        result = normal.Encode(picture, normalEs.c_str(), nullptr, nullptr);
        m_dsErr = normal.GetDirectShowErr();
    }
    if (result == ENCODE_ERR_NONE) {
        // Only the normal stream gets the end code: its last sector closes the assembled file,
        // while the high-resolution stream lands in the middle, where an end code would come too
        // early. Both runs share one multiplexer, so the flag has to be set before each.
        mux.SetWritePEndcode(1);
        result = mux.Multiplex(normalEs.c_str(), nullptr, normalMux.c_str(), nullptr, nullptr);
    }
    if (result == ENCODE_ERR_NONE) {
        result = high.Encode(picture, highEs.c_str(), nullptr, nullptr);
        // This replaces the normal encode's value, so GetDirectShowErr reports the last encode
        // that ran.
        m_dsErr = high.GetDirectShowErr();
    }
    if (result == ENCODE_ERR_NONE) {
        mux.SetWritePEndcode(0);
        result = mux.Multiplex(highEs.c_str(), nullptr, highMux.c_str(), nullptr, nullptr);
    }
    if (result == ENCODE_ERR_NONE)
        result = static_cast<tag_ENCODE_ERR>(
            vcd_assemble_still(normalMux.c_str(), highMux.c_str(), output));

    RemoveTemp(highEs);
    RemoveTemp(normalEs);
    RemoveTemp(highMux);
    RemoveTemp(normalMux);
    if (result != ENCODE_ERR_NONE && output) DeleteFileW(output);
    return result;
}
