// Program streams built byte by byte: the scan's rules and its behaviour on damaged input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/media/demultiplex.h"
#include "vtsauthor/vtsauthor.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::wstring Save(const std::string& name, const Bytes& bytes) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return plat::Utf8ToWide(path);
}

std::wstring PathIn(const std::string& name) {
    return plat::Utf8ToWide(std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name);
}

Bytes ReadBack(const std::wstring& path) {
    std::ifstream f(plat::WideToUtf8(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// An MPEG-2 pack header with the given SCR base (90 kHz units).
void Pack(Bytes& b, uint64_t scr) {
    b.insert(b.end(), {0, 0, 1, 0xBA});
    b.push_back(static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)));
    b.push_back(static_cast<uint8_t>(scr >> 20));
    b.push_back(static_cast<uint8_t>(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)));
    b.push_back(static_cast<uint8_t>(scr >> 5));
    b.push_back(static_cast<uint8_t>(((scr << 3) & 0xF8) | 4));
    b.insert(b.end(), {0x01, 0x01, 0x89, 0xC3, 0xF8});  // extension, mux rate, no stuffing
}

void SystemHeader(Bytes& b) { b.insert(b.end(), {0, 0, 1, 0xBB, 0, 6, 0x80, 0, 1, 0x04, 0xE1, 0xFF}); }

// A PES packet with MPEG-2 syntax, an optional PTS, and the payload.
void Pes(Bytes& b, uint8_t id, const Bytes& payload, int64_t pts = -1) {
    Bytes h = {0x81, static_cast<uint8_t>(pts >= 0 ? 0x80 : 0), static_cast<uint8_t>(pts >= 0 ? 5 : 0)};
    if (pts >= 0) {
        uint64_t p = static_cast<uint64_t>(pts);
        h.push_back(static_cast<uint8_t>(0x21 | ((p >> 29) & 0x0E)));
        h.push_back(static_cast<uint8_t>(p >> 22));
        h.push_back(static_cast<uint8_t>(((p >> 14) & 0xFE) | 1));
        h.push_back(static_cast<uint8_t>(p >> 7));
        h.push_back(static_cast<uint8_t>(((p << 1) & 0xFE) | 1));
    }
    size_t length = h.size() + payload.size();
    b.insert(b.end(), {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), payload.begin(), payload.end());
}

Bytes Start() {
    Bytes b;
    Pack(b, 1000);
    SystemHeader(b);
    return b;
}

TEST(ProgramStreamScan, ListsStreamsInTheOpeningOnly) {
    Bytes b = Start();
    Pes(b, 0xE0, Bytes(100, 0x11));
    Pes(b, 0xC0, Bytes(50, 0x22));
    Pes(b, 0xBD, {0x80, 1, 0, 1, 0x33});  // AC-3 sub-stream 0x80
    Pes(b, 0xBD, {0x20, 0x44, 0x44});     // sub-picture: not audio
    Pes(b, 0xBD, {0xA1, 1, 0, 1, 0, 0, 0, 9});
    Pes(b, 0xBE, Bytes(40000, 0xFF));     // long padding packet skipped whole
    Pack(b, 1000 + 90000);                // one second later
    Pes(b, 0xE1, Bytes(100, 0x55));       // a second video stream appears too late
    vts::CDemultiplex d;
    ASSERT_EQ(d.Open(Save("scan.mpg", b).c_str()), 1);
    ASSERT_EQ(d.VideoCount(), 1);
    ASSERT_EQ(d.AudioCount(), 3);
    vts::StreamKey k;
    d.GetAudioKey(1, &k);
    EXPECT_EQ(k.id, 0xBD);
    EXPECT_EQ(k.sub, 0x80);
    d.GetAudioKey(2, &k);
    EXPECT_EQ(k.sub, 0xA1);
    EXPECT_EQ(d.GetAudioKey(3, &k), 0);
    EXPECT_EQ(d.GetVideoKey(-1, &k), 0);
    EXPECT_EQ(d.GetVideoKey(0, nullptr), 0);
}

TEST(ProgramStreamScan, RefusesPackWithoutSystemHeader) {
    Bytes b;
    Pack(b, 0);
    Pes(b, 0xE0, Bytes(10, 1));
    vts::CDemultiplex d;
    EXPECT_EQ(d.Open(Save("nosys.mpg", b).c_str()), 0);
    EXPECT_EQ(d.VideoCount(), 0);
}

TEST(ProgramStreamScan, DamagedInputEndsCleanly) {
    // Garbage between packets, a truncated final packet and stray bytes: the scan ends
    // without error and lists what it saw.
    Bytes b = Start();
    Pes(b, 0xE0, Bytes(20, 1));
    b.insert(b.end(), {0x12, 0x00, 0x00, 0x07, 0x00, 0x01});
    Pes(b, 0xC0, Bytes(20, 2));
    Bytes tail;
    Pes(tail, 0xBD, Bytes(200, 0x80));
    b.insert(b.end(), tail.begin(), tail.begin() + 30);
    vts::CDemultiplex d;
    ASSERT_EQ(d.Open(Save("damaged.mpg", b).c_str()), 1);
    EXPECT_EQ(d.VideoCount(), 1);
    EXPECT_EQ(d.AudioCount(), 2);
    // A packet length running past the end of the file is no reason to loop.
    Bytes bad = Start();
    bad.insert(bad.end(), {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x81});
    EXPECT_EQ(d.Open(Save("overlong.mpg", bad).c_str()), 1);
    // Not MPEG at all.
    EXPECT_EQ(d.Open(Save("text.mpg", Bytes(5000, 'a')).c_str()), 0);
    int v = 9, a = 9;
    GetDVDFileStreamCount(Save("text.mpg", Bytes(5000, 'a')).c_str(), &v, &a);
    EXPECT_EQ(v + a, 0);
}

TEST(Demultiplexer, PictureStartCodesAcrossPacketsAndLpcm) {
    // Picture headers: 00 00 01 00, temporal reference, coding type in bits 5-3 of the
    // second byte after the code.
    auto picture = [](int type) { return Bytes{0, 0, 1, 0, 0, static_cast<uint8_t>(type << 3), 0xFF}; };
    Bytes b = Start();
    Bytes p1 = {0, 0, 1, 0xB3, 1, 2, 3};
    Bytes pic = picture(1);
    p1.insert(p1.end(), pic.begin(), pic.end());
    Pes(b, 0xE0, p1, 9000);
    Bytes p2 = {0, 0, 1, 0x01, 0x55, 0x00, 0x00};  // slice data, then a start code split across packets
    Pes(b, 0xE0, p2, 10000);
    Bytes p3 = {0x01, 0x00, 0x00, 0x18, 0xEE};  // type 3 (B)
    Pes(b, 0xE0, p3, 12000);
    Pes(b, 0xE0, picture(2), -1);  // no PTS: counted but no entry
    // Start code at the first payload byte; the second picture of the packet is not the one
    // the packet's stamp belongs to, so it gets no entry.
    Bytes p5 = picture(2);
    Bytes second = picture(3);
    p5.insert(p5.end(), second.begin(), second.end());
    Pes(b, 0xE0, p5, 15000);
    Pes(b, 0xBD, {0xA0, 1, 0, 1, 0x0A, 0x0B, 0x0C, 0x77, 0x88}, 8000);
    Pes(b, 0xBD, {0xA0, 1, 0, 1, 0x0A, 0x0B, 0x0C, 0x99}, 7000);
    auto src = Save("pictures.mpg", b);
    auto v = PathIn("pictures.m2v"), a = PathIn("pictures.pcm"), t = PathIn("pictures.inf");
    ASSERT_EQ(DemultiplexFile(src.c_str(), v.c_str(), a.c_str(), 0, 0, t.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(ReadBack(a), (Bytes{0x77, 0x88, 0x99})) << "the six LPCM header bytes are dropped";
    Bytes video = ReadBack(v);
    EXPECT_EQ(video.size(), p1.size() + p2.size() + p3.size() + picture(2).size() + p5.size());

    Bytes timing = ReadBack(t);
    ASSERT_EQ(timing.size(), 16u + 3 * 12 + 12 + 8);
    struct Entry {
        int32_t n;
        double t;
    };
    auto entry = [&](int i) {
        Entry e;
        std::memcpy(&e.n, timing.data() + 16 + 12 * i, 4);
        std::memcpy(&e.t, timing.data() + 20 + 12 * i, 8);
        return e;
    };
    EXPECT_EQ(entry(0).n, 1);
    EXPECT_EQ(entry(0).t, 9000.0 * 300);
    EXPECT_EQ(entry(1).n, 2);
    EXPECT_EQ(entry(1).t, 10000.0 * 300) << "split start code takes the first packet's stamp";
    EXPECT_EQ(entry(2).n, 4) << "picture 3 had no stamp";
    EXPECT_EQ(entry(2).t, 15000.0 * 300);
    EXPECT_EQ(entry(3).n, -1);
    double head[2], tail;
    std::memcpy(head, timing.data(), 16);
    std::memcpy(&tail, timing.data() + timing.size() - 8, 8);
    EXPECT_EQ(head[0], 9000.0 * 300);
    EXPECT_EQ(head[1], 7000.0 * 300);
    EXPECT_EQ(tail, 7000.0 * 300);
}

TEST(Demultiplexer, LateTimeStampsAreStillMinima) {
    // Stamps beyond 2^33 - 2 ticks of 27 MHz (about 318 s) must still be recorded.
    Bytes b = Start();
    const int64_t late = 400LL * 90000;  // 400 s
    Bytes pic = {0, 0, 1, 0, 0, 1 << 3, 0};
    Pes(b, 0xE0, pic, late);
    Pes(b, 0xC0, {0xFF, 0xFD, 0xA4, 0x00}, late + 100);
    auto src = Save("late.mpg", b);
    auto v = PathIn("late.m2v"), a = PathIn("late.mp2"), t = PathIn("late.inf");
    ASSERT_EQ(DemultiplexFile(src.c_str(), v.c_str(), a.c_str(), 0, 0, t.c_str(), nullptr, nullptr), 1);
    Bytes timing = ReadBack(t);
    double head[2];
    std::memcpy(head, timing.data(), 16);
    EXPECT_EQ(head[0], late * 300.0);
    EXPECT_EQ(head[1], (late + 100) * 300.0);
}

TEST(Demultiplexer, UncreatableOutputDeletesEverything) {
    Bytes b = Start();
    Pes(b, 0xE0, Bytes(10, 1), 9000);
    Pes(b, 0xC0, {0xFF, 0xFD, 0xA4, 0x00}, 9000);
    auto src = Save("nodir.mpg", b);
    auto v = PathIn("nodir.m2v");
    std::wstring badAudio = plat::Utf8ToWide(std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/missing/x.mp2");
    EXPECT_EQ(DemultiplexFile(src.c_str(), v.c_str(), badAudio.c_str(), 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::fopen(plat::WideToUtf8(v).c_str(), "rb"), nullptr);
}

}  // namespace
