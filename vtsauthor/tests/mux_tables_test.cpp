// The multiplexer's module state, output parts and stream tables on small hand-made streams,
// and the error codes of its entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "platform/base/byteorder.h"
#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/mux/mux.h"
#include "vtsauthor/mux/mux_run.h"
#include "vtsauthor/mux/stream_tables.h"

namespace fs = std::filesystem;
using namespace vts::mux;

// Syncs to disk made by this program, counted; each still reaches the system's own call.
static int g_diskSyncs = 0;
// A definition in the program itself is found ahead of the C library's, so calls from linked code
// arrive here too. RTLD_NEXT then finds the library's own function, looked up once and kept.
// Without one, the call reports success.
extern "C" int fsync(int fd) {
    ++g_diskSyncs;
    static auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return next ? next(fd) : 0;
}
extern "C" int fdatasync(int fd) {
    ++g_diskSyncs;
    static auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return next ? next(fd) : 0;
}

namespace {

constexpr double kNtscFrame = 27000000.0 * 1001.0 / 30000.0;  // 900,900 ticks
// One frame at 25 per second on the 27 MHz clock: 27,000,000 / 25 ticks.
constexpr double kPalFrame = 1080000.0;

// Packs fields of arbitrary width into bytes, most significant bit first, as MPEG headers are laid
// out. Bits short of a whole byte stay in m_acc and don't reach out until further bits or Align()
// complete the byte.
class BitWriter {
public:
    // Takes the low `bits` bits of value from the top down, so Put(2, 4) appends 0010. Higher bits
    // of value are dropped without notice, and bits may be at most 32.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((value >> i) & 1);
            if (++m_n == 8) Flush();
        }
    }
    void Bytes(std::initializer_list<uint8_t> b) {
        for (uint8_t x : b) Put(x, 8);
    }
    // Start codes must begin on a byte boundary, and this doesn't align by itself: after fields
    // that don't fill whole bytes, call Align() first.
    void Code(uint8_t code) { Bytes({0, 0, 1, code}); }
    // Pads with zero bits up to the next byte; does nothing when already aligned, because Flush()
    // sets m_n back to 0.
    void Align() {
        while (m_n) Put(0, 1);
    }
    std::vector<uint8_t> out;

private:
    void Flush() {
        out.push_back(static_cast<uint8_t>(m_acc));
        m_acc = 0;
        m_n = 0;
    }
    uint32_t m_acc = 0;
    int m_n = 0;
};

struct Pic {
    int type;  // 1 I, 2 P, 3 B
    // The temporal reference: the picture's display position, counted from 0 again in each GOP.
    int tr;
    bool repeat = false;
    bool gop = false;       // a GOP header (and sequence header when `sequence`) precedes it
    bool sequence = false;
    int payload = 100;      // bytes of slice data
};

// An MPEG-2 video elementary stream without real slices: enough headers for the analysis.
std::vector<uint8_t> MakeStream(const std::vector<Pic>& pics, int frameRateCode, bool sequenceEnd = true,
                                bool firstSequence = true) {
    BitWriter w;
    // Writes 12 bytes of sequence header, the start code plus two 32-bit groups, and 10 bytes of
    // sequence extension. The header offset test counts on these lengths.
    auto sequence = [&] {
        w.Code(0xB3);
        // Width, height, aspect code 2 (4:3) and the frame rate code, where 3 is 25 and 4 is 29.97
        // frames per second.
        w.Put(720, 12), w.Put(480, 12), w.Put(2, 4), w.Put(frameRateCode, 4);
        w.Put(20000, 18), w.Put(1, 1), w.Put(112, 10), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);
        w.Code(0xB5);
        w.Bytes({0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    };
    for (size_t i = 0; i < pics.size(); ++i) {
        const Pic& p = pics[i];
        // firstSequence = false drops the sequence header of the first picture alone. Its GOP
        // header stays, which gives a stream that opens with a GOP.
        if (p.sequence && (i > 0 || firstSequence)) sequence();
        if (p.gop) {
            w.Code(0xB8);
            w.Bytes({0x00, 0x08, 0x00, 0x00});
        }
        w.Code(0x00);
        w.Put(p.tr, 10), w.Put(p.type, 3), w.Put(0xFFFF, 16);
        if (p.type >= 2) w.Put(0x7, 4);
        if (p.type == 3) w.Put(0x7, 4);
        w.Align();
        w.Code(0xB5);
        w.Put(8, 4), w.Put(0xFFFF, 16), w.Put(0, 2), w.Put(3, 2);
        // p.repeat sets both top_field_first and repeat_first_field, the first and seventh bits
        // here; the five zero bits between them are other flags.
        w.Put(p.repeat ? 1 : 0, 1), w.Put(0, 5), w.Put(p.repeat ? 1 : 0, 1), w.Put(1, 1), w.Put(1, 1), w.Put(0, 1);
        w.Align();
        // One slice start code followed by filler. The byte 0x55 can't form the 00 00 01 prefix,
        // so the payload never looks like another header.
        w.Code(0x01);
        for (int k = 0; k < p.payload; ++k) w.Put(0x55, 8);
    }
    if (sequenceEnd) w.Code(0xB7);
    return w.out;
}

// Gives each test a folder named after it and points TMPDIR inside, so that temporary files can be
// counted per test. The multiplexer keeps its state in one module-wide object, which SetUp resets
// to stop results leaking from one test into the next.
struct MuxTables : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "tmp");
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        ResetState(1, 1, nullptr, nullptr);
    }
    std::wstring W(const std::string& name) { return plat::Utf8ToWide((dir / name).string()); }
    // Replaces a file of the same name and closes it before returning, so the path can go straight
    // to the code under test.
    std::wstring Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return W(name);
    }
    // Runs the video analysis into the file "table", which later steps of a test open by that
    // name; a second call replaces it. With expect = 0 the returned list is empty. It uses EXPECT
    // because the ASSERT macros can't be used in a function that returns a value.
    std::vector<PictureRecord> Analyze(const std::wstring& video, const std::wstring& timing = L"",
                                       int expect = 1) {
        std::vector<PictureRecord> records;
        VideoTableResult result;
        EXPECT_EQ(AnalyzeVideo(video, timing, W("table"), &result), expect) << MuxGetError();
        if (expect) {
            EXPECT_TRUE(ReadPictureTable(W("table"), records));
            EXPECT_EQ(result.pictures, static_cast<int>(records.size()));
        }
        return records;
    }
    // Counts the entries directly inside the temporary folder, without descending into subfolders.
    size_t TempCount() {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir / "tmp")) (void)e, ++n;
        return n;
    }
};

TEST(MuxTime, TimeRecordsKeepBaseAndExtensionTogether) {
    // A time splits into a 90 kHz base and a remainder of 0 to 299 ticks: 1351350 = 4504 x 300 +
    // 150. Negative times store their magnitude and a flag, so -450 is 1 x 300 + 150 with negative
    // = 1. The last case needs a base above 32 bits, 2^32 + 1, which fills both high and low.
    struct Case {
        double ticks;
        uint32_t high, low, extension, negative;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {900900, 0, 3003, 0, 0},
        {900899.9999999, 0, 3003, 0, 0},  // a hair below a multiple of 300
        {1351350, 0, 4504, 150, 0},
        {-450, 0, 1, 150, 1},
        {4294967296.0 * 300 + 301, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // Rounding has to come before the split. Cutting 900899.9999999 down would give base 3002
        // instead of 3003.
        TimeRecord t = ToTimeRecord(c.ticks);
        EXPECT_EQ(t.high, c.high) << c.ticks;
        EXPECT_EQ(t.low, c.low) << c.ticks;
        EXPECT_EQ(t.extension, c.extension) << c.ticks;
        EXPECT_EQ(t.negative, c.negative) << c.ticks;
        EXPECT_NEAR(FromTimeRecord(t), c.ticks, 0.5);
    }
    // A stored time record takes 16 bytes of little-endian words, with the low half of the base at
    // byte 4 and the extension at byte 8.
    uint8_t bytes[16];
    PutTimeRecord(bytes, ToTimeRecord(1351350));
    EXPECT_EQ(plat::GetLe32(bytes + 4), 4504u);
    EXPECT_EQ(plat::GetLe32(bytes + 8), 150u);
}

// Pins the byte positions of a stored picture record. The three time records start at bytes 20, 36
// and 52, and each has its low base word 4 bytes in, hence the reads at 24, 40 and 56.
TEST(MuxTime, PictureRecordLayout) {
    PictureRecord r;
    r.size = 0x01020304, r.type = 3, r.flags = 7, r.headerOffset = 0x55;
    r.gopDelay = 1801800, r.temporalReference = 9;
    r.dts = 900900, r.pts = 1801800, r.end = 2702700, r.cellStart = 1, r.repeated = 1;
    uint8_t b[kPictureRecordSize];
    StorePicture(r, b);
    EXPECT_EQ(plat::GetLe32(b), 0x01020304u);
    EXPECT_EQ(plat::GetLe16(b + 4), 3u);
    EXPECT_EQ(plat::GetLe16(b + 6), 7u);
    EXPECT_EQ(plat::GetLe16(b + 8), 0x55u);
    EXPECT_EQ(plat::GetLe16(b + 10), 0u);
    // The GOP delay is stored as plain ticks, unlike the three times, which are split into base
    // and extension.
    EXPECT_EQ(plat::GetLe32(b + 12), 1801800u);
    EXPECT_EQ(plat::GetLe32(b + 16), 9u);
    EXPECT_EQ(plat::GetLe32(b + 24), 3003u);  // DTS base
    EXPECT_EQ(plat::GetLe32(b + 40), 6006u);  // PTS base
    EXPECT_EQ(plat::GetLe32(b + 56), 9009u);  // end base
    EXPECT_EQ(plat::GetLe32(b + 68), 1u);
    EXPECT_EQ(b[72], 1);
    // The repeated flag takes a single byte; the three after it must be written as zero even
    // though b starts uninitialised.
    EXPECT_EQ(b[73] | b[74] | b[75], 0);
    PictureRecord back = LoadPicture(b);
    EXPECT_EQ(back.pts, r.pts);
    EXPECT_EQ(back.repeated, 1);
}

// A name whose extension already ends in a number is kept, and others get 00 ahead of the
// extension. The dot in the folder o.d must not be taken for an extension. In OUT09.VOB the digits
// begin at index 3, and after 99 no name is left, which comes back as an empty string.
TEST_F(MuxTables, OutputPartNamesAndTheDiscFormatsPartLimit) {
    EXPECT_EQ(FirstPartName(L"C:\\out\\OUT.VOB"), L"C:\\out\\OUT00.VOB");
    EXPECT_EQ(FirstPartName(L"C:\\out\\VTS_01_1.V00"), L"C:\\out\\VTS_01_1.V00");
    EXPECT_EQ(FirstPartName(L"C:\\o.d\\OUT"), L"C:\\o.d\\OUT00");
    EXPECT_EQ(NextPartName(L"OUT09.VOB", 3), L"OUT10.VOB");
    EXPECT_EQ(NextPartName(L"OUT99.VOB", 3), L"");

    // Open() takes no name, so the output path has to be in the module state beforehand.
    State().output = W("VTS_01_1.V00");
    COutputParts parts;
    ASSERT_TRUE(parts.Open());
    uint8_t pack[kPackSize] = {0, 0, 1, 0xBA};
    ASSERT_TRUE(parts.WritePack(pack));
    EXPECT_EQ(parts.PartBytes(), 2048u);
    // The first part is already open, so starting at 1 brings the total to kMaxOutputParts, the
    // files V00 to V08. The byte count starts again at zero in each part.
    for (int k = 1; k < kMaxOutputParts; ++k) {
        ASSERT_TRUE(parts.NextPart()) << k;
        EXPECT_EQ(parts.PartBytes(), 0u);
        ASSERT_TRUE(parts.WritePack(pack));
    }
    EXPECT_EQ(MuxGetPartCount(), 9);
    EXPECT_EQ(MuxGetPartPath(8), W("VTS_01_1.V08"));
    // A tenth part would have no VTS_nn_m.VOB name: the run fails instead.
    EXPECT_FALSE(parts.NextPart());
    // The parts object is still alive here, so the last pack must have reached the file without
    // waiting for its destructor.
    EXPECT_EQ(fs::file_size(dir / "VTS_01_1.V08"), 2048u);
    EXPECT_EQ(MuxGetError(), MUX_ERR_OTHER);
    EXPECT_EQ(MuxGetPartCount(), 9);
    EXPECT_FALSE(fs::exists(dir / "VTS_01_1.V09"));
}

// Decode order I2 B0 B1 P5 B3 B4 | I2 B0 B1 (second GOP, open), 29.97 fps.
std::vector<Pic> TwoGops() {
    // Temporal references restart in the second GOP, so its 2, 0, 1 become display positions 8, 6,
    // 7 of the whole stream.
    return {{1, 2, false, true, true}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4},
            {1, 2, false, true, true}, {3, 0}, {3, 1}};
}

// Every display time lies one frame later than the display position, because a B picture can't be
// shown before it is decoded. Record 1 is displayed first: it is decoded at frame 1 and shown at
// frame 1. Record 0 is decoded at 0 but shown at 3, after both B pictures.
TEST_F(MuxTables, PictureTableOfAStreamWithBPictures) {
    auto bytes = MakeStream(TwoGops(), 4);
    auto records = Analyze(Write("v.m2v", bytes));
    ASSERT_EQ(records.size(), 9u);
    const int types[] = {1, 3, 3, 2, 3, 3, 1, 3, 3};
    const int display[] = {2, 0, 1, 5, 3, 4, 8, 6, 7};
    uint64_t total = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].type, types[i]) << i;
        EXPECT_NEAR(records[i].dts, i * kNtscFrame, 1) << i;
        EXPECT_NEAR(records[i].pts, (display[i] + 1) * kNtscFrame, 1) << i;
        EXPECT_NEAR(records[i].end, (display[i] + 2) * kNtscFrame, 1) << i;
        total += records[i].size;
    }
    // Headers count towards the picture that follows them, and the closing sequence end code
    // towards the last picture, so no byte falls between records.
    EXPECT_EQ(total, bytes.size()) << "records cover the stream";
    EXPECT_EQ(records[0].flags, kPictureSequenceHeader | kPictureGopHeader);
    EXPECT_EQ(records[0].headerOffset, 12 + 10 + 8);  // sequence header, extension, GOP header
    EXPECT_EQ(records[0].gopDelay, static_cast<uint32_t>(std::llround(2 * kNtscFrame)));
    EXPECT_EQ(records[1].flags, 0);
    EXPECT_EQ(records[1].headerOffset, 0);
    EXPECT_EQ(records[1].gopDelay, 0u);
    EXPECT_EQ(records[8].flags, kPictureSequenceEnd);
    const VideoSummary& vs = State().videoSummary;
    EXPECT_EQ(vs.pictures, 9);
    EXPECT_EQ(vs.gops, 2);
    EXPECT_EQ(vs.sequenceHeaders, 2);
    EXPECT_EQ(vs.typeCount[0], 2);
    EXPECT_EQ(vs.typeCount[2], 6);
    EXPECT_EQ(vs.pulldown, 0);
    EXPECT_EQ(vs.headCount, 22);
    EXPECT_TRUE(State().variableBitRate);
}

// A picture that repeats a field lasts 1.5 frames. The stream sets the flag on one picture only,
// yet in mode 2 slot 2 also lasts from 3.5 to 5: the mode found in the first GOP sets an
// alternating pattern, and the single flags don't drive the times.
TEST_F(MuxTables, PulldownModesFromTheFirstGop) {
    struct Case {
        int repeatOn;  // temporal_reference carrying repeat_first_field, -1 none
        int mode;
        double pts[4];  // display slots 0..3 in frames
        double dts[4];  // decode slots 0..3
    } cases[] = {
        {-1, 0, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {1, 1, {1, 2, 3.5, 4.5}, {0, 1, 2, 3.5}},
        {0, 2, {1, 2.5, 3.5, 5}, {0, 1, 2.5, 3.5}},
    };
    for (const auto& c : cases) {
        std::vector<Pic> pics;
        // There are no B pictures, so decode and display order agree and each decode time equals
        // the display time of the picture before: in mode 1, 3.5 is the display time of slot 2 and
        // the decode time of slot 3.
        for (int i = 0; i < 4; ++i) pics.push_back({i == 0 ? 1 : 2, i, i == c.repeatOn, i == 0, i == 0});
        auto records = Analyze(Write("p.m2v", MakeStream(pics, 4)));
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(State().videoSummary.pulldown, c.mode) << c.repeatOn;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(records[i].pts, c.pts[i] * kNtscFrame, 1) << c.mode << " " << i;
            EXPECT_NEAR(records[i].dts, c.dts[i] * kNtscFrame, 1) << c.mode << " " << i;
        }
        // Alternating 1 and 1.5 frames averages 1.25, and 1.25 x 1001/30000 is 1001/24000 of a
        // second.
        if (c.mode) {
            EXPECT_DOUBLE_EQ(State().videoSummary.frameDuration, 1001.0 / 24000.0);
        }
        ResetState(1, 1, nullptr, nullptr);
    }
}

// Appends the double's bit pattern lowest byte first; shifting the copied integer gives the same
// bytes whatever the machine's byte order.
void PutDouble(std::vector<uint8_t>& v, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
// The cast to unsigned makes the shifts well defined for the -1 that ends a timing list, which is
// stored as four 0xFF bytes.
void PutInt(std::vector<uint8_t>& v, int32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
}

// The timing data is two start times, then entries of a picture number counted from 1 and its
// time, closed by a -1 entry and one more time. Expected times begin near zero, so the source's
// start is taken off.
TEST_F(MuxTables, TimingFileRetimesFromTheNamedPicture) {
    std::vector<Pic> pics;
    for (int i = 0; i < 8; ++i) pics.push_back({1, 0, false, true, true});
    auto video = Write("i.m2v", MakeStream(pics, 3));
    const double start = 900000.0 * 300;  // the source's first time stamp
    std::vector<uint8_t> timing;
    PutDouble(timing, start);
    PutDouble(timing, start + 5000);
    // Picture 1 where the analysis puts it; picture 5 three frames later than its slot
    // (a gap in the source); picture 7 a quarter frame off, which rounds away.
    PutInt(timing, 1), PutDouble(timing, start);
    // Picture 5 would sit 4 frames after the start; at 7 it adds a shift of 3 that stays for all
    // later pictures. Picture 7 then belongs at 6 + 3 = 9, so 9.25 leaves the shift at 3.
    PutInt(timing, 5), PutDouble(timing, start + 7 * kPalFrame);
    PutInt(timing, 7), PutDouble(timing, start + 9.25 * kPalFrame);
    PutInt(timing, -1), PutDouble(timing, -1.0);
    PutDouble(timing, start + 5000);
    auto records = Analyze(video, Write("t.tim", timing));
    ASSERT_EQ(records.size(), 8u);
    const double shift[] = {0, 0, 0, 0, 3, 3, 3, 3};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(records[i].pts, (i + 1 + shift[i]) * kPalFrame, 1) << i;
        EXPECT_NEAR(records[i].dts, (i + shift[i]) * kPalFrame, 1) << i;
    }

    // A timing file of just the two starts is ignored; a cut-off one is a read error.
    std::vector<uint8_t> bare(timing.begin(), timing.begin() + 16);
    // Picture 5 returns to its normal slot: without entries there is no shift.
    records = Analyze(video, Write("bare.tim", bare));
    EXPECT_NEAR(records[4].pts, 5 * kPalFrame, 1);
    // 30 bytes are the two starts (16), one whole entry (12) and 2 bytes of the next picture
    // number, so the list breaks off inside an entry.
    std::vector<uint8_t> cut(timing.begin(), timing.begin() + 30);
    Analyze(video, Write("cut.tim", cut), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_READ);
    EXPECT_FALSE(fs::exists(dir / "table")) << "a failed analysis deletes its table";
}

TEST_F(MuxTables, ChapterMarksMoveToTheNextIPicture) {
    auto records = Analyze(Write("v.m2v", MakeStream(TwoGops(), 4)));
    // Chapter frames count in display order: frame 4 is a B picture, the next I is shown at
    // frame 8; frame 8 is that I picture itself, which the stream holds two pictures earlier
    // (record 6), ahead of its leading B pictures.
    for (int frame : {4, 8}) {
        SCOPED_TRACE(frame);
        // MarkChapters writes into the table itself, so each pass needs a fresh analysis.
        // Otherwise the mark set for frame 4 would still be there to satisfy the check for frame
        // 8.
        records = Analyze(Write("v.m2v", MakeStream(TwoGops(), 4)));
        const int chapters[] = {0, frame};
        ASSERT_EQ(MarkChapters(W("table"), chapters, 2), 1);
        ASSERT_TRUE(ReadPictureTable(W("table"), records));
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].cellStart, i == 0 || i == 6 ? 1u : 0u) << i;
    }
    // The nine pictures have display positions 0 to 8, so 9 is the first position past the end.
    const int late[] = {9};
    EXPECT_EQ(MarkChapters(W("table"), late, 1), 0) << "no I picture after it";
    EXPECT_EQ(MuxGetError(), MUX_ERR_READ);
}

TEST_F(MuxTables, StillExpansion) {
    std::vector<Pic> pics(3, Pic{1, 0, false, true, true});
    Analyze(Write("s.m2v", MakeStream(pics, 3)));
    TempFiles temps;
    std::wstring table = W("table");
    int count = 3;
    // Still 0 held 20 frames, still 1 the rest of the pair's 50, still 2 all 50 (2 s at 25).
    ASSERT_EQ(ExpandStills(table, &count, 2.0, 0, 20, temps), 1);
    EXPECT_NE(table, W("table"));
    EXPECT_FALSE(fs::exists(dir / "table"));
    std::vector<PictureRecord> records;
    ASSERT_TRUE(ReadPictureTable(table, records));
    ASSERT_EQ(count, 100);
    ASSERT_EQ(records.size(), 100u);
    // The stills start at frames 0, 20 and 50, each opening a cell. The frames between them are
    // repeats with size 0, which add no stream data but still advance both times by one frame
    // each.
    for (int j = 0; j < 100; ++j) {
        const bool still = j == 0 || j == 20 || j == 50;
        EXPECT_EQ(records[j].cellStart, still ? 1u : 0u) << j;
        EXPECT_EQ(records[j].repeated, still ? 0 : 1) << j;
        EXPECT_EQ(records[j].size == 0, !still) << j;
        EXPECT_NEAR(records[j].pts, (j + 1) * kPalFrame, 1);
        EXPECT_NEAR(records[j].dts, j * kPalFrame, 1);
    }
    // Within the last still's 50 frames: I every 10 frames while more than 10 remain.
    for (int k = 1; k < 50; ++k)
        EXPECT_EQ(records[50 + k].type, k == 10 || k == 20 || k == 30 ? 1 : 2) << k;
    // A hold longer than the pair's share leaves no frame for the next still.
    count = 3;
    std::wstring again = W("again");
    Analyze(Write("s.m2v", MakeStream(pics, 3)));
    // The table moves to another name so that this call has an input of its own, apart from the
    // expansion above.
    std::filesystem::rename(dir / "table", dir / "again");
    // 2.0 seconds at 25 frames is 50, so a hold of exactly 50 already uses up the pair's share and
    // is refused.
    EXPECT_EQ(ExpandStills(again, &count, 2.0, 0, 50, temps), 0);
}

// Builds sub-picture units that open with their own size in two bytes, high byte first, with those
// two bytes included. Size 100 therefore adds 98 bytes of filler. The test on s keeps a size of 0
// from asking for a negative count; it leaves just the two bytes.
std::vector<uint8_t> Units(const std::vector<int>& sizes) {
    std::vector<uint8_t> v;
    for (int s : sizes) {
        v.push_back(static_cast<uint8_t>(s >> 8));
        v.push_back(static_cast<uint8_t>(s));
        v.insert(v.end(), s > 2 ? s - 2 : 0, 0x11);
    }
    return v;
}

TEST_F(MuxTables, SubpictureTable) {
    // No video is analysed in this test, so the frame rate code, 3 for 25 frames per second, is
    // set by hand before seconds can be turned into frames.
    State().videoSummary.frameRateCode = 3;
    int units = 0;
    std::vector<SubpictureRecord> records;
    // Three slides of 2 s (50 frames), the first held for 20 frames.
    ASSERT_EQ(BuildSubpictureTable(Write("s.sub", Units({100, 60, 80})), 2.0, 0, 20, W("t"), &units), 1);
    ASSERT_TRUE(ReadSubpictureTable(W("t"), records));
    ASSERT_EQ(units, 3);
    EXPECT_EQ(records[1].size, 60u);
    const double start[] = {0, 20, 50}, end[] = {20, 50, 100};
    for (int i = 0; i < 3; ++i) {
        // The extra frame matches the video table, where the first picture is also shown at one
        // frame and not at zero.
        EXPECT_NEAR(records[i].start, (start[i] + 1) * kPalFrame, 1) << i;
        EXPECT_NEAR(records[i].end, (end[i] + 1) * kPalFrame, 1) << i;
    }
    EXPECT_EQ(State().subpictureSummary.units, 3);
    EXPECT_EQ(State().subpictureSummary.bits, 240u * 8);
    // Half a second or less: no end. A menu without music: one unit only.
    ASSERT_EQ(BuildSubpictureTable(W("s.sub"), 0.5, -1, 0, W("t"), &units), 1);
    ASSERT_TRUE(ReadSubpictureTable(W("t"), records));
    EXPECT_EQ(records[2].end, 0.0);
    EXPECT_NEAR(records[2].start, 27 * kPalFrame, 1);

    struct Bad {
        std::vector<int> sizes;
        double seconds;
        int error;
    } bad[] = {
        {{100, 60}, 0.0, MUX_ERR_SUBPICTURE},
        {std::vector<int>(100, 10), 1.0, MUX_ERR_SUBPICTURE},
        {{100, 0, 60}, 1.0, MUX_ERR_READ},
    };
    // Every case starts from a reset state, so the error code is its own. The table "t" exists
    // from the call above, so the first failure also has to remove an older file.
    for (const auto& b : bad) {
        ResetState(1, 1, nullptr, nullptr);
        State().videoSummary.frameRateCode = 3;
        EXPECT_EQ(BuildSubpictureTable(Write("b.sub", Units(b.sizes)), b.seconds, -1, 0, W("t"), &units), 0);
        EXPECT_EQ(MuxGetError(), b.error);
        EXPECT_FALSE(fs::exists(dir / "t"));
    }
    ResetState(1, 1, nullptr, nullptr);
    // The unit announces 100 bytes but the file ends after 50.
    auto cut = Units({100});
    cut.resize(50);
    EXPECT_EQ(BuildSubpictureTable(Write("c.sub", cut), 1.0, -1, 0, W("t"), &units), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_READ);
}

// Builds Layer II frames of a header and zero bytes. The frame size is cut to a whole number and
// the padding bit is never set, so frames at 44.1 kHz stay at 156 bytes. Index 11 is 224 kbit/s,
// which at 48 kHz gives 672-byte frames.
std::vector<uint8_t> MpegAudio(int frames, int samplingIndex, int bitrateIndex, bool id = true) {
    std::vector<uint8_t> v;
    const int rates[] = {44100, 48000, 32000};
    const int kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const int size = 144 * kbps[bitrateIndex] * 1000 / rates[samplingIndex];
    for (int i = 0; i < frames; ++i) {
        v.push_back(0xFF);
        v.push_back(id ? 0xFD : 0xF5);  // Layer II, no CRC
        v.push_back(static_cast<uint8_t>(bitrateIndex << 4 | samplingIndex << 2));
        v.push_back(0x04);
        v.insert(v.end(), size - 4, 0x00);
    }
    return v;
}

TEST_F(MuxTables, AudioTables) {
    std::vector<AudioRecord> records;
    AudioTableResult result;
    // Layer II at 44.1 kHz, 48 kbit/s: frames of 156 bytes (144 x 48000 / 44100 = 156.7).
    ASSERT_EQ(AnalyzeAudio(Write("a.mp2", MpegAudio(5, 0, 2)), L"", 1000.0, W("t"), &result), 1);
    ASSERT_TRUE(ReadAudioTable(W("t"), records));
    ASSERT_EQ(records.size(), 5u);
    // Each frame holds 1,152 samples, and the times begin at the 1000 ticks passed in, not at
    // zero.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].size, 156u);
        EXPECT_NEAR(records[i].pts, 1000.0 + i * 1152 * 27000000.0 / 44100, 1);
    }
    EXPECT_EQ(State().audioSummary.format, 2);
    EXPECT_EQ(State().audioSummary.fields[1], 2);
    // Layer II at 48 kHz with a cut-off last frame, which is left out.
    auto cut = MpegAudio(4, 1, 11);
    // Four frames of 672 bytes lose 10 bytes, so three whole ones remain; each lasts 1152 / 48000
    // = 0.024 seconds.
    cut.resize(cut.size() - 10);
    ASSERT_EQ(AnalyzeAudio(Write("b.mp2", cut), L"", 0, W("t"), &result), 1);
    EXPECT_EQ(result.records, 3);
    EXPECT_NEAR(State().audioSummary.duration, 3 * 0.024, 1e-9);

    // An MPEG header in a file named .pcm is linear PCM; 20 ms of it is 6 frames of 320 bytes.
    auto pcm = MpegAudio(1, 1, 11);
    pcm.resize(1920, 0);
    ASSERT_EQ(AnalyzeAudio(Write("music.pcm", pcm), L"", 0, W("t"), &result), 1);
    ASSERT_TRUE(ReadAudioTable(W("t"), records));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_NEAR(records[5].pts, 5 * 45000.0, 1e-6);
    EXPECT_EQ(State().audioSummary.format, 5);

    // AC-3 at 48 kHz, 192 kbit/s: 768-byte frames of 1,536 samples.
    std::vector<uint8_t> ac3;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> frame(768, 0);
        // 0x0B77 is the sync word. Byte 4 holds the sampling code in its top two bits and the
        // frame size code below. 1,536 samples at 48 kHz last 32 ms, or 864,000 ticks.
        frame[0] = 0x0B, frame[1] = 0x77, frame[4] = 0x00 | 20;  // fscod 0, frmsizecod 20
        ac3.insert(ac3.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(AnalyzeAudio(Write("a.ac3", ac3), L"", 0, W("t"), &result), 1);
    ASSERT_TRUE(ReadAudioTable(W("t"), records));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].size, 768u);
    EXPECT_NEAR(records[3].pts, 3 * 864000.0, 1e-6);
    EXPECT_EQ(State().audioSummary.format, 4);
    EXPECT_EQ(State().audioSummary.fields[1], 192);

    // MPEG-2 low-sampling-rate audio (ID 0) is refused.
    ResetState(1, 1, nullptr, nullptr);
    EXPECT_EQ(AnalyzeAudio(Write("lsf.mp2", MpegAudio(2, 1, 11, false)), L"", 0, W("t"), &result), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_OTHER);
}

// What the progress callback saw at its latest call, handed to it through the untyped title
// pointer.
struct Stop {
    int percent = -1;
    std::vector<std::string> temps;  // the temporary folder's names while the run reports
};

// Returns 0 to let the run go on and 2 to stop it once 20 percent is reached. The list is cleared
// at each call, so afterwards it shows the temporary folder as it was when the stop was asked for.
int StopAt(int stage, int percent, void* title) {
    EXPECT_EQ(stage, 3);
    auto* stop = static_cast<Stop*>(title);
    stop->percent = percent;
    stop->temps.clear();
    for (auto& e : fs::directory_iterator(std::getenv("TMPDIR"))) stop->temps.push_back(e.path().filename());
    return percent >= 20 ? 2 : 0;
}

TEST_F(MuxTables, EntryErrorCodes) {
    std::vector<Pic> slides(2, Pic{1, 0, false, true, true});
    std::vector<Pic> movie;
    for (int i = 0; i < 40; ++i) movie.push_back({i % 4 ? 2 : 1, i % 4, false, i % 4 == 0, i % 4 == 0, 2000});
    auto video = Write("v.m2v", MakeStream(movie, 4));
    auto still = Write("s.m2v", MakeStream(slides, 3));
    auto gopFirst = Write("g.m2v", MakeStream(slides, 3, true, false));
    auto lsf = Write("lsf.mp2", MpegAudio(2, 1, 11, false));
    auto oneUnit = Write("one.sub", Units({100}));
    auto out = W("OUT.VOB");
    std::vector<uint8_t> hl(3 * kHighlightRecordSize, 0);

    // The calls follow one another without ResetState, so each entry has to replace the error code
    // left by the one before. Here the video path is null; in the next call the sub-picture path
    // is.
    EXPECT_EQ(MuxTitleVob(nullptr, nullptr, out.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_PATH);
    EXPECT_EQ(MuxMenuVob(still.c_str(), nullptr, nullptr, out.c_str(), hl.data(), 1, 1, nullptr, nullptr, -1), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_PATH);
    EXPECT_EQ(MuxTitleVob(video.c_str(), W("none.mp2").c_str(), out.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_OTHER) << "an input without a size";
    // This stream opens with a GOP header and no sequence header, which the video analysis
    // refuses.
    EXPECT_EQ(MuxTitleVob(gopFirst.c_str(), nullptr, out.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO);
    EXPECT_EQ(MuxTitleVob(video.c_str(), lsf.c_str(), out.c_str(), nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_AUDIO);
    EXPECT_EQ(MuxSlideShowVob(still.c_str(), nullptr, oneUnit.c_str(), out.c_str(), hl.data(), 1, 1, nullptr,
                              nullptr, -1, 0), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_SUBPICTURE) << "two slides, one sub-picture unit";
    EXPECT_EQ(MuxSlideShowVob(video.c_str(), nullptr, oneUnit.c_str(), out.c_str(), hl.data(), 1, 1, nullptr,
                              nullptr, -1, 0), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO) << "a slide show with P pictures";
    std::vector<Pic> three(3, Pic{1, 0, false, true, true});
    auto threeStills = Write("3.m2v", MakeStream(three, 3));
    auto music = Write("m.mp2", MpegAudio(50, 1, 11));
    EXPECT_EQ(MuxMenuVob(threeStills.c_str(), music.c_str(), oneUnit.c_str(), out.c_str(), hl.data(), 1, 1,
                         nullptr, nullptr, 10), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO) << "a held menu needs two pictures";
    auto twoUnits = Write("two.sub", Units({100, 60}));
    EXPECT_EQ(MuxMenuVob(still.c_str(), nullptr, twoUnits.c_str(), out.c_str(), hl.data(), 1, 1, nullptr,
                         nullptr, -1), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_OTHER) << "an ordinary menu has one sub-picture unit";
    // The last two arguments hold slide 1 for 10 frames, and with two slides, 0 and 1, that is the
    // last one.
    EXPECT_EQ(MuxSlideShowVob(still.c_str(), music.c_str(), twoUnits.c_str(), out.c_str(), hl.data(), 1, 1,
                              nullptr, nullptr, 1, 10), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO) << "the last slide has no slide after it to share a hold with";
    const int beyond[] = {39};
    EXPECT_EQ(MuxTitleVob(video.c_str(), nullptr, out.c_str(), nullptr, beyond, 1, nullptr, nullptr), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO) << "a chapter after the last I picture";
    // None of the refused calls above may leave an output part listed.
    EXPECT_EQ(MuxGetPartCount(), 0);

    // A callback that stops the video analysis: 13, and no temporary file is left.
    Stop stop;
    EXPECT_EQ(MuxTitleVob(video.c_str(), nullptr, out.c_str(), nullptr, nullptr, 0, StopAt, &stop), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_VIDEO);
    EXPECT_GE(stop.percent, 20);
    EXPECT_LE(stop.percent, 30);
    ASSERT_EQ(stop.temps.size(), 1u) << "the picture table, under a unique name";
    EXPECT_EQ(stop.temps[0].rfind("tvi", 0), 0u);
    EXPECT_EQ(TempCount(), 0u);
}

TEST_F(MuxTables, ValidInputsReachTheMultiplexAndCleanUp) {
    fs::create_directories(dir / "authoring");
    std::vector<Pic> movie;
    for (int i = 0; i < 12; ++i) movie.push_back({i % 4 ? 2 : 1, i % 4, false, i % 4 == 0, i % 4 == 0});
    auto video = Write("v.m2v", MakeStream(movie, 4));
    auto audio = Write("a.mp2", MpegAudio(20, 1, 11));
    auto out = W("OUT.VOB");
    const int chapters[] = {0, 5};
    // Tables are built and the streams interleaved into one part that opens with a
    // navigation pack.
    EXPECT_EQ(MuxTitleVob(video.c_str(), audio.c_str(), out.c_str(), nullptr, chapters, 2, nullptr, nullptr), 1);
    EXPECT_EQ(MuxGetError(), 0);
    EXPECT_EQ(State().audioSummary.recordCount, 20);
    EXPECT_EQ(State().videoSummary.pictures, 12);
    ASSERT_EQ(MuxGetPartCount(), 1);
    EXPECT_EQ(MuxGetPartPath(0), W("OUT00.VOB"));
    ASSERT_TRUE(fs::exists(dir / "OUT00.VOB"));
    EXPECT_EQ(fs::file_size(dir / "OUT00.VOB") % 2048, 0u);
    {
        // The pack header takes 14 bytes, and the system header that marks a navigation pack
        // follows it. The expected string needs its explicit length 4, because it begins with zero
        // bytes.
        std::ifstream vob(dir / "OUT00.VOB", std::ios::binary);
        char head[18] = {};
        vob.read(head, 18);
        EXPECT_EQ(std::string(head + 14, 4), std::string("\0\0\1\xBB", 4));
    }
    EXPECT_EQ(TempCount(), 0u);
    // Menus and slide shows whose stills and sub-picture units agree are multiplexed too.
    std::vector<Pic> slides(2, Pic{1, 0, false, true, true});
    auto stills = Write("s.m2v", MakeStream(slides, 3));
    auto two = Write("two.sub", Units({100, 60}));
    auto one = Write("one.sub", Units({100}));
    std::vector<uint8_t> hl(3 * kHighlightRecordSize, 0);
    EXPECT_EQ(MuxSlideShowVob(stills.c_str(), audio.c_str(), two.c_str(), out.c_str(), hl.data(), 1, 1, nullptr,
                              nullptr, 0, 5), 1);
    EXPECT_EQ(MuxGetError(), 0);
    EXPECT_EQ(State().subpictureSummary.units, 2);
    // The 2 and 3 are the VOB and cell numbers, which the checks below find again in the module
    // state.
    EXPECT_EQ(MuxMenuVob(stills.c_str(), audio.c_str(), two.c_str(), out.c_str(), hl.data(), 2, 3, nullptr,
                         nullptr, 4), 1);
    EXPECT_EQ(MuxGetError(), 0);
    EXPECT_EQ(State().vobId, 2);
    EXPECT_EQ(State().cellId, 3);
    EXPECT_EQ(MuxMenuVob(stills.c_str(), nullptr, one.c_str(), out.c_str(), hl.data(), 1, 1, nullptr, nullptr, -1), 1);
    EXPECT_EQ(MuxGetError(), 0);
    EXPECT_EQ(TempCount(), 0u);
    for (auto& e : fs::directory_iterator(fs::current_path()))
        EXPECT_NE(e.path().extension(), ".tmp") << "nothing in the current folder";
}

// The tables and the VOB are read back from the page cache by the next step: a title's
// multiplex waits for no disk.
TEST_F(MuxTables, MultiplexSyncsNothingToDisk) {
    std::vector<Pic> movie;
    for (int i = 0; i < 12; ++i) movie.push_back({i % 4 ? 2 : 1, i % 4, false, i % 4 == 0, i % 4 == 0});
    auto video = Write("v.m2v", MakeStream(movie, 4));
    auto audio = Write("a.mp2", MpegAudio(20, 1, 11));
    auto out = W("OUT.VOB");
    const int chapters[] = {0, 5};
    // The counter runs for the whole program and other tests may have added to it, so only the
    // difference counts.
    const int before = g_diskSyncs;
    ASSERT_EQ(MuxTitleVob(video.c_str(), audio.c_str(), out.c_str(), nullptr, chapters, 2, nullptr, nullptr), 1);
    EXPECT_EQ(g_diskSyncs - before, 0);
    // Shows that output was really written, so that zero syncs can't come from a run that did
    // nothing.
    EXPECT_GT(fs::file_size(dir / "OUT00.VOB"), 0u);
}

TEST_F(MuxTables, ChapterTitleHandsItsPointsToTheMultiplexerAndCleansUpAfterIt) {
    fs::create_directories(dir / "prod" / "VIDEO_TS");
    // A part left by an earlier disc, under a number this short title doesn't reach, so plain
    // overwriting wouldn't remove it.
    std::ofstream(dir / "prod" / "VIDEO_TS" / "VTS_01_3.VOB") << "old";
    std::vector<Pic> movie;
    for (int i = 0; i < 24; ++i) movie.push_back({i % 4 ? 2 : 1, i % 4, false, i % 4 == 0, i % 4 == 0});
    auto video = Write("v.m2v", MakeStream(movie, 4));
    CDVDManager manager;
    ASSERT_EQ(manager.SetProdFolder(W("prod").c_str()), 1);
    // The cast isn't checked at run time, so the kind passed to CreateTitle has to be the one that
    // makes a chapter title.
    auto* title = static_cast<CDVDTitleChapter*>(manager.CreateTitle(2));
    ASSERT_NE(title, nullptr);
    title->SetVideoFile(video);
    // The points are added out of order on purpose: 13 comes before 0, and the title must still
    // validate and multiplex.
    title->AddPoint(13, CDVDChapter::kChapterPoint);
    title->AddPoint(0, CDVDChapter::kChapterPoint);
    ASSERT_EQ(title->Validate(), 1);
    wchar_t text[MAX_PATH + 1] = {};
    EXPECT_EQ(title->Multiplex(text), 1);
    // The returned path has an X in place of the part number, so it stands for all parts of the
    // title set and names no single file.
    EXPECT_EQ(std::wstring(text), W("prod") + L"\\VIDEO_TS\\VTS_01_X.VOB");
    // The tables were built and interleaved; the part is renamed to the title set's first VOB
    // and the earlier disc's VOB of this title set is gone.
    EXPECT_EQ(State().videoSummary.pictures, 24);
    EXPECT_EQ(MuxGetError(), 0);
    int code = 0;
    manager.GetError(&code, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(title->VobFiles().size(), 1u);
    // Lists the folder itself, so a leftover VTS_01_3.VOB or a part that kept its working name
    // would show up beside the one expected file.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir / "prod" / "VIDEO_TS")) left.push_back(e.path().filename());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "VTS_01_1.VOB");
    EXPECT_EQ(TempCount(), 0u);
}

}  // namespace
