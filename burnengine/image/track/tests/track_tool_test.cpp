// CD-Text packs decoded by libcdio's CD-Text reader.
#include <gtest/gtest.h>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>

#include <string>
#include <vector>

#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"

using tracktest::FakeTrack;

namespace {

// Counts the packs of block 1 and block 2 first, because CCdText::BuildPacks gets a bare pointer
// and no length. The count it returns must match the one the buffer was sized from.
std::vector<uint8_t> BuildPacks(CTrackList& list) {
    CCdText cd;
    int n = cd.GetPackCount(&list, 1) + cd.GetPackCount(&list, 2);
    std::vector<uint8_t> packs(n * kCdTextPackSize);
    EXPECT_EQ(cd.BuildPacks(&list, packs.data()), n);
    return packs;
}

// Turns the null that libcdio gives for an absent field into "", so a string that was set empty
// and one that was left out compare alike. The result is a copy and does not depend on the
// cdtext_t staying alive.
std::string Field(cdtext_t* text, cdtext_field_t field, int track) {
    const char* value = cdtext_get_const(text, field, static_cast<track_t>(track));
    return value ? value : "";
}

}  // namespace

TEST(CdTextWithLibcdio, EnglishBlockDecodes) {
    CTrackList list;
    for (int i = 0; i < 4; ++i) list.InsertTrack(0, new FakeTrack(TRACK_KIND_WAVE, 1000));
    list.SetCdTextBlocks(1);
    // Index 0 is the album, 1 to 4 are the tracks. The album title has 33 characters while a pack
    // carries 12 text bytes, so it has to be joined from several packs.
    const char* titles[] = {"An Album With A Rather Long Title", "Intro", "Second Movement",
                            "3", "Finale and Encore"};
    const char* performers[] = {"The Orchestra", "Soloist One", "Soloist Two", "", ""};
    for (int t = 0; t <= 4; ++t) {
        list.SetTitle(t, titles[t], 1);
        list.SetPerformer(t, performers[t], 1);
    }
    std::vector<uint8_t> packs = BuildPacks(list);
    cdtext_t* text = cdtext_init();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(cdtext_data_init(text, packs.data(), packs.size()), 0);
    EXPECT_EQ(cdtext_get_first_track(text), 1);
    EXPECT_EQ(cdtext_get_last_track(text), 4);
    ASSERT_TRUE(cdtext_select_language(text, CDTEXT_LANGUAGE_ENGLISH));
    for (int t = 0; t <= 4; ++t) {
        EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, t), titles[t]) << t;
        EXPECT_EQ(Field(text, CDTEXT_FIELD_PERFORMER, t), performers[t]) << t;
    }
    cdtext_destroy(text);
}

TEST(CdTextWithLibcdio, TwoLanguageBlocksDecode) {
    CTrackList list;
    for (int i = 0; i < 2; ++i) list.InsertTrack(0, new FakeTrack(TRACK_KIND_WAVE, 1000));
    // The value 3 yields two blocks, as the two languages read back below show; the tests with one
    // block pass 1.
    list.SetCdTextBlocks(3);
    list.SetTitle(0, "Test Album", 1);
    list.SetTitle(1, "Song One", 1);
    list.SetTitle(2, "Song Two", 1);
    list.SetPerformer(0, "Singer", 1);
    // テスト, テスト1, テスト2 in code page 932.
    const std::string jp = "\x83\x65\x83\x58\x83\x67";
    // libcdio hands text out as UTF-8, so the three two-byte characters put in come back as three
    // bytes each.
    const std::string jpUtf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    list.SetTitle(0, jp.c_str(), 2);
    list.SetTitle(1, (jp + "\x82\x50").c_str(), 2);  // full-width 1
    list.SetTitle(2, (jp + "\x82\x51").c_str(), 2);  // full-width 2
    list.SetPerformer(0, jp.c_str(), 2);
    std::vector<uint8_t> packs = BuildPacks(list);

    cdtext_t* text = cdtext_init();
    ASSERT_EQ(cdtext_data_init(text, packs.data(), packs.size()), 0);
    cdtext_lang_t* languages = cdtext_list_languages_v2(text);
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages[0], CDTEXT_LANGUAGE_ENGLISH);
    EXPECT_EQ(static_cast<int>(languages[1]), 0x69);

    // libcdio counts blocks from 0, the track list from 1: index 0 holds what was set with block
    // 1, index 1 what was set with block 2.
    ASSERT_TRUE(cdtext_set_language_index(text, 0));
    EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, 0), "Test Album");
    EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, 2), "Song Two");
    EXPECT_EQ(Field(text, CDTEXT_FIELD_PERFORMER, 0), "Singer");

    ASSERT_TRUE(cdtext_set_language_index(text, 1));
    EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, 0), jpUtf8);
    EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, 1), jpUtf8 + "\xEF\xBC\x91");
    EXPECT_EQ(Field(text, CDTEXT_FIELD_TITLE, 2), jpUtf8 + "\xEF\xBC\x92");
    EXPECT_EQ(Field(text, CDTEXT_FIELD_PERFORMER, 0), jpUtf8);
    cdtext_destroy(text);
}

TEST(CdTextWithLibcdio, DamagedCrcIsNoticed) {
    CTrackList list;
    list.InsertTrack(0, new FakeTrack(TRACK_KIND_WAVE, 1000));
    list.SetCdTextBlocks(1);
    list.SetTitle(0, "Album", 1);
    list.SetTitle(1, "Track", 1);
    std::vector<uint8_t> packs = BuildPacks(list);
    // Walks the buffer pack by pack. The last two of the 18 bytes hold the CRC, high byte first:
    // 0x12 and 0x34 stand for 0x1234.
    for (size_t i = 0; i < packs.size(); i += kCdTextPackSize)
        EXPECT_EQ(CCdText::PackCrc(&packs[i]), (packs[i + 16] << 8) | packs[i + 17]);
    // Byte 4 is the first text byte after the four-byte pack header. Flipping 0x20 turns the "A"
    // of "Album" (0x41) into "a" (0x61).
    packs[4] ^= 0x20;  // the title changes, the CRC does not
    EXPECT_NE(CCdText::PackCrc(&packs[0]), (packs[16] << 8) | packs[17]);
}
