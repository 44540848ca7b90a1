/*
 * Runs wave, AIFF and CD-DA tracks through Init, Prepare, Open, Read, Close and Cleanup, and
 * checks block counts, return codes and the exact bytes that come out. The wave tests write small
 * files with a known byte pattern into a scratch place and read them back in runs of 2352-byte
 * blocks. The CD-DA tests use no hardware: a marker built in memory names a drive letter and
 * sectors, and a fake registry and drive answer for them. That drive fills each sector with the
 * low byte of its number and logs each audio call as one character, so content and call order can
 * both be checked. Tests that need sox are skipped where it is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/wavetrack.h"

using namespace tracktest;

namespace {

// Reads the track from Open to the first Read that reports no blocks. Use it for tracks that stop
// at their end: an extracted CD-DA track goes on reporting the full run past its end, so this loop
// would not finish. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value.
std::vector<uint8_t> ReadAll(CTrack& track, DWORD run) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(run * kBlockRaw);
    EXPECT_EQ(track.Open(), 0);
    for (;;) {
        // Reset on each pass, so a Read that fails without setting the count ends the loop.
        DWORD got = 0;
        EXPECT_EQ(track.Read(buffer.data(), run, &got), 0);
        if (got == 0) break;
        // The count is in blocks, not bytes. A short last run copies just its valid blocks and
        // leaves the zero filling behind.
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * kBlockRaw);
    }
    track.Close();
    return out;
}

}  // namespace

TEST(WaveTrack, RefusesFormatsOtherThanCdAudio) {
    struct Case { const char* name; uint16_t channels; uint32_t rate; uint16_t bits; uint16_t tag; int rc; };
    // Each of the first three cases departs from 44100 Hz, stereo, 16 bits in one value and is
    // unsupported. The last has those values right but a format tag other than 1 (PCM), and that
    // makes the file invalid instead.
    const Case cases[] = {
        {"r48k.wav", 2, 48000, 16, 1, TRACKERR_UNSUPPORTED_AUDIO},
        {"mono.wav", 1, 44100, 16, 1, TRACKERR_UNSUPPORTED_AUDIO},
        {"8bit.wav", 2, 44100, 8, 1, TRACKERR_UNSUPPORTED_AUDIO},
        {"float.wav", 2, 44100, 16, 3, TRACKERR_INVALID_AUDIO},
    };
    for (const Case& c : cases) {
        std::string path = MakeWav(c.name, c.channels, c.rate, c.bits, 2352 * 4, c.tag);
        CWaveTrack track;
        EXPECT_EQ(track.Init(path.c_str()), c.rc) << c.name;
    }
    std::string text = ScratchPath("notes.wav");
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
    CWaveTrack track;
    EXPECT_EQ(track.Init(text.c_str()), TRACKERR_INVALID_AUDIO);
    // The same object takes another Init after a failed one. A file that cannot be opened has a
    // code of its own, apart from one whose contents are wrong.
    EXPECT_EQ(track.Init(ScratchPath("missing.wav").c_str()), TRACKERR_AUDIO_OPEN);

    // Through the track list, an unsupported format keeps its own code.
    CTrackList list;
    // Uses the 48 kHz file that the loop above wrote, so this check has to stay after it.
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, ScratchPath("r48k.wav").c_str()),
              TRACKERR_UNSUPPORTED_AUDIO);
}

TEST(WaveTrack, SoxFixturesAreRefusedOrAccepted) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    struct Case { const char* name; uint32_t rate; int channels; int bits; int rc; };
    const Case cases[] = {
        {"cd.wav", 44100, 2, 16, 0},
        {"cd.aiff", 44100, 2, 16, 0},
        {"s48.wav", 48000, 2, 16, TRACKERR_UNSUPPORTED_AUDIO},
        {"s48.aiff", 48000, 2, 16, TRACKERR_UNSUPPORTED_AUDIO},
        {"smono.wav", 44100, 1, 16, TRACKERR_UNSUPPORTED_AUDIO},
        {"smono.aiff", 44100, 1, 16, TRACKERR_UNSUPPORTED_AUDIO},
        {"s8.wav", 44100, 2, 8, TRACKERR_UNSUPPORTED_AUDIO},
        {"s8.aiff", 44100, 2, 8, TRACKERR_UNSUPPORTED_AUDIO},
    };
    for (const Case& c : cases) {
        // One block holds 588 stereo 16-bit frames, since 588 * 4 = 2352 bytes. 588 * 5 frames
        // therefore give the accepted files exactly 5 blocks.
        std::string path = SoxTone(c.name, 588 * 5, c.rate, c.channels, c.bits);
        ASSERT_FALSE(path.empty()) << c.name;
        CWaveTrack track;
        EXPECT_EQ(track.Init(path.c_str()), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(track.GetBlockCount(), 5u) << c.name;
        }
    }
}

TEST(WaveTrack, WavReadsWholeBlocksAndZeroFills) {
    // 10 blocks and 100 bytes: the partial block is not written.
    std::string path = MakeWav("ten.wav", 2, 44100, 16, 2352 * 10 + 100);
    CWaveTrack track;
    ASSERT_EQ(track.Init(path.c_str()), 0);
    EXPECT_EQ(track.GetBlockCount(), 10u);
    EXPECT_EQ(track.GetKind(nullptr), TRACK_KIND_WAVE);
    EXPECT_EQ(track.GetModeCode(), 0);
    EXPECT_EQ(track.GetDataOffset(), 0u);
    EXPECT_EQ(track.GetBlockSize(), 2352u);
    EXPECT_TRUE(track.IsPlayable());

    // Filled with a non-zero value so that zeros found later must have been written by Read.
    std::vector<uint8_t> buffer(4 * kBlockRaw, 0xEE);
    ASSERT_EQ(track.Open(), 0);
    DWORD got = 0;
    ASSERT_EQ(track.Read(buffer.data(), 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[0], 3);  // first data byte of the pattern
    EXPECT_EQ(buffer[1], 10);
    // This run delivers blocks 4 to 7. The next one finds just blocks 8 and 9, reports 2, and must
    // clear the other half of the buffer.
    ASSERT_EQ(track.Read(buffer.data(), 4, &got), 0);
    ASSERT_EQ(track.Read(buffer.data(), 4, &got), 0);
    EXPECT_EQ(got, 2u);
    for (size_t i = 2 * kBlockRaw; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
    // The tail is already zero from the short read, so the buffer is filled again to show that a
    // read at the end clears all four blocks.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(track.Read(buffer.data(), 4, &got), 0);
    EXPECT_EQ(got, 0u);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0);
    // Close and Open start again at block 0.
    track.Close();
    ASSERT_EQ(track.Open(), 0);
    ASSERT_EQ(track.Read(buffer.data(), 1, &got), 0);
    EXPECT_EQ(buffer[0], 3);
    track.Close();

    // A range of blocks 2..4 reads from block 2.
    EXPECT_EQ(track.SetRange(2, 4), 3u);
    // The last block of the file is number 9, so an end of 10 is one too far. The call then
    // returns the count of the range still in force.
    EXPECT_EQ(track.SetRange(5, 10), 3u);  // out of the file: unchanged
    std::vector<uint8_t> range = ReadAll(track, 2);
    ASSERT_EQ(range.size(), 3 * kBlockRaw);
    // Byte i of the pattern is i * 7 + 3, cut to eight bits. Block 2 starts at byte 4704, and 4704
    // * 7 + 3 = 32931, which leaves 163.
    EXPECT_EQ(range[0], static_cast<uint8_t>(2 * 2352 * 7 + 3));
    DWORD whole = 0;
    // The whole count ignores the range: it stays 10 while the range holds 3.
    track.GetWholeBlockCount(&whole);
    EXPECT_EQ(whole, 10u);
}

TEST(WaveTrack, PrepareNoticesAChangedFile) {
    std::string path = MakeWav("grow.wav", 2, 44100, 16, 2352 * 3);
    CWaveTrack track;
    ASSERT_EQ(track.Init(path.c_str()), 0);
    EXPECT_EQ(track.Prepare(nullptr), 0);
    // Writes the same name again with one block more, behind the back of a track that was set up
    // for three.
    MakeWav("grow.wav", 2, 44100, 16, 2352 * 4);
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
    // A source removed or no longer readable as audio has changed too.
    std::remove(path.c_str());
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
}

TEST(WaveTrack, AiffSamplesComeOutLittleEndian) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    std::string aiff = SoxTone("tone.aiff", 588 * 7 + 100);
    ASSERT_FALSE(aiff.empty());
    std::string raw = ScratchPath("tone.raw");
    // sox itself supplies the reference: the same samples without a header, signed 16-bit, low
    // byte first.
    ASSERT_TRUE(Sox(aiff + " -t raw -e signed -b 16 -L " + raw));
    std::vector<uint8_t> expected = ReadBytes(raw);
    // Cuts the 100 frames (400 bytes) after block 7, which the track does not deliver either.
    expected.resize(7 * kBlockRaw);

    CWaveTrack track;
    ASSERT_EQ(track.Init(aiff.c_str()), 0);
    EXPECT_TRUE(track.IsAiff());
    EXPECT_EQ(track.GetBlockCount(), 7u);
    // Runs of 3 split the 7 blocks as 3, 3 and 1; the WAV below is read as 5 and 2. The bytes must
    // not depend on the run length.
    EXPECT_EQ(ReadAll(track, 3), expected);

    // The same tone as WAV reads the same bytes.
    std::string wav = ScratchPath("tone.wav");
    ASSERT_TRUE(Sox(aiff + " " + wav));
    CWaveTrack wavTrack;
    ASSERT_EQ(wavTrack.Init(wav.c_str()), 0);
    EXPECT_EQ(ReadAll(wavTrack, 5), expected);
}

TEST(WaveTrack, AiffChunkOfOddSizeBeforeSound) {
    std::vector<uint8_t> v;
    // Counts bytes of sound, not samples: 4704 bytes are 1176 stereo frames, or two blocks.
    const uint32_t samples = 2352 * 2;
    v.insert(v.end(), {'F', 'O', 'R', 'M'});
    PutBe(v, 0, 4);  // not checked
    v.insert(v.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
    // The 18 bytes of COMM are channels (2), frames (4), bits (2) and the sample rate (10).
    PutBe(v, 18, 4);
    PutBe(v, 2, 2);
    PutBe(v, samples / 4, 4);
    PutBe(v, 16, 2);
    // The rate is an 80-bit extended float. Exponent 0x400E less the bias 16383 is 15, so the top
    // 16 bits of the mantissa are the whole number: 0xAC44 = 44100.
    v.insert(v.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    v.insert(v.end(), {'N', 'A', 'M', 'E'});
    // The size says 3 while the chunk takes 4 bytes in the file. A reader that skips just 3 would
    // look for the next chunk one byte early and miss SSND.
    PutBe(v, 3, 4);
    v.insert(v.end(), {'a', 'b', 'c', 0});  // padded to even
    v.insert(v.end(), {'S', 'S', 'N', 'D'});
    // The chunk size also covers the two 4-byte fields, offset and block size, that stand before
    // the sound.
    PutBe(v, samples + 8, 4);
    PutBe(v, 0, 4);
    PutBe(v, 0, 4);
    for (uint32_t i = 0; i < samples; i += 2) {
        // High byte first, as AIFF stores it. The samples are 0x1200, 0x1202 and so on, and must
        // come out as 00 12 02 12.
        v.push_back(0x12);
        v.push_back(static_cast<uint8_t>(i));
    }
    std::string path = ScratchPath("odd.aiff");
    WriteBytes(path, v);
    CWaveTrack track;
    ASSERT_EQ(track.Init(path.c_str()), 0);
    EXPECT_EQ(track.GetBlockCount(), 2u);
    std::vector<uint8_t> data = ReadAll(track, 2);
    ASSERT_EQ(data.size(), 2 * kBlockRaw);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0x12);
    EXPECT_EQ(data[2], 2);
    EXPECT_EQ(data[3], 0x12);

    // Without a COMM chunk the file is no audio file.
    std::vector<uint8_t> noComm(v.begin(), v.begin() + 12);
    WriteBytes(path, noComm);
    EXPECT_EQ(track.Init(path.c_str()), TRACKERR_INVALID_AUDIO);
}

TEST(WaveTrack, ConvertedFileReplacesTheSourceAndIsDeleted) {
    std::string source = MakeWav("src.wav", 2, 44100, 16, 2352 * 2);
    std::string converted = ScratchPath("conv.wav");
    std::vector<uint8_t> v(44);
    BuildWavHeader(v.data(), 2352 * 2, 2, 44100, 16);
    // A constant that differs from the source's first data byte, 3, and from the 'R' of a header,
    // so the first byte read shows which file was used and that its header was skipped.
    v.insert(v.end(), 2352 * 2, 0x55);
    WriteBytes(converted, v);

    CWaveTrack track;
    ASSERT_EQ(track.Init(source.c_str()), 0);
    EXPECT_STREQ(track.GetSourcePath(), source.c_str());
    // The path is handed over in an array from new[], which the test does not delete afterwards.
    char* owned = new char[converted.size() + 10]();
    std::strcpy(owned, converted.c_str());
    track.SetConvertedFile(owned);
    track.SetUseConverted(1);
    std::vector<uint8_t> data = ReadAll(track, 2);
    ASSERT_EQ(data.size(), 2 * kBlockRaw);
    EXPECT_EQ(data[0], 0x55);
    // Must delete the converted file alone. The source is the user's own file and has to survive.
    track.Cleanup(0);
    EXPECT_FALSE(std::filesystem::exists(converted));
    EXPECT_TRUE(std::filesystem::exists(source));
}

TEST(WavHelpers, HeaderFormatAndMonoConversion) {
    BYTE header[44];
    BuildWavHeader(header, 1000, 2, 44100, 16);
    std::vector<uint8_t> expected = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the tag and the size field itself: 1000 bytes of data plus 44 - 8 =
    // 1036.
    PutLe(expected, 1036, 4);
    expected.insert(expected.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(expected, 16, 4);
    PutLe(expected, 1, 2);
    PutLe(expected, 2, 2);
    PutLe(expected, 44100, 4);
    // Bytes per second: 44100 frames of 2 channels at 2 bytes each. The 4 after it is the size of
    // one frame.
    PutLe(expected, 176400, 4);
    PutLe(expected, 4, 2);
    PutLe(expected, 16, 2);
    expected.insert(expected.end(), {'d', 'a', 't', 'a'});
    PutLe(expected, 1000, 4);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 44), expected);

    BYTE format[18];
    // The 18-byte form ends in a two-byte extra size of 0. For mono at 22050 Hz the byte rate is
    // 44100 (0xAC44) and the frame size 2.
    BuildWaveFormat(format, 1, 22050, 16);
    EXPECT_EQ(std::vector<uint8_t>(format, format + 18),
              std::vector<uint8_t>({1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0, 0}));

    std::string mono = MakeWav("mono44.wav", 1, 44100, 16, 400);
    BYTE wavFormat[14];
    DWORD dataSize = 0;
    ASSERT_TRUE(ReadWavFormat(mono.c_str(), wavFormat, &dataSize));
    EXPECT_EQ(dataSize, 400u);
    // Offset 2 is the low byte of the channel count, after the two-byte format tag.
    EXPECT_EQ(wavFormat[2], 1);

    std::string out = ScratchPath("mono22.wav");
    DWORD size = 0, written = 0;
    // Static, so that the lambda can count without a capture and still convert to a plain function
    // pointer.
    static int calls = 0;
    ASSERT_EQ(ConvertWavToMono(mono.c_str(), out.c_str(), 22050, &size, &written,
                               [](DWORD, DWORD, void*) { ++calls; }, nullptr), 0);
    // 400 bytes are 200 mono samples. Half the rate keeps 100 of them, which is 200 bytes.
    EXPECT_EQ(written, 200u);
    EXPECT_GT(calls, 0);
    std::vector<uint8_t> result = ReadBytes(out);
    ASSERT_EQ(result.size(), 244u);
    BYTE expectHeader[44];
    BuildWavHeader(expectHeader, 200, 1, 22050, 16);
    EXPECT_EQ(std::memcmp(result.data(), expectHeader, 44), 0);
    std::vector<uint8_t> src = ReadBytes(mono);
    // Output sample s is source sample 2 * s, copied and not averaged: for s = 1, bytes 46 and 47
    // come from bytes 48 and 49.
    for (int s = 0; s < 100; ++s) {  // every second sample of the source
        ASSERT_EQ(result[44 + 2 * s], src[44 + 4 * s]);
        ASSERT_EQ(result[45 + 2 * s], src[45 + 4 * s]);
    }

    std::string stereo = MakeWav("st.wav", 2, 44100, 16, 400);
    // A stereo source and a target rate of 0 share return code 4; a source that does not exist
    // gives 3.
    EXPECT_EQ(ConvertWavToMono(stereo.c_str(), out.c_str(), 22050, &size, &written, nullptr, nullptr), 4);
    EXPECT_EQ(ConvertWavToMono(mono.c_str(), out.c_str(), 0, &size, &written, nullptr, nullptr), 4);
    EXPECT_EQ(ConvertWavToMono(ScratchPath("none.wav").c_str(), out.c_str(), 22050, &size, &written, nullptr, nullptr), 3);
}

// ---- CD-DA marker tracks -----------------------------------------------------------------------

namespace {

// Builds the 44 bytes of a .cda file for one track, with a fixed disc serial. The fields written
// come to 36 bytes, and the resize adds 8 zeros to fill the 24 bytes announced for the fmt chunk.
std::vector<uint8_t> Marker(uint16_t track, uint32_t start, uint32_t length) {
    std::vector<uint8_t> m = {'R', 'I', 'F', 'F'};
    PutLe(m, 36, 4);
    m.insert(m.end(), {'C', 'D', 'D', 'A', 'f', 'm', 't', ' '});
    PutLe(m, 24, 4);
    PutLe(m, 1, 2);
    PutLe(m, track, 2);
    PutLe(m, 0x12345678, 4);
    PutLe(m, start, 4);
    PutLe(m, length, 4);
    m.resize(44);
    return m;
}

// A reading drive whose audio is a pattern of the sector number.
class FakeDrive : public CCddaSourceDrive {
public:
    int SetAudioMode(int on) override { log += on ? "M" : "m"; return 0; }
    // Logs the phase as a digit. Phase 1 alone carries data; the log shows 0 before the reads and
    // 2 after them. With failAt set, a run fails when its first sector is at or past that number,
    // and failAt 0 turns this off.
    int AudioRead(int phase, DWORD start, DWORD blocks, BYTE* buffer) override {
        log += static_cast<char>('0' + phase);
        if (phase != 1) return 0;
        if (failAt && start >= failAt) return 1;
        for (DWORD b = 0; b < blocks; ++b)
            std::memset(buffer + b * kBlockRaw, static_cast<int>((start + b) & 0xFF), kBlockRaw);
        return 0;
    }
    int GetTrackInfo(int, BYTE* status, DWORD* start, DWORD* length) override {
        *status = 15;
        *start = 1000;
        *length = 45;
        return 0;
    }
    CDriverProxy* GetProxy() override { return proxy; }
    std::string log;
    DWORD failAt = 0;
    CDriverProxy* proxy = nullptr;
};

// The wanted drive sits at index 1 behind one with another letter, so a track has to find it by
// the letter in the description. Hiding and showing go into the drive's own log, which keeps their
// order relative to the audio calls.
class FakeRegistry : public CReadingDriveRegistry {
public:
    int GetDriveCount() override { return 2; }
    LPCSTR GetDriveDescription(int i) override { return i == 1 ? "(D:) Reader" : "(E:) Other"; }
    CCddaSourceDrive* GetDrive(int i) override { return i == 1 ? &drive : nullptr; }
    void HideDrives() override { drive.log += "H"; }
    void ShowDrives() override { drive.log += "S"; }
    FakeDrive drive;
};

}  // namespace

TEST(CddaTrack, MarkerFilesAreChecked) {
    std::vector<uint8_t> good = Marker(3, 1000, 45);
    EXPECT_TRUE(CCddaFileTrack::IsValidMarker(good.data(), 44));
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(CCddaFileTrack::IsValidMarker(longer.data(), 45));
    std::vector<uint8_t> bad = good;
    // Offset 12 is the 'f' of the fmt tag, so the RIFF and CDDA tags are still right and the check
    // has to go past them.
    bad[12] = 'X';
    EXPECT_FALSE(CCddaFileTrack::IsValidMarker(bad.data(), 44));

    // Files: a 45-byte marker, a wrong signature, and a path on no CD-ROM drive.
    std::string path = ScratchPath("Track03.cda");
    WriteBytes(path, good);
    CCddaFileTrack track;
    EXPECT_EQ(track.Init(path.c_str()), TRACKERR_INVALID_AUDIO);
    EXPECT_EQ(track.Init("Q:\\Track03.cda"), TRACKERR_INVALID_AUDIO);
    CTrackList list;
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_CDDA, path.c_str()), TRACKERR_INVALID_AUDIO);
}

TEST(CddaTrack, ExtractsThroughTheSourceDrive) {
    std::vector<uint8_t> marker = Marker(3, 1000, 45);
    CCddaFileTrack track;
    ASSERT_EQ(track.InitFromMarker("D:\\Track03.cda", marker.data()), 0);
    EXPECT_EQ(track.GetBlockCount(), 45u);
    EXPECT_EQ(track.GetKind(nullptr), TRACK_KIND_CDDA);
    EXPECT_EQ(track.GetSourceFlag(), 1);
    EXPECT_EQ(track.GetTempSpace(), 45ull * 2352);
    int letter = 0, number = 0;
    DWORD serial = 0;
    track.GetSourceInfo(&letter, &serial, &number);
    // Letters count from A = 0, so D is 3. The track number is 3 as well, but it comes from the
    // marker.
    EXPECT_EQ(letter, 3);
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(number, 3);

    // No reading drive with the marker's letter.
    EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_DRIVE_ABSENT);

    FakeRegistry registry;
    track.SetDriveRegistry(&registry);
    track.SetTempFolder(ScratchDir().c_str());
    static int progressCalls = 0;
    track.SetProgressCallback([](void*, TrackProgressRecord* r) {
        EXPECT_EQ(r->field[2], 7u);
        ++progressCalls;
        return 0;
    }, nullptr);
    ASSERT_EQ(track.Prepare(nullptr), 0);
    EXPECT_EQ(progressCalls, 3);  // 20 + 20 + 5 blocks
    // Audio mode on, drives hidden, phase 0, three reads, drives shown, phase 2, audio mode off.
    // The drives are shown again before the closing phase.
    EXPECT_EQ(registry.drive.log, "MH0111S2m");
    // The temporary name is a Windows path; the folder is ours.
    std::string temp = track.GetSourcePath();
    for (char& c : temp) if (c == '\\') c = '/';
    ASSERT_TRUE(std::filesystem::exists(temp));
    // Exactly the audio, with no header in front, because sound processing is off here.
    EXPECT_EQ(std::filesystem::file_size(temp), 45u * 2352);

    // The track reports every block asked for; past its end they are zeros.
    std::vector<uint8_t> buffer(10 * kBlockRaw, 0xEE);
    ASSERT_EQ(track.Open(), 0);
    // Five runs of 10 ask for 50 blocks of a 45-block track, so the second half of the last run
    // lies past the end. Block 0 holds 1000 & 0xFF = 232, and block 44 holds 20.
    for (DWORD run = 0; run < 5; ++run) {
        DWORD got = 0;
        ASSERT_EQ(track.Read(buffer.data(), 10, &got), 0);
        EXPECT_EQ(got, 10u);
        for (DWORD b = 0; b < 10; ++b) {
            const DWORD block = run * 10 + b;
            ASSERT_EQ(buffer[b * 2352 + 7], block < 45 ? static_cast<uint8_t>(1000 + block) : 0);
        }
    }
    track.Close();
    track.Cleanup(0);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(CddaTrack, FailedOrCancelledExtractionLeavesNoFile) {
    std::vector<uint8_t> marker = Marker(3, 1000, 45);
    // A folder of its own, so that the check for an empty folder sees nothing from other tests.
    std::string folder = ScratchPath("cdda");
    std::filesystem::create_directories(folder);
    FakeRegistry registry;
    {
        CCddaFileTrack track;
        track.InitFromMarker("D:\\Track03.cda", marker.data());
        track.SetDriveRegistry(&registry);
        track.SetTempFolder(folder.c_str());
        // Cancels in phase 7, the value that the progress records of an extraction also carry.
        track.SetCancelCallback([](int phase, void*) { return phase == 7 ? 1 : 0; }, nullptr);
        EXPECT_EQ(track.Prepare(nullptr), TRACKERR_CANCELLED);
    }
    {
        // The first run, sectors 1000 to 1019, succeeds and the second fails, so the extraction
        // breaks off with part of the audio already read.
        registry.drive.failAt = 1020;
        CCddaFileTrack track;
        track.InitFromMarker("D:\\Track03.cda", marker.data());
        track.SetDriveRegistry(&registry);
        track.SetTempFolder(folder.c_str());
        EXPECT_EQ(track.Prepare(nullptr), TRACKERR_SOURCE_DRIVE_READ);
    }
    // Checked after both tracks are destroyed, so it covers what Prepare and the destructor remove
    // between them.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(CddaTrack, DirectReadingNeverCaches) {
    std::vector<uint8_t> marker = Marker(3, 1000, 45);
    FakeRegistry registry;
    CCddaFileTrack track;
    track.InitFromMarker("D:\\Track03.cda", marker.data());
    track.SetDriveRegistry(&registry);
    track.SetDirectRead(1, 1);
    // Direct reading wins over this switch, whichever value is asked for here: the track stays
    // uncached and needs no temporary space.
    track.SetCached(1);
    EXPECT_EQ(track.IsCached(), 0);
    EXPECT_EQ(track.GetTempSpace(), 0u);
    ASSERT_EQ(track.Prepare(nullptr), 0);
    std::vector<uint8_t> buffer(2 * kBlockRaw);
    ASSERT_EQ(track.Open(), 0);
    DWORD got = 0;
    ASSERT_EQ(track.Read(buffer.data(), 2, &got), 0);
    EXPECT_EQ(buffer[kBlockRaw], static_cast<uint8_t>(1001));
    track.Close();
    // One session with a single read for everything from Prepare to Close. An extraction in
    // Prepare would have left reads of its own in the log.
    EXPECT_EQ(registry.drive.log, "MH01S2m");
}

// With its prompt switch on, the track asks for its source disc through the dialog it was
// given, with its own check and the requirement that leaves the decision to that check;
// without a dialog (or a driver to watch) the disc in the drive decides at once.
TEST(CddaTrack, AsksForItsSourceDiscThroughTheDialog) {
    // Static, because the dialog is passed as a plain function pointer and its lambda can capture
    // nothing.
    static struct {
        int calls;
        DWORD requirement;
        void* output;
        CDriverProxy* drive;
        int checked;
        char reason[256];
        int answer;
    } seen;
    auto dialog = [](HMODULE, HWND, void* output, DWORD requirement, CDriverProxy* drive, LPCSTR,
                     CddaDiscCheckFunc check) {
        ++seen.calls;
        seen.requirement = requirement;
        seen.output = output;
        seen.drive = drive;
        // Filled first, so that a zero in front proves the check wrote to this buffer.
        std::memset(seen.reason, 'x', sizeof seen.reason);
        seen.checked = check(drive, seen.reason, output);
        return seen.answer;
    };
    FakeRegistry registry;
    // Lends its address as a non-null driver pointer. No driver object stands behind it, so it can
    // be passed on and compared but not called through.
    int stand = 0;
    registry.drive.proxy = reinterpret_cast<CDriverProxy*>(&stand);
    // The drive's track 3 starts at 1000; this marker's at 2000: another disc is in.
    std::vector<uint8_t> marker = Marker(3, 2000, 45);
    CCddaFileTrack track;
    track.InitFromMarker("D:\\Track03.cda", marker.data());
    track.SetDriveRegistry(&registry);
    track.SetDirectRead(1, 1);
    ASSERT_EQ(track.Open(), 0) << "prompt off: nobody is asked";
    track.Close();
    track.SetPrompt(nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(track.Open(), TRACKERR_CANCELLED) << "no dialog: the wrong disc ends it";
    track.SetPrompt(nullptr, nullptr, 1, dialog);
    // The check reports 0 both times, yet answer 1 lets Open succeed: with a dialog, its answer
    // decides and not the check.
    for (int answer : {0, 1}) {
        seen = {};
        seen.answer = answer;
        EXPECT_EQ(track.Open(), answer ? 0 : TRACKERR_CANCELLED);
        track.Close();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.requirement, 0x10000000u);
        EXPECT_EQ(seen.output, &track);
        EXPECT_EQ(seen.drive, registry.drive.proxy);
        EXPECT_EQ(seen.checked, 0);
        EXPECT_EQ(seen.reason[0], '\0') << "the reason is written into the dialog's buffer";
    }
    // The dialog is still set, but without a driver it is passed over and the wrong disc again
    // ends Open.
    registry.drive.proxy = nullptr;
    seen = {};
    EXPECT_EQ(track.Open(), TRACKERR_CANCELLED);
    EXPECT_EQ(seen.calls, 0) << "a drive without a driver cannot be watched";
}

TEST(CddaTrack, ExtractedWavFileIsReadAfterItsHeader) {
    // With sound processing on, the extraction is a WAV file for the sound engine; when no
    // converted file comes back, the track still reads its audio, not the header.
    std::vector<uint8_t> marker = Marker(3, 1000, 45);
    FakeRegistry registry;
    CCddaFileTrack track;
    track.InitFromMarker("D:\\Track03.cda", marker.data());
    track.SetDriveRegistry(&registry);
    track.SetTempFolder(ScratchDir().c_str());
    // Has to come before Prepare, which then puts a 44-byte WAV header in front of the extracted
    // audio.
    track.SetUseConverted(1);
    ASSERT_EQ(track.Prepare(nullptr), 0);
    std::string temp = track.GetSourcePath();
    for (char& c : temp) if (c == '\\') c = '/';
    std::vector<uint8_t> file = ReadBytes(temp);
    ASSERT_EQ(file.size(), 44u + 45 * 2352);
    BYTE header[44];
    BuildWavHeader(header, 45 * 2352, 2, 44100, 16);
    EXPECT_EQ(std::memcmp(file.data(), header, 44), 0);

    std::vector<uint8_t> buffer(kBlockRaw);
    ASSERT_EQ(track.Open(), 0);
    DWORD got = 0;
    ASSERT_EQ(track.Read(buffer.data(), 1, &got), 0);
    // 232 and not 'R', so the header was skipped. The last byte of the block catches the opposite
    // error: skipping too much would bring in sector 1001 there.
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(1000));
    EXPECT_EQ(buffer[kBlockRaw - 1], static_cast<uint8_t>(1000));
    track.Close();
    track.Cleanup(0);
}
