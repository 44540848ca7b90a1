// Multiplexed streams judged by outside tools: ffprobe reads the program and system streams
// made from ffmpeg's elementary streams, and vcdxbuild takes the Video CD and Super Video CD
// stills (with a motion track of ours beside them) into a disc image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "encoder/api/encoder_access.h"
#include "encoder/api/engine.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/api/still_vcd.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/mux_support.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"

using namespace enctest;
using muxtest::Bytes;

namespace {

// Runs ffmpeg with `args` and overwrites existing output. A failure is recorded together with the
// tool's messages but does not end the test, as only the caller can do that by asserting the
// result.
bool Ffmpeg(const std::string& args) {
    std::string text;
    if (RunCommand("ffmpeg -v error -y " + args, &text) == 0) return true;
    ADD_FAILURE() << args << "\n" << text;
    return false;
}

struct Probe {
    // Ordered by index, which fixes the order of the names in CodecsOf.
    std::map<int, std::string> codecs;           // stream index -> codec name
    // In 90 kHz units, in the order ffprobe lists the packets.
    std::map<int, std::vector<long long>> dts;   // stream index -> packet decoding times
    std::string text;
};

// The exit status is not looked at: a probe that fails leaves the maps empty, and the comparison
// of the codec names then fails with the text shown.
Probe ProbePackets(const std::filesystem::path& f) {
    Probe p;
    RunCommand("ffprobe -v error -show_entries stream=index,codec_name:packet=stream_index,dts -of csv " + f.string(),
               &p.text);
    std::istringstream in(p.text);
    std::string line;
    while (std::getline(in, line)) {
        // Each line starts with its section's name, as in "stream,0,mpeg2video" or
        // "packet,0,3600", followed by the requested fields. Shorter lines are passed over, and so
        // are packets whose decoding time is "N/A", which stoll could not convert.
        std::vector<std::string> cells;
        std::istringstream l(line);
        std::string c;
        while (std::getline(l, c, ',')) cells.push_back(c);
        if (cells.size() >= 3 && cells[0] == "stream") p.codecs[std::stoi(cells[1])] = cells[2];
        if (cells.size() >= 3 && cells[0] == "packet" && cells[2] != "N/A")
            p.dts[std::stoi(cells[1])].push_back(std::stoll(cells[2]));
    }
    return p;
}

// Joins the names with "+" in index order, so the result depends on which stream ffprobe met first
// and not just on which ones are there.
std::string CodecsOf(const Probe& p) {
    std::string s;
    for (const auto& [index, name] : p.codecs) s += (s.empty() ? "" : "+") + name;
    return s;
}

class MuxTool : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so a machine without the tools
    // reports skipped tests, not failed ones.
    void SetUp() override {
        for (const char* t : {"ffmpeg", "ffprobe"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " missing";
    }
};

struct Case {
    const char* name;
    tag_SYSTEM_FORMAT format;
    const char* video;   // ffmpeg arguments for the video elementary stream
    const char* audio;   // and for the audio
    const char* audioExt;
    size_t sectorSize;
    // Joined as CodecsOf does it, so the order matters. With system headers in every pack the
    // navigation stream comes last on DVD.
    const char* codecs;  // as ffprobe names them
    // The default lets rows for the ordinary path leave it out.
    bool systemHeaders = false;  // a system header in every pack (engine parameter block)
};

}  // namespace

TEST_F(MuxTool, ProgramAndSystemStreamsReadBack) {
    const Case cases[] = {
        {"dvd", SYSTEM_FORMAT_DVD,
         "-f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -c:v mpeg2video -b:v 4M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -f mpeg2video",
         "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a mp2 -b:a 192k -f mp2", "mp2", 2048,
         "dvd_nav_packet+mpeg2video+mp2"},
        {"dvd-lpcm", SYSTEM_FORMAT_DVD,
         "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video -b:v 5M -minrate 5M -maxrate 5M -bufsize 1835k -g 15 -f mpeg2video",
         "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -f s16be -c:a pcm_s16be", "pcm", 2048,
         "dvd_nav_packet+mpeg2video+pcm_dvd"},
        {"svcd", SYSTEM_FORMAT_SVCD,
         "-f lavfi -i testsrc2=size=480x576:rate=25 -t 2 -c:v mpeg2video -b:v 1M -maxrate 1.5M -bufsize 1835k -g 12 -f mpeg2video",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 2 -c:a mp2 -b:a 224k -f mp2", "mp2", 2324,
         "mpeg2video+mp2"},
        {"vcd", SYSTEM_FORMAT_VCD,
         "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 2 -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680 -g 15 -f mpeg1video",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 2 -c:a mp2 -b:a 224k -f mp2", "mp2", 2324,
         "mpeg1video+mp2"},
        {"dvd-system-headers", SYSTEM_FORMAT_DVD,
         "-f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -c:v mpeg2video -b:v 4M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -f mpeg2video",
         "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a mp2 -b:a 192k -f mp2", "mp2", 2048,
         // No navigation pack opens the stream: the first pack already carries the system header.
         "mpeg2video+mp2+dvd_nav_packet", true},
        {"vcd-system-headers", SYSTEM_FORMAT_VCD,
         "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 2 -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680 -g 15 -f mpeg1video",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 2 -c:a mp2 -b:a 224k -f mp2", "mp2", 2324,
         "mpeg1video+mp2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are named after the case, so one case does not overwrite the streams of
        // another.
        const auto video = TestDir() / (std::string(c.name) + ".es");
        const auto audio = TestDir() / (std::string(c.name) + "." + c.audioExt);
        const auto out = TestDir() / (std::string(c.name) + ".mpg");
        ASSERT_TRUE(Ffmpeg(std::string(c.video) + " " + video.string()));
        ASSERT_TRUE(Ffmpeg(std::string(c.audio) + " " + audio.string()));
        if (c.systemHeaders) {
            // This option is reached through the engine's parameter block, so the case goes past
            // the class. The presets 2, 10 and 12 match the three formats, and the flag is set
            // after the preset has filled the block.
            mpegenc::MuxParams block{};
            mpegenc::mpeg_mux_param_preset(&block, c.format == SYSTEM_FORMAT_DVD ? 2 : c.format == SYSTEM_FORMAT_SVCD ? 10 : 12);
            block.alwaysSystemHeader = 1;
            mpegenc::EngineContext context;
            // Nonzero is success here, the reverse of what Multiplex returns below.
            ASSERT_NE(mpegenc::mpeg_mux_run(context, &block, WPath(out).c_str(), WPath(video).c_str(),
                                            WPath(audio).c_str(), nullptr, nullptr, nullptr),
                      0)
                << mpegenc::mpeg_engine_error(context);
        } else {
            CMpegSystemMuliplexer mux(c.format);
            ASSERT_EQ(mux.Multiplex(WPath(video).c_str(), WPath(audio).c_str(), WPath(out).c_str(), nullptr, nullptr),
                      ENCODE_ERR_NONE)
                << mpegenc::mpeg_engine_error(*mpegenc::EncoderAccess::Context(mux));
        }
        const Bytes bytes = ReadAll(out);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.size() % c.sectorSize, 0u);
        bool ok = false;
        // Only Video CD uses the MPEG-1 pack syntax.
        const auto sectors = muxtest::ReadSectors(bytes, c.sectorSize, c.format != SYSTEM_FORMAT_VCD, &ok);
        EXPECT_TRUE(ok) << "sector layout";
        if (c.systemHeaders) {
            for (size_t k = 0; k < sectors.size(); ++k) EXPECT_TRUE(sectors[k].systemHeader) << k;
        }
        // Every access unit arrives before it is decoded.
        for (size_t k = 0; k < sectors.size(); ++k)
            for (const auto& pk : sectors[k].packets)
                if (pk.pts) {
                    // A packet without a decoding time is decoded when it is presented, so the
                    // presentation time stands in for it. Both are compared with the clock of the
                    // pack that carries the packet.
                    EXPECT_GT(pk.dts ? pk.dtsValue : pk.ptsValue, sectors[k].scr) << k;
                }

        const Probe p = ProbePackets(out);
        EXPECT_EQ(CodecsOf(p), c.codecs) << p.text.substr(0, 2000);
        // Counts the streams that were really timed. Without it the loop would pass on a probe
        // that found no packets at all.
        int judged = 0;
        for (const auto& [index, times] : p.dts) {
            // Navigation packets are neither picture nor sound, so they are left out of the timing
            // checks. `at` throws if a packet names a stream that was not listed.
            if (p.codecs.at(index) == "dvd_nav_packet") continue;
            ++judged;
            ASSERT_GT(times.size(), 10u) << index;
            // Strictly rising: two packets with the same decoding time fail too.
            for (size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]) << index << " at " << i;
            // Two seconds of each stream.
            const double span = (times.back() - times.front()) / 90000.0;
            // The span runs from the first packet to the last, so it falls short by one packet: 50
            // pictures at 25 frames/s span 49 / 25 = 1.96 s. The limits leave room for that.
            EXPECT_GT(span, 1.7) << index;
            EXPECT_LT(span, 2.1) << index;
        }
        EXPECT_EQ(judged, 2) << p.text.substr(0, 2000);

        if (std::string(c.audioExt) == "pcm") {
            // The linear PCM decodes back to the very samples that went in.
            const auto back = TestDir() / (std::string(c.name) + ".back.pcm");
            ASSERT_TRUE(Ffmpeg("-i " + out.string() + " -map 0:a -f s16be " + back.string()));
            // Compared inside EXPECT_TRUE, so a mismatch does not print both buffers.
            EXPECT_TRUE(ReadAll(back) == ReadAll(audio));
        }
        // dvdauthor is optional: without it the other checks of the case still count.
        if (c.format == SYSTEM_FORMAT_DVD && HaveTool("dvdauthor")) {
            // dvdauthor takes the program stream as a title.
            const auto dvd = TestDir() / (std::string(c.name) + ".dvd");
            // Removes what an earlier run wrote, so dvdauthor does not add a title to an old disc
            // folder.
            std::filesystem::remove_all(dvd);
            std::string text;
            EXPECT_EQ(RunCommand("dvdauthor -o " + dvd.string() + " -t " + out.string(), &text), 0) << text;
            EXPECT_EQ(text.find("ERR"), std::string::npos) << text;
            // The extension is turned into a std::string first; comparing two char pointers would
            // compare addresses, not text.
            EXPECT_NE(text.find(std::string("Audio ch 0 format: ") + (c.audioExt == std::string("pcm") ? "pcm" : "mp2")),
                      std::string::npos)
                << text;
        }
    }
}

namespace {

// A grab stage that hands out one synthetic picture at whatever size it is started with.
class StillGrab : public CMediaGrab {
public:
    // The path is ignored. The timeline is a made-up non-null address that nothing in this class
    // dereferences, which is why releasing it does nothing.
    HRESULT BuildFileTimeline(const wchar_t*, int, IAMTimeline** t) override {
        *t = reinterpret_cast<IAMTimeline*>(0x1000);
        return S_OK;
    }
    void ReleaseFileTimeline(IAMTimeline*) override {}
    // Takes over the size asked for and makes the picture available again, so one object can serve
    // several sizes in turn.
    HRESULT StartVideo(IAMTimeline*, int w, int h, int, int, int, int, double) override {
        width_ = w;
        height_ = h;
        delivered_ = 0;
        return S_OK;
    }
    HRESULT GetFrameCount(IAMTimeline*, double, LONGLONG* n) override {
        *n = 1;
        return S_OK;
    }
    // With a null buffer this only reports the size, 704 * 480 * 4 = 1,351,680 bytes for example,
    // and does not use up the picture. The second request for data gets E_ABORT, in line with the
    // frame count of 1.
    HRESULT GetSample(BYTE* buffer, long* bytes) override {
        *bytes = width_ * height_ * 4;
        if (!buffer) return S_OK;
        if (delivered_ >= 1) return E_ABORT;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                BYTE* px = buffer + (static_cast<size_t>(y) * width_ + x) * 4;
                // At 704x480 the box covers x from 177 to 351 and y from 161 to 319. Outside it
                // the first two bytes are ramps across and down, and the third is a pattern of
                // 16-pixel squares everywhere.
                const bool box = x > width_ / 4 && x < width_ / 2 && y > height_ / 3 && y < height_ * 2 / 3;
                px[0] = static_cast<BYTE>(box ? 40 : x * 255 / width_);
                px[1] = static_cast<BYTE>(box ? 200 : y * 255 / height_);
                px[2] = static_cast<BYTE>(((x / 16 + y / 16) % 2) ? 180 : 60);
                px[3] = 0;
            }
        ++delivered_;
        return S_OK;
    }
    // Lets the same picture be fetched once more without a new start.
    HRESULT Restart() override {
        delivered_ = 0;
        return S_OK;
    }
    void Stop() override {}
    long Delivered() const override { return delivered_; }
    // Static, so that it can be handed over as a plain factory function.
    static CMediaGrab* Make() { return new StillGrab(); }

private:
    // Zero until StartVideo, so a size query before that would report 0 bytes.
    int width_ = 0, height_ = 0;
    long delivered_ = 0;
};

// A short motion track of the disc's kind, multiplexed by us, for the sequence item.
bool MotionTrack(bool svcd, const std::filesystem::path& out) {
    // The names are fixed, so each call replaces the streams of the one before; only the
    // multiplexed result at `out` is kept apart by the caller.
    const auto v = TestDir() / "track.es", a = TestDir() / "track.mp2";
    // Both argument strings end in a space because the output path is appended directly.
    const std::string video = svcd ? "-f lavfi -i testsrc2=size=480x480:rate=30000/1001 -t 1 -c:v mpeg2video -b:v 2M "
                                     "-maxrate 2.5M -bufsize 1835k -g 15 -f mpeg2video "
                                   : "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 1 -c:v mpeg1video -b:v 1150k "
                                     "-minrate 1150k -maxrate 1150k -bufsize 327680 -g 15 -f mpeg1video ";
    if (!Ffmpeg(video + v.string()) ||
        !Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 1 -c:a mp2 -b:a 224k -f mp2 " + a.string()))
        return false;
    CMpegSystemMuliplexer mux(svcd ? SYSTEM_FORMAT_SVCD : SYSTEM_FORMAT_VCD);
    return mux.Multiplex(WPath(v).c_str(), WPath(a).c_str(), WPath(out).c_str(), nullptr, nullptr) == ENCODE_ERR_NONE;
}

}  // namespace

TEST_F(MuxTool, StillsGoOntoVideoCdAndSuperVideoCd) {
    // Checked here and not in the fixture, because the other test does not need this tool.
    if (!HaveTool("vcdxbuild")) GTEST_SKIP() << "vcdxbuild missing";
    // The factory is a global setting. It has to be in place before the encoder runs, and it is
    // reset at the end so that later tests do not get the synthetic picture.
    SetMediaGrabFactory(StillGrab::Make);
    // What vcd-info reads back from the disc's segment table.
    struct { tag_STILL_FORMAT format; bool svcd; int height; const char* kind; } cases[] = {
        {STILL_FORMAT_SVCD_525, true, 480, "video: NTSC still,"}, {STILL_FORMAT_SVCD_625, true, 576, "video: PAL still,"},
        {STILL_FORMAT_VCD_525, false, 480, "video: NTSC still (lo+hires)"},
        {STILL_FORMAT_VCD_625, false, 576, "video: PAL still (lo+hires)"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.format);
        // One folder per format, emptied first, so a disc image left by an earlier run cannot
        // satisfy the check that disc.bin exists.
        const auto dir = TestDir() / ("still" + std::to_string(c.format));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto still = dir / "still.mpg";
        CMpegStillEncoder enc(c.format);
        // The picture need not exist, since StillGrab ignores the path it is given.
        ASSERT_EQ(enc.Encode(L"picture.png", WPath(still).c_str()), ENCODE_ERR_NONE) << enc.GetDirectShowErr();
        const Bytes bytes = ReadAll(still);
        ASSERT_EQ(bytes.size() % 2324, 0u);
        bool ok = false;
        const auto sectors = muxtest::ReadSectors(bytes, 2324, c.svcd, &ok);
        ASSERT_TRUE(ok) << "sector layout";
        if (c.svcd) {
            // One 704-wide I picture under stream id E1, and no program end code.
            const Bytes picture = muxtest::Demux(sectors, 0xE1);
            // The next checks index the sequence header, so a shorter stream has to stop the test
            // here.
            ASSERT_GT(picture.size(), 8u);
            // After the 4-byte start code come 12 bits of width and 12 of height. For 704x480 the
            // bytes are 2C 01 E0: 0x2C0 = 704 and 0x1E0 = 480.
            EXPECT_EQ((picture[4] << 4) | (picture[5] >> 4), 704);
            EXPECT_EQ(((picture[5] & 15) << 8) | picture[6], c.height);
            EXPECT_TRUE(muxtest::Demux(sectors, 0xE0).empty());
            for (const auto& s : sectors) EXPECT_FALSE(s.endCode);
        } else {
            // Sector 0 as fixed, then both resolutions with clocks one sector apart.
            uint8_t zero[2324];
            // Builds the expected first sector with the engine's own function; the file must start
            // with the very same bytes.
            mpegenc::vcd_still_sector0(zero);
            EXPECT_EQ(std::memcmp(bytes.data(), zero, sizeof zero), 0);
            // Starts at 1 because sector 0 was compared whole. 1200 units of 90 kHz are one sector
            // at 75 per second, and the clock runs on from the first picture into the second.
            for (size_t k = 1; k < sectors.size(); ++k) EXPECT_EQ(sectors[k].scr, 1200u * k);
            EXPECT_FALSE(muxtest::Demux(sectors, 0xE1).empty());
            EXPECT_FALSE(muxtest::Demux(sectors, 0xE2).empty());
            EXPECT_TRUE(sectors.back().endCode);
            // The high-resolution picture is 704 wide, twice the normal one.
            const Bytes high = muxtest::Demux(sectors, 0xE2);
            ASSERT_GT(high.size(), 8u);
            EXPECT_EQ((high[4] << 4) | (high[5] >> 4), 704);
            EXPECT_EQ(((high[5] & 15) << 8) | high[6], c.height);
        }
        const auto track = dir / "track.mpg";
        ASSERT_TRUE(MotionTrack(c.svcd, track));
        std::ofstream xml(dir / "disc.xml");
        // The file names in the description are relative, so vcdxbuild has to be run from inside
        // this folder.
        xml << "<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE videocd PUBLIC \"-//GNU//DTD VideoCD//EN\" \"http://www.gnu.org/software/vcdimager/videocd.dtd\">\n"
               "<videocd xmlns=\"http://www.gnu.org/software/vcdimager/1.0/\" class=\""
            << (c.svcd ? "svcd\" version=\"1.0\">" : "vcd\" version=\"2.0\">")
            << "<info><album-id>STILLS</album-id><volume-count>1</volume-count><volume-number>1</volume-number></info>"
               "<pvd><volume-id>STILLS</volume-id></pvd>"
               "<segment-items><segment-item src=\"still.mpg\" id=\"segment-still\"/></segment-items>"
               "<sequence-items><sequence-item src=\"track.mpg\" id=\"sequence-00\"/></sequence-items>"
               "<pbc><playlist id=\"lid-still\"><wait>-1</wait><play-item ref=\"sequence-00\"/><play-item ref=\"segment-still\"/></playlist></pbc>"
               "</videocd>\n";
        // Closing writes out what is still buffered; vcdxbuild would otherwise read an incomplete
        // description.
        xml.close();
        std::string text;
        // The && makes a failed cd show up as a nonzero status too.
        const int rc = RunCommand("cd " + dir.string() + " && vcdxbuild --cue-file=disc.cue --bin-file=disc.bin disc.xml", &text);
        EXPECT_EQ(rc, 0) << text;
        // Every complaint counts except the missing scan-offset user data of Super Video CD
        // pictures, which belongs to the video encoder, not to the multiplexer.
        std::istringstream lines(text);
        std::string line;
        // The exit status alone does not show warnings, so the output is searched line by line.
        // Only lines that mention "scan information" are let through.
        while (std::getline(lines, line))
            if (line.find("scan information") == std::string::npos) {
                EXPECT_TRUE(line.find("WARN") == std::string::npos && line.find("ERR") == std::string::npos) << line;
            }
        // vcd-info needs the image, so without it the case ends here.
        ASSERT_TRUE(std::filesystem::exists(dir / "disc.bin"));
        RunCommand("vcd-info --cue-file=" + (dir / "disc.cue").string(), &text);
        // The comma after "still" in the Super Video CD strings sets a single resolution apart
        // from "still (lo+hires)", so a disc with the wrong kind of segment does not match.
        EXPECT_NE(text.find(c.kind), std::string::npos) << text;
    }
    SetMediaGrabFactory(nullptr);
}
