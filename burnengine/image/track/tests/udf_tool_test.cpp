// A VIDEO_TS folder authored by ffmpeg and dvdauthor becomes a UDF 1.02 image with an ISO
// 9660 bridge that udfinfo, lsdvd, dvdbackup and xorriso accept, with every DVD-Video file
// at the block its IFO names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"

namespace stdfs = std::filesystem;
using tracktest::ScratchPath;

namespace {
int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (out) *out = text;
    return pclose(p);
}
}  // namespace

TEST(UdfTools, DvdVideoImageReadsEverywhere) {
    for (const char* tool : {"ffmpeg", "dvdauthor", "udfinfo", "lsdvd", "dvdbackup", "xorriso"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " missing";
    const std::string dir = ScratchPath("dvdtool");
    stdfs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                  "sine=sample_rate=48000 -t 4 -target pal-dvd -y a.mpg"), 0);
    ASSERT_EQ(Shell("cd " + dir + " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg >/dev/null && VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null"), 0);
    CDataTrack track;
    ASSERT_EQ(track.SetSectorType(39), 0);
    ASSERT_EQ(track.AddFile("\\", (dir + "/dvd/VIDEO_TS").c_str()), 0);
    const std::string img = dir + "/dvd.img";
    ASSERT_EQ(track.BuildImage(img.c_str(), 0, 0, nullptr, 0), 0);
    std::string out;
    EXPECT_EQ(Shell("udfinfo " + img, &out), 0) << out;
    EXPECT_EQ(Shell("lsdvd -a -c " + img, &out), 0) << out;
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
    EXPECT_EQ(Shell("dvdbackup -I -i " + img, &out), 0) << out;
    EXPECT_EQ(Shell("xorriso -indev " + img + " -find / 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("/VIDEO_TS/VTS_01_1.VOB"), std::string::npos) << out;
    EXPECT_NE(out.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << out;
    // Each title set's IFO lies where the manager's title table says, relative to VIDEO_TS.IFO.
    FileTreeNode* vmg = track.Tree().FindChild("\\VIDEO_TS", "VIDEO_TS.IFO", 2);
    FileTreeNode* vts = track.Tree().FindChild("\\VIDEO_TS", "VTS_01_0.IFO", 2);
    ASSERT_TRUE(vmg && vts);
    const auto& layout = track.CurrentBuilder() ? static_cast<CUdfDvdBuilder*>(track.CurrentBuilder())->GetDvdVideoLayout()
                                                : DvdVideoLayout{};
    EXPECT_EQ(vts->firstBlock - vmg->firstBlock, layout.sets[1].start);
    FileTreeNode* vob = track.Tree().FindChild("\\VIDEO_TS", "VTS_01_1.VOB", 2);
    ASSERT_TRUE(vob);
    EXPECT_EQ(vob->firstBlock - vmg->firstBlock, layout.sets[1].titleVobStart);
}
