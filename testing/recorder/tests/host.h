// Test helpers: a host that sends command blocks to an emulated drive.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"
#include "testing/recorder/recorder.h"

namespace rectest {

using emurec::Drive;
using plat::scsi::DataDirection;
namespace fs = std::filesystem;

// The sense fields are filled in only when the target status is 2, so after any other answer
// Sense() gives "0/00/00". That lets a test compare Sense() directly with the code it expects.
struct Answer {
    bool sent = true;
    uint8_t status = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
    bool sksv = false;
    uint16_t progress = 0;
    uint32_t info = 0;
    uint32_t transferred = 0;
    std::vector<uint8_t> data;
    bool Good() const { return sent && status == 0; }
    std::string Sense() const {
        char b[16];
        std::snprintf(b, sizeof b, "%X/%02X/%02X", key, asc, ascq);
        return b;
    }
};

// A host that talks to one drive through command blocks.
struct Host {
    // Held by reference: the drive must outlive the host, and a medium loaded behind the host's
    // back is seen by its next command.
    Drive& drive;

    // Sends one command block and gathers the outcome. The block is copied without a length check,
    // so it must fit Request::cdb. The buffer is the function's own copy, which is why data-in
    // bytes reach the caller only through Answer::data.
    Answer Run(std::vector<uint8_t> cdb, DataDirection dir, std::vector<uint8_t> buf) {
        plat::scsi::Request r;
        std::memcpy(r.cdb, cdb.data(), cdb.size());
        r.cdbLength = (uint8_t)cdb.size();
        r.direction = dir;
        r.data = buf.empty() ? nullptr : buf.data();
        r.dataLength = (uint32_t)buf.size();
        plat::scsi::Result res;
        Answer a;
        a.sent = drive.Execute(r, res);
        a.status = res.targetStatus;
        a.transferred = res.transferred;
        // Status 2 is CHECK CONDITION, the one status for which the sense bytes are decoded.
        if (res.targetStatus == 2) {
            a.key = plat::scsi::SenseKey(res.sense);
            a.asc = plat::scsi::SenseAsc(res.sense);
            a.ascq = plat::scsi::SenseAscq(res.sense);
            a.sksv = plat::scsi::SenseKeySpecificValid(res.sense);
            a.progress = plat::scsi::SenseProgress(res.sense);
            a.info = plat::scsi::SenseInformation(res.sense);
        }
        // Cut to the transferred count, so data.size() tells a test how much the drive really
        // answered, even when a larger buffer was offered.
        if (dir == DataDirection::In) a.data.assign(buf.begin(), buf.begin() + res.transferred);
        return a;
    }
    // The buffer length is separate from the allocation length inside the command block; tests
    // make the two differ on purpose.
    Answer In(std::vector<uint8_t> cdb, uint32_t len) {
        return Run(std::move(cdb), DataDirection::In, std::vector<uint8_t>(len));
    }
    Answer Out(std::vector<uint8_t> cdb, std::vector<uint8_t> data) {
        return Run(std::move(cdb), DataDirection::Out, std::move(data));
    }
    Answer None(std::vector<uint8_t> cdb) { return Run(std::move(cdb), DataDirection::None, {}); }

    // Negative addresses go out in two's complement: -150 becomes FFFFFF6Ah. The data length is
    // not checked against the count, so a test can send too little.
    Answer Write10(int64_t lba, uint32_t count, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> cdb(10, 0);
        cdb[0] = 0x2A;
        plat::PutBe32(&cdb[2], (uint32_t)lba);
        plat::PutBe16(&cdb[7], count);
        return Out(cdb, data);
    }
    Answer Read10(int64_t lba, uint32_t count) {
        std::vector<uint8_t> cdb(10, 0);
        cdb[0] = 0x28;
        plat::PutBe32(&cdb[2], (uint32_t)lba);
        plat::PutBe16(&cdb[7], count);
        return In(cdb, count * 2048);
    }
    // Byte 1 = 1 makes the address field a track number; FFh there asks for the track that is
    // still open for writing.
    Answer TrackInfo(uint32_t track) {
        std::vector<uint8_t> cdb(10, 0);
        cdb[0] = 0x52;
        cdb[1] = 1;
        plat::PutBe32(&cdb[2], track);
        plat::PutBe16(&cdb[7], 48);
        return In(cdb, 48);
    }
    Answer DiscInfo() { return In({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34); }
    // The allocation length bytes 10h 00h are 4096, matching the buffer. Bit 1 of byte 1 selects
    // MSF addresses.
    Answer Toc(uint8_t format, bool msf = false, uint8_t track = 0) {
        return In({0x43, (uint8_t)(msf ? 2 : 0), format, 0, 0, 0, track, 0x10, 0x00, 0}, 4096);
    }
    Answer Sync() { return None({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    Answer Close(uint8_t fn, uint16_t track = 0) {
        return None({0x5B, 0, fn, 0, (uint8_t)(track >> 8), (uint8_t)track, 0, 0, 0, 0});
    }
    Answer RequestSense() { return In({0x03, 0, 0, 0, 18, 0}, 18); }
    Answer Tur() { return None({0, 0, 0, 0, 0, 0}); }

    // Sets the write parameters page: write type, data block type, track mode and
    // multi-session field (3: next session allowed).
    void SetWriteParams(uint8_t writeType, uint8_t blockType, uint8_t trackMode, uint8_t multi,
                        bool testWrite = false) {
        // The current page is read first, so fields not set here, such as the packet size, keep
        // their values. The 60 bytes are an 8-byte header and a 52-byte page.
        Answer sense = In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
        ASSERT_TRUE(sense.Good());
        ASSERT_EQ(sense.data.size(), 60u);
        std::vector<uint8_t> p = sense.data;
        // The header carries the mode data length on reading, but that field is reserved in MODE
        // SELECT and must go back as zero.
        std::fill(p.begin(), p.begin() + 8, 0);
        p[8 + 2] = (uint8_t)(writeType | (testWrite ? 0x10 : 0));
        // Multi-session in bits 6-7, track mode in the low bits: 3 and 4 give C4h.
        p[8 + 3] = (uint8_t)(multi << 6 | trackMode);
        p[8 + 4] = blockType;
        ASSERT_TRUE(Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, p).Good());
    }
};

// Blocks with a recognisable pattern: block n starts with its address.
inline std::vector<uint8_t> Pattern(int64_t first, uint32_t count, size_t size) {
    // The size must be at least 4, as the address overwrites the first four bytes. Byte 10 of
    // block 5 is 10 * 7 + 5 = 75.
    std::vector<uint8_t> v(count * size);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* b = &v[i * size];
        for (size_t k = 0; k < size; ++k) b[k] = (uint8_t)(k * 7 + first + i);
        plat::PutBe32(b, (uint32_t)(first + i));
    }
    return v;
}

inline std::string TempDir() {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return root ? root : fs::temp_directory_path().string();
}

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns standard output alone; the exit status is dropped, and a failed start gives an empty
// string.
inline std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A file that cannot be opened yields an empty vector, not an error.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Cue sheet entry: CTL/ADR, track, index, data form, address (block).
inline std::array<uint8_t, 8> Cue(uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t form, int64_t lba) {
    // Absolute time starts 150 frames before block 0, so -150 becomes 00:00:00 and 450 becomes
    // 00:08:00. The fields are plain binary, not BCD.
    const int64_t t = lba + 150;
    return {ctlAdr, tno, index, form, 0, (uint8_t)(t / 4500), (uint8_t)(t / 75 % 60), (uint8_t)(t % 75)};
}

inline std::vector<uint8_t> CueBytes(const std::vector<std::array<uint8_t, 8>>& entries) {
    std::vector<uint8_t> v;
    for (const auto& e : entries) v.insert(v.end(), e.begin(), e.end());
    return v;
}

// A nonzero claimed length replaces the real one in the command block, to announce more than is
// sent.
inline Answer SendCue(Host& h, const std::vector<uint8_t>& cue, uint32_t claimed = 0) {
    const uint32_t len = claimed ? claimed : (uint32_t)cue.size();
    return h.Out({0x5D, 0, 0, 0, 0, 0, (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len, 0}, cue);
}

}  // namespace rectest
