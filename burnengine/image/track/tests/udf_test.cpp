// UDF 1.02 images of the data track: descriptor encodings and tags, the empty volume,
// extents of large files, the depth-first numbering of entries, DVD-Video placement from
// synthetic IFO files, the layer break chosen with a fake double-layer drive, and the
// diagnostic boxes that held keys bring up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "burnengine/image/fs/udfreader.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "platform/base/byteorder.h"
#include "platform/base/codepage.h"
#ifdef BURNIMAGE_HAVE_WINDOW_LAYER
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/gui/user/winuser.h"
#endif

namespace stdfs = std::filesystem;
using tracktest::ReadBytes;
using tracktest::ScratchPath;
using tracktest::WriteBytes;

namespace {

// Tag identifier when checksum and CRC hold, else 0.
int TagAt(const BYTE* d) {
    BYTE sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<BYTE>(sum + d[i]);
    if (sum != d[4]) return 0;
    if (UdfCrc(d + 16, plat::GetLe16(d + 10)) != plat::GetLe16(d + 8)) return 0;
    return plat::GetLe16(d);
}

struct FakeDrive : CSessionDrive {
    DWORD capacity = 0;
    WORD profile = 0x2B;
    std::vector<DWORD> told;
    int GetTrackInfo(int, SessionTrackInfo*) override { return 1; }
    int ReadSectors(int, DWORD, WORD, BYTE*, WORD, int) override { return 1; }
    int GetSessionCount(DWORD* s) override { return *s = 0, 0; }
    int GetFirstWritableAddress(DWORD* s) override { return *s = 0, 0; }
    int GetLayerCapacity(DWORD* b) override { return *b = capacity, 0; }
    int SetLayerBreak(DWORD b) override { return told.push_back(b), 0; }
    int GetMediumProfile(WORD* p, DWORD* t) override { return *p = profile, *t = 0, 0; }
};

// A VIDEO_TS folder with one title set: IFOs of two blocks, two title VOBs of 100 and 60
// blocks, BUPs of two blocks; cells start at 0, 40 and 103 of the title VOBs.
std::string MakeVideoTs(const std::string& name) {
    const std::string root = ScratchPath(name), v = root + "/VIDEO_TS";
    stdfs::create_directories(v);
    std::vector<uint8_t> vmg(4096, 0);
    plat::PutBe32(&vmg[0x0C], 3);
    plat::PutBe32(&vmg[0x1C], 1);
    plat::PutBe32(&vmg[0xC4], 1);
    vmg[2048 + 1] = 1;
    vmg[2048 + 8 + 6] = 1;
    plat::PutBe32(&vmg[2048 + 8 + 8], 4);
    WriteBytes(v + "/VIDEO_TS.IFO", vmg);
    WriteBytes(v + "/VIDEO_TS.BUP", vmg);
    std::vector<uint8_t> vts(4096, 0);
    plat::PutBe32(&vts[0x0C], 2 + 160 + 1);
    plat::PutBe32(&vts[0x1C], 1);
    plat::PutBe32(&vts[0xC4], 2);
    plat::PutBe32(&vts[0xCC], 1);
    vts[2048 + 1] = 1;
    plat::PutBe32(&vts[2048 + 12], 16);
    const size_t chain = 2048 + 16;
    vts[chain + 3] = 3;
    vts[chain + 0xE8] = 0;
    vts[chain + 0xE9] = 0xF0;
    const DWORD cells[3] = {0, 40, 103};
    for (int c = 0; c < 3; ++c) plat::PutBe32(&vts[chain + 0xF0 + 24 * c + 8], cells[c]);
    WriteBytes(v + "/VTS_01_0.IFO", vts);
    WriteBytes(v + "/VTS_01_0.BUP", vts);
    WriteBytes(v + "/VTS_01_1.VOB", std::vector<uint8_t>(100 * 2048, 0x11));
    WriteBytes(v + "/VTS_01_2.VOB", std::vector<uint8_t>(60 * 2048, 0x22));
    return root;
}

struct Built {
    CDataTrack track;
    std::vector<uint8_t> image;
    int Build(const std::string& source, DWORD type, CSessionDrive* drive = nullptr, int layer = 0) {
        int rc = track.SetSectorType(type);
        if (rc) return rc;
        if (!source.empty()) {
            for (auto& e : stdfs::directory_iterator(source)) {
                rc = track.AddFile("\\", e.path().string().c_str());
                if (rc) return rc;
            }
        }
        const std::string out = ScratchPath("udf.img");
        rc = track.BuildImage(out.c_str(), 0, 0, drive, layer);
        if (rc == 0) image = ReadBytes(out);
        return rc;
    }
    const BYTE* Block(DWORD b) const { return image.data() + static_cast<size_t>(b) * 2048; }
    FileTreeNode* Node(const char* path) { return track.Tree().FindChild("\\VIDEO_TS", path, 2); }
};

}  // namespace

TEST(UdfEncodings, NamesStringsTagsAndAttributes) {
    BYTE cs0[64] = {};
    EXPECT_EQ(CUdfDvdBuilder::ToCs0("", cs0, 8), 0);
    ASSERT_EQ(CUdfDvdBuilder::ToCs0("AbC", cs0, 8), 4);
    EXPECT_EQ(0, std::memcmp(cs0, "\x08" "AbC", 4));
    EXPECT_EQ(CUdfDvdBuilder::GetCompressionId("plain"), 8);
    EXPECT_EQ(CUdfDvdBuilder::GetCompressionId("caf\xC3\xA9"), 16);
    ASSERT_EQ(CUdfDvdBuilder::ToCs0("caf\xC3\xA9", cs0, 16), 9);
    EXPECT_EQ(cs0[7], 0x00);
    EXPECT_EQ(cs0[8], 0xE9);
    BYTE field[128] = {};
    EXPECT_EQ(CUdfDvdBuilder::ToDString("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", field, 0), 31);
    EXPECT_EQ(field[31], 31);
    EXPECT_EQ(field[30], '3');
    BYTE wide[32] = {};
    EXPECT_EQ(CUdfDvdBuilder::ToDString("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                        wide, 0),
              31);
    SYSTEMTIME t{};
    t.wYear = 2024, t.wMonth = 3, t.wDay = 9, t.wHour = 13, t.wMinute = 45, t.wSecond = 31;
    char prefix[9];
    CUdfDvdBuilder::MakeVolumeSetPrefix(t, prefix);
    EXPECT_STREQ(prefix, "58696DAF");
    BYTE stamp[12];
    CUdfDvdBuilder::MakeTimestamp(nullptr, &t, stamp);
    EXPECT_EQ(stamp[1] & 0xF0, 0x10);
    EXPECT_EQ(plat::GetLe16(stamp + 2), 2024);
    EXPECT_EQ(stamp[8], 31);

    CUdfDvdBuilder b;
    std::vector<BYTE> anchor(2048);
    b.MakeAnchor(anchor.data(), 16, 32, 16, 48, 1000);
    EXPECT_EQ(TagAt(anchor.data()), 2);
    DWORD ml = 0, mloc = 0, rl = 0, rloc = 0, ver = 0;
    EXPECT_EQ(CUdfDvdBuilder::ParseAnchor(anchor.data(), &ml, &mloc, &rl, &rloc, &ver, 1000), 1);
    EXPECT_EQ(ml, 16u);
    EXPECT_EQ(rloc, 48u);
    EXPECT_EQ(ver, 2u);
    EXPECT_EQ(CUdfDvdBuilder::ParseAnchor(anchor.data(), &ml, &mloc, &rl, &rloc, &ver, 999), 0);
    BYTE ea[132];
    b.MakeExtendedAttributes(ea, 5);
    EXPECT_EQ(TagAt(ea), 262);
    EXPECT_EQ(plat::GetLe16(ea + 24 + 48), 0x0561);
    EXPECT_EQ(plat::GetLe16(ea + 76 + 48), 0x0549);
}

TEST(UdfImage, EmptyTreeEndsOnAnEccBlockBoundary) {
    // 262 blocks of volume, rounded up to whole 16-block ECC blocks: the closing anchor is
    // the last block a DVD recorder writes.
    Built b;
    ASSERT_EQ(b.Build("", 38), 0);
    ASSERT_EQ(b.image.size(), 272u * 2048);
    EXPECT_EQ(0, std::memcmp(b.Block(16) + 1, "BEA01", 5));
    EXPECT_EQ(0, std::memcmp(b.Block(17) + 1, "NSR02", 5));
    EXPECT_EQ(0, std::memcmp(b.Block(18) + 1, "TEA01", 5));
    const int expected[][2] = {{32, 1}, {33, 4}, {34, 5}, {35, 6}, {36, 7}, {37, 8}, {48, 1}, {53, 8},
                               {64, 9}, {65, 8}, {256, 2}, {257, 256}, {258, 8}, {259, 261}, {260, 257}, {271, 2}};
    for (auto& e : expected) {
        EXPECT_EQ(TagAt(b.Block(e[0])), e[1]) << "block " << e[0];
        EXPECT_EQ(plat::GetLe32(&b.image[e[0] * 2048 + 12]), static_cast<DWORD>(e[0] >= 257 && e[0] <= 260 ? e[0] - 257 : e[0]));
    }
    EXPECT_EQ(plat::GetLe32(&b.image[34 * 2048 + 188]), 257u);
    EXPECT_EQ(plat::GetLe32(&b.image[34 * 2048 + 192]), 14u);  // the ten blocks of ECC padding included
    // The root's parent entry points at the root's own file entry.
    EXPECT_EQ(plat::GetLe32(&b.image[260 * 2048 + 24]), 2u);
}

TEST(UdfImage, LargeFilesSplitIntoExtents) {
    CUdfDvdBuilder b;
    for (ULONGLONG size : {0ULL, 0x3FFFF800ULL, 0x3FFFF801ULL, 0x100000000ULL}) {
        FileTreeNode n{};
        n.SetSize(size);
        n.firstBlock = 1000;
        std::vector<BYTE> fe(2048);
        const DWORD len = b.MakeFileEntry(fe.data(), &n, 743);
        const DWORD ads = plat::GetLe32(&(std::vector<uint8_t>(fe.begin(), fe.end()))[172]);
        const DWORD extents = size == 0 ? 1 : static_cast<DWORD>((size + 0x3FFFF7FF) / 0x3FFFF800);
        EXPECT_EQ(ads, extents * 8) << size;
        EXPECT_EQ(len, 308 + ads);
        EXPECT_EQ(TagAt(fe.data()), 261);
        if (extents > 1) {
            EXPECT_EQ(plat::GetLe32(&(std::vector<uint8_t>(fe.begin(), fe.end()))[308 + 12]), 1000u + 0x7FFFF - 257);
        }
    }
}

TEST(UdfLayout, NumberEntriesAndDirectoryBlocksGoDepthFirstAndTheTrackValueIsKept) {
    // a.txt, sub\ (deep\c.txt and sixty files whose identifiers take two blocks), z.txt.
    const std::string src = ScratchPath("numbering");
    stdfs::remove_all(src);
    stdfs::create_directories(src + "/sub/deep");
    WriteBytes(src + "/a.txt", {1});
    WriteBytes(src + "/z.txt", {2});
    WriteBytes(src + "/sub/deep/c.txt", {3});
    for (int i = 0; i < 60; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/sub/f%02d with a name long enough.txt", i);
        WriteBytes(src + name, {4});
    }
    Built b;
    CUdfDvdBuilder& u = b.track.UdfDvdBuilder();
    // The track value is kept for the data track through a build that does not touch it.
    EXPECT_EQ(u.GetTrackValue(), 0u);
    u.SetTrackValue(0x12345678);
    ASSERT_EQ(b.Build(src, 38), 0);
    EXPECT_EQ(u.GetTrackValue(), 0x12345678u);
    CFileTree& tree = b.track.Tree();
    FileTreeNode* root = tree.GetRoot();
    FileTreeNode* sub = tree.FindChild("\\", "sub", 2);
    FileTreeNode* deep = tree.FindChild("\\sub", "deep", 2);
    ASSERT_TRUE(sub && deep);
    ASSERT_GT(CUdfDvdBuilder::DirBytes(sub), 4096u);

    // Pre-order from the root's children: a.txt, sub, deep, c.txt, the sixty files, z.txt.
    DWORD counter = 1000;
    u.NumberEntries(root->firstChild, &counter);
    EXPECT_EQ(counter, 1065u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(tree.FindChild("\\", "a.txt", 2)), 1000u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(sub), 1001u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(deep), 1002u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(tree.FindChild("\\sub\\deep", "c.txt", 2)), 1003u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(tree.FindChild("\\sub", "f00 with a name long enough.txt", 2)), 1004u);
    EXPECT_EQ(CUdfDvdBuilder::IcbBlock(tree.FindChild("\\", "z.txt", 2)), 1064u);

    // Folders only, each followed by its directory data: the root, sub, deep.
    counter = 500;
    u.AssignDirectoryBlocks(root, &counter);
    const DWORD subBlocks = (CUdfDvdBuilder::DirBytes(sub) + 2047) / 2048;
    EXPECT_EQ(CUdfDvdBuilder::DirDataBlock(root), 500u);
    EXPECT_EQ(CUdfDvdBuilder::DirDataBlock(sub), 501u);
    EXPECT_EQ(CUdfDvdBuilder::DirDataBlock(deep), 501u + subBlocks);
    EXPECT_EQ(counter, 502u + subBlocks);
}

// A DVD volume ends on a whole 16-block ECC block.
ULONGLONG EccRounded(ULONGLONG blocks) { return (blocks + 15) / 16 * 16; }

TEST(UdfDvdVideo, FilesLieWhereTheirIfoSays) {
    const std::string src = MakeVideoTs("dvd1");
    Built b;
    ASSERT_EQ(b.Build(src, 39), 0);
    FileTreeNode* ifo = b.Node("VIDEO_TS.IFO");
    ASSERT_TRUE(ifo);
    const DWORD base = ifo->firstBlock;
    EXPECT_EQ(b.Node("VIDEO_TS.BUP")->firstBlock, base + 2);
    EXPECT_EQ(b.Node("VTS_01_0.IFO")->firstBlock, base + 4);
    EXPECT_EQ(b.Node("VTS_01_1.VOB")->firstBlock, base + 6);
    EXPECT_EQ(b.Node("VTS_01_2.VOB")->firstBlock, base + 106);
    EXPECT_EQ(b.Node("VTS_01_0.BUP")->firstBlock, base + 166);
    EXPECT_EQ(b.image.size(), EccRounded(base + 168 + 1) * 2048ULL);
    EXPECT_EQ(b.image[(base + 6) * 2048ULL], 0x11);
    EXPECT_EQ(b.image[(base + 106) * 2048ULL], 0x22);
}

// With DVD-Video the volume set identifier opens with sixteen unique characters, all
// hexadecimal digits (the prefix from the creation time, then eight more that differ from
// one millisecond to the next), followed by the volume identifier; in 8-bit and in 16-bit
// characters alike.
TEST(UdfDvdVideo, TheVolumeSetIdentifierOpensWithSixteenUniqueCharacters) {
    const std::string src = MakeVideoTs("dvdvsid");
    for (const char* label : {"ROAD MOVIE", "caf\xC3\xA9"}) {
        SCOPED_TRACE(label);
        std::string seen[2];
        for (WORD ms : {0, 1}) {
            Built b;
            QKVolumeInfo info{};
            std::strcpy(info.volumeId, label);
            info.creationTime = SYSTEMTIME{2024, 3, 6, 9, 13, 45, 31, ms};
            info.modificationTime = info.creationTime;
            info.useTimes = 1;
            b.track.SetVolumeInfo(&info);
            ASSERT_EQ(b.Build(src, 39), 0);
            const BYTE* pvd = nullptr;
            for (DWORD block = 32; block < 64 && !pvd; ++block)
                if (TagAt(b.Block(block)) == 1) pvd = b.Block(block);
            ASSERT_NE(pvd, nullptr);
            // The identifier's characters, one byte each (the low byte of a 16-bit one).
            const BYTE* field = pvd + 72;
            const int step = field[0] == 16 ? 2 : 1;
            std::string text;
            for (int at = 1; at + step - 1 < field[127]; at += step) text += static_cast<char>(field[at + step - 1]);
            ASSERT_GE(text.size(), 16u);
            char prefix[9];
            CUdfDvdBuilder::MakeVolumeSetPrefix(info.creationTime, prefix);
            EXPECT_EQ(text.substr(0, 8), prefix);
            for (char c : text.substr(0, 16)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << int(c);
            EXPECT_EQ(text.substr(16), step == 1 ? std::string(label) : std::string("caf\xE9"));
            seen[ms] = text.substr(0, 16);
        }
        EXPECT_NE(seen[0], seen[1]);
    }
}

TEST(UdfDvdVideo, LayerBreakWithAFakeDrive) {
    const std::string src = MakeVideoTs("dvd2");
    {   // Single layer: no padding, the drive hears nothing.
        FakeDrive d;
        Built b;
        ASSERT_EQ(b.Build(src, 38, &d, 1), 0);
        EXPECT_TRUE(d.told.empty());
    }
    {   // Everything fits on layer 0.
        FakeDrive d;
        d.capacity = 100000;
        Built b;
        ASSERT_EQ(b.Build(src, 38, &d, 1), 0);
        ASSERT_EQ(d.told.size(), 2u);
        EXPECT_EQ(d.told[1], 0xFFFFFFFFu);
    }
    DWORD base = 0;
    {   // Capacity in the middle of the second VOB: the break is the cell start at 103, raised
        // to a multiple of 16 with padding in front of the files.
        FakeDrive d;
        Built b0;
        ASSERT_EQ(b0.Build(src, 38), 0);
        base = b0.Node("VTS_01_0.IFO")->firstBlock;
        const DWORD cell = base + 2 + 103;
        d.capacity = cell + 20;
        Built b;
        ASSERT_EQ(b.Build(src, 38, &d, 1), 0);
        const DWORD pad = (16 - cell % 16) % 16;
        ASSERT_FALSE(d.told.empty());
        EXPECT_EQ(d.told.back() % 16, 0u);
        EXPECT_EQ(b.Node("VTS_01_0.IFO")->firstBlock, base + pad + (d.told.back() - cell - pad));
        EXPECT_EQ(b.image.size(), EccRounded(b.Node("VIDEO_TS.IFO")->firstBlock + 168 + 1) * 2048ULL);
        EXPECT_GE(b.image.size(), b0.image.size() + (b.Node("VTS_01_0.IFO")->firstBlock - base) * 2048ULL - 15 * 2048ULL);
        // The padding blocks are zeros.
        EXPECT_EQ(b.image[(b.Node("VIDEO_TS.IFO")->firstBlock - 1) * 2048ULL], 0);
    }
    {   // DVD-R DL sequential: the break is forced to the capacity; the drive is not told.
        FakeDrive d;
        d.profile = 0x15;
        const DWORD cell = base + 2 + 103;
        d.capacity = cell + 40;
        Built b;
        ASSERT_EQ(b.Build(src, 38, &d, 1), 0);
        EXPECT_EQ(d.told.size(), 1u);
        EXPECT_EQ(b.Node("VTS_01_0.IFO")->firstBlock + 2 + 103, d.capacity);
    }
}

namespace {
// A double-layer medium written by layer jump: track sizes for track 1 and the next track.
struct JumpDrive : FakeDrive {
    DWORD tracks = 1;
    DWORD track1 = 100000, nextTrack = 200000;
    int GetMediumProfile(WORD* p, DWORD* t) override { return *p = 0x16, *t = tracks, 0; }
    int GetTrackSize(int track, DWORD* b) override {
        *b = track == 1 ? track1 : track == static_cast<int>(tracks) + 1 ? nextTrack : 0;
        return 0;
    }
};

// Four files of 100, 100, 100 and 50 blocks filled with 0xA1, 0xB2, 0xC3 and 0xD4.
const char* const kJumpNames[4] = {"A.DAT", "B.DAT", "C.DAT", "D.DAT"};
std::string MakeJumpFiles(const std::string& name) {
    const std::string root = ScratchPath(name), d = root + "/data";
    stdfs::create_directories(d);
    const DWORD blocks[4] = {100, 100, 100, 50};
    const uint8_t fill[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    for (int i = 0; i < 4; ++i) WriteBytes(d + "/" + kJumpNames[i], std::vector<uint8_t>(blocks[i] * 2048, fill[i]));
    return root;
}

struct JumpBuild : Built {
    int Make(const std::string& src, DWORD type, JumpDrive* drive, bool jump) {
        track.UdfDvdBuilder().SetJumpMode(jump ? 1 : 0);
        return Build(src, type, drive, 1);
    }
    FileTreeNode* File(int i) { return track.Tree().FindChild("\\data", kJumpNames[i], 2); }
};
}  // namespace

TEST(UdfLayerJump, UdfOnlySplitsTheEntryAcrossTheLayer0End) {
    const std::string src = MakeJumpFiles("jump1");
    JumpBuild plain;
    ASSERT_EQ(plain.Make(src, 38, nullptr, false), 0);
    JumpDrive d;
    JumpBuild b;
    ASSERT_EQ(b.Make(src, 38, &d, true), 0);
    const UdfJumpPlan& p = b.track.UdfDvdBuilder().GetJumpPlan();
    const FileTreeNode* s = b.track.UdfDvdBuilder().GetJumpStraddler();
    ASSERT_TRUE(s);
    EXPECT_EQ(p.layer0End % 16, 0u);
    EXPECT_EQ(p.recordedEnd, 2 * p.layer0End);
    EXPECT_EQ(p.jumpTarget, d.nextTrack + p.layer0End - p.recordedEnd);
    EXPECT_EQ(p.trackValue, d.track1);
    EXPECT_EQ(p.padding, 0u);
    ASSERT_EQ(b.image.size(), p.recordedEnd * 2048ULL);
    EXPECT_EQ(plat::GetLe32(&b.image[(34) * 2048 + 192]), d.track1 - 257) << "partition length";
    // The straddling entry: two extents, up to the layer-0 end and the rest at the jump target.
    const DWORD first = s->firstBlock, blocks = static_cast<DWORD>((s->Size() + 2047) / 2048);
    ASSERT_LT(first, p.layer0End);
    ASSERT_GT(first + blocks, p.layer0End);
    const size_t fe = static_cast<size_t>(CUdfDvdBuilder::IcbBlock(s)) * 2048;
    EXPECT_EQ(TagAt(b.Block(CUdfDvdBuilder::IcbBlock(s))), 261);
    ASSERT_EQ(plat::GetLe32(&b.image[fe + 172]), 16u);
    EXPECT_EQ(plat::GetLe32(&b.image[fe + 308]), (p.layer0End - first) * 2048);
    EXPECT_EQ(plat::GetLe32(&b.image[fe + 312]), first - 257);
    EXPECT_EQ(plat::GetLe32(&b.image[fe + 316]), (first + blocks - p.layer0End) * 2048);
    EXPECT_EQ(plat::GetLe32(&b.image[fe + 320]), p.jumpTarget - 257);
    // Files after it continue at the jump target; everything is written in the order of the
    // plain layout, and the tail up to the recorded end is anchors naming their disc address.
    DWORD next = p.jumpTarget + first + blocks - p.layer0End, plainEnd = 0;
    for (int i = 0; i < 4; ++i) {
        const FileTreeNode* f = plain.File(i);
        const DWORD at = f->firstBlock, n = static_cast<DWORD>(f->Size() / 2048);
        plainEnd = std::max(plainEnd, at + n);
        EXPECT_EQ(b.image[at * 2048ULL], plain.image[at * 2048ULL]) << kJumpNames[i];
        EXPECT_EQ(b.image[(at + n) * 2048ULL - 1], plain.image[at * 2048ULL]) << kJumpNames[i];
        if (at > first) {
            EXPECT_EQ(b.File(i)->firstBlock, next) << kJumpNames[i];
            next += n;
        } else {
            EXPECT_EQ(b.File(i)->firstBlock, at) << kJumpNames[i];
        }
    }
    for (DWORD blk = plainEnd; blk < p.recordedEnd; ++blk) {
        ASSERT_EQ(TagAt(b.Block(blk)), 2) << blk;
        const DWORD where = blk < p.layer0End ? blk : blk + p.jumpTarget - p.layer0End;
        ASSERT_EQ(plat::GetLe32(&b.image[blk * 2048ULL + 12]), where) << blk;
    }
}

TEST(UdfLayerJump, BridgePadsBeforeTheFirstFileBeyondHalf) {
    const std::string src = MakeJumpFiles("jump2");
    JumpBuild plain;
    ASSERT_EQ(plain.Make(src, 39, nullptr, false), 0);
    JumpDrive d;
    JumpBuild b;
    ASSERT_EQ(b.Make(src, 39, &d, true), 0);
    const UdfJumpPlan& p = b.track.UdfDvdBuilder().GetJumpPlan();
    EXPECT_EQ(b.track.UdfDvdBuilder().GetJumpStraddler(), nullptr);
    DWORD end = 0;
    for (int i = 0; i < 4; ++i) end = std::max(end, plain.File(i)->firstBlock + static_cast<DWORD>(plain.File(i)->Size() / 2048));
    // The first file beyond half the layout.
    int moved = -1;
    for (int i = 0; i < 4; ++i)
        if (plain.File(i)->firstBlock > end / 2 && (moved < 0 || plain.File(i)->firstBlock < plain.File(moved)->firstBlock))
            moved = i;
    ASSERT_GE(moved, 0);
    const DWORD at = plain.File(moved)->firstBlock;
    EXPECT_EQ(p.paddingPosition, at);
    EXPECT_EQ(p.layer0End, (at + 15) / 16 * 16 + 16);
    EXPECT_EQ(p.padding, p.layer0End - at);
    EXPECT_EQ(p.jumpTarget, d.nextTrack - p.layer0End);
    EXPECT_EQ(p.recordedEnd, 2 * p.layer0End);
    ASSERT_EQ(b.image.size(), p.recordedEnd * 2048ULL);
    EXPECT_EQ(b.File(moved)->firstBlock, p.jumpTarget);
    // Zeros from the padding position, then the moved file at the layer-0 end.
    for (DWORD blk = at; blk < p.layer0End; ++blk) EXPECT_EQ(b.image[blk * 2048ULL + 7], 0) << blk;
    EXPECT_EQ(b.image[p.layer0End * 2048ULL], plain.image[at * 2048ULL]);
    EXPECT_EQ(TagAt(b.Block(p.recordedEnd - 1)), 2);
    EXPECT_EQ(plat::GetLe32(&b.image[(p.recordedEnd - 1) * 2048ULL + 12]), p.recordedEnd - 1 + p.jumpTarget - p.layer0End);
}

TEST(UdfLayerJump, SmallVolumeOnABlankMediumAndNoDrive) {
    const std::string src = MakeJumpFiles("jump3");
    JumpDrive d;
    d.tracks = 0;
    JumpBuild b;
    ASSERT_EQ(b.Make(src, 38, &d, true), 0);
    const UdfJumpPlan& p = b.track.UdfDvdBuilder().GetJumpPlan();
    EXPECT_EQ(p.recordedEnd, 0x3900u);
    EXPECT_EQ(p.layer0End, 0x3800u);
    EXPECT_EQ(p.jumpTarget, d.track1 - 256);
    EXPECT_EQ(b.image.size(), 0x3900 * 2048ULL);
    EXPECT_EQ(plat::GetLe32(&b.image[0x38FFULL * 2048 + 12]), 0x38FFu - 0x3800 + d.track1 - 256);
    // Layer jump without a drive has nothing to plan with.
    JumpBuild none;
    EXPECT_NE(none.Make(src, 38, nullptr, true), 0);
}

#ifdef BURNIMAGE_HAVE_WINDOW_LAYER
namespace {

// Keys held through the platform's input while the object lives.
struct HeldKeys {
    std::vector<UINT> keys;
    explicit HeldKeys(std::vector<UINT> held) : keys(std::move(held)) {
        for (UINT vk : keys) plat::gui::InputKey(vk, true);
        plat::gui::test::PumpMessages();
    }
    ~HeldKeys() {
        for (UINT vk : keys) plat::gui::InputKey(vk, false);
        plat::gui::test::PumpMessages();
    }
};

using Box = std::pair<std::wstring, std::wstring>;  // title, text
// The boxes shown since the last call.
std::vector<Box> Boxes() {
    std::vector<Box> out;
    for (const auto& r : plat::gui::MessageBoxLog()) out.emplace_back(r.caption, r.text);
    plat::gui::ClearMessageBoxLog();
    return out;
}

template <class... Args>
std::wstring Wide(const wchar_t* format, Args... args) {
    wchar_t text[256];
    std::swprintf(text, sizeof text / sizeof *text, format, args...);
    return text;
}

// Where a build put every file (the volume's clock-dated fields aside, what the boxes could
// have changed).
std::vector<DWORD> Placement(Built& b) {
    std::vector<DWORD> blocks;
    std::vector<FileTreeNode*> folders{b.track.Tree().GetRoot()};
    while (!folders.empty()) {
        FileTreeNode* f = folders.back();
        folders.pop_back();
        for (FileTreeNode* c = f->firstChild; c; c = c->next) {
            if (c->IsFolder()) folders.push_back(c);
            else blocks.push_back(c->firstBlock);
        }
    }
    blocks.push_back(static_cast<DWORD>(b.image.size() / 2048));
    return blocks;
}

}  // namespace

TEST(UdfDiagnostics, ControlAndDShowWhyTheLayerBreakWasNotChosen) {
    const std::string src = MakeVideoTs("diag");
    Built plain;
    ASSERT_EQ(plain.Build(src, 38), 0);
    const DWORD first = plain.Node("VIDEO_TS.IFO")->firstBlock, vts = plain.Node("VTS_01_0.IFO")->firstBlock;
    const DWORD end = first + 168, cell = vts + 2 + 103;
    const std::vector<Box> unchosen = {
        {L"DL L0 Information", Wide(L"Invalid:L0 length:100 Break:L0 Setting:%u", end)},
        {L"Check", Wide(L"Num=3 : -%u-%u-%u", vts + 2, vts + 42, vts + 105)}};
    const struct {
        const char* what;
        std::vector<UINT> keys;
        DWORD capacity;
        WORD profile;
        std::vector<Box> boxes;
    } cases[] = {
        {"no cell start below the capacity", {VK_CONTROL, 'D'}, 100, 0x2B, unchosen},
        {"the same without D", {VK_CONTROL}, 100, 0x2B, {}},
        {"the same without keys", {}, 100, 0x2B, {}},
        {"a break forced at the capacity", {VK_CONTROL, 'D'}, cell + 40, 0x15, {{L"Info", L"Auto adjust Layer Break Point"}}},
        {"a break chosen at a cell start", {VK_CONTROL, 'D'}, cell + 20, 0x2B, {}},
        {"a single-layer medium", {VK_CONTROL, 'D'}, 0, 0x2B, {}},
    };
    Boxes();
    for (const auto& c : cases) {
        FakeDrive quiet, held;
        quiet.capacity = held.capacity = c.capacity;
        quiet.profile = held.profile = c.profile;
        Built without;
        ASSERT_EQ(without.Build(src, 38, &quiet, 1), 0) << c.what;
        ASSERT_TRUE(Boxes().empty()) << c.what;
        Built with;
        {
            HeldKeys keys(c.keys);
            ASSERT_EQ(with.Build(src, 38, &held, 1), 0) << c.what;
        }
        EXPECT_EQ(Boxes(), c.boxes) << c.what;
        // The boxes change nothing in the layout.
        EXPECT_EQ(Placement(with), Placement(without)) << c.what;
        EXPECT_EQ(held.told, quiet.told) << c.what;
    }
}

TEST(UdfDiagnostics, ControlBeforeALayerJumpPlanAsksAndNoCancelsTheBuild) {
    const std::string src = MakeJumpFiles("diagjump");
    enum Kind { kSplit, kListing, kUnsplit };
    const struct {
        const char* what;
        DWORD type, tracks;
        Kind kind;
    } cases[] = {
        {"bridge: the first file beyond half moves", 39, 1, kSplit},
        {"UDF only: the entry across the half is split", 38, 1, kListing},
        {"a blank medium and a small volume", 38, 0, kUnsplit},
    };
    Boxes();
    for (const auto& c : cases) {
        // The plain layout's figures: the metadata blocks (where the first file starts) and
        // the end of the files.
        JumpBuild plain;
        ASSERT_EQ(plain.Make(src, c.type, nullptr, false), 0) << c.what;
        DWORD end = 0;
        for (int i = 0; i < 4; ++i)
            end = std::max(end, plain.File(i)->firstBlock + static_cast<DWORD>(plain.File(i)->Size() / 2048));
        const DWORD metadata = plain.File(0)->firstBlock;

        JumpDrive d;
        d.tracks = c.tracks;
        JumpBuild quiet;
        ASSERT_EQ(quiet.Make(src, c.type, &d, true), 0) << c.what;
        ASSERT_TRUE(Boxes().empty()) << c.what;
        std::wstring text;
        if (c.kind == kSplit) {
            text = Wide(L"非マルチ書き込み\ndwFSystem=%u\ndwLength/2=%u\nUDF=0", metadata, end / 2);
        } else if (c.kind == kUnsplit) {
            text = Wide(L"折り返しなし\nSize: %u", end);
        } else {
            // The break, the metadata blocks, then every file's first and last block and name.
            text = Wide(L"LayerBreak: %u\nFileSystem: %u\n", quiet.track.UdfDvdBuilder().GetJumpPlan().layer0End,
                        metadata);
            for (int i = 0; i < 4; ++i) {
                const FileTreeNode* f = plain.File(i);
                text += Wide(L"%08u %08u ", f->firstBlock, f->firstBlock + static_cast<DWORD>(f->Size() / 2048) - 1) +
                        plat::AnsiToWide(kJumpNames[i]) + L"\n";
            }
        }

        HeldKeys keys({VK_CONTROL});
        // Yes goes on with the same volume.
        JumpBuild yes;
        ASSERT_EQ(yes.Make(src, c.type, &d, true), 0) << c.what;
        EXPECT_EQ(Boxes(), (std::vector<Box>{{L"継続しますか？", text}})) << c.what;
        EXPECT_EQ(Placement(yes), Placement(quiet)) << c.what;
        // No cancels the build, and its image is gone.
        plat::gui::ScriptMessageBoxAnswer(IDNO);
        JumpBuild no;
        EXPECT_EQ(no.Make(src, c.type, &d, true), 1213) << c.what;
        EXPECT_EQ(Boxes().size(), 1u) << c.what;
        EXPECT_FALSE(stdfs::exists(ScratchPath("udf.img"))) << c.what;
    }
}
#endif
