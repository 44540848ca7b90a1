// Video CD tracks: the MPEG pack reader and its limits, the MPEG track's block layout, the
// track list's Video CD rules, and track 1 of a plain disc and of a disc with play-back
// control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/tests/mpeg_fixtures.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "platform/base/byteorder.h"

using mpegtest::StreamSpec;

namespace {

std::string WriteStream(const std::string& name, const StreamSpec& spec) {
    const std::string path = tracktest::ScratchPath(name);
    tracktest::WriteBytes(path, mpegtest::MakeStream(spec));
    return path;
}

// Reads count blocks from block first. It opens the track at its start and reads the earlier
// blocks one by one into a scratch buffer, so reaching a late block costs reads of all before it.
// The checks are not fatal, because the function returns a value.
std::vector<BYTE> ReadBlocks(CTrack& track, DWORD first, DWORD count) {
    std::vector<BYTE> out(static_cast<size_t>(count) * kBlockMode2);
    std::vector<BYTE> skip(kBlockMode2);
    DWORD n = 0;
    EXPECT_EQ(track.Open(), 0);
    for (DWORD i = 0; i < first; ++i) EXPECT_EQ(track.Read(skip.data(), 1, &n), 0);
    EXPECT_EQ(track.Read(out.data(), count, &n), 0);
    EXPECT_EQ(n, count);
    track.Close();
    return out;
}

// The pointer leads into the vector and is valid as long as that lives unchanged; the index is not
// checked.
const BYTE* Block(const std::vector<BYTE>& blocks, DWORD i) { return blocks.data() + static_cast<size_t>(i) * kBlockMode2; }

// Prints the eight sub-header bytes as two groups of four, since the header is stored twice in a
// sector. The text takes 23 characters and its terminator, well within the buffer.
std::string SubHeader(const BYTE* block) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X|%02X %02X %02X %02X", block[0], block[1], block[2], block[3],
                  block[4], block[5], block[6], block[7]);
    return text;
}

// Decodes one packed decimal byte: 0x59 gives 5 * 10 + 9 = 59.
int Bcd(BYTE b) { return (b >> 4) * 10 + (b & 15); }

}  // namespace

// Feeds one generated stream through the reader in three ways: pack by pack, through the stream
// records, and from a memory buffer. All must agree on the format and the pack size.
TEST(MpegReader, ReadsPackClassesAndStreamRecords) {
    StreamSpec spec;
    spec.stuffing = 3;  // stuffing before the audio frame header is not taken for its sync word
    const std::string path = WriteStream("reader.mpg", spec);
    CMpegFileReader reader;
    DWORD size = 0;
    // The reader's calls return 1 for success, unlike the tracks, where 0 is success.
    ASSERT_EQ(reader.Open(path.c_str(), &size), 1);
    EXPECT_EQ(size, 40u * 2324);

    BYTE pack[kMpegPackBytes];
    LONGLONG at = -1;
    // The first six packs already hold both header kinds, which the buffer check further down
    // depends on.
    const int expected[6] = {MPEG_PACK_VIDEO_HEADER, MPEG_PACK_VIDEO, MPEG_PACK_AUDIO_HEADER, MPEG_PACK_AUDIO,
                             MPEG_PACK_AUDIO, MPEG_PACK_VIDEO};
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(reader.NextPack(&at, pack), 1) << k;
        EXPECT_EQ(at, static_cast<LONGLONG>(k) * 2324);
        EXPECT_EQ(CMpegFileReader::ClassifyPack(pack), expected[k]) << k;
    }
    int vs = 0, vh = 0, as = 0, ah = 0;
    reader.SurveyStreams(&vs, &vh, &as, &ah);
    EXPECT_TRUE(vs && vh && as && ah);
    EXPECT_EQ(reader.IsMpeg1(), 1);
    DWORD video = 0, audio = 0;
    ASSERT_EQ(reader.GetPackSizes(&video, &audio), 1);
    EXPECT_EQ(video, 2324u);
    EXPECT_EQ(audio, 2324u);

    MpegVideoInfo v{};
    MpegAudioInfo a{};
    reader.ReadVideoInfo(&v);
    reader.ReadAudioInfo(&a);
    EXPECT_EQ(v.width, 352u);
    EXPECT_EQ(v.height, 288u);
    EXPECT_EQ(v.frameRateCode, 3u);
    EXPECT_EQ(v.aspectCode, 8u);
    EXPECT_EQ(v.bitRate, 1150000u);
    EXPECT_EQ(v.vbvBytes, 20u * 2048);
    // A pack of 2324 bytes less its 12-byte pack header and the packet's 6 bytes of start code and
    // length leaves 2306.
    EXPECT_EQ(v.packetLength, 2306u);
    EXPECT_EQ(v.vcdFormat, kVcdFormatPal);
    // These are raw header fields: layer value 2 stands for Layer II, sampling index 0 for 44.1
    // kHz and mode 0 for stereo.
    EXPECT_EQ(a.layerField, 2u);
    EXPECT_EQ(a.bitRate, 224000u);
    EXPECT_EQ(a.samplingIndex, 0u);
    EXPECT_EQ(a.mode, 0u);
    EXPECT_TRUE(CMpegFileReader::CheckVideo(v, nullptr));
    EXPECT_TRUE(CMpegFileReader::CheckAudio(a, nullptr));
    // The records carry their pack sizes without a query of the sizes before.
    CMpegFileReader fresh;
    ASSERT_EQ(fresh.Open(path.c_str(), &size), 1);
    fresh.ReadVideoInfo(&v);
    fresh.ReadAudioInfo(&a);
    EXPECT_EQ(v.packSize, 2324u);
    EXPECT_EQ(a.packSize, 2324u);

    // The same records from the stream's first bytes, as the streamed write sees them.
    const std::vector<uint8_t> bytes = tracktest::ReadBytes(path);
    MpegVideoInfo bv{};
    MpegAudioInfo ba{};
    // Six packs reach past the first audio header, which is pack 2 counted from 0. The later call
    // with two packs sees video alone and must return 0.
    ASSERT_EQ(CMpegFileReader::AnalyseBuffer(6 * 2324, bytes.data(), &bv, &ba), 1);
    EXPECT_EQ(bv.vcdFormat, kVcdFormatPal);
    EXPECT_EQ(bv.packSize, 2324u);
    EXPECT_EQ(ba.bitRate, 224000u);
    EXPECT_EQ(ba.packSize, 2324u);
    EXPECT_EQ(CMpegFileReader::AnalyseBuffer(2 * 2324, bytes.data(), &bv, &ba), 0) << "no audio yet";
}

// Checks which streams Init accepts, then what the scan makes of damaged but accepted files, and
// last that foreign and absent files are refused.
TEST(MpegTrack, InitChecksTheVideoCdLimits) {
    struct Case {
        const char* name;
        void (*change)(StreamSpec&);
        int result;
        int format;
    };
    // Each refused case changes one setting of the accepted PAL stream, so a refusal can be traced
    // to that setting. In the audio header, 0xB4 keeps 224 kbit/s but selects 48 kHz, and 0xC0
    // keeps 44.1 kHz but selects 256 kbit/s. The case "pal30" shows that picture height and frame
    // rate are judged together, since rate code 4 is accepted with 240 lines.
    const Case cases[] = {
        {"pal", [](StreamSpec&) {}, 0, kVcdFormatPal},
        {"ntsc", [](StreamSpec& s) { s.height = 240, s.rateCode = 4, s.aspect = 12; }, 0, kVcdFormatNtsc},
        {"film", [](StreamSpec& s) { s.height = 240, s.rateCode = 1, s.aspect = 1; }, 0, kVcdFormatFilm},
        {"mpeg2", [](StreamSpec& s) { s.mpeg2 = true; }, TRACKERR_WRONG_KIND, 0},
        {"48khz", [](StreamSpec& s) { s.audio2 = 0xB4; }, TRACKERR_WRONG_KIND, 0},
        {"mono", [](StreamSpec& s) { s.audio3 = 0xC4; }, TRACKERR_WRONG_KIND, 0},
        {"256kbit", [](StreamSpec& s) { s.audio2 = 0xC0; }, TRACKERR_WRONG_KIND, 0},
        {"layer3", [](StreamSpec& s) { s.audio1 = 0xFB; }, TRACKERR_WRONG_KIND, 0},
        {"wide", [](StreamSpec& s) { s.width = 480; }, TRACKERR_WRONG_KIND, 0},
        {"pal30", [](StreamSpec& s) { s.rateCode = 4; }, TRACKERR_WRONG_KIND, 0},
        {"bitrate", [](StreamSpec& s) { s.bitRate = 1200000; }, TRACKERR_WRONG_KIND, 0},
        {"aspect", [](StreamSpec& s) { s.aspect = 3; }, TRACKERR_WRONG_KIND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSpec spec;
        c.change(spec);
        const std::string path = WriteStream(std::string(c.name) + ".mpg", spec);
        CMpegTrack track;
        EXPECT_EQ(track.Init(path.c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(track.GetVideoFormat(), c.format);
            track.ScanAndClose(nullptr, nullptr);
            EXPECT_EQ(track.GetPackCount(), 40u);
        }
    }
    // Init checks only the stream's first packs; the scan counts the rest as they stand: a
    // pack without its start code is another pack, a last pack cut short is one too, and its
    // block holds what the file has of it, the rest zero.
    std::vector<uint8_t> whole = mpegtest::MakeStream(StreamSpec{});
    // 40 packs are 92960 bytes; without the last 1000, the final pack keeps 1324 of its 2324
    // bytes.
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 1000);
    std::vector<uint8_t> broken = whole;
    // Changes the last byte of the start code of pack 30, far behind the packs that Init looks at.
    broken[30 * 2324 + 3] = 0xB9;
    struct Damaged {
        const char* name;
        const std::vector<uint8_t>* bytes;
        DWORD packs;
    };
    for (const Damaged& d : {Damaged{"cut.mpg", &cut, 40}, Damaged{"broken.mpg", &broken, 40}}) {
        SCOPED_TRACE(d.name);
        const std::string path = tracktest::ScratchPath(d.name);
        tracktest::WriteBytes(path, *d.bytes);
        CMpegTrack track;
        ASSERT_EQ(track.Init(path.c_str()), 0);
        // The pack count stays 0 until ScanAndClose has run, so block counts are meaningful only
        // after the scan.
        EXPECT_EQ(track.GetPackCount(), 0u);
        track.ScanAndClose(nullptr, nullptr);
        EXPECT_EQ(track.GetPackCount(), d.packs);
        // The 75 extra blocks are 30 empty ones before the packs and 45 after them.
        EXPECT_EQ(track.GetBlockCount(), d.packs + 75);
        track.SetTrackNumber(2);
        // Pack 39 lies in block 69, behind the 30 leading empty blocks.
        const std::vector<BYTE> last = ReadBlocks(track, 30 + 39, 1);
        const size_t kept = d.bytes->size() - 39 * 2324;
        EXPECT_EQ(std::memcmp(last.data() + 8, d.bytes->data() + 39 * 2324, kept), 0);
        // For the cut file 1324 bytes are kept, so the remaining 1004 bytes of the 2336-byte block
        // must be zero; for the other file it is the 4 bytes behind a full pack.
        EXPECT_TRUE(std::all_of(last.begin() + 8 + static_cast<long>(kept), last.end(), [](BYTE x) { return x == 0; }));
    }
    const std::string text = tracktest::ScratchPath("text.mpg");
    tracktest::WriteBytes(text, std::vector<uint8_t>(50000, 'x'));
    CMpegTrack foreign;
    EXPECT_EQ(foreign.Init(text.c_str()), TRACKERR_WRONG_KIND);
    CMpegTrack absent;
    // A file that does not exist gives the same result as one of the wrong kind.
    EXPECT_EQ(absent.Init(tracktest::ScratchPath("absent.mpg").c_str()), TRACKERR_WRONG_KIND);
}

// Compares each block of a 1000-pack track with the source stream, then repeats the reads in other
// run lengths, and last changes and removes the source.
TEST(MpegTrack, BlocksFollowTheVideoCdLayout) {
    StreamSpec spec;
    spec.packs = 1000;
    const std::string path = WriteStream("long.mpg", spec);
    const std::vector<uint8_t> stream = tracktest::ReadBytes(path);
    CMpegTrack track;
    ASSERT_EQ(track.Init(path.c_str()), 0);
    track.ScanAndClose(nullptr, nullptr);
    EXPECT_EQ(track.GetBlockCount(), 1075u);
    // The byte size counts 2048 bytes for each block, although a block as read has 2336.
    EXPECT_EQ(track.GetByteSize(), 1075ull * 2048);
    EXPECT_EQ(track.GetBlockSize(), 2336u);
    EXPECT_EQ(track.GetDataOffset(), 8u);
    EXPECT_EQ(track.GetModeCode(), 17);
    char kindPath[300] = {};
    EXPECT_EQ(track.GetKind(kindPath), TRACK_KIND_MPEG);
    EXPECT_EQ(path, kindPath);
    track.SetTrackNumber(3);
    ASSERT_EQ(track.Prepare(nullptr), 0);

    const std::vector<BYTE> all = ReadBlocks(track, 0, 1075);
    // The last audio and the last video pack get a different sub-header from the others of their
    // kind, so their positions are found before the comparison.
    int lastVideo = -1, lastAudio = -1;
    for (int k = 0; k < 1000; ++k) {
        if (mpegtest::KindOf(k) == mpegtest::kAudio || mpegtest::KindOf(k) == mpegtest::kAudioHeader) lastAudio = k;
        if (mpegtest::KindOf(k) == mpegtest::kVideo || mpegtest::KindOf(k) == mpegtest::kVideoHeader) lastVideo = k;
    }
    for (DWORD i = 0; i < 1075; ++i) {
        const BYTE* b = Block(all, i);
        // The third byte of each group is the submode: 0x40 real time, 0x20 Form 2, 0x04 audio,
        // 0x02 video and 0x01 end of record. An empty block is therefore 0x60, an audio pack 0x64
        // and a video pack 0x62. The final block and the last pack of each stream add the
        // end-of-record bit, giving 0x61, 0x65 and 0x63.
        std::string want = "02 00 60 00|02 00 60 00";
        if (i == 1074) want = "02 00 61 00|02 00 61 00";
        if (i >= 30 && i < 1030) {
            const int k = static_cast<int>(i) - 30;
            const auto kind = mpegtest::KindOf(k);
            const bool audio = kind == mpegtest::kAudio || kind == mpegtest::kAudioHeader;
            const bool last = k == lastAudio || k == lastVideo;
            if (kind == mpegtest::kPadding) want = "02 00 60 00|02 00 60 00";
            else if (audio) want = last ? "02 01 65 7F|02 01 65 7F" : "02 01 64 7F|02 01 64 7F";
            else want = last ? "02 01 63 0F|02 01 63 0F" : "02 01 62 0F|02 01 62 0F";
            ASSERT_EQ(std::memcmp(b + 8, stream.data() + static_cast<size_t>(k) * 2324, 2324), 0) << i;
            // Eight sub-header bytes and 2324 of data leave four bytes of the 2336, which stay
            // zero.
            ASSERT_EQ(b[8 + 2324] | b[8 + 2325] | b[8 + 2326] | b[8 + 2327], 0) << i;
        } else {
            ASSERT_TRUE(std::all_of(b + 8, b + kBlockMode2, [](BYTE x) { return x == 0; })) << i;
        }
        ASSERT_EQ(SubHeader(b), want) << "block " << i;
    }
    // Reading in odd runs, or starting again part way, gives the same blocks.
    std::vector<BYTE> runs(all.size());
    ASSERT_EQ(track.Open(), 0);
    for (DWORD at = 0, n = 0; at < 1075; at += n) {
        // The run length depends on the position: 1 block at 0, 2 at 1, 4 at 3, 8 at 7 and so on,
        // so the reads cross the borders between empty blocks and packs at uneven places.
        const DWORD want = std::min<DWORD>(1075 - at, 1 + at % 37);
        ASSERT_EQ(track.Read(runs.data() + static_cast<size_t>(at) * kBlockMode2, want, &n), 0);
        ASSERT_EQ(n, want);
    }
    track.Close();
    EXPECT_EQ(runs, all);
    const std::vector<BYTE> tail = ReadBlocks(track, 500, 20);
    EXPECT_EQ(std::memcmp(tail.data(), Block(all, 500), tail.size()), 0);

    // A source that changed size since it was added is refused when the write is prepared.
    std::vector<uint8_t> longer = stream;
    // One more pack of zeros is enough; Init has run already, so Prepare has to notice the new
    // size itself.
    longer.resize(longer.size() + 2324);
    tracktest::WriteBytes(path, longer);
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
    std::filesystem::remove(path);
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
    // Once the file is gone, Prepare reports a changed source while Open has an error of its own.
    EXPECT_EQ(track.Open(), TRACKERR_OPEN);
}

// The window argument is handed back to the callback untouched, so the test passes its own record
// through it and collects the percentages there.
TEST(MpegTrack, ScanReportsProgressToTheWindow) {
    const std::string path = WriteStream("progress.mpg", StreamSpec{});
    CMpegTrack track;
    ASSERT_EQ(track.Init(path.c_str()), 0);
    struct Seen {
        std::vector<LONG_PTR> percents;
        int window = 0;
    } seen;
    track.ScanAndClose(
        [](void* window, DWORD message, ULONG_PTR wParam, LONG_PTR lParam) {
            auto* s = static_cast<Seen*>(window);
            EXPECT_EQ(message, 0x0400u + 200);
            EXPECT_EQ(wParam, 0u);
            s->percents.push_back(lParam);
        },
        &seen);
    EXPECT_EQ(track.GetPackCount(), 40u);
    ASSERT_FALSE(seen.percents.empty());
    // Progress starts above 0, ends at exactly 100 and does not go backwards; repeated values are
    // allowed.
    EXPECT_GE(seen.percents.front(), 1);
    EXPECT_EQ(seen.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.percents.begin(), seen.percents.end()));
}

// Covers the list's rules for both settings of play-back control: the first movie brings the Video
// CD track with it, audio cannot follow, and MPEG cannot join a list that began with audio.
TEST(VcdTrackList, MpegFilesMakeAVideoCd) {
    const std::string pal = WriteStream("list_pal.mpg", StreamSpec{});
    StreamSpec ntscSpec;
    ntscSpec.height = 240, ntscSpec.rateCode = 4;
    const std::string ntsc = WriteStream("list_ntsc.mpg", ntscSpec);
    const std::string wav = tracktest::MakeWav("list.wav", 2, 44100, 16, 2352 * 400);
    const std::string text = tracktest::ScratchPath("list.txt");
    tracktest::WriteBytes(text, std::vector<uint8_t>(9000, 'a'));

    for (int playback : {0, 1}) {
        SCOPED_TRACE(playback);
        CTrackList list;
        // The switch is set while the list is empty, as it decides which builder class becomes
        // track 1 when the first movie is added.
        list.SetPlaybackControl(playback);
        // A foreign file adds nothing, not even the Video CD track.
        EXPECT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, text.c_str()), TRACKERR_WRONG_KIND);
        EXPECT_EQ(list.GetTrackCount(), 0);
        ASSERT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, pal.c_str()), 0);
        // One call adds two tracks: the volume track at position 1 and the movie at 2.
        ASSERT_EQ(list.GetTrackCount(), 2);
        char name[300] = {};
        EXPECT_EQ(list.GetTrack(1)->GetKind(name), TRACK_KIND_VCD);
        EXPECT_STREQ(name, "VIDEO_CD");
        EXPECT_EQ(dynamic_cast<CVcdPbcBuilder*>(list.GetTrack(1)) != nullptr, playback == 1);
        EXPECT_EQ(list.GetTrack(2)->GetKind(nullptr), TRACK_KIND_MPEG);
        ASSERT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, ntsc.c_str()), 0);
        EXPECT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, wav.c_str()), TRACKLIST_ERR_AFTER_VCD);
        EXPECT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, text.c_str()), TRACKERR_WRONG_KIND);
        // The refused wave and text files leave the volume track and the two movies as they were.
        EXPECT_EQ(list.GetTrackCount(), 3);
        EXPECT_EQ(list.GetLogicalType(), 11);
        EXPECT_EQ(list.GetPhysicalType(), 3);
        int postGap = 0;
        EXPECT_EQ(list.GetPostGap(2, &postGap), 0);
        EXPECT_EQ(postGap, 150);
        if (!playback) {
            // The first movie's format tells the menu-segment maker whether it is NTSC.
            auto* vcd = dynamic_cast<CVcdBuilder*>(list.GetTrack(1));
            ASSERT_NE(vcd, nullptr);
            int total = 0;
            list.GetTotalBlocks(&total);
            DWORD settings[2] = {};
            vcd->MenuSegmentMaker().GetSettings(settings);
            EXPECT_EQ(settings[0], 1u) << "PAL first";
            // The NTSC movie moves to the front, and the setting has to follow at once from 1 to 0
            // without another AddTrack.
            ASSERT_EQ(list.MoveTrack(3, 2), 0);
            vcd->MenuSegmentMaker().GetSettings(settings);
            EXPECT_EQ(settings[0], 0u) << "NTSC first";
        }
    }
    CTrackList audio;
    ASSERT_EQ(audio.AddTrack(0, TRACK_KIND_WAVE, wav.c_str()), 0);
    EXPECT_EQ(audio.AddTrack(0, TRACK_KIND_MPEG, pal.c_str()), TRACKLIST_ERR_MPEG_FIRST);
    // The refusal must not leave a Video CD track behind.
    EXPECT_EQ(audio.GetTrackCount(), 1);
}

namespace {

// A list of a Video CD track and MPEG tracks of the given formats, laid out disc at once.
struct VcdDisc {
    CTrackList list;
    explicit VcdDisc(const std::vector<bool>& palTracks) {
        // The write mode is set before tracks are added; the start positions checked later assume
        // this layout.
        list.SetWriteMode(0);
        for (size_t i = 0; i < palTracks.size(); ++i) {
            StreamSpec spec;
            if (!palTracks[i]) spec.height = 240, spec.rateCode = 4;
            // Each movie is ten packs longer than the one before, so a start address taken from
            // the wrong track would not match by chance.
            spec.packs = 40 + static_cast<int>(i) * 10;
            const std::string path = WriteStream("disc" + std::to_string(i) + ".mpg", spec);
            // The first call also creates track 1, so the movie at index i becomes track i + 2. A
            // constructor cannot use the fatal assertions, hence EXPECT.
            EXPECT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, path.c_str()), 0);
        }
    }
    int Start(int i) {
        int s = 0;
        list.GetTrackStart(i, &s);
        return s;
    }
};

// The 2048 data bytes of sector n of a track image of 2336-byte sectors.
const BYTE* Data(const std::vector<BYTE>& image, DWORD n) { return image.data() + static_cast<size_t>(n) * kBlockMode2 + 8; }

}  // namespace

// Prepares a disc of three movies and reads track 1 sector by sector: the ISO 9660 descriptors,
// INFO.VCD at 150, ENTRIES.VCD at 151, and zeros wherever nothing belongs.
TEST(VcdBuilder, PlainTrackOneHoldsTheVolumeAndControlFiles) {
    VcdDisc disc({true, false, true});
    CTrackList& list = disc.list;
    ASSERT_EQ(list.GetTrackCount(), 4);
    ASSERT_EQ(list.Prepare(nullptr), 0);
    CTrack* one = list.GetTrack(1);
    EXPECT_EQ(one->GetBlockCount(), 750u);
    EXPECT_EQ(one->GetBlockSize(), 2336u);
    EXPECT_EQ(one->GetModeCode(), 17);
    // Read one sector more than the track holds: it comes back zero.
    const std::vector<BYTE> image = ReadBlocks(*one, 0, 751);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(dynamic_cast<CMpegTrack*>(list.GetTrack(i))->GetTrackNumber(), i);

    // The primary volume descriptor: CD-XA, "CD-RTOS CD-BRIDGE".
    const BYTE* pvd = Data(image, 16);
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(std::memcmp(pvd + 1, "CD001", 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 8), 17), "CD-RTOS CD-BRIDGE");
    EXPECT_EQ(std::memcmp(pvd + 1024, "CD-XA001", 8), 0);

    const BYTE* info = Data(image, 150);
    // Submode 0x89 is data (0x08) with end of record (0x01) and end of file (0x80), as each of
    // these files fills a single sector.
    EXPECT_EQ(SubHeader(info - 8), "00 00 89 00|00 00 89 00");
    EXPECT_EQ(std::memcmp(info, "VIDEO_CD", 8), 0);
    EXPECT_EQ(info[8], 1);
    EXPECT_EQ(info[9], 1);
    EXPECT_EQ(info[27], 1);
    EXPECT_EQ(info[29], 1);
    EXPECT_EQ(info[30], 0x05) << "tracks 2 and 4 are PAL";
    // Bit 0 stands for track 2, bit 1 for track 3 and bit 2 for track 4. PAL, NTSC, PAL therefore
    // gives 1 + 4 = 5.
    EXPECT_EQ(info[51], 8);
    const BYTE* entries = Data(image, 151);
    EXPECT_EQ(SubHeader(entries - 8), "00 00 89 00|00 00 89 00");
    EXPECT_EQ(std::memcmp(entries, "ENTRYVCD", 8), 0);
    EXPECT_EQ(entries[10] << 8 | entries[11], 3);
    for (int i = 2; i <= 4; ++i) {
        const BYTE* e = entries + 12 + 4 * (i - 2);
        // Disc times count from 150 sectors before block 0, hence the added 150. Track 2 starts at
        // 1050, so its entry is 1200 sectors, or 00:16:00 at 75 sectors a second.
        const int at = disc.Start(i) + 150;
        EXPECT_EQ(Bcd(e[0]), i);
        EXPECT_EQ(Bcd(e[1]) * 4500 + Bcd(e[2]) * 75 + Bcd(e[3]), at) << i;
    }
    EXPECT_EQ(disc.Start(2), 150 + 750 + 150) << "track 1, its post-gap and track 2's pre-gap";
    // Nothing between the directories and INFO.VCD, nothing after ENTRIES.VCD.
    // The four directories follow the descriptors and path tables; nothing more up to 150.
    const DWORD root = pvd[158] | pvd[159] << 8;
    EXPECT_EQ(pvd[140] | pvd[141] << 8, 18) << "path table after the descriptor set";
    // A record for the root has 34 bytes, and the CD-XA field adds 14, which makes 48.
    EXPECT_EQ(Data(image, root)[0], 48) << "root directory's own record with its XA field";
    // The compared range begins 8 bytes before the data and covers the whole 2336-byte sector, so
    // an empty sector has to have a zero sub-header as well.
    for (DWORD n = root + 4; n < 150; ++n)
        ASSERT_TRUE(std::all_of(Data(image, n) - 8, Data(image, n) + 2328, [](BYTE b) { return b == 0; })) << n;
    for (DWORD n = 152; n < 751; ++n)
        ASSERT_TRUE(std::all_of(Data(image, n) - 8, Data(image, n) + 2328, [](BYTE b) { return b == 0; })) << n;
    for (DWORD n = 0; n < 16; ++n)
        ASSERT_TRUE(std::all_of(Data(image, n) - 8, Data(image, n) + 2328, [](BYTE b) { return b == 0; })) << n;

    EXPECT_EQ(list.CleanupTracks(0), 0);
    // Cleanup releases the image but keeps the track in the list, so the pointer taken earlier can
    // still be used.
    EXPECT_EQ(dynamic_cast<CVcdBuilder*>(one)->GetImage(), nullptr);
}

// With the play-back-control record's mode on, the plain builder makes a Video CD 2.0 whose
// menu still (generated into a temporary file in the record's folder) is segment item 1.
TEST(VcdBuilder, PlaybackControlRecordMakesAMenuDisc) {
    // The second movie is NTSC in both rounds, so the picture format of the menu has to come from
    // the first one.
    for (bool pal : {false, true}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        VcdDisc disc({pal, false});
        auto* vcd = dynamic_cast<CVcdBuilder*>(disc.list.GetTrack(1));
        ASSERT_NE(vcd, nullptr);
        const std::string folder = tracktest::ScratchDir() + "/pbcmenu";
        // The folder is emptied first; otherwise leftovers of an earlier run would spoil the check
        // at the end that nothing remains in it.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        VcdPbcRecord record{};
        record.mode = 1;
        std::snprintf(record.folder, sizeof record.folder, "%s", folder.c_str());
        // The record has to be set before Prepare, which builds the menu and its control files
        // from it.
        vcd->SetPbcRecord(&record);
        VcdPbcRecord back{};
        vcd->GetPbcRecord(&back);
        EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
        ASSERT_EQ(disc.list.Prepare(nullptr), 0);
        EXPECT_EQ(vcd->GetBlockCount(), 750u) << "the other tracks keep their places";
        std::vector<BYTE> image(static_cast<size_t>(751) * kBlockMode2);
        DWORD n = 0;
        ASSERT_EQ(vcd->Open(), 0);
        ASSERT_EQ(vcd->Read(image.data(), 751, &n), 0);

        const BYTE* info = Data(image, 150);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info), 8), "VIDEO_CD");
        EXPECT_EQ(info[8], 2);
        EXPECT_EQ(info[9], 0);
        const DWORD psdSize = plat::GetBe32(info + 44);
        // The menu takes 20 bytes and 2 for each of two choices, each play list 16 and the end
        // list 8, so 24 + 32 + 8 = 64 bytes.
        EXPECT_EQ(psdSize, 24u + 2 * 16 + 8) << "menu of two choices, two play lists, end list";
        // The segment's address is a packed decimal disc time: 225 + 150 = 375 sectors, which is 5
        // seconds.
        EXPECT_EQ(std::vector<BYTE>(info + 48, info + 51), (std::vector<BYTE>{0x00, 0x05, 0x00})) << "sector 225";
        EXPECT_EQ(plat::GetBe16(info + 52), 3u);
        EXPECT_EQ(plat::GetBe16(info + 54), 1u);
        // PAL and NTSC stills differ by the bit 0x10.
        EXPECT_EQ(info[56], pal ? 0x14 : 0x04) << "a still picture without sound";
        EXPECT_EQ(Data(image, 151)[8], 2) << "ENTRIES.VCD of version 2";

        const BYTE* lot = Data(image, 152);
        // After two zero bytes come the list offsets in units of 8 bytes: the menu at 0, the play
        // lists at 24 / 8 = 3 and 40 / 8 = 5. The end list at 7 has no entry here, and unused
        // entries are 0xFFFF.
        EXPECT_EQ(std::vector<BYTE>(lot, lot + 10), (std::vector<BYTE>{0, 0, 0, 0, 0, 3, 0, 5, 0xFF, 0xFF}));
        // LOT.VCD fills 32 sectors, 152 to 183, whatever it holds, which puts the PSD at 184.
        EXPECT_EQ(Data(image, 183)[2047], 0xFF);
        const BYTE* psd = Data(image, 184);
        EXPECT_EQ(psd[0], 0x18);
        EXPECT_EQ(psd[2], 2);
        // Item numbers from 1000 up mean segment items, while small numbers mean tracks, as in the
        // play lists below.
        EXPECT_EQ(plat::GetBe16(psd + 18), 1000u) << "shows segment item 1";
        EXPECT_EQ(plat::GetBe16(psd + 20), 3u);
        EXPECT_EQ(plat::GetBe16(psd + 22), 5u);
        for (int k = 0; k < 2; ++k) {
            // The play lists follow the 24-byte menu at 16 bytes each. They carry list numbers 2
            // and 3 and play tracks 2 and 3, so one expression serves both fields.
            const BYTE* list = psd + 24 + 16 * k;
            EXPECT_EQ(list[0], 0x10) << k;
            EXPECT_EQ(plat::GetBe16(list + 2), static_cast<DWORD>(k + 2)) << k;
            EXPECT_EQ(plat::GetBe16(list + 6), k == 0 ? 5u : 7u) << "next entry, then the end list";
            EXPECT_EQ(plat::GetBe16(list + 8), 0u) << "returns to the menu";
            EXPECT_EQ(plat::GetBe16(list + 14), static_cast<DWORD>(k + 2)) << "plays its track";
        }
        EXPECT_EQ(psd[56], 0x1F);
        // The first byte behind the 64 used ones is filler of 0xFF.
        EXPECT_EQ(psd[psdSize], 0xFF);

        // The segment: Form 2 video sectors of stream E1 behind a system header, padding to
        // the 150th, which ends the file and the program stream.
        const BYTE* first = Data(image, 225) - 8;
        EXPECT_EQ(std::vector<BYTE>(first, first + 4), (std::vector<BYTE>{1, 2, 0x62, 0x1F}));
        EXPECT_EQ(std::vector<BYTE>(first + 8, first + 12), (std::vector<BYTE>{0, 0, 1, 0xBA}));
        // The system header follows the 12-byte pack header directly: 8 bytes of sub-header and 12
        // of pack header put it at 20.
        EXPECT_EQ(std::vector<BYTE>(first + 20, first + 24), (std::vector<BYTE>{0, 0, 1, 0xBB}));
        // The picture's sequence header behind the first packet's header: 352 × 288 or 240.
        EXPECT_EQ(std::vector<BYTE>(first + 48, first + 55),
                  (std::vector<BYTE>{0, 0, 1, 0xB3, 0x16, static_cast<BYTE>(pal ? 0x01 : 0x00),
                                     static_cast<BYTE>(pal ? 0x20 : 0xF0)}));
        // The segment starts at 225 and has 150 sectors, so 374 is its last. Its submode 0xE2 is
        // 0x62 with the end-of-file bit 0x80 added.
        const BYTE* last = Data(image, 374) - 8;
        EXPECT_EQ(last[2], 0xE2) << "end of file";
        // The program end code takes the last four of the sector's 2324 data bytes.
        EXPECT_EQ(std::vector<BYTE>(last + 8 + 2320, last + 8 + 2324), (std::vector<BYTE>{0, 0, 1, 0xB9}));
        for (DWORD s = 375; s < 750; ++s)
            ASSERT_TRUE(std::all_of(Data(image, s) - 8, Data(image, s) + 2328, [](BYTE b) { return b == 0; })) << s;

        EXPECT_EQ(disc.list.CleanupTracks(0), 0);
        EXPECT_EQ(vcd->GetImage(), nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the temporary segment file is removed";
    }
}

namespace {

// A prepared play-back-control folder: control files of the given sizes and segment items.
struct PbcFolder {
    std::string root;
    PbcFolder(const std::string& name, size_t psdBytes, size_t lotBytes, const std::vector<int>& items,
              uint8_t itemStream = 0xE0) {
        // An old folder is removed first, as items left from an earlier run would be found along
        // with the new ones.
        root = tracktest::ScratchDir() + "/" + name;
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/VCD");
        std::filesystem::create_directories(root + "/SEGMENT");
        // Each control file is filled with its own letter, so a sector of the image shows which
        // file it was copied from.
        File("VCD/INFO.VCD", 2048, 'I');
        File("VCD/ENTRIES.VCD", 2048, 'E');
        File("VCD/LOT.VCD", lotBytes, 'L');
        File("VCD/PSD.VCD", psdBytes, 'P');
        for (int n : items) {
            // 150 packs; the stream's identifier at byte 15 of every pack but the first.
            std::vector<uint8_t> item(150 * 2324, static_cast<uint8_t>(n));
            for (int k = 0; k < 150; ++k) {
                uint8_t* p = &item[static_cast<size_t>(k) * 2324];
                // A system header start code goes into the first pack and a packet of the chosen
                // stream into the others, which lets the test tell their sub-headers apart. The
                // rest of the item holds its number, by which a copied sector can be recognised.
                p[12] = 0, p[13] = 0, p[14] = 1, p[15] = k == 0 ? 0xBB : itemStream;
            }
            char file[32];
            std::snprintf(file, sizeof file, "SEGMENT/ITEM%04d.DAT", n);
            tracktest::WriteBytes(root + "/" + file, item);
        }
    }
    void File(const std::string& name, size_t bytes, uint8_t fill) {
        tracktest::WriteBytes(root + "/" + name, std::vector<uint8_t>(bytes, fill));
    }
    // Fills the record with one value per track from word 1 and another from word 100. Three
    // tracks give 0, 3000, 4000 and 1000, 700, 700.
    VcdLayoutRecord Layout(DWORD tracks) const {
        VcdLayoutRecord r{};
        r.words[0] = tracks;
        for (DWORD k = 1; k <= tracks; ++k) {
            r.words[k] = k == 1 ? 0 : 3000 + (k - 2) * 1000;
            r.words[99 + k] = k == 1 ? 1000 : 700;
        }
        std::snprintf(r.folder, sizeof r.folder, "%s", root.c_str());
        return r;
    }
};

}  // namespace

// Tries folders with different PSD sizes and item sets, and checks where the segment items begin
// and the used area ends.
TEST(VcdPbcBuilder, LayoutComesFromThePreparedFolder) {
    struct Case {
        const char* name;
        size_t psd;
        std::vector<int> items;
        int result;
        DWORD first, end;
    };
    // The PSD begins at sector 184. With 41 sectors it ends just before 225, where the items can
    // start; one byte more needs sector 225 itself, and the items move by 75 to 300. Each item
    // takes 150 sectors, so two items from 225 end at 525. In "gap" the missing number 3 ends the
    // search, and items 4 and 5 do not count.
    const Case cases[] = {
        {"psd3000", 3000, {1, 2}, 0, 225, 525},
        {"psd1", 1, {1}, 0, 225, 375},
        {"psd41sectors", 41 * 2048, {1}, 0, 225, 375},
        {"psd42sectors", 41 * 2048 + 1, {1}, 0, 300, 450},
        {"gap", 2048, {1, 2, 4, 5}, 0, 225, 525},
        {"noitems", 2048, {}, VCDERR_LAYOUT, 225, 225},
        {"nopsd", 0, {1}, VCDERR_LAYOUT, 225, 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PbcFolder folder(c.name, c.psd, 65536, c.items);
        // The constructor wrote an empty PSD; it is deleted here to test a file that is absent,
        // while the empty file has its own check after the loop.
        if (c.psd == 0) std::filesystem::remove(folder.root + "/VCD/PSD.VCD");
        CVcdPbcBuilder builder;
        const VcdLayoutRecord layout = folder.Layout(3);
        EXPECT_EQ(builder.SetVcdLayout(&layout), c.result);
        // First sector and end are set even where the layout is refused, so they do not show that
        // it succeeded; only the return value does.
        EXPECT_EQ(builder.GetFirstSegmentSector(), c.first);
        EXPECT_EQ(builder.GetEnd(), c.end);
        // The track runs on for 150 sectors behind the last item.
        EXPECT_EQ(builder.GetBlockCount(), c.end + 150);
    }
    // An empty control file counts as missing.
    PbcFolder empty("emptylot", 3000, 0, {1});
    CVcdPbcBuilder builder;
    const VcdLayoutRecord layout = empty.Layout(2);
    EXPECT_EQ(builder.SetVcdLayout(&layout), VCDERR_LAYOUT);
}

// Follows one prepared folder from layout to reading, checks the copied sectors and their filler,
// and then breaks a source file to see the read fail.
TEST(VcdPbcBuilder, CopiesControlFilesAndSegmentItems) {
    PbcFolder folder("copy", 3000, 5000, {1, 2}, 0xE2);
    CVcdPbcBuilder builder;
    EXPECT_EQ(builder.Prepare(nullptr), VCDERR_LAYOUT) << "no layout yet";
    const VcdLayoutRecord layout = folder.Layout(3);
    ASSERT_EQ(builder.SetVcdLayout(&layout), 0);
    ASSERT_EQ(builder.Prepare(nullptr), 0);
    ASSERT_EQ(builder.Prepare(nullptr), 0) << "built once";
    // Two items end at 225 + 300 = 525, and the 150 sectors behind them make 675.
    ASSERT_EQ(builder.GetBlockCount(), 675u);
    // Runs of odd sizes across the segment boundaries give the same sectors as one read.
    const std::vector<BYTE> image = ReadBlocks(builder, 0, 675);
    std::vector<BYTE> runs(image.size());
    ASSERT_EQ(builder.Open(), 0);
    for (DWORD at = 0, n = 0; at < 675; at += n) {
        // The first run takes 28 sectors and the next ones 25. The run from 203 to 227 crosses the
        // start of item 1 at 225, the one from 353 to 377 the start of item 2, and the one from
        // 503 to 527 the end of the items.
        const DWORD want = std::min<DWORD>(675 - at, 28 - at % 5);
        ASSERT_EQ(builder.Read(runs.data() + static_cast<size_t>(at) * kBlockMode2, want, &n), 0);
    }
    EXPECT_EQ(runs, image);

    EXPECT_EQ(Data(image, 150)[0], 'I');
    EXPECT_EQ(Data(image, 151)[2047], 'E');
    EXPECT_EQ(SubHeader(Data(image, 152) - 8), "00 00 89 00|00 00 89 00");
    // LOT.VCD of 5000 bytes: two sectors and a part, the rest 0xFF up to sector 183.
    EXPECT_EQ(Data(image, 154)[903], 'L');
    EXPECT_EQ(Data(image, 154)[904], 0xFF);
    EXPECT_EQ(Data(image, 183)[0], 0xFF);
    // 3000 bytes are one sector and 952 bytes. Unlike LOT.VCD, the PSD is filled up just to the
    // end of its last sector, and the sectors from there to the first item are zero.
    EXPECT_EQ(Data(image, 185)[951], 'P');
    EXPECT_EQ(Data(image, 185)[952], 0xFF);
    EXPECT_EQ(Data(image, 186)[0], 0) << "past the PSD";
    // Segment items: sector 0 holds the system header, the rest stream E2.
    for (DWORD item = 0; item < 2; ++item) {
        const DWORD first = 225 + item * 150;
        EXPECT_EQ(SubHeader(Data(image, first) - 8), "01 02 62 1F|01 02 62 1F");
        EXPECT_EQ(SubHeader(Data(image, first + 1) - 8), "01 03 62 3F|01 03 62 3F");
        // The last sector of each item adds end of file (0x80) and end of record (0x01) to submode
        // 0x62, which gives 0xE3.
        EXPECT_EQ(SubHeader(Data(image, first + 149) - 8), "01 03 E3 3F|01 03 E3 3F");
        // Byte 100 lies behind the start codes that the folder wrote, so it still holds the item's
        // number.
        EXPECT_EQ(Data(image, first)[100], item + 1);
        EXPECT_EQ(Data(image, first + 149)[2323], item + 1);
        // Byte 2324 is the first one behind the item's data, where the sector's last four bytes
        // begin.
        EXPECT_EQ(Data(image, first + 149)[2324], 0);
    }
    for (DWORD n = 525; n < 675; ++n)
        ASSERT_TRUE(std::all_of(Data(image, n) - 8, Data(image, n) + 2328, [](BYTE b) { return b == 0; })) << n;

    // A segment item that went away fails the read.
    std::filesystem::remove(folder.root + "/SEGMENT/ITEM0002.DAT");
    std::vector<BYTE> buffer(28 * kBlockMode2);
    DWORD n = 0;
    ASSERT_EQ(builder.Open(), 0);
    // Thirteen reads of 28 sectors cover 364. The next one, 364 to 391, begins in item 1 and runs
    // into item 2, and has to fail as a whole.
    for (int k = 0; k < 13; ++k) ASSERT_EQ(builder.Read(buffer.data(), 28, &n), 0) << k;  // sectors 0-363
    EXPECT_EQ(builder.Read(buffer.data(), 28, &n), VCDERR_MENU_SEGMENT) << "item 2 starts at 375";
    // Cleanup has to succeed even after a failed read and without a Close before it.
    EXPECT_EQ(builder.Cleanup(0), 0);
}
