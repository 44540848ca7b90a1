// The UDF 2.50 layout block by block: where the metadata file entries, the file set and the
// root lie, the metadata partition map, the 32-block rounding with its padding before the
// file data, the metadata bitmap, and the BDAV layout that a BD-RE turns overwritable.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/image/track/datatrack.h"
#include "platform/base/byteorder.h"

namespace {

namespace stdfs = std::filesystem;

std::string Root() { return std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/udfbd"; }

// Holds the whole image in memory, addressed in blocks of 2048 bytes. Blocks() rounds down, so a
// trailing part block would go uncounted; Build therefore checks that the size is a multiple of 32
// blocks.
struct Image {
    std::vector<BYTE> bytes;
    DWORD Blocks() const { return static_cast<DWORD>(bytes.size() / 2048); }
    // Returns a copy, so the result stays valid without the image. The block number has to be
    // below Blocks(), as it is not checked here.
    std::vector<BYTE> Block(DWORD n) const {
        return std::vector<BYTE>(bytes.begin() + n * 2048, bytes.begin() + (n + 1) * 2048);
    }
    // Tag identifier, version and location of the descriptor at a block.
    void Tag(DWORD n, WORD* id, WORD* version, DWORD* location) const {
        // The tag's location counts from the start of the partition that holds the descriptor, so
        // it can differ from the block number passed in: the file set at block 320 carries
        // location 0.
        const auto b = Block(n);
        *id = plat::GetLe16(&b[0]);
        *version = plat::GetLe16(&b[2]);
        *location = plat::GetLe32(&b[12]);
    }
};

// A drive that reports one medium profile.
class ProfileDrive : public CSessionDrive {
public:
    explicit ProfileDrive(WORD profile) : m_profile(profile) {}
    // Track and sector queries answer 1501 while the other three answer 0, so a build that
    // succeeds with this drive has received no earlier disc contents from it.
    int GetTrackInfo(int, SessionTrackInfo*) override { return 1501; }
    int ReadSectors(int, DWORD, WORD, BYTE*, WORD, int) override { return 1501; }
    // The comma expression stores the figure first and then yields 0 as the return value.
    int GetSessionCount(DWORD* sessions) override { return *sessions = 0, 0; }
    int GetFirstWritableAddress(DWORD* sector) override { return *sector = 0, 0; }
    int GetMediumProfile(WORD* profile, DWORD* tracks) override { return *profile = m_profile, *tracks = 0, 0; }

private:
    WORD m_profile;
};

// Builds the files (name, size) under a fresh folder as UDF 2.50 without a bridge.
Image Build(const std::string& name, const std::vector<std::pair<std::string, size_t>>& files,
            CSessionDrive* drive = nullptr, bool metadataBitmap = false, CDataTrack* keep = nullptr) {
    const std::string dir = Root() + "/" + name;
    // Leftovers of an earlier run have to go, because the loop below adds whatever it finds under
    // the src folder.
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    CDataTrack local;
    // A caller that wants to inspect the builder's figures or the file tree afterwards passes its
    // own track; the local one is gone when Build returns.
    CDataTrack& track = keep ? *keep : local;
    EXPECT_EQ(track.SelectUdfBuilder(1), 0);
    EXPECT_EQ(track.SetSectorType(38), 0);
    track.SetMetadataBitmapRequest(metadataBitmap ? 1 : 0);
    for (const auto& [file, size] : files) {
        // Names may contain folders, as in BDAV/STREAM/00001.m2ts, so the parent folders are
        // created before the file.
        const stdfs::path p = stdfs::path(dir) / "src" / file;
        stdfs::create_directories(p.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before AddFile sees it.
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    }
    // With no files the src folder is not created, and iterating over a missing folder would
    // throw.
    if (!files.empty()) {
        // Only top-level entries are added; a folder such as BDAV goes in as one entry and brings
        // its contents along.
        for (const auto& e : stdfs::directory_iterator(dir + "/src"))
            EXPECT_EQ(track.AddFile("\\", e.path().string().c_str()), 0);
    }
    const std::string image = dir + "/bd.img";
    EXPECT_EQ(track.BuildImage(image.c_str(), 0, 0, drive, 0), 0);
    std::ifstream in(image, std::ios::binary);
    Image out{std::vector<BYTE>(std::istreambuf_iterator<char>(in), {})};
    EXPECT_EQ(out.bytes.size() % (32 * 2048), 0u);
    return out;
}

TEST(UdfBdLayout, EmptyTreeFigures) {
    CDataTrack track;
    const Image img = Build("empty", {}, nullptr, false, &track);
    CUdfBdBuilder& b = track.UdfBdBuilder();
    // The four blocks are 320 to 323, at the start of the metadata file's content, as the table
    // below shows.
    EXPECT_EQ(b.GetUsedMetadataBlocks(), 4u) << "root entry, its directory, file set, terminator";
    EXPECT_EQ(b.GetMetadataFileBlocks(), 2048u);
    // The content starts at 320 and takes 2048 blocks, which gives 2368. With 31 blocks of padding
    // the file data would start at 2399, where an empty tree has the closing anchor instead.
    EXPECT_EQ(b.GetFileDataSector(), 2368u + b.GetEndPadding());
    ASSERT_EQ(img.Blocks(), 2400u) << "2368 blocks of structures and the anchor, rounded to 32";
    EXPECT_EQ(b.GetEndPadding(), 31u);
    // Locations follow three counts. Volume descriptors and anchors carry their absolute block,
    // the entries at 288 and 289 count from the partition start at 288, and blocks from 320 on
    // count from the start of the metadata content.
    struct Expect {
        DWORD block;
        WORD id;
        DWORD location;
    } table[] = {
        {32, 1, 32},     {34, 5, 34},   {35, 6, 35},  {64, 1, 64},        {96, 9, 96},
        {256, 2, 256},   {288, 261, 0}, {289, 261, 1}, {320, 256, 0},     {321, 8, 1},
        {322, 261, 2},   {323, 257, 3}, {2399, 2, 2399},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.block);
        WORD id = 0, version = 0;
        DWORD location = 0;
        img.Tag(e.block, &id, &version, &location);
        EXPECT_EQ(id, e.id);
        EXPECT_EQ(version, 3u);
        EXPECT_EQ(location, e.location);
    }
    // Block 290 is where the bitmap's file entry lies when one is requested, so it has to be blank
    // here.
    EXPECT_EQ(img.Block(290), std::vector<BYTE>(2048, 0)) << "no metadata bitmap file";
    // Metadata and mirror file: types 250 and 251, both over the metadata file's blocks.
    for (DWORD n : {288u, 289u}) {
        const auto fe = img.Block(n);
        EXPECT_EQ(fe[27], n == 288 ? 250 : 251);
        // The allocation descriptors follow the 176 fixed bytes and the extended attributes, whose
        // length is at 168. The first four bytes are the extent's length, here 2048 blocks of 2048
        // bytes, and the next four its position.
        EXPECT_EQ(plat::GetLe32(&fe[176 + plat::GetLe32(&fe[168])]), 2048u * 2048u);
        // Position 32 counts from the partition start, so 288 + 32 = 320. Both entries name this
        // same extent, so the mirror has no second copy of the content.
        EXPECT_EQ(plat::GetLe32(&fe[180 + plat::GetLe32(&fe[168])]), 32u);
    }
    // The logical volume: file set in the metadata partition, and the metadata map.
    const auto lvd = img.Block(35);
    EXPECT_EQ(plat::GetLe16(&lvd[256]), 1u) << "file set in partition reference 1";
    // Two maps: a plain one of 6 bytes at offset 440 for the physical partition, then the metadata
    // map at 446, which is the base of the offsets below.
    EXPECT_EQ(plat::GetLe32(&lvd[268]), 2u);
    EXPECT_EQ(plat::GetLe32(&lvd[432]), 8192u) << "integrity sequence extent: four blocks";
    EXPECT_EQ(plat::GetLe32(&lvd[436]), 96u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&lvd[446 + 5]), 23), "*UDF Metadata Partition");
    // The map gives the positions of the metadata file, its mirror and its bitmap relative to
    // block 288: 0 and 1 are blocks 288 and 289, and 0xFFFFFFFF means that there is no bitmap.
    EXPECT_EQ(plat::GetLe32(&lvd[446 + 40]), 0u);
    EXPECT_EQ(plat::GetLe32(&lvd[446 + 44]), 1u);
    EXPECT_EQ(plat::GetLe32(&lvd[446 + 48]), 0xFFFFFFFFu);
    const auto pd = img.Block(34);
    EXPECT_EQ(plat::GetLe32(&pd[184]), 1u) << "read-only";
    EXPECT_EQ(plat::GetLe32(&pd[188]), 288u);
    // The partition covers blocks 288 to 2398, which is 2111 blocks; the closing anchor at 2399
    // lies outside it.
    EXPECT_EQ(plat::GetLe32(&pd[192]), 2400u - 289u);
}

TEST(UdfBdLayout, RoundingPadsBeforeTheFileData) {
    // One file of 31 blocks fills 2368 + 31 + 1 = 2400 blocks exactly; 30 blocks leave one
    // block of padding, which lies before the file.
    struct Case {
        size_t bytes;
        DWORD padding;
    } cases[] = {{31 * 2048, 0}, {30 * 2048, 1}, {30 * 2048 + 1, 0}};
    // The third case has one byte more than 30 blocks, so it occupies 31 and needs no padding,
    // like the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CDataTrack track;
        const Image img = Build("round", {{"f.bin", c.bytes}}, nullptr, false, &track);
        EXPECT_EQ(img.Blocks(), 2400u);
        EXPECT_EQ(track.UdfBdBuilder().GetEndPadding(), c.padding);
        FileTreeNode* f = track.Tree().FindChild("\\", "f.bin", 2);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->firstBlock, 2368u + c.padding);
        EXPECT_EQ(img.bytes[static_cast<size_t>(f->firstBlock) * 2048], 'x');
        // Its file entry describes the data with a long descriptor in partition 0.
        const auto fe = img.Block(324);
        // Blocks 320 to 323 hold the file set, its terminator, the root entry and the root
        // directory, so the first file's entry is at 324.
        ASSERT_EQ(plat::GetLe16(&fe[0]), 261u);
        // The low three bits of the flags select the descriptor form; 1 is the long one, which
        // names a partition. It is needed because the entry lies in partition 1 and its data in
        // partition 0.
        EXPECT_EQ(plat::GetLe16(&fe[34]) & 7, 1u);
        const size_t ad = 176 + plat::GetLe32(&fe[168]);
        // The length is the exact byte count, even where the last block is only partly filled.
        EXPECT_EQ(plat::GetLe32(&fe[ad]), c.bytes);
        EXPECT_EQ(plat::GetLe32(&fe[ad + 4]), f->firstBlock - 288);
        EXPECT_EQ(plat::GetLe16(&fe[ad + 8]), 0u);
    }
}

TEST(UdfBdLayout, MetadataBitmapOfAnEmptyTree) {
    CDataTrack track;
    const Image img = Build("bitmap", {}, nullptr, true, &track);
    const auto bitmapEntry = img.Block(290);
    ASSERT_EQ(plat::GetLe16(&bitmapEntry[0]), 261u);
    EXPECT_EQ(bitmapEntry[27], 252);
    // The position in the entry counts from the partition start, so 288 is added to get the image
    // block. It comes out as 2368, directly behind the metadata content.
    const DWORD at = plat::GetLe32(&bitmapEntry[180 + plat::GetLe32(&bitmapEntry[168])]) + 288;
    EXPECT_EQ(at, 320u + 2048u);
    const auto bitmap = img.Block(at);
    EXPECT_EQ(plat::GetLe16(&bitmap[0]), 264u);
    // One bit for each of the 2048 metadata blocks, packed into 256 bytes behind a 24-byte header.
    EXPECT_EQ(plat::GetLe32(&bitmap[16]), 2048u);
    EXPECT_EQ(plat::GetLe32(&bitmap[20]), 256u);
    // A set bit means free and the lowest bit stands for the lowest block, so four used blocks
    // clear bits 0 to 3 and leave 0xF0.
    EXPECT_EQ(bitmap[24], 0xF0) << "the first 4 bits in use";
    for (size_t i = 25; i < 24 + 256; ++i) ASSERT_EQ(bitmap[i], 0xFF) << i;
    // The map now points at partition block 2, which is block 290, instead of 0xFFFFFFFF.
    EXPECT_EQ(plat::GetLe32(&img.Block(35)[446 + 48]), 2u);
}

TEST(UdfBdLayout, BdavTreeOnBdReIsOverwritable) {
    const std::vector<std::pair<std::string, size_t>> bdav = {
        {"BDAV/INFO.BDAV", 100}, {"BDAV/CLIPINF/00001.clpi", 100}, {"BDAV/PLAYLIST/00001.rpls", 100},
        {"BDAV/STREAM/00001.m2ts", 5 * 2048 + 7}};
    struct Case {
        const char* name;
        WORD profile;  // 0: no drive
        DWORD access;
    } cases[] = {{"bdre", 0x43, 4}, {"bdr", 0x41, 1}, {"nodrive", 0, 1}};
    // The tree is the same in the three cases and the disc kind stays 1; only the drive's profile
    // changes the access type, and without a drive the volume is read-only as on BD-R.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileDrive drive(c.profile);
        CDataTrack track;
        const Image img = Build(c.name, bdav, c.profile ? &drive : nullptr, false, &track);
        CUdfBdBuilder& b = track.UdfBdBuilder();
        EXPECT_EQ(b.GetDiscKind(), 1);
        const auto pd = img.Block(34);
        EXPECT_EQ(plat::GetLe32(&pd[184]), c.access);
        const auto lvd = img.Block(35);
        // The flags follow the identifier's 24 bytes and the two-byte revision. 3 sets both
        // write-protect bits, which an overwritable volume has to leave clear.
        EXPECT_EQ(lvd[216 + 24 + 2], c.access == 4 ? 0 : 3) << "domain flags";
        if (c.access != 4) {
            EXPECT_EQ(plat::GetLe32(&pd[64]), 0u) << "no unallocated space bitmap";
            continue;
        }
        // The unallocated space bitmap: where the partition header says, its free bits
        // counted in the integrity descriptor.
        const DWORD bitmapBlock = plat::GetLe32(&pd[68]) + 288;
        EXPECT_EQ(bitmapBlock, 320u + b.GetMetadataFileBlocks());
        EXPECT_EQ(plat::GetLe32(&pd[64]), b.GetSpaceBitmapBlocks() * 2048);
        const auto head = img.Block(bitmapBlock);
        ASSERT_EQ(plat::GetLe16(&head[0]), 264u);
        const DWORD bits = plat::GetLe32(&head[16]);
        // The bitmap covers the partition alone, so bit n stands for image block 288 + n and the
        // closing anchor has no bit.
        EXPECT_EQ(bits, img.Blocks() - 289);
        // Skips the 24-byte header and rounds the bit count up to whole bytes.
        std::vector<BYTE> map(img.bytes.begin() + bitmapBlock * 2048 + 24,
                              img.bytes.begin() + bitmapBlock * 2048 + 24 + (bits + 7) / 8);
        auto isFree = [&](DWORD n) { return (map[n / 8] >> (n % 8)) & 1; };
        DWORD free = 0;
        for (DWORD n = 0; n < bits; ++n) free += isFree(n);
        const auto lvid = img.Block(96);
        // The free space table has one entry per partition: the physical one at 80, the metadata
        // partition at 84.
        EXPECT_EQ(plat::GetLe32(&lvid[80]), free);
        EXPECT_EQ(plat::GetLe32(&lvid[84]), b.GetMetadataFileBlocks() - b.GetUsedMetadataBlocks());
        // Bit 0 is the metadata file's entry at block 288. Bit 3 is block 291, unused between the
        // file entries and the metadata content, which starts at bit 32.
        EXPECT_FALSE(isFree(0));
        EXPECT_TRUE(isFree(3));
        EXPECT_FALSE(isFree(32)) << "the metadata file";
        // Every file's blocks are in use.
        for (const char* name : {"INFO.BDAV"}) {
            FileTreeNode* f = track.Tree().FindChild("\\BDAV", name, 2);
            ASSERT_NE(f, nullptr);
            EXPECT_FALSE(isFree(f->firstBlock - 288));
        }
        FileTreeNode* stream = track.Tree().FindChild("\\BDAV\\STREAM", "00001.m2ts", 2);
        ASSERT_NE(stream, nullptr);
        // 5 * 2048 + 7 bytes take six blocks, the last of them holding only 7 bytes.
        for (DWORD k = 0; k < 6; ++k) EXPECT_FALSE(isFree(stream->firstBlock - 288 + k)) << k;
        EXPECT_FALSE(isFree(bits - 1)) << "the files end at the closing anchor";
        if (b.GetEndPadding()) {
            // GetFileDataSector() already includes the padding, so the block just before it is the
            // last padding block. Without padding that block belongs to other structures, hence
            // the condition.
            EXPECT_TRUE(isFree(b.GetFileDataSector() - 1 - 288)) << "the end padding";
        }
    }
}

// A reserve size in front of the volume moves the ICB start of the UDF builder in use; the
// blocks at the image's start then become deferred blocks (259 for UDF 1.02, 288 less the
// rounding for UDF 2.50), handed out from the image in runs with their disc addresses.
TEST(UdfReserve, IcbStartReserveAndDeferredBlocks) {
    // For UDF 2.50 a reserve below the default ICB start of 322 is ignored. Otherwise the figures
    // round it up to 32 blocks and add 34: 322 becomes 352, so the ICBs start at 386, and the 30
    // blocks of rounding leave 288 - 30 = 258 deferred. For UDF 1.02 a reserve of 300 is itself
    // the ICB start.
    const struct {
        int udf250;
        int reserve;
        DWORD icbStart;
        int reported;
        int deferred;
    } cases[] = {
        {1, 0, 322, 0, 0},     {1, 321, 322, 0, 0},   {1, 322, 386, 322, 258},
        {1, 352, 386, 352, 288}, {1, 353, 418, 353, 257},
        {0, 0, 259, 0, 0},     {0, 258, 259, 0, 0},   {0, 300, 300, 300, 259},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.udf250 ? "UDF 2.50" : "UDF 1.02") << " reserve " << c.reserve);
        CDataTrack track;
        ASSERT_EQ(track.SelectUdfBuilder(c.udf250), 0);
        ASSERT_EQ(track.SetSectorType(38), 0);
        track.SetReserveSize(c.reserve);
        const CUdfDvdBuilder& udf = c.udf250 ? static_cast<const CUdfDvdBuilder&>(track.UdfBdBuilder())
                                             : track.UdfDvdBuilder();
        EXPECT_EQ(udf.GetIcbStart(), c.icbStart);
        EXPECT_EQ(track.GetReserveSize(), c.reported);
        EXPECT_EQ(track.GetDeferredBlockCount(), c.deferred);
        EXPECT_EQ(track.QueryDeferred(), c.deferred ? 1 : 0);
    }
    // Other sector types have no reserve.
    CDataTrack iso;
    // No sector type was set on this track, so the request is dropped and reads back as 0.
    iso.SetReserveSize(400);
    EXPECT_EQ(iso.GetReserveSize(), 0);
    EXPECT_EQ(iso.GetDeferredBlockCount(), 0);

    // A built image: the stream the write engine takes is the image behind the reserve, the
    // deferred blocks are its first blocks, in runs with their addresses, then nothing more.
    const struct {
        int udf250;
        int reserve;
        DWORD deferred;
        std::vector<DWORD> starts, counts;
    } builds[] = {
        {1, 352, 288, {0, 100, 200}, {100, 100, 88}},
        {0, 300, 259, {0, 100, 200}, {100, 100, 59}},
    };
    for (const auto& c : builds) {
        SCOPED_TRACE(testing::Message() << (c.udf250 ? "UDF 2.50" : "UDF 1.02") << " image");
        CDataTrack track;
        ASSERT_EQ(track.SelectUdfBuilder(c.udf250), 0);
        ASSERT_EQ(track.SetSectorType(38), 0);
        track.SetReserveSize(c.reserve);
        const std::string dir = Root() + "/reserve" + std::to_string(c.udf250);
        stdfs::remove_all(dir);
        stdfs::create_directories(dir + "/src");
        std::ofstream(dir + "/src/a.bin", std::ios::binary) << std::string(5000, 'a');
        ASSERT_EQ(track.AddFile("\\", (dir + "/src/a.bin").c_str()), 0);
        const std::string temp = dir + "/";
        track.SetTempFolder(temp.c_str());
        ASSERT_EQ(track.Prepare(nullptr), 0);
        std::ifstream in(track.GetImagePath(), std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        const DWORD imageBlocks = static_cast<DWORD>(bytes.size() / 2048);
        // The image file contains the reserve, but the track's block count does not.
        ASSERT_EQ(track.GetBlockCount(), imageBlocks - static_cast<DWORD>(c.reserve));
        auto same = [&](const BYTE* got, DWORD block) {
            return std::equal(got, got + 2048, bytes.begin() + static_cast<size_t>(block) * 2048);
        };
        ASSERT_EQ(track.Open(), 0);
        std::vector<BYTE> run(100 * 2048);
        DWORD streamed = 0;
        while (streamed < track.GetBlockCount()) {
            // The last run is shortened to what is left, so each read has to return exactly the
            // number asked for.
            const DWORD n = std::min<DWORD>(100, track.GetBlockCount() - streamed);
            DWORD got = 0;
            ASSERT_EQ(track.Read(run.data(), n, &got), 0);
            ASSERT_EQ(got, n);
            for (DWORD k = 0; k < n; ++k)
                ASSERT_TRUE(same(run.data() + k * 2048, c.reserve + streamed + k)) << streamed + k;
            streamed += n;
        }
        track.Close();
        ASSERT_EQ(track.OpenDeferred(), 0);
        std::vector<DWORD> starts, counts;
        // A successful read of zero blocks marks the end, so the count is reset before each call.
        for (;;) {
            DWORD start = 0, got = 0;
            ASSERT_EQ(track.ReadDeferred(&start, run.data(), 100, &got), 0);
            if (got == 0) break;
            starts.push_back(start);
            counts.push_back(got);
            for (DWORD k = 0; k < got; ++k) {
                // Only the comparison is skipped; block 16 still counts towards its run.
                if (start + k == 16) continue;  // the bridge marker's block
                ASSERT_TRUE(same(run.data() + k * 2048, start + k)) << start + k;
            }
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(track.CloseDeferred(), 0);
        track.Cleanup(0);
        stdfs::remove_all(dir);
    }
}

}  // namespace
