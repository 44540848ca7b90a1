// ISO 9660 and Joliet builders: layout arithmetic, record and descriptor bytes, the
// limits of the one-byte record length and of 32-bit sizes, XA, bridge and multisession.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "burnengine/image/fs/fsimage.h"
#include "burnengine/image/fs/isobuilder.h"
#include "burnengine/image/fs/jolietbuilder.h"
#include "platform/base/byteorder.h"

namespace stdfs = std::filesystem;

namespace {

// The image's bytes from `at` on.
const BYTE* At(const std::string& s, size_t at) { return reinterpret_cast<const BYTE*>(s.data()) + at; }

int AddGenerated(CFileTree& t, const char* folder, const std::string& name, bool isFolder = false,
                 ULONGLONG size = 0, DWORD kind = kEntryGenerated) {
    FileTreeNode e{};
    e.tag = kFileTreeNodeTag;
    e.kind = kind;
    e.attributes = isFolder ? kAttrDirectory : 0;
    e.name = const_cast<char*>(name.c_str());
    e.sourcePath = const_cast<char*>("");
    e.SetSize(size);
    return t.AddEntry(folder, &e, 2);
}

std::string TempPath(const std::string& name) {
    return (stdfs::path(std::getenv("DVDSUITE_TEST_ROOT")) / name).string();
}

int AddSource(CFileTree& t, const char* folder, const std::string& name, const std::string& content) {
    std::string path = TempPath("src-" + name);
    std::ofstream(path, std::ios::binary) << content;
    FileTreeNode e{};
    e.tag = kFileTreeNodeTag;
    e.name = const_cast<char*>(name.c_str());
    e.sourcePath = const_cast<char*>(path.c_str());
    e.SetSize(content.size());
    return t.AddEntry(folder, &e, 2);
}

std::string BuildImage(CFileTree& t, CFsBuilder& b, const QKVolumeInfo* v = nullptr, int* rc = nullptr) {
    std::string path = TempPath("image.iso");
    stdfs::remove(path);
    b.SetFileTree(&t);
    int result = WriteFsImage(t, b, v, path.c_str());
    if (rc) *rc = result;
    else EXPECT_EQ(result, 0);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The records of one directory extent: (offset, length, name).
struct Rec {
    size_t at;
    size_t length;
    std::string name;
};
std::vector<Rec> Records(const std::string& img, DWORD extent, DWORD size) {
    std::vector<Rec> out;
    size_t pos = static_cast<size_t>(extent) * 2048, end = pos + size;
    while (pos < end) {
        size_t len = static_cast<unsigned char>(img[pos]);
        if (len == 0) {
            pos = (pos / 2048 + 1) * 2048;
            continue;
        }
        out.push_back({pos, len, img.substr(pos + 33, static_cast<unsigned char>(img[pos + 32]))});
        pos += len;
    }
    return out;
}

TEST(IsoBuilder, RootOnlyLayout) {
    CFileTree t;
    CIsoBuilder b;
    std::string img = BuildImage(t, b);
    EXPECT_EQ(img.size(), (16u + 2 + 2 + 1) * 2048);
    EXPECT_EQ(b.GetPathTableSector(), 18u);
    EXPECT_EQ(b.GetDirectorySector(), 20u);
    EXPECT_EQ(plat::GetLe32(At(img, 16 * 2048 + 132)), 10u);  // path table size
    EXPECT_EQ(plat::GetLe32(At(img, 16 * 2048 + 140)), 18u);  // L table
    EXPECT_EQ(static_cast<unsigned char>(img[16 * 2048 + 151]), 19u);  // M table, big-endian
    EXPECT_EQ(img.substr(17 * 2048, 6), std::string("\xFF" "CD001"));
}

TEST(IsoBuilder, RecordsPadNamesAndNeverCrossASector) {
    CFileTree t;
    // 40 records of 33 + 60 + 2 (+pad) bytes: they do not divide a sector evenly.
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%02d%s", i, std::string(58, 'n').c_str());
        ASSERT_EQ(AddGenerated(t, "", name), 0);
    }
    ASSERT_EQ(AddGenerated(t, "", "odd.tx"), 0);  // 8 bytes with ";1": padded
    CIsoBuilder b;
    std::string img = BuildImage(t, b);
    FileTreeNode* root = t.GetRoot();
    EXPECT_EQ(root->sizeLow, 2u * 2048);
    auto recs = Records(img, b.GetDirectorySector(), root->sizeLow);
    ASSERT_EQ(recs.size(), 43u);
    for (const auto& r : recs) {
        EXPECT_EQ(r.length % 2, 0u) << r.name;
        EXPECT_EQ(r.at / 2048, (r.at + r.length - 1) / 2048) << r.name;
    }
    EXPECT_EQ(recs[2].name, "00" + std::string(58, 'N') + ";1");
    // The gap before the second sector stays zero.
    size_t secondSector = static_cast<size_t>(b.GetDirectorySector() + 1) * 2048;
    size_t lastInFirst = 0;
    for (const auto& r : recs)
        if (r.at < secondSector) lastInFirst = r.at + r.length;
    EXPECT_EQ(img.substr(lastInFirst, secondSector - lastInFirst), std::string(secondSector - lastInFirst, '\0'));
}

TEST(IsoBuilder, NamesTooLongForTheRecordAreShortenedAndStayUnique) {
    CFileTree t;
    const std::string a = std::string(230, 'q') + "1.txt", b2 = std::string(230, 'q') + "2.txt";
    ASSERT_EQ(AddGenerated(t, "", a), 0);
    ASSERT_EQ(AddGenerated(t, "", b2), 0);
    ASSERT_EQ(AddGenerated(t, "", std::string(220, 'd'), true), 0);
    for (DWORD type : {fs::kSectorMode1, fs::kSectorXaForm1}) {
        CIsoBuilder b;
        b.SetSectorType(type);
        b.SetFileTree(&t);
        ASSERT_EQ(b.BuildBridgeLayout(), 0);
        std::set<std::string> names;
        for (FileTreeNode* n = t.GetRoot()->firstChild; n; n = n->next) {
            std::string w = b.GetWrittenName(n, false);
            size_t record = 33 + w.size() + (n->IsFolder() ? 0 : 2) + 1 + (type ? 14 : 0) + 6;
            EXPECT_LE(record, 255u) << w;
            EXPECT_TRUE(names.insert(w).second) << w;
            if (!n->IsFolder()) {
                EXPECT_EQ(w.substr(w.size() - 4), ".TXT");
            }
        }
    }
    // And the written directory parses with every record whole.
    CIsoBuilder b;
    std::string img = BuildImage(t, b);
    auto recs = Records(img, b.GetDirectorySector(), t.GetRoot()->sizeLow);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(plat::GetLe32(At(img, recs[2].at + 2)), t.GetRoot()->firstChild->firstBlock);
}

TEST(IsoBuilder, FilesOf4GiBAreRefusedInIsoAndJoliet) {
    CFileTree t;
    ASSERT_EQ(AddGenerated(t, "", "small.bin", false, 100, kEntryFromDisk), 0);
    ASSERT_EQ(AddGenerated(t, "", "huge.bin", false, 4ULL << 30, kEntryFromDisk), 0);
    CIsoBuilder iso;
    CJolietBuilder joliet;
    for (CIsoBuilder* b : {&iso, static_cast<CIsoBuilder*>(&joliet)}) {
        b->SetFileTree(&t);
        EXPECT_EQ(b->BuildLayout(), fs::kErrFileTooLargeForIso);
    }
    int rc = 0;
    std::string img = BuildImage(t, iso, nullptr, &rc);
    EXPECT_EQ(rc, fs::kErrFileTooLargeForIso);
    EXPECT_TRUE(img.empty());
    EXPECT_FALSE(stdfs::exists(TempPath("image.iso")));
    // Just below the limit is fine.
    ASSERT_EQ(t.Remove("huge.bin"), 0);
    ASSERT_EQ(AddGenerated(t, "", "huge.bin", false, 0xFFFFFFFFULL, kEntryFromDisk), 0);
    EXPECT_EQ(iso.BuildLayout(), 0);
}

TEST(IsoBuilder, VolumeTextsAreCutAtTheirFields) {
    CFileTree t;
    QKVolumeInfo v{};
    std::memset(v.systemId, 'S', sizeof(v.systemId) - 1);
    std::memcpy(v.volumeId, "VOL", 3);
    std::memset(v.applicationId, 'A', sizeof(v.applicationId));  // not even terminated
    std::memcpy(v.copyrightFileId, "COPY", 4);
    CIsoBuilder b;
    std::string img = BuildImage(t, b, &v);
    const size_t pvd = 16 * 2048;
    EXPECT_EQ(img.substr(pvd + 8, 32), std::string(32, 'S'));
    EXPECT_EQ(img.substr(pvd + 40, 4), "VOL ");
    EXPECT_EQ(img.substr(pvd + 574, 128), std::string(128, 'A'));
    EXPECT_EQ(img.substr(pvd + 702, 5), "COPY ");

    CJolietBuilder j;
    std::memset(v.volumeId, 0, sizeof(v.volumeId));
    std::memcpy(v.volumeId, "DATA", 4);
    img = BuildImage(t, j, &v);
    const size_t svd = 17 * 2048;
    std::string expect("\x00\x44\x00\x41\x00\x54\x00\x41", 8);
    for (int i = 0; i < 12; ++i) expect += std::string("\x00\x20", 2);
    EXPECT_EQ(img.substr(svd + 40, 32), expect);
    EXPECT_EQ(img.substr(svd + 88, 3), "%/@");
    // 33 system characters: 16 fit the 32-byte UCS-2 field.
    std::string sys;
    for (int i = 0; i < 16; ++i) sys += std::string("\x00S", 2);
    EXPECT_EQ(img.substr(svd + 8, 32), sys);
    EXPECT_EQ(img[svd + 40], '\0');
}

// The primary descriptor's volume identifier takes d-characters only, whatever label it is
// given (a disc's name as the user typed it); the Joliet descriptor keeps the name itself.
TEST(IsoBuilder, ThePrimaryVolumeIdentifierHoldsDCharactersOnly) {
    const struct {
        const char* label;
        std::string primary;  // the 32-byte field, blank-padded
        std::u16string joliet;
    } cases[] = {
        {"Road Movie", "ROAD_MOVIE", u"Road Movie"},
        {"my-disc.2024 (b)", "MY_DISC_2024__B_", u"my-disc.2024 (b)"},
        {"夏の思い出", "_____", u"夏の思い出"},
        {"abcdefghijklmnopqrstuvwxyz0123456", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", u"abcdefghijklmnop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CFileTree t;
        QKVolumeInfo v{};
        std::snprintf(v.volumeId, sizeof(v.volumeId), "%s", c.label);
        CJolietBuilder b;
        const std::string img = BuildImage(t, b, &v);
        EXPECT_EQ(img.substr(16 * 2048 + 40, 32), c.primary + std::string(32 - c.primary.size(), ' '));
        std::string joliet;
        for (char16_t u : c.joliet) joliet += std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
        EXPECT_EQ(img.substr(17 * 2048 + 40, joliet.size()), joliet);
    }
}

TEST(JolietBuilder, LayoutOfBothHierarchies) {
    CFileTree t;
    ASSERT_EQ(AddGenerated(t, "", "Folder With Long Name", true), 0);
    ASSERT_EQ(AddSource(t, "Folder With Long Name", "twenty characters!!.", "abc"), 0);
    ASSERT_EQ(AddGenerated(t, "", std::string(70, 'L') + ".document"), 0);
    CJolietBuilder b;
    std::string img = BuildImage(t, b);
    EXPECT_EQ(b.GetDescriptorAreaSize(), 3u * 2048);
    EXPECT_EQ(img[17 * 2048], 2);
    // Joliet tables follow the primary ones and end right before the primary root.
    const DWORD pL = plat::GetLe32(At(img, 16 * 2048 + 140)), jL = plat::GetLe32(At(img, 17 * 2048 + 140));
    EXPECT_EQ(pL, 19u);
    EXPECT_EQ(jL, pL + 2);
    EXPECT_EQ(jL + 2, t.GetRoot()->primaryExtent);
    EXPECT_EQ(plat::GetLe32(At(img, 17 * 2048 + 156 + 2)), t.GetRoot()->firstBlock);
    // A 20-character name: 33 + 40 + 4 bytes, padded to even.
    FileTreeNode* folder = t.FindFolder("Folder With Long Name");
    auto recs = Records(img, folder->firstBlock, folder->sizeLow);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].length, 78u);
    auto prim = Records(img, folder->primaryExtent, folder->primarySize);
    ASSERT_EQ(prim.size(), 3u);
    EXPECT_EQ(prim[2].name, std::string(folder->firstChild->shortName) + ";1");
    EXPECT_EQ(plat::GetLe32(At(img, prim[2].at + 2)), plat::GetLe32(At(img, recs[2].at + 2)));
    EXPECT_EQ(img.substr(static_cast<size_t>(plat::GetLe32(At(img, recs[2].at + 2))) * 2048, 3), "abc");
    // A name beyond 64 characters is shortened to 64 with its extension kept.
    FileTreeNode* longFile = nullptr;
    for (FileTreeNode* n = t.GetRoot()->firstChild; n; n = n->next)
        if (!n->IsFolder()) {
            longFile = n;
        }
    ASSERT_NE(longFile, nullptr);
    std::string jn = b.GetWrittenName(longFile, true);
    EXPECT_EQ(jn.size(), 128u);
    std::string tail;
    for (char c : std::string("~1.document")) tail += std::string(1, '\0') + c;
    EXPECT_EQ(jn.substr(jn.size() - tail.size()), tail);
}

TEST(IsoBuilder, XaRecordsBridgeAndMultisession) {
    CFileTree t;
    ASSERT_EQ(AddSource(t, "", "new.txt", std::string(5000, 'n')), 0);
    ASSERT_EQ(AddGenerated(t, "", "old.txt", false, 100, kEntryEarlierSession), 0);
    FileTreeNode old{};
    ASSERT_EQ(t.GetEntry("old.txt", &old), 0);
    old.firstBlock = 77;
    ASSERT_EQ(t.SetEntry("old.txt", &old), 0);

    CIsoBuilder b;
    b.SetStartSector(1000);
    b.SetSectorType(fs::kSectorXaForm1);
    b.SetFileTree(&t);
    FsLayoutLists lists;
    ASSERT_EQ(PrepareFsLayout(t, b, lists), 0);
    ASSERT_EQ(b.BuildBridgeLayout(), 0);
    ASSERT_EQ(PrepareFsLayout(t, b, lists), 0);  // layout again keeps the results
    ASSERT_EQ(b.BuildBridgeLayout(), 0);
    std::vector<BYTE> dirs(b.GetDirectoryAreaSize());
    ASSERT_EQ(b.WriteDirectories(dirs.data(), lists.dirsLong.data(), lists.dirsShort.data(), 1), 0);
    // Cooked bytes of the root directory: subheader stripped.
    std::string root(reinterpret_cast<char*>(dirs.data()) + 8, 2048);
    EXPECT_EQ(dirs[2], 0x89);  // the directory's only sector is its last
    auto recs = Records(root, 0, 2048);
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].length, 34u + 14 + 6);
    EXPECT_EQ(root.substr(recs[0].at + 34 + 6, 2), "XA");
    EXPECT_EQ(static_cast<unsigned char>(root[recs[0].at + 34 + 4]), 0x8D);
    const FileTreeNode* newFile = t.FindChild("", "new.txt", 2);
    EXPECT_EQ(plat::GetLe32(At(root, recs[2].at + 2)), newFile->firstBlock + 1000);  // new: shifted
    EXPECT_EQ(plat::GetLe32(At(root, recs[3].at + 2)), 77u);                          // earlier session: kept
    EXPECT_EQ(plat::GetLe32(At(root, recs[0].at + 2)), t.GetRoot()->firstBlock + 1000);

    std::vector<BYTE> desc(b.GetDescriptorAreaSize());
    ASSERT_EQ(b.WriteVolumeDescriptors(desc.data(), nullptr, t.GetRoot(), 0, 0), 0);
    std::string pvd(reinterpret_cast<char*>(desc.data()) + 8, 2048);
    EXPECT_EQ(pvd.substr(190, 8), "NOT_SET ");
    EXPECT_EQ(pvd.substr(1024, 8), "CD-XA001");
    EXPECT_EQ(plat::GetLe32(At(pvd, 80)), b.GetImageSize() / 2336 + 1000);
    EXPECT_EQ(plat::GetLe32(At(pvd, 140)), 1000 + b.GetPathTableSector());
}

TEST(IsoBuilder, FileDataContinuesAcrossSmallBuffers) {
    CFileTree t;
    std::string content(5 * 2048 + 100, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    ASSERT_EQ(AddSource(t, "", "data.bin", content), 0);
    ASSERT_EQ(AddSource(t, "", "empty.bin", ""), 0);
    ASSERT_EQ(AddSource(t, "", "tail.bin", "xyz"), 0);
    CIsoBuilder b;
    b.SetFileTree(&t);
    FsLayoutLists lists;
    ASSERT_EQ(PrepareFsLayout(t, b, lists), 0);
    EXPECT_EQ(b.GetFileDataSize(), 7u * 2048);
    b.BeginFileData(nullptr, nullptr);
    FileDataCursor cursor{};
    std::string data;
    std::vector<BYTE> buf(4 * 2048);
    for (int round = 0; round < 4 && data.size() < b.GetFileDataSize(); ++round) {
        DWORD filled = 0;
        ASSERT_EQ(b.ReadFileData(&cursor, buf.data(), 4, &filled, lists.files.data(),
                                 static_cast<DWORD>(lists.files.size())), 0);
        data.append(reinterpret_cast<char*>(buf.data()), filled * 2048);
    }
    ASSERT_EQ(data.size(), 7u * 2048);
    EXPECT_EQ(data.substr(0, content.size()), content);
    EXPECT_EQ(data.substr(6 * 2048, 3), "xyz");
    // A source that vanished is a clear error.
    FileDataCursor again{};
    std::filesystem::remove(TempPath("src-data.bin"));
    DWORD filled = 0;
    EXPECT_EQ(b.ReadFileData(&again, buf.data(), 4, &filled, lists.files.data(), 3), fs::kErrSourceOpen);
}

TEST(IsoBuilder, BootNeedsBothFiles) {
    CFileTree t;
    ASSERT_EQ(AddSource(t, "", "BOOTIMG.BIN", std::string(2048, 'b')), 0);
    CIsoBuilder b;
    b.SetFileTree(&t);
    ASSERT_EQ(b.BuildLayout(), 0);
    EXPECT_EQ(b.GetDescriptorAreaSize(), 2u * 2048);
    ASSERT_EQ(AddSource(t, "", "BOOTCTG.BIN", ""), 0);
    ASSERT_EQ(b.BuildLayout(), 0);
    EXPECT_EQ(b.GetDescriptorAreaSize(), 3u * 2048);
    std::string img = BuildImage(t, b);
    const FileTreeNode* cat = b.GetBootCatalogNode();
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(img.substr(17 * 2048 + 7, 23), "EL TORITO SPECIFICATION");
    EXPECT_EQ(plat::GetLe32(At(img, 17 * 2048 + 71)), cat->firstBlock);
    const std::string c = img.substr(static_cast<size_t>(cat->firstBlock) * 2048, 64);
    // The sixteen words of the validation entry sum to zero.
    unsigned sum = 0;
    for (int i = 0; i < 32; i += 2) sum += static_cast<unsigned char>(c[i]) | static_cast<unsigned char>(c[i + 1]) << 8;
    EXPECT_EQ(sum & 0xFFFF, 0u);
    EXPECT_EQ(static_cast<unsigned char>(c[32]), 0x88);
    EXPECT_EQ(plat::GetLe32(At(c, 40)), t.FindChild("", "BOOTIMG.BIN", 2)->firstBlock);
    EXPECT_EQ(std::filesystem::file_size(TempPath("src-BOOTCTG.BIN")), 0u);
}

}  // namespace
