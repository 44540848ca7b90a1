// The container reader over written fixtures: opening results and fields, end records,
// descriptors, filler, the codec identifier rule, stream creation, output formats, the
// flags handed to the plug-in, decoding past the end, key-frame and time lookups.
#include <algorithm>
#include <cstring>
#include <functional>

#include "components/comserver/tests/plyx_fixture.h"

using vgm2::Bytes;
using vgm2::Movie;
using vgm2::Writer;

namespace {

// The tests below rely on the defaults of this movie: 20 frames of 32 x 8, 40 ms apart starting at
// file time 100, a key frame every 4 frames, codec 0x00010027, and a two-entry index whose second
// entry is frame 8. Changing a default shifts the expected numbers in nearly every table here.
Movie Standard() { return Movie(); }

// Takes the bytes by value, so the caller's file is left as it was. The index is not checked, so
// `at` must lie inside the file. Replacing byte 3 with '3', for example, turns the magic "VGM2"
// into "VGM3".
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// Shortens a copy of the file. A size above the current one would append zeros instead of cutting,
// so callers pass a size below the file's length.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Builds a file that ends after its descriptors, with no packet behind them. `count` goes into the
// header independently of what `add` writes, so the caller has to keep the two in step.
Bytes DescriptorsOnly(std::function<void(Writer&)> add, uint8_t count, uint32_t duration = 1) {
    Writer w;
    w.Header(duration, count);
    add(w);
    return w.bytes;
}

}  // namespace

using PlyxOpenTest = PlyxFixture;

// A stream without a length is dropped when the header gives a duration, and kept when the
// duration is 0. Opening answers 0 when the file is a readable container but no usable stream
// remains, and -3 when the structure itself is broken.
TEST_F(PlyxOpenTest, ResultsAndFields) {
    Movie wide = Standard();
    wide.wide = true;
    Movie silent = Standard();
    silent.audio = false;
    Movie unfinished = Standard();
    unfinished.duration = 0;
    unfinished.videoLength = 0;
    Movie lengthless = Standard();
    lengthless.videoLength = 0;
    lengthless.audio = false;
    lengthless.duration = 500;
    struct Case {
        const char* name;
        Bytes file;
        int result;
        int video, audio;
    } cases[] = {
        {"standard", vgm2::MakeMovie(Standard()), 1, 1, 1},
        {"32-bit forms", vgm2::MakeMovie(wide), 1, 1, 1},
        {"audio without lengths dropped", vgm2::MakeMovie(silent), 1, 1, 0},
        {"duration 0 keeps streams without lengths", vgm2::MakeMovie(unfinished), 1, 1, 1},
        {"no usable stream with a known duration", vgm2::MakeMovie(lengthless), 0, 0, 0},
        {"wrong magic", WithByte(vgm2::MakeMovie(Standard()), 3, '3'), -3, 0, 0},
        {"short header", Cut(vgm2::MakeMovie(Standard()), 10), -3, 0, 0},
        {"cut title", Cut(vgm2::MakeMovie(Standard()), 20), -3, 0, 0},
        {"cut descriptor", Cut(vgm2::MakeMovie(Standard()), 60), -3, 0, 0},
        {"video descriptor below its fixed part",
         DescriptorsOnly([](Writer& w) { w.Descriptor(2, 0x00010027, Bytes(10, 0)); }, 1), -3, 0, 0},
        {"audio descriptor below its fixed part",
         DescriptorsOnly([](Writer& w) { w.Descriptor(1, 0, Bytes(4, 0)); }, 1), -3, 0, 0},
        {"time table version 2",
         DescriptorsOnly([](Writer& w) { w.Descriptor(7, 0, vgm2::TimeTableData(2, 0, 1)); }, 1), -3, 0, 0},
        {"only an index", DescriptorsOnly([](Writer& w) { w.Descriptor(0, 0, vgm2::IndexData(0)); }, 1), 0, 0, 0},
        {"streams without packets",
         DescriptorsOnly([](Writer& w) { w.Descriptor(2, 0x00010027, vgm2::VideoData(32, 8, 5, 0)); }, 1), 0, 0, 0},
    };
    // Each case checks that the three outputs agree: the result, the two stream flags, and a
    // container pointer that is set for result 1 and null for 0 and -3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.file), c.result);
        EXPECT_EQ(params_.hasVideo, c.video);
        EXPECT_EQ(params_.hasAudio, c.audio);
        EXPECT_EQ(params_.container != nullptr, c.result == 1);
        // The result is ignored because the failing cases leave no container to close.
        PlyxCloseContainer(&params_);
    }
    // The size and codec folder left in the block by the last case are reused, and only the path
    // changes, so -3 comes from the file that cannot be opened.
    params_.filePath = "/nonexistent/movie.vgm";
    EXPECT_EQ(PlyxOpenContainer(&params_), -3);
    EXPECT_EQ(params_.container, nullptr);
}

// Fields are checked on the container record itself, where times are still the file's own. The
// stream operations report times relative to the first video packet instead.
TEST_F(PlyxOpenTest, StandardMovieFields) {
    ASSERT_EQ(Open(vgm2::MakeMovie(Standard())), 1);
    const PlyxContainer* c = params_.container;
    EXPECT_EQ(c->duration, 1u);
    EXPECT_EQ(c->streamIndex[kKindVideo], 1);
    EXPECT_EQ(c->streamIndex[kKindAudio], 2);
    ASSERT_EQ(c->index.size(), 2u);
    EXPECT_EQ(c->index[1].frame, 8u);
    // The index keeps file times: the base of 100 plus 8 frames of 40 ms gives 420. The same frame
    // is reported as 320 by the stream operations.
    EXPECT_EQ(c->index[1].time, 100u + 8 * 40);
    EXPECT_EQ(c->index[1].flags, 1);
    EXPECT_EQ(c->videoCodecId, 0x00010027u);
    EXPECT_EQ(c->firstVideoTime, 100u);
    EXPECT_EQ(PlyxGetVideoLength(&params_), 20u);
    PlyxCloseContainer(&params_);
    EXPECT_EQ(params_.container, nullptr);
    // With no container the length is all ones, which sets it apart from a real length of 0.
    EXPECT_EQ(PlyxGetVideoLength(&params_), ~uint64_t(0));
}

// Counts read from the file never allocate more than the file can hold.
TEST_F(PlyxOpenTest, CountsBoundedByTheFile) {
    // Streams are numbered by the order of their descriptors, so the packets below use 0 for the
    // index, 1 for the video and 2 for the time table.
    Writer w;
    w.Header(1, 3);
    w.Descriptor(0, 0, vgm2::IndexData(0));
    w.Descriptor(2, 0x00010027, vgm2::VideoData(32, 8, 5, 0));
    // The table's descriptor must hold the position of a packet that is written later, so it goes
    // in with position 0 now and is patched once the position is known.
    size_t tableDescriptorAt = w.bytes.size();
    w.Descriptor(7, 0, vgm2::TimeTableData(1, 0, 0xFFFFFFFFu));
    uint64_t dataStart = w.bytes.size();
    // An index packet claiming 65,535 entries that holds one.
    w.Packet(0, 0, 0, vgm2::IndexPayload({{1, 0, 0, 1, dataStart + 34}}, 65535), false, false);
    uint64_t tableAt = w.bytes.size();
    Bytes table;
    // The count claims 0xFFFFFFF0 entries while 24 bytes follow it, which is room for two entries
    // of 12 bytes.
    vgm2::Put32(table, 0xFFFFFFF0u);
    table.resize(4 + 2 * 12, 7);
    w.Packet(2, 0, 0, table, false, false);
    // One video packet is needed for the file to open with result 1; a container whose streams
    // have no packets gives 0.
    Bytes frame;
    vgm2::Put32(frame, 0);
    w.Packet(1, 1, 0, frame, true, false);
    Bytes tableDescriptor = vgm2::TimeTableData(1, tableAt, 0xFFFFFFFFu);
    // The 9 bytes skipped are the descriptor's type (1), codec identifier (4) and data size (4).
    // The patched data has the same length as before, so no later position moves.
    std::memcpy(w.bytes.data() + tableDescriptorAt + 9, tableDescriptor.data(), tableDescriptor.size());
    ASSERT_EQ(Open(w.bytes), 1);
    EXPECT_EQ(params_.container->index.size(), 1u);
    EXPECT_EQ(params_.container->timeTable.size(), 2u * 12);
    PlyxCloseContainer(&params_);
}

// The end record replaces the header's duration and the video length when three conditions hold:
// the header's duration is 0, the end version is at least 2, and a sector with the record is
// present. In the other cases the length of 20 comes from the video descriptor, not from counting
// the 100 frames.
TEST_F(PlyxOpenTest, EndRecord) {
    struct Case {
        const char* name;
        uint8_t version;
        bool sector;
        uint32_t junk;
        uint32_t headerDuration;
        uint32_t duration;
        uint64_t videoLength;
    } cases[] = {
        {"in the last sector", 2, true, 0, 0, 777, 4242},
        {"among the sectors before the last", 3, true, 5, 0, 777, 4242},
        {"version 1 is not searched", 1, true, 0, 0, 0, 20},
        {"a known duration is not searched", 2, true, 0, 500, 500, 20},
        {"no end-record sector", 2, false, 0, 0, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie m = Standard();
        // One hundred frames push the file past one sector of 2,048 bytes, without which the end
        // record would not be looked for at all. The assertion on the size below guards this.
        m.frames = 100;
        m.endVersion = c.version;
        m.endSector = c.sector;
        m.junkSectors = c.junk;
        m.duration = c.headerDuration;
        Bytes file = vgm2::MakeMovie(m);
        ASSERT_GT(file.size(), 2048u);
        ASSERT_EQ(Open(file), 1);
        EXPECT_EQ(params_.container->duration, c.duration);
        EXPECT_EQ(PlyxGetVideoLength(&params_), c.videoLength);
        PlyxCloseContainer(&params_);
    }
    // A file of at most one sector is never searched: its duration of 0 stands, and streams
    // without lengths are kept.
    Movie small = Standard();
    // Three frames keep the file within one sector, while the end version of 2 and the duration of
    // 0 would otherwise allow the search. The length of 0 then shows that the video stream is kept
    // because the duration is still 0.
    small.frames = 3;
    small.duration = 0;
    small.videoLength = 0;
    small.endVersion = 2;
    Bytes file = vgm2::MakeMovie(small);
    ASSERT_LE(file.size(), 2048u);
    ASSERT_EQ(Open(file), 1);
    EXPECT_EQ(params_.container->duration, 0u);
    EXPECT_EQ(params_.hasVideo, 1);
    PlyxCloseContainer(&params_);
}

// The pairs probe the edges of bits 20 to 27. 0x0FF10027 sets all eight of them and still fits
// 0x00010027, 0x10010027 differs in bit 28 and does not, and swapping a fitting pair fails because
// the plug-in's value must be the higher one.
TEST(PlyxCodecIdTest, IdentifierRule) {
    struct Case {
        uint32_t plugin, file;
        bool fits;
    } cases[] = {
        {0x00010027, 0x00010027, true},  {0x00110027, 0x00010027, true},  {0x0FF10027, 0x00010027, true},
        {0x00110027, 0x00210027, false}, {0x10010027, 0x00010027, false}, {0x00010028, 0x00010027, false},
        {0x00010027, 0x00110027, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PlyxCodecIdFits(c.plugin, c.file), c.fits) << std::hex << c.plugin << " " << c.file;
}

using PlyxStreamTest = PlyxFixture;

// Every movie here opens with result 1, so the differing results come from creating the stream. A
// failed creation must leave the stream pointer null.
TEST_F(PlyxStreamTest, CreationResults) {
    Movie otherCodec = Standard();
    // The test plug-in's value in bits 20 to 27 is below the 2 held here, so the rule that a
    // plug-in may only be higher refuses it.
    otherCodec.codecId = 0x00210027;
    Movie noPicture = Standard();
    noPicture.width = 0;
    Movie audioOnly = Standard();
    audioOnly.videoLength = 0;
    // Length 0 together with a known duration removes the video stream, while the audio stream
    // keeps the container usable. That is how opening succeeds and creation then answers -4.
    audioOnly.duration = 500;  // the video stream is dropped
    struct Case {
        const char* name;
        Movie movie;
        bool emptyFolder;
        int result;
    } cases[] = {
        {"fits", Standard(), false, 1},
        {"no plug-in fits", otherCodec, false, -200},
        {"empty codec folder", Standard(), true, -200},
        {"no codec handle", noPicture, false, -202},
        {"no video stream", audioOnly, false, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = codecFolder_;
        // The test folder itself holds no plug-in, since the copy lies in its "codecs" subfolder.
        // The change has to precede Open, which stores a pointer to this string's characters in
        // the parameter block.
        if (c.emptyFolder) codecFolder_ = dir_.string();
        ASSERT_EQ(Open(vgm2::MakeMovie(c.movie)), 1);
        PlyxStream* s = nullptr;
        EXPECT_EQ(PlyxCreateStream(&params_, &s), c.result);
        EXPECT_EQ(s != nullptr, c.result == 1);
        if (s) PlyxDestroyStream(&params_, s);
        PlyxCloseContainer(&params_);
        // The folder is restored after the container is closed, because the parameter block points
        // into this string for as long as the container is open.
        codecFolder_ = folder;
    }
    PlyxStream* s = nullptr;
    EXPECT_EQ(PlyxCreateStream(nullptr, &s), -1);
    EXPECT_EQ(PlyxCreateStream(&params_, &s), -1);  // closed container
    // A module without the plug-in entry points is not loaded as a codec.
    UcfCodecModule codec;
    EXPECT_FALSE(UcfLoadCodec(COMSERVER_PATH, &codec));
    EXPECT_EQ(codec.module, nullptr);
    // Every operation refuses a missing stream.
    uint32_t a = 0, b = 0;
    PlyxStreamInfo info;
    EXPECT_EQ(PlyxFindKeyFrameFrom(&params_, 1, 0, &a, &b, nullptr), -1);
    EXPECT_EQ(PlyxGetStreamInfo(&params_, &info, nullptr), -1);
    EXPECT_EQ(PlyxSetOutputFormat(&params_, 1, nullptr), -1);
    EXPECT_EQ(PlyxSeekKeyFrame(&params_, 0, nullptr), -1);
    // The output pointers are null as well, so the missing stream has to be refused before
    // anything is written through them.
    EXPECT_EQ(PlyxDecodeFrame(&params_, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(PlyxResetDecoder(&params_, nullptr), -1);
    EXPECT_EQ(PlyxDestroyStream(&params_, nullptr), -1);
    EXPECT_EQ(PlyxFrameAtTime(&params_, nullptr, &a, &b), -1);
}

// The second half sets masks in sequence on one stream, so each row depends on the rows before it.
// The lowest set bit of the mask among the five known formats wins: 24 (8 + 16) gives 8, 6 (2 + 4)
// gives 2 and 31 gives 1.
TEST_F(PlyxStreamTest, StreamInfoAndOutputFormats) {
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    PlyxStreamInfo info;
    ASSERT_EQ(PlyxGetStreamInfo(&params_, &info, s), 1);
    EXPECT_EQ(info.formats, 0x1Fu);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 8u);
    EXPECT_EQ(info.thirdValue, 0x77u);
    EXPECT_DOUBLE_EQ(info.seconds, 1.234);
    EXPECT_EQ(info.constant, 0x21u);
    EXPECT_EQ(info.videoDescriptor[0], 2);
    EXPECT_EQ(info.videoDescriptor[1], 0x27);
    EXPECT_EQ(PlyxGetStreamInfo(&params_, nullptr, s), -1);

    struct Case {
        uint32_t mask;
        int result;
        uint32_t format;
        size_t outputSize;  // the buffer only grows
    } cases[] = {
        {24, 1, 8, 512}, {0, -1, 8, 512}, {32, -1, 8, 512}, {8, 1, 8, 512}, {16, 1, 16, 768},
        {3, 1, 1, 768},  {31, 1, 1, 768}, {6, 1, 2, 768},   {4, 1, 4, 768},
    };
    // A refused mask (0 or 32) leaves format and buffer unchanged. Sizes follow the 32 x 8
    // picture: packed 4:2:2 needs 32 * 8 * 2 = 512 bytes and RGB 32 * 8 * 3 = 768, and a smaller
    // format set afterwards keeps the 768.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(PlyxSetOutputFormat(&params_, c.mask, s), c.result);
        EXPECT_EQ(s->format, c.format);
        EXPECT_EQ(s->output.size(), c.outputSize);
    }
    CloseAll(s);
}

// No output format is set, so the stream hands out frames as stored and the file's payload can be
// compared directly.
TEST_F(PlyxStreamTest, SecondVideoDescriptorWinsAndFillerIsSkipped) {
    Movie two = Standard();
    two.twoVideo = true;
    Movie filler = Standard();
    filler.filler = true;
    filler.wide = true;
    for (const Movie& m : {two, filler}) {
        PlyxStream* s = OpenStream(m);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(PlyxSeekKeyFrame(&params_, 0, s), 1);
        // Frames 0 to 5 cross the key frame at 4 with a single seek before them, so the reading
        // has to run on from one key-frame group to the next.
        for (uint32_t f = 0; f < 6; ++f) {
            const uint8_t* data = nullptr;
            uint32_t length = 0, time = 0;
            int end = 0;
            ASSERT_EQ(PlyxDecodeFrame(&params_, f, &data, &length, &time, &end, s), 1);
            ASSERT_NE(data, nullptr);
            // The writer varies the payload length with the frame number: frame 4 has 8 bytes and
            // frame 5 has 4 again. A frame read from the wrong packet would show up here.
            EXPECT_EQ(length, 4 + f % 5);
            uint32_t stored = 0;
            // Each payload starts with its frame number in 4 bytes; copying them out avoids
            // assuming that the buffer is aligned.
            std::memcpy(&stored, data, 4);
            EXPECT_EQ(stored, f);
            EXPECT_EQ(time, f * 40);
            EXPECT_EQ(end, 0);
        }
        CloseAll(s);
    }
}

// The plug-in's log shows which frames it was given and with which flags. Frames needed only to
// reach the requested one carry 0x02, and planar output adds 0x10, so a skipped frame in planar
// mode reads 0x12.
TEST_F(PlyxStreamTest, DecodeAfterSeekHandsEarlierFramesAsSkipped) {
    struct Case {
        uint32_t format;
        std::vector<std::string> log;
        std::vector<uint8_t> picture;
    } cases[] = {
        {16, {"frame 8 0x02", "frame 9 0x02", "frame 10 0x00"}, ucftest::RgbPicture(32, 8, 10)},
        {2, {"frame 8 0x12", "frame 9 0x12", "frame 10 0x10"}, ucftest::PlanarPicture(32, 8, 10)},
    };
    std::vector<uint8_t> packed(32 * 8 * 2);
    // Picture order is used because codec 0x00010027 delivers its rows that way; for other
    // identifiers the rows come out bottom first. The plain routine is enough for the expected
    // bytes, as both routines must agree.
    PlyxPack422(ucftest::PlanarPicture(32, 8, 10).data(), packed.data(), 32, 8, 8, true, false);
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    const uint8_t* data = nullptr;
    uint32_t length = 0, time = 0;
    int end = 0;
    EXPECT_EQ(PlyxDecodeFrame(&params_, 10, &data, &length, &time, &end, s), -1);  // no seek yet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(PlyxSetOutputFormat(&params_, c.format, s), 1);
        // Cleared before the seek, so the log holds just the frames handed over for this request.
        ClearLog();
        ASSERT_EQ(PlyxSeekKeyFrame(&params_, 8, s), 1);
        ASSERT_EQ(PlyxDecodeFrame(&params_, 10, &data, &length, &time, &end, s), 1);
        EXPECT_EQ(FrameLog(), c.log);
        ASSERT_EQ(length, c.picture.size());
        EXPECT_TRUE(std::equal(c.picture.begin(), c.picture.end(), data));
        EXPECT_EQ(time, 400u);
        // Forward by one without a seek.
        ClearLog();
        // Decoding frame 10 leaves the decode position at 11, so the next frame goes to the
        // plug-in alone.
        ASSERT_EQ(PlyxDecodeFrame(&params_, 11, &data, &length, &time, &end, s), 1);
        EXPECT_EQ(FrameLog().size(), 1u);
        // A reset drops the decode position, and decoding is refused with -1 until the next seek.
        // The following case therefore starts from the same state as the first.
        PlyxResetDecoder(&params_, s);
        EXPECT_EQ(PlyxDecodeFrame(&params_, 12, &data, &length, &time, &end, s), -1);
    }
    // Packed 4:2:2 from the plug-in's planar picture; a seek to 9 starts at key frame 8.
    ASSERT_EQ(PlyxSetOutputFormat(&params_, 8, s), 1);
    ASSERT_EQ(PlyxSeekKeyFrame(&params_, 9, s), 1);
    // The decode position is the key frame actually found, not the frame asked for; frame 9 has to
    // be built up from 8.
    EXPECT_EQ(s->decodePosition, 8u);
    ASSERT_EQ(PlyxDecodeFrame(&params_, 10, &data, &length, &time, &end, s), 1);
    ASSERT_EQ(length, packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), data));
    CloseAll(s);
}

// Running off the end is not an error: the call answers 1 with a null pointer, length 0 and the
// end flag set. It also teaches the stream its frame total, which later seeks are checked against.
TEST_F(PlyxStreamTest, DecodingPastTheEnd) {
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(PlyxSetOutputFormat(&params_, 16, s), 1);
    ASSERT_EQ(PlyxSeekKeyFrame(&params_, 16, s), 1);
    // Values that a correct call cannot leave behind, so the checks below prove that both outputs
    // were overwritten.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t length = 99, time = 0;
    int end = 0;
    EXPECT_EQ(PlyxDecodeFrame(&params_, 25, &data, &length, &time, &end, s), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(s->totalKnown);
    EXPECT_EQ(s->total, 20u);
    // Frame 24 lies beyond the total of 20 just learned, so the seek is refused. Frame 19 is the
    // last one that exists and leads back to its key frame, 16.
    EXPECT_EQ(PlyxSeekKeyFrame(&params_, 24, s), -1);
    EXPECT_EQ(PlyxSeekKeyFrame(&params_, 19, s), 1);
    EXPECT_EQ(s->decodePosition, 16u);
    CloseAll(s);
}

// The search answers the first key frame at or after the key, the opposite direction to a seek.
// Key 9 gives 12, and time 170 gives frame 8 at 320 because key frame 4 at 160 is already past.
// Beyond the last key frame, 16 at 640 ms, the result is 0.
TEST_F(PlyxStreamTest, KeyFrameSearch) {
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    struct Case {
        int mode;
        uint32_t key;
        int result;
        uint32_t frame, time;
    } cases[] = {
        {1, 0, 1, 0, 0},    {1, 1, 1, 4, 160},   {1, 8, 1, 8, 320}, {1, 9, 1, 12, 480},
        {1, 16, 1, 16, 640}, {1, 17, 0, 0, 0},   {0, 0, 1, 0, 0},   {0, 170, 1, 8, 320},
        {0, 320, 1, 8, 320}, {0, 700, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.key);
        uint32_t frame = 0, time = 0;
        EXPECT_EQ(PlyxFindKeyFrameFrom(&params_, c.mode, c.key, &frame, &time, s), c.result);
        // Frame and time have a meaning only with result 1, so they are not compared when no key
        // frame was found.
        if (c.result == 1) {
            EXPECT_EQ(frame, c.frame);
            EXPECT_EQ(time, c.time);
        }
    }
    CloseAll(s);
}

// The lookup stops at the first frame later than the requested time. For 50 that is frame 2 at 80,
// so the answer is frame 1. When that later frame is a key frame, the answer falls back to the
// previous key frame: for 159 it is frame 4 at 160, which gives frame 0 and not frame 3.
TEST_F(PlyxStreamTest, FrameAtTime) {
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    struct Case {
        uint32_t time;
        uint32_t frame, frameTime;
    } cases[] = {
        {0, 0, 0},       {40, 1, 40},     {50, 1, 40},     {330, 8, 320},
        {350, 8, 320},   {360, 9, 360},   {160, 4, 160},   {760, 19, 760},
        {790, 19, 760},  {100000, 19, 760},
        // A key frame passes the time: the last key frame at or before it.
        {159, 0, 0},     {470, 8, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // `time` carries the request in and the found frame's own time out, so it has to be set
        // afresh for each case. The 99 is no frame of this movie and would reveal an output left
        // unset.
        uint32_t time = c.time, frame = 99;
        EXPECT_EQ(PlyxFrameAtTime(&params_, s, &time, &frame), 1);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(time, c.frameTime);
    }
    // The lookup leaves the frame total as it was.
    EXPECT_FALSE(s->totalKnown);
    CloseAll(s);
}

// Two picture rows share one chroma row, so samples 5 and 1 appear in the first two rows and 6 and
// 2 in the last two. Reversing the row order moves whole rows and leaves the bytes inside them
// alone.
TEST(PlyxPackTest, ByteOrderAndRowOrder) {
    // 2 x 4 picture: luma rows (10 11) (20 21) (30 31) (40 41); P1 (1) (2); P2 (5) (6).
    const uint8_t planar[] = {10, 11, 20, 21, 30, 31, 40, 41, 1, 2, 5, 6};
    struct Case {
        uint32_t format;
        bool pictureOrder;
        std::vector<uint8_t> out;
    } cases[] = {
        {8, true, {10, 5, 11, 1, 20, 5, 21, 1, 30, 6, 31, 2, 40, 6, 41, 2}},
        {4, true, {5, 10, 1, 11, 5, 20, 1, 21, 6, 30, 2, 31, 6, 40, 2, 41}},
        {8, false, {40, 6, 41, 2, 30, 6, 31, 2, 20, 5, 21, 1, 10, 5, 11, 1}},
    };
    for (const Case& c : cases) {
        for (bool vector : {false, true}) {
            std::vector<uint8_t> out(16, 0xEE);
            // At a width of 2 there is no full group of 16 pixels, so with `vector` set the whole
            // row falls to the plain code.
            PlyxPack422(planar, out.data(), 2, 4, c.format, c.pictureOrder, vector);
            EXPECT_EQ(out, c.out) << c.format << " " << c.pictureOrder << " " << vector;
        }
    }
}

// The vector routine writes every pixel of every row, the ones after the last group of 16
// included, and agrees with the plain code.
TEST(PlyxPackTest, VectorRoutineEqualsPlainCode) {
    // Widths 16 and 64 divide evenly into groups of 16, while 18, 30, 40 and 100 leave 2, 14, 8
    // and 4 pixels for the plain code at the end of each row.
    for (uint32_t width : {16u, 18u, 30u, 40u, 64u, 100u}) {
        for (uint32_t format : {4u, 8u}) {
            const uint32_t height = 6;
            std::vector<uint8_t> planar = ucftest::PlanarPicture(width, height, 3);
            // Both buffers have 8 spare bytes filled with 0xEE. Comparing the whole buffers
            // therefore also catches a vector routine that writes past the picture.
            std::vector<uint8_t> plain(width * height * 2 + 8, 0xEE), vector(width * height * 2 + 8, 0xEE);
            PlyxPack422(planar.data(), plain.data(), width, height, format, false, false);
            PlyxPack422(planar.data(), vector.data(), width, height, format, false, true);
            EXPECT_EQ(plain, vector) << width << " " << format;
            // The last output row is picture row 0; its last byte is P1 (format 8) or Y1 (format 4).
            uint8_t last = format == 8 ? planar[width * height + width / 2 - 1] : planar[width - 1];
            // Checked against the source picture, since two routines with the same mistake would
            // still equal each other.
            EXPECT_EQ(plain[width * height * 2 - 1], last);
            EXPECT_EQ(plain[width * height * 2], 0xEE);  // nothing beyond the picture
        }
    }
}

// Descriptors of the other types: kind 230 (92 bytes kept), a time table read from its
// packet, an unknown type skipped; packets of those streams are passed over on the way to
// the first video packet.
TEST_F(PlyxOpenTest, OtherDescriptorsAndTheirPackets) {
    // Video is stream 0, kind 230 is stream 1, the unknown type 9 is stream 2 and the time table
    // is stream 3. The skipped type still uses up a number; otherwise the table's packet would be
    // attributed wrongly.
    Writer w;
    w.Header(1, 4, "x");
    w.Descriptor(2, 0x00010027, vgm2::VideoData(32, 8, 5, 0));
    // The data is longer than the 92 bytes kept: byte 91 is the last one stored, and byte 95 must
    // not reach the record.
    Bytes kind230(100, 0);
    kind230[91] = 0x91;
    kind230[95] = 0x95;
    w.Descriptor(230, 0, kind230);
    w.Descriptor(9, 0, Bytes(5, 0x09));
    size_t tableDescriptorAt = w.bytes.size();
    w.Descriptor(7, 0, vgm2::TimeTableData(1, 0, 3));
    uint64_t tableAt = w.bytes.size();
    Bytes table;
    // The packet holds five entries but the descriptor announces three, and the smaller number
    // decides, so three are kept.
    vgm2::Put32(table, 5);  // more than the descriptor announced
    for (uint32_t i = 0; i < 5; ++i) {
        vgm2::Put32(table, i);
        vgm2::Put32(table, i * 40);
        vgm2::Put32(table, 0);
    }
    w.Packet(3, 0, 0, table, false, false);
    w.Packet(1, 0, 0, Bytes(10, 0x30), false, true);
    w.Packet(2, 0, 0, Bytes(3, 0x20), false, false);
    // Taken before the packet is written, so it is the position of the packet's start, which is
    // what the container must record.
    uint64_t videoAt = w.bytes.size();
    Bytes frame;
    vgm2::Put32(frame, 0);
    w.Packet(0, 1, 50, frame, true, false);
    Bytes tableDescriptor = vgm2::TimeTableData(1, tableAt, 3);
    std::memcpy(w.bytes.data() + tableDescriptorAt + 9, tableDescriptor.data(), tableDescriptor.size());

    ASSERT_EQ(Open(w.bytes), 1);
    const PlyxContainer* c = params_.container;
    EXPECT_TRUE(c->present[kKind230]);
    EXPECT_EQ(c->streamIndex[kKind230], 1);
    EXPECT_EQ(c->kind230Data[91], 0x91);
    EXPECT_EQ(c->timeTable.size(), 3u * 12);
    // Entry 2 starts at byte 24 and its second field at byte 28; the low byte of 2 * 40 is 80.
    EXPECT_EQ(c->timeTable[2 * 12 + 4], 80);
    EXPECT_EQ(c->firstVideoPosition, videoAt);
    EXPECT_EQ(c->firstVideoTime, 50u);
    EXPECT_EQ(params_.hasAudio, 0);
    PlyxCloseContainer(&params_);
}

// A folder scan keeps at most 80 fitting names, in the order the folder lists them, and
// passes over files that are no plug-ins.
TEST_F(PlyxStreamTest, FolderScanKeepsAtMost80Names) {
    // Together with the fixture's own copy this makes 85 fitting plug-ins, enough to reach the
    // limit of 80.
    for (int i = 0; i < 84; ++i)
        std::filesystem::copy_file(UCF_TEST_CODEC, codecs_ / ("libucf" + std::to_string(i) + ".so"));
    // 64 bytes that are no loadable module; the scan has to pass over them and carry on with the
    // other files.
    Save("codecs/libnotaplugin.so", Bytes(64, 0x7F));
    std::vector<std::string> names = UcfScanCodecFolder(codecFolder_, 1, 1, 0x00010027);
    EXPECT_EQ(names.size(), kUcfMaxScanNames);
    EXPECT_EQ(std::count(names.begin(), names.end(), "libnotaplugin.so"), 0);
    // The same full folder yields no name for an identifier that the plug-in does not fit.
    EXPECT_TRUE(UcfScanCodecFolder(codecFolder_, 1, 1, 0x00210027).empty());
}

// The picture a file declares costs nothing until frames are decoded: a stream takes no buffer
// when it is created, the compressed-frame buffer grows to the frames the file holds, and a
// picture beyond the pixel limit is refused as memory that cannot be had.
TEST_F(PlyxStreamTest, DeclaredPictureCostsNothingUntilDecoded) {
    // The limit is 256 * 1024 * 1024 pixels and includes its own value: 16384 x 16384 is exactly
    // that and passes, while one more column is refused.
    struct Case {
        uint32_t width, height;
        int result;
    } cases[] = {
        {65535, 65535, kPlyxNoMemory}, {0xFFFFFFFFu, 2, kPlyxNoMemory}, {16385, 16384, kPlyxNoMemory},
        // Pictures of 1.5 GB and 2 GB of RGB declared by containers of about 500 bytes.
        {32, 16777224, kPlyxNoMemory}, {83886112, 8, kPlyxNoMemory},
        {16384, 16384, kPlyxOk}, {32, 8, kPlyxOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Movie m = Standard();
        m.width = c.width;
        m.height = c.height;
        // Opening accepts every declared size, and the refusal comes from creating the stream.
        ASSERT_EQ(Open(vgm2::MakeMovie(m)), kPlyxOk);
        PlyxStream* s = nullptr;
        ASSERT_EQ(PlyxCreateStream(&params_, &s), c.result);
        if (!s) {
            PlyxCloseContainer(&params_);
            continue;
        }
        EXPECT_TRUE(s->compressed.empty() && s->planar.empty() && s->output.empty());
        // Stored frames take only their own bytes.
        ASSERT_EQ(PlyxSeekKeyFrame(&params_, 0, s), kPlyxOk);
        const uint8_t* data = nullptr;
        uint32_t length = 0, time = 0;
        int end = 0;
        // Reaching frame 3 from key frame 0 reads payloads of 4, 5, 6 and 7 bytes. The buffer ends
        // at 7 and is not padded to the plug-in's read limit, because stored frames do not go
        // through the plug-in.
        ASSERT_EQ(PlyxDecodeFrame(&params_, 3, &data, &length, &time, &end, s), kPlyxOk);
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(s->compressed.size(), 7u);
        EXPECT_TRUE(s->planar.empty() && s->output.empty());
        CloseAll(s);
    }
}

// A frame handed to the plug-in is followed by zeros as far as the plug-in is told it may read,
// also after a longer frame before it.
TEST_F(PlyxStreamTest, PlugInReadsZerosAfterTheFrame) {
    PlyxStream* s = OpenStream(Standard());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(PlyxSetOutputFormat(&params_, kPlyxFormatRgb24, s), kPlyxOk);
    ASSERT_EQ(PlyxSeekKeyFrame(&params_, 4, s), kPlyxOk);
    const uint8_t* data = nullptr;
    uint32_t length = 0, time = 0;
    int end = 0;
    // The longer frame has to come first: bytes 4 to 7 were part of frame 4's payload and must be
    // zero once frame 5 is in the buffer.
    for (uint32_t f = 4; f <= 5; ++f) {  // 8 payload bytes, then 4
        ASSERT_EQ(PlyxDecodeFrame(&params_, f, &data, &length, &time, &end, s), kPlyxOk);
        ASSERT_EQ(length, 32u * 8 * 3);
        EXPECT_TRUE(std::equal(data, data + length, ucftest::RgbPicture(32, 8, f).begin()));
    }
    // In a decoding format the buffer is extended to the full 1 MiB that the plug-in is told it
    // may read, however short the frame is.
    ASSERT_EQ(s->compressed.size(), kPlyxPlugInReadLimit);
    uint32_t stored = 0;
    std::memcpy(&stored, s->compressed.data(), 4);
    EXPECT_EQ(stored, 5u);
    EXPECT_TRUE(std::all_of(s->compressed.begin() + 4, s->compressed.end(), [](uint8_t b) { return b == 0; }));
    CloseAll(s);
}

// A video packet whose payload reaches past the end of the file ends the reading like the end
// of the data, without a buffer of the size it declares.
TEST_F(PlyxStreamTest, FrameReachingPastTheFileEndsTheData) {
    Movie m = Standard();
    m.frames = 2;
    // The large picture raises the stream's frame limit to 4096 * 4096 * 3 / 2 bytes, far above
    // the packet's 0x30000. The packet is thus refused for passing the end of the file and not for
    // its size.
    m.width = 4096;
    m.height = 4096;
    Writer w;
    w.bytes = vgm2::MakeMovie(m);
    w.Packet(1, 1, 180, Bytes(0x30000, 0x42), true, true);
    // Cuts the last payload down to 16 bytes while its packet still declares 0x30000.
    w.bytes.resize(w.bytes.size() - 0x30000 + 16);
    ASSERT_EQ(Open(w.bytes), kPlyxOk);
    PlyxStream* s = nullptr;
    ASSERT_EQ(PlyxCreateStream(&params_, &s), kPlyxOk);
    ASSERT_EQ(PlyxSeekKeyFrame(&params_, 0, s), kPlyxOk);
    const uint8_t* data = nullptr;
    uint32_t length = 0, time = 0;
    int end = 0;
    ASSERT_EQ(PlyxDecodeFrame(&params_, 1, &data, &length, &time, &end, s), kPlyxOk);
    EXPECT_EQ(end, 0);
    ASSERT_EQ(PlyxDecodeFrame(&params_, 2, &data, &length, &time, &end, s), kPlyxOk);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(data, nullptr);
    // The broken packet is not counted, so the total stays at the two complete frames.
    EXPECT_EQ(s->total, 2u);
    // Frames 0 and 1 have 4 and 5 bytes. A size below 16 shows that neither the declared length
    // nor the 16 bytes present were read into the buffer.
    EXPECT_LT(s->compressed.size(), 16u);
    CloseAll(s);
}
