#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"

using tracktest::FakeTrack;

namespace {

// CRC-16 (x^16 + x^12 + x^5 + 1, initial 0) without the final inversion. Over a whole pack
// with its inverted CRC it gives the CRC of two 0xFF bytes, whatever the pack holds.
uint16_t PlainCrc(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            bool top = ((crc >> 15) & 1) != (((data[i] >> b) & 1) != 0);
            crc = static_cast<uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    return crc;
}

bool CrcValid(const uint8_t* pack) {
    static const uint8_t ff[2] = {0xFF, 0xFF};
    return PlainCrc(pack, 18) == PlainCrc(ff, 2);
}

std::vector<uint8_t> Packs(CTrackList& list) {
    CCdText cd;
    int n = cd.GetPackCount(&list, 1) + cd.GetPackCount(&list, 2);
    std::vector<uint8_t> packs(n * kCdTextPackSize);
    EXPECT_EQ(cd.BuildPacks(&list, packs.data()), n);
    return packs;
}

void AddAudio(CTrackList& list, int n) {
    for (int i = 0; i < n; ++i) list.InsertTrack(0, new FakeTrack(TRACK_KIND_WAVE, 1000));
}

// The album's and three tracks' English titles and the album's performer, in `blocks` blocks.
const char* const kTitles[] = {"Album Title", "First song", "Second", "A third song title that is long"};
void ThreeTitledTracks(CTrackList& list, int blocks) {
    AddAudio(list, 3);
    list.SetCdTextBlocks(blocks);
    for (int t = 0; t <= 3; ++t) list.SetTitle(t, kTitles[t], 1);
    list.SetPerformer(0, "Artist", 1);
}

// The packs as a drive reads them back: a 4-byte header before them, the last `cut` bytes
// missing.
std::vector<uint8_t> ReadBack(CTrackList& list, size_t cut = 0) {
    std::vector<uint8_t> raw = {0, 0, 0, 0};
    const std::vector<uint8_t> packs = Packs(list);
    raw.insert(raw.end(), packs.begin(), packs.end() - static_cast<std::ptrdiff_t>(cut));
    return raw;
}

std::vector<uint8_t> Pack(std::initializer_list<uint8_t> head, const char* text12) {
    std::vector<uint8_t> p(head);
    p.insert(p.end(), text12, text12 + 12);
    return p;
}

}  // namespace

TEST(CdText, SmallEnglishBlockByteExact) {
    CTrackList list;
    AddAudio(list, 1);
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "AB", 1);
    list.SetTitle(1, "C", 1);
    CCdText cd;
    EXPECT_EQ(cd.GetTitleBytes(&list, 1, nullptr), 5);
    EXPECT_EQ(cd.GetPerformerBytes(&list, 1, nullptr), 1);
    EXPECT_EQ(cd.GetPackCount(&list, 1), 5);
    EXPECT_EQ(cd.GetPackCount(&list, 2), 0);

    std::vector<uint8_t> packs = Packs(list);
    ASSERT_EQ(packs.size(), 5u * 18);
    const std::vector<std::vector<uint8_t>> expected = {
        Pack({0x80, 0, 0, 0x00}, "AB\0C\0\0\0\0\0\0\0\0"),
        Pack({0x81, 0, 1, 0x00}, "\0\0\0\0\0\0\0\0\0\0\0\0"),
        Pack({0x8F, 0, 2, 0x00}, "\x01\x01\x01\x00\x01\x01\0\0\0\0\0\0"),
        Pack({0x8F, 1, 3, 0x00}, "\0\0\0\0\0\0\0\x03\x04\0\0\0"),
        Pack({0x8F, 2, 4, 0x00}, "\0\0\0\0\x09\0\0\0\0\0\0\0"),
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(packs.begin() + i * 18, packs.begin() + i * 18 + 16),
                  expected[i]) << "pack " << i;
        EXPECT_TRUE(CrcValid(packs.data() + i * 18)) << "pack " << i;
    }
    // A well-known check value of this CRC: "123456789" gives 31C3h before inversion.
    EXPECT_EQ(PlainCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
}

TEST(CdText, CharacterPositionsAcrossPacks) {
    CTrackList list;
    AddAudio(list, 2);
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "ABCDEFGHIJKLMNOPQRST", 1);  // 20 characters
    list.SetTitle(1, "one", 1);
    list.SetTitle(2, "two", 1);
    list.SetPerformer(0, "Band", 1);
    list.SetPerformer(1, "Band", 1);
    std::vector<uint8_t> packs = Packs(list);
    // Titles: 20 + 1 + 4 + 4 = 29 bytes, 3 packs; performers 5 + 5 bytes, 1 pack; 3 size packs.
    ASSERT_EQ(packs.size(), 7u * 18);
    EXPECT_EQ(packs[0 * 18 + 1], 0);
    EXPECT_EQ(packs[0 * 18 + 3], 0);
    EXPECT_EQ(packs[1 * 18 + 1], 0);   // still the disc title
    EXPECT_EQ(packs[1 * 18 + 3], 12);  // 12 characters in earlier packs
    EXPECT_EQ(packs[2 * 18 + 1], 1);   // byte 24 ends "one": track 1 after 3 characters
    EXPECT_EQ(packs[2 * 18 + 3], 3);
    EXPECT_EQ(packs[3 * 18 + 0], 0x81);
    EXPECT_EQ(packs[3 * 18 + 2], 3);
    EXPECT_EQ(packs[6 * 18 + 2], 6);
    // Size information: last track 2, 3 title packs, 1 performer pack, last sequence 6.
    EXPECT_EQ(packs[4 * 18 + 4 + 2], 2);
    EXPECT_EQ(packs[4 * 18 + 4 + 4], 3);
    EXPECT_EQ(packs[4 * 18 + 4 + 5], 1);
    EXPECT_EQ(packs[5 * 18 + 4 + 8], 6);
    // A character position counts at most 15.
    list.SetTitle(0, std::string(40, 'x').c_str(), 1);
    packs = Packs(list);
    EXPECT_EQ(packs[1 * 18 + 3], 12);
    EXPECT_EQ(packs[2 * 18 + 3], 15);
    for (size_t i = 0; i < packs.size(); i += 18) EXPECT_TRUE(CrcValid(&packs[i]));
}

TEST(CdText, TwoBlocksWithDoubleByteText) {
    CTrackList list;
    AddAudio(list, 1);
    list.SetCdTextBlocks(3);
    list.SetTitle(0, "Disc", 1);
    list.SetTitle(1, "Song", 1);
    // Ten double-byte characters (20 bytes) for the disc, one for the track.
    std::string jp;
    for (int i = 0; i < 10; ++i) jp += "\x82\xA0";
    list.SetTitle(0, jp.c_str(), 2);
    list.SetTitle(1, "\x82\xA2", 2);
    CCdText cd;
    EXPECT_EQ(cd.GetTitleBytes(&list, 2, nullptr), 22 + 4);
    EXPECT_EQ(cd.GetPerformerBytes(&list, 2, nullptr), 2);
    const int a = cd.GetPackCount(&list, 1), b = cd.GetPackCount(&list, 2);
    EXPECT_EQ(a, 1 + 1 + 3);
    EXPECT_EQ(b, 3 + 1 + 3);
    std::vector<uint8_t> packs = Packs(list);
    const uint8_t* b2 = packs.data() + a * 18;
    EXPECT_EQ(b2[0], 0x80);
    EXPECT_EQ(b2[2], 0);          // sequence numbers restart in each block
    EXPECT_EQ(b2[3], 0x90);       // double-byte, block number 1, position 0
    EXPECT_EQ(b2[18 + 3], 0x96);  // 12 bytes earlier = 6 characters
    EXPECT_EQ(b2[18 + 1], 0);
    // The third pack starts at byte 24, the terminator of track 1 after one character.
    EXPECT_EQ(b2[36 + 1], 1);
    EXPECT_EQ(b2[36 + 3] & 0x0F, 1);
    // Both size tables name both blocks: last sequence numbers and languages.
    for (const uint8_t* info : {static_cast<const uint8_t*>(packs.data()) + (a - 3) * 18, b2 + (b - 3) * 18}) {
        EXPECT_EQ(info[18 + 4 + 8], a - 1);
        EXPECT_EQ(info[18 + 4 + 9], b - 1);
        EXPECT_EQ(info[36 + 4 + 4], 0x09);
        EXPECT_EQ(info[36 + 4 + 5], 0x69);
    }
    EXPECT_EQ(packs[(a - 3) * 18 + 4], 0x01);
    EXPECT_EQ(b2[(b - 3) * 18 + 4], 0x80);

    // Block 2 alone takes block number 0 and the block-0 places.
    list.SetCdTextBlocks(2);
    packs = Packs(list);
    ASSERT_EQ(packs.size(), static_cast<size_t>(b) * 18);
    EXPECT_EQ(packs[3], 0x80);
    const uint8_t* info = packs.data() + (b - 3) * 18;
    EXPECT_EQ(info[4], 0x80);
    EXPECT_EQ(info[18 + 4 + 8], b - 1);
    EXPECT_EQ(info[18 + 4 + 9], 0);
    EXPECT_EQ(info[36 + 4 + 4], 0x69);
    EXPECT_EQ(info[36 + 4 + 5], 0);
}

TEST(CdText, LeadInFormCarriesThePackBits) {
    CTrackList list;
    AddAudio(list, 1);
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "AB", 1);
    list.SetTitle(1, "C", 1);
    std::vector<uint8_t> packs = Packs(list);
    CCdText cd;
    std::vector<uint8_t> leadIn(5 * 24, 0xFF);
    ASSERT_EQ(cd.BuildLeadIn(&list, leadIn.data()), 0);
    for (uint8_t s : leadIn) ASSERT_LT(s, 0x40);
    for (int p = 0; p < 5; ++p) {
        std::vector<uint8_t> back(18, 0);
        for (int bit = 0; bit < 144; ++bit) {
            int symbol = leadIn[p * 24 + bit / 6];
            if (symbol & (0x20 >> (bit % 6))) back[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        EXPECT_EQ(back, std::vector<uint8_t>(packs.begin() + p * 18, packs.begin() + p * 18 + 18));
    }
}

TEST(CdText, Validation) {
    CTrackList list;
    AddAudio(list, 2);
    CCdText cd;
    EXPECT_EQ(cd.ValidateTitles(&list, 1), 1);  // not in the mask
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "Disc", 1);
    list.SetTitle(1, "One", 1);
    EXPECT_EQ(cd.ValidateTitles(&list, 1), 0);
    EXPECT_EQ(CheckCdTextForWrite(&list), 13);
    list.SetTitle(2, "Two", 1);
    EXPECT_EQ(cd.ValidateTitles(&list, 1), 1);

    list.SetPerformer(0, "P", 1);
    list.SetPerformer(1, "P", 1);
    EXPECT_EQ(cd.ValidatePerformers(&list, 1), 1);
    list.SetPerformer(1, "", 1);
    list.SetPerformer(2, "Q", 1);
    EXPECT_EQ(cd.ValidatePerformers(&list, 1), 0);
    EXPECT_EQ(CheckCdTextForWrite(&list), 14);
    list.SetPerformer(0, "", 1);
    list.SetPerformer(2, "", 1);
    EXPECT_EQ(CheckCdTextForWrite(&list), 0);

    EXPECT_EQ(cd.HasText(&list), 1);
    CTrackList quiet;
    AddAudio(quiet, 3);
    quiet.SetCdTextBlocks(1);
    EXPECT_EQ(cd.HasText(&quiet), 0);
    quiet.SetPerformer(3, "Last", 1);
    EXPECT_EQ(cd.HasText(&quiet), 1);
    quiet.SetCdTextBlocks(2);
    EXPECT_EQ(cd.HasText(&quiet), 0);

    // More than 250 packs in a block cannot be written.
    CTrackList big;
    AddAudio(big, 99);
    big.SetCdTextBlocks(1);
    std::string title(40, 't');
    for (int t = 0; t <= 99; ++t) big.SetTitle(t, title.c_str(), 1);
    EXPECT_GT(cd.GetPackCount(&big, 1), 250);
    EXPECT_EQ(CheckCdTextForWrite(&big), 12);
}

TEST(CdText, CdExtraLeavesTheDataTrackOut) {
    CTrackList list;
    AddAudio(list, 2);
    ASSERT_EQ(list.InsertTrack(0, new FakeTrack(TRACK_KIND_UDF, 500, kModeData1, 1)), 0);
    ASSERT_EQ(list.SetTrackSession(2, 3), 0);
    ASSERT_EQ(list.IsCdExtra(), 1);
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "D", 1);
    list.SetTitle(1, "A", 1);
    list.SetTitle(2, "B", 1);
    CCdText cd;
    EXPECT_EQ(cd.ValidateTitles(&list, 1), 1);
    std::vector<uint8_t> packs = Packs(list);
    const uint8_t* info = packs.data() + packs.size() - 3 * 18;
    EXPECT_EQ(info[4 + 2], 2);  // last track
}

TEST(CdText, ReadsRawDataBack) {
    CTrackList list;
    ThreeTitledTracks(list, 3);
    list.SetPerformer(1, "Singer", 1);
    std::string jp = "\x83\x65\x83\x58\x83\x67";
    for (int t = 0; t <= 3; ++t) list.SetTitle(t, (jp + char('0' + t)).c_str(), 2);
    const std::vector<uint8_t> raw = ReadBack(list);

    CCdText cd;
    char text[kCdTextSize];
    EXPECT_EQ(cd.GetLanguageCount(raw.data(), raw.size()), 2);
    EXPECT_EQ(cd.GetLanguageCode(1, raw.data(), raw.size()), 0x09);
    EXPECT_EQ(cd.GetLanguageCode(2, raw.data(), raw.size()), 0x69);
    EXPECT_EQ(cd.GetLanguageCode(3, raw.data(), raw.size()), 0);
    int first = 0, last = 0;
    cd.GetTrackRange(&first, &last, raw.data(), raw.size());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    for (int t = 0; t <= 3; ++t) {
        cd.GetTitle(text, 1, t, raw.data(), raw.size());
        EXPECT_STREQ(text, kTitles[t]);
        cd.GetTitle(text, 2, t, raw.data(), raw.size());
        EXPECT_EQ(std::string(text), jp + char('0' + t));
    }
    cd.GetAlbumPerformer(text, 1, raw.data(), raw.size());
    EXPECT_STREQ(text, "Artist");
    cd.GetPerformer(text, 1, 1, raw.data(), raw.size());
    EXPECT_STREQ(text, "Singer");
    cd.GetPerformer(text, 1, 2, raw.data(), raw.size());
    EXPECT_STREQ(text, "");
    cd.GetTitle(text, 1, 9, raw.data(), raw.size());
    EXPECT_STREQ(text, "");
    // Data shorter than 100 bytes gives nothing.
    EXPECT_EQ(cd.GetLanguageCount(raw.data(), 99), 0);
    cd.GetAlbumTitle(text, 1, raw.data(), 99);
    EXPECT_STREQ(text, "");
}

// Size information that starts 52 bytes before the end (the data stops inside the last
// pack's CRC) is still found by the look at the end of the data.
TEST(CdText, SizeInformationNearTheEndOfCutData) {
    CTrackList list;
    ThreeTitledTracks(list, 1);
    const std::vector<uint8_t> raw = ReadBack(list, 2);
    ASSERT_GE(raw.size(), 100u);
    CCdText cd;
    int first = 0, last = 0;
    EXPECT_EQ(cd.GetTrackRange(&first, &last, raw.data(), raw.size()), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(cd.GetLanguageCode(1, raw.data(), raw.size()), 0x09);
}

TEST(CdText, IniRoundTrip) {
    CTrackList list;
    AddAudio(list, 3);
    list.SetCdTextBlocks(3);
    list.SetTitle(0, "Album", 1);
    list.SetTitle(2, "Second", 1);
    list.SetPerformer(0, "Band", 1);
    list.SetPerformer(3, "Guest", 1);
    list.SetTitle(0, "Japanese album", 2);
    list.SetTitle(1, "Track one", 2);
    std::string ini = tracktest::ScratchPath("cdtext.ini");
    tracktest::WriteBytes(ini, {'[', 'K', 'e', 'e', 'p', ']', '\r', '\n', 'a', '=', '1', '\r', '\n',
                                '[', 'E', 'N', ']', '\r', '\n', '9', '9', 'M', '=', 'o', 'l', 'd', '\r', '\n'});
    CCdText cd;
    ASSERT_EQ(cd.ExportIni(&list, ini.c_str()), 1);
    std::vector<uint8_t> bytes = tracktest::ReadBytes(ini);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("[Keep]"), std::string::npos);
    EXPECT_EQ(text.find("99M"), std::string::npos);  // old sections are replaced
    EXPECT_NE(text.find("00M=Album"), std::string::npos);
    EXPECT_NE(text.find("03A=Guest"), std::string::npos);
    EXPECT_EQ(text.find("01M="), text.find("01M=Track one"));  // no empty keys in EN

    CTrackList back;
    AddAudio(back, 3);
    back.SetTitle(1, "stale", 1);
    ASSERT_EQ(cd.ImportIni(&back, ini.c_str()), 1);
    EXPECT_EQ(back.GetCdTextBlocks(), 3);
    char a[kCdTextSize], b[kCdTextSize];
    for (int block = 1; block <= 2; ++block)
        for (int t = 0; t <= 3; ++t) {
            list.GetTitle(t, a, block);
            back.GetTitle(t, b, block);
            EXPECT_STREQ(a, b) << block << "/" << t;
            list.GetPerformer(t, a, block);
            back.GetPerformer(t, b, block);
            EXPECT_STREQ(a, b) << block << "/" << t;
        }

    // A file without texts imports nothing.
    std::string empty = tracktest::ScratchPath("empty.ini");
    tracktest::WriteBytes(empty, {'[', 'E', 'N', ']', '\r', '\n'});
    EXPECT_EQ(cd.ImportIni(&back, empty.c_str()), 0);
    EXPECT_EQ(back.GetCdTextBlocks(), 3);
}

TEST(CdText, FillFromFileNamesAndTextHelpers) {
    CTrackList list;
    auto* one = new FakeTrack(TRACK_KIND_WAVE, 1000);
    one->source = "C:\\music\\Opening Theme.wav";
    auto* two = new FakeTrack(TRACK_KIND_WAVE, 1000);
    two->source = "/music/finale.aiff";
    list.InsertTrack(0, one);
    list.InsertTrack(0, two);
    CCdText cd;
    ASSERT_EQ(cd.FillFromFileNames(&list), 1);
    EXPECT_EQ(list.GetCdTextBlocks(), 3);
    char text[kCdTextSize];
    list.GetTitle(0, text, 1);
    EXPECT_STREQ(text, "Opening Theme");
    list.GetTitle(2, text, 1);
    EXPECT_STREQ(text, "finale");
    EXPECT_EQ(cd.FillFromTags(&list, 1), 0);

    EXPECT_EQ(cd.IsSingleByteText("abc"), 1);
    EXPECT_EQ(cd.IsSingleByteText("a\x82\xA0"), 0);
    EXPECT_EQ(cd.GetWideLength("abc"), 6);
}
