// Disc ids of a table of tables of contents, judged by libdiscid's freedb id and libcddb's
// cddb_disc_calc_discid.
#include <gtest/gtest.h>

#include <cddb/cddb.h>
#include <discid/discid.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cddb/cddb_internal.h"

namespace {

// A table of contents from absolute frame numbers (track starts, then the lead-out).
QKCDDBToc TocOf(const std::vector<int>& frames) {
    // The last number is the lead-out, so it is not counted as a track, though it still gets an
    // entry. The list must not be empty, or the count would be -1.
    QKCDDBToc toc{};
    toc.trackCount = static_cast<int>(frames.size()) - 1;
    // An entry holds seconds, minutes and frames, in that order. Frame 14290 is 3 * 4500 + 10 * 75
    // + 40, which gives {10, 3, 40}.
    for (size_t i = 0; i < frames.size(); ++i)
        toc.entries[i] = {frames[i] / 75 % 60, frames[i] / 4500, frames[i] % 75};
    return toc;
}

std::string Hex(DWORD id) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(id));
    return text;
}

std::string LibdiscidId(const std::vector<int>& frames) {
    const int n = static_cast<int>(frames.size()) - 1;
    std::vector<int> offsets(static_cast<size_t>(n) + 1);
    // libdiscid expects the lead-out in element 0 and the track starts from element 1 on.
    offsets[0] = frames.back();
    for (int i = 0; i < n; ++i) offsets[static_cast<size_t>(i) + 1] = frames[static_cast<size_t>(i)];
    DiscId* disc = discid_new();
    std::string id;
    // The returned string belongs to disc, so it is copied before the free. If the put fails, the
    // id stays empty and the comparison fails.
    if (discid_put(disc, 1, n, offsets.data())) id = discid_get_freedb_id(disc);
    discid_free(disc);
    return id;
}

std::string LibcddbId(const std::vector<int>& frames) {
    cddb_disc_t* disc = cddb_disc_new();
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        cddb_track_t* track = cddb_track_new();
        cddb_track_set_frame_offset(track, frames[i]);
        cddb_disc_add_track(disc, track);
    }
    // The length is the lead-out in whole seconds; it and all tracks must be set before the id is
    // calculated.
    cddb_disc_set_length(disc, static_cast<unsigned>(frames.back() / 75));
    cddb_disc_calc_discid(disc);
    const std::string id = Hex(cddb_disc_get_discid(disc));
    cddb_disc_destroy(disc);
    return id;
}

TEST(CddbDiscIdTool, AgreesWithLibdiscidAndLibcddb) {
    std::vector<std::vector<int>> tables = {
        {150, 14290, 27000},           // the example disc: 0c016602
        {150, 150 + 75 * 245},         // one track
        {187 * 75 + 33, 250000},       // track 1 not at 0:02:00
        {150, 120000, 240000, 359999}, // 80 minutes
    };
    std::vector<int> many;  // 99 tracks of 40 s
    // The (i * 7) % 75 term moves the starts off whole seconds, so the rounding to seconds is
    // tested too.
    for (int i = 0; i < 99; ++i) many.push_back(150 + i * 3000 + (i * 7) % 75);
    many.push_back(150 + 99 * 3000);
    tables.push_back(many);

    for (const auto& frames : tables) {
        cddb::CddbDisc disc;
        ASSERT_TRUE(cddb::ComputeCddbDiscId(TocOf(frames), &disc));
        const std::string ours = Hex(disc.discId);
        EXPECT_EQ(ours, LibdiscidId(frames)) << frames.size() - 1 << " tracks";
        EXPECT_EQ(ours, LibcddbId(frames)) << frames.size() - 1 << " tracks";
        for (size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(disc.offsets[i], frames[i]);
    }
    cddb::CddbDisc example;
    cddb::ComputeCddbDiscId(TocOf(tables[0]), &example);
    // The starts lie at 2 and 190 whole seconds, with digit sums 2 + 10 = 12, or 0c. The playing
    // time is 360 - 2 = 358 seconds, or 0166, and 02 is the track count.
    EXPECT_EQ(Hex(example.discId), "0c016602");
}

}  // namespace
