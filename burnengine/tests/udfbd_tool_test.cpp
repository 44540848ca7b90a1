// A tree of files (Japanese names, a sparse file above 1 GiB, deep folders) laid out as UDF
// 2.50 by the data track: udfinfo reads the volume as revision 2.50 with its label and block
// counts, xorriso reads the ISO 9660 bridge, and the project's own disc reader lists every
// file with its size and contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "burnengine/image/track/datatrack.h"
#include "burnengine/tests/bd_tree.h"

namespace {

std::string Root() { return std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/udfbd_tool"; }

// Adds every top-level entry of the source folder to the track's root.
void AddTree(CDataTrack& track, const std::string& source) {
    for (const auto& e : bdtree::stdfs::directory_iterator(source))
        ASSERT_EQ(track.AddFile("\\", e.path().string().c_str()), 0) << e.path();
}

// Lays the source folder out as UDF 2.50 of the sector type, behind the reserve, labelled, in
// the image file.
void BuildImage(CDataTrack& track, const std::string& source, DWORD sectorType, DWORD reserve, const char* label,
                const std::string& image) {
    ASSERT_EQ(track.SelectUdfBuilder(1), 0);
    ASSERT_EQ(track.SetSectorType(sectorType), 0);
    if (reserve) track.SetReserveSize(reserve);
    AddTree(track, source);
    QKVolumeInfo volume{};
    std::strcpy(volume.volumeId, label);
    track.SetVolumeInfo(&volume);
    ASSERT_EQ(track.BuildImage(image.c_str(), 0, 0, nullptr, 0), 0);
}

TEST(UdfBdTools, TreeReadsAsUdf250InUdfinfoXorrisoAndTheDiscReader) {
    BDTREE_REQUIRE_TOOL("udfinfo");
    BDTREE_REQUIRE_TOOL("xorriso");
    struct Case {
        DWORD sectorType;
        bool large;
    } cases[] = {{38, true}, {38, false}, {39, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sector type " << c.sectorType << (c.large ? " large" : " small"));
        const std::string dir = Root() + "/" + std::to_string(c.sectorType) + (c.large ? "L" : "S");
        const auto files = bdtree::TreeFiles(c.large);
        bdtree::MakeTree(dir + "/src", files);
        CDataTrack track;
        const std::string image = dir + "/bd.img";
        ASSERT_NO_FATAL_FAILURE(BuildImage(track, dir + "/src", c.sectorType, 0, "BD_TREE", image));
        const unsigned long long blocks = bdtree::stdfs::file_size(image) / 2048;
        EXPECT_EQ(bdtree::stdfs::file_size(image) % (32 * 2048), 0u);
        EXPECT_EQ(blocks, track.GetBlockCount());
        std::string text;
        auto info = bdtree::UdfInfo(image, &text);
        EXPECT_EQ(info["udfrev"], "2.50") << text;
        EXPECT_EQ(info["label"], "BD_TREE") << text;
        EXPECT_EQ(info["blocks"], std::to_string(blocks)) << text;
        // The physical partition runs from block 288 to the block before the closing anchor;
        // a read-only volume counts none of it free.
        EXPECT_EQ(info["usedblocks"], std::to_string(blocks - 289)) << text;
        EXPECT_EQ(info["freeblocks"], "0") << text;
        EXPECT_EQ(info["accesstype"], "readonly") << text;
        EXPECT_EQ(info["numfiles"], std::to_string(files.size())) << text;
        EXPECT_EQ(info["numdirs"], "15") << text;  // the root, 12 levels, two more folders
        if (c.sectorType == 38) {
            // The disc reader takes a volume with an ISO 9660 side through that side, so the
            // UDF-only volume is the one it reads through its UDF structures.
            bdtree::ExpectTreeInImage(image, files);
        } else {
            std::string listed;
            EXPECT_EQ(bdtree::Shell("xorriso -indev '" + image + "' -find / 2>/dev/null", &listed), 0) << listed;
            EXPECT_NE(listed.find("/LEVEL12/DEEPEST FILE.TXT'"), std::string::npos) << listed;
            EXPECT_NE(listed.find("/README.TXT'"), std::string::npos) << listed;
            EXPECT_NE(listed.find("'/EMPTY FOLDER'"), std::string::npos) << listed;
        }
        bdtree::stdfs::remove_all(dir);
    }
}

}  // namespace

namespace {

// A reserve in front of the volume moves the metadata file with the ICBs: its file entries
// lie 34 blocks before the ICB start, its content 2 blocks before it, and every ICB address is
// counted from that content. The blocks between the partition start and the reserve's end are
// never written to the disc, so they are blank here.
TEST(UdfBdTools, VolumeBehindAReserveReads) {
    BDTREE_REQUIRE_TOOL("udfinfo");
    const std::string dir = Root() + "/reserve";
    const auto files = bdtree::TreeFiles(false);
    bdtree::MakeTree(dir + "/src", files);
    CDataTrack track;
    const std::string image = dir + "/bd.img";
    ASSERT_NO_FATAL_FAILURE(BuildImage(track, dir + "/src", 38, 352, "BD_RESERVE", image));
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        const std::string blank(2048, '\0');
        for (int block = 288; block < 352; ++block) {
            f.seekp(static_cast<std::streamoff>(block) * 2048);
            f.write(blank.data(), 2048);
        }
    }
    std::string text;
    auto info = bdtree::UdfInfo(image, &text);
    EXPECT_EQ(info["udfrev"], "2.50") << text;
    EXPECT_EQ(info["label"], "BD_RESERVE") << text;
    EXPECT_EQ(info["numfiles"], std::to_string(files.size())) << text;
    bdtree::ExpectTreeInImage(image, files);
    bdtree::stdfs::remove_all(dir);
}

}  // namespace
