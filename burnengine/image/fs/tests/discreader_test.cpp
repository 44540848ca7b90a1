// Disc images made here, sector by sector, whose directory structure is damaged the way
// an attacker's image would be: the import ends with the reader's error, at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/fs/fsdefs.h"
#include "burnengine/image/fs/udfreader.h"
#include "platform/base/byteorder.h"

namespace {

constexpr size_t kSector = 2048;

// A both-byte-order field: little-endian, then big-endian.
void Both32(uint8_t* p, uint32_t v) {
    plat::PutLe32(p, v);
    plat::PutBe32(p + 4, v);
}

// One directory record; `name` 0 and 1 are the "." and ".." entries.
std::vector<uint8_t> Record(uint32_t extent, uint32_t size, bool dir, const std::string& name) {
    const size_t n = name.size();
    std::vector<uint8_t> r(33 + n + ((33 + n) & 1), 0);
    r[0] = static_cast<uint8_t>(r.size());
    Both32(&r[2], extent);
    Both32(&r[10], size);
    r[18] = 100, r[19] = 1, r[20] = 1;  // 2000-01-01
    r[25] = dir ? 0x02 : 0;
    r[28] = 1, r[31] = 1;
    r[32] = static_cast<uint8_t>(n);
    std::memcpy(&r[33], name.data(), n);
    return r;
}

// An ISO 9660 image: descriptors at 16 and 17, directory i at sector 20 + i holding the
// given child entries (name, child directory index, or -1 for a 10-byte file at sector 19).
struct Child {
    std::string name;
    int dir;
};
std::string MakeIso(const std::string& file, const std::vector<std::vector<Child>>& dirs) {
    const uint32_t total = 20 + static_cast<uint32_t>(dirs.size());
    std::vector<uint8_t> img(total * kSector, 0);
    uint8_t* pvd = &img[16 * kSector];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    Both32(pvd + 80, total);
    pvd[120] = 1, pvd[123] = 1, pvd[124] = 1, pvd[127] = 1;
    pvd[128] = 0, pvd[129] = 8, pvd[130] = 8, pvd[131] = 0;  // 2048 in both orders
    const auto root = Record(20, kSector, true, std::string(1, '\0'));
    std::memcpy(pvd + 156, root.data(), 34);
    uint8_t* end = &img[17 * kSector];
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::vector<uint8_t> data = Record(20 + static_cast<uint32_t>(i), kSector, true, std::string(1, '\0'));
        const auto up = Record(20, kSector, true, std::string(1, '\1'));
        data.insert(data.end(), up.begin(), up.end());
        for (const Child& c : dirs[i]) {
            const auto r = c.dir < 0 ? Record(19, 10, false, c.name + ";1")
                                     : Record(20 + static_cast<uint32_t>(c.dir), kSector, true, c.name);
            data.insert(data.end(), r.begin(), r.end());
        }
        std::memcpy(&img[(20 + i) * kSector], data.data(), data.size());
    }
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + file;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
    return path;
}

int ReadTree(const std::string& path, CDiscFsReader& reader) {
    DiscFsSource s{1, 0, path.c_str(), nullptr, nullptr, 0};
    BYTE pvd[kSector];
    DWORD start = 0;
    return reader.ReadTree(&s, pvd, &start);
}

// Counts the cancel questions and answers 0 (stop) at the `stopAt`th; 0 never stops.
struct CancelCount {
    int calls = 0;
    int stopAt = 0;
    static int Ask(int, void* user) {
        auto* c = static_cast<CancelCount*>(user);
        return ++c->calls == c->stopAt ? 0 : 1;
    }
};

// A descriptor tag with its checksum over `crcLength` bytes after it.
void Tag(uint8_t* d, uint16_t id, uint32_t location, uint16_t crcLength) {
    plat::PutLe16(d, id);
    plat::PutLe16(d + 2, 2);
    plat::PutLe16(d + 8, UdfCrc(d + 16, crcLength));
    plat::PutLe16(d + 10, crcLength);
    plat::PutLe32(d + 12, location);
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    d[4] = sum;
}

// A d-string of compression 8.
void DString(uint8_t* field, size_t size, const std::string& text) {
    field[0] = 8;
    std::memcpy(field + 1, text.data(), text.size());
    field[size - 1] = static_cast<uint8_t>(text.size() + 1);
}

// A UDF-only image: the main volume descriptor sequence at 32 holds a partition
// descriptor, a logical volume descriptor and, when `latePrimary`, a primary descriptor
// after it (volume identifier "LATE"); the partition starts at 40 with the file set
// descriptor (identifier "FSET"), the root's file entry at 41, its directory at 42 (the
// parent identifier and the file "A") and A's file entry at 43.
std::string MakeUdf(const std::string& file, bool latePrimary) {
    std::vector<uint8_t> img(260 * kSector, 0);
    auto at = [&](uint32_t sector) { return &img[sector * kSector]; };
    std::memcpy(at(16) + 1, "BEA01", 5);
    std::memcpy(at(17) + 1, "NSR02", 5);
    std::memcpy(at(18) + 1, "TEA01", 5);
    plat::PutLe32(at(256) + 16, 5 * kSector);
    plat::PutLe32(at(256) + 20, 32);
    Tag(at(256), 2, 256, 496);
    plat::PutLe32(at(32) + 188, 40);
    plat::PutLe32(at(32) + 192, 4);
    Tag(at(32), 5, 32, 496);
    uint8_t* lvd = at(33);
    plat::PutLe32(lvd + 212, kSector);
    plat::PutLe32(lvd + 248, kSector);  // the file set descriptor: partition block 0
    plat::PutLe32(lvd + 264, 6);
    plat::PutLe32(lvd + 268, 1);
    lvd[440] = 1, lvd[441] = 6, lvd[442] = 1;
    Tag(lvd, 6, 33, 430);
    uint32_t next = 34;
    if (latePrimary) {
        DString(at(34) + 24, 32, "LATE");
        Tag(at(34), 1, 34, 496);
        next = 35;
    }
    Tag(at(next), 8, next, 496);
    uint8_t* fsd = at(40);
    DString(fsd + 304, 32, "FSET");
    plat::PutLe32(fsd + 400, kSector);
    plat::PutLe32(fsd + 404, 1);
    Tag(fsd, 256, 0, 496);
    // File entries: the root with one short descriptor of its directory at block 2, and A.
    std::vector<uint8_t> dir;
    auto fid = [&](uint8_t characteristics, uint32_t block, const std::string& name) {
        const size_t n = name.empty() ? 0 : name.size() + 1;
        std::vector<uint8_t> d((38 + n + 3) & ~size_t{3}, 0);
        plat::PutLe16(d.data() + 16, 1);
        d[18] = characteristics;
        d[19] = static_cast<uint8_t>(n);
        plat::PutLe32(d.data() + 20, kSector);
        plat::PutLe32(d.data() + 24, block);
        if (n) d[38] = 8, std::memcpy(d.data() + 39, name.data(), name.size());
        Tag(d.data(), 257, 2, static_cast<uint16_t>(d.size() - 16));
        dir.insert(dir.end(), d.begin(), d.end());
    };
    fid(0x0A, 1, "");
    fid(0x00, 3, "A");
    std::memcpy(at(42), dir.data(), dir.size());
    uint8_t* root = at(41);
    plat::PutLe64(root + 56, dir.size());
    plat::PutLe32(root + 172, 8);
    plat::PutLe32(root + 176, static_cast<uint32_t>(dir.size()));
    plat::PutLe32(root + 180, 2);
    Tag(root, 261, 1, 176 + 8 - 16);
    Tag(at(43), 261, 3, 176 - 16);
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + file;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
    return path;
}

}  // namespace

TEST(DiscReader, SharedAndLoopingDirectoriesAreRefused) {
    // Each of 40 levels names the next directory twice: walked naively, 2^40 folders.
    std::vector<std::vector<Child>> shared;
    for (int i = 0; i < 40; ++i) shared.push_back({{"A", i + 1}, {"B", i + 1}});
    shared.push_back({{"F.TXT", -1}});
    // A directory naming its own parent.
    std::vector<std::vector<Child>> loop = {{{"SUB", 1}}, {{"BACK", 0}}};
    // The sound form of the first: one chain, each level once.
    std::vector<std::vector<Child>> chain;
    for (int i = 0; i < 40; ++i) chain.push_back({{"A", i + 1}, {"F.TXT", -1}});
    chain.push_back({{"F.TXT", -1}});

    struct Case {
        const char* name;
        const std::vector<std::vector<Child>>* dirs;
        int rc;
    } cases[] = {
        {"shared.iso", &shared, kErrNoFileSystem},
        {"loop.iso", &loop, kErrNoFileSystem},
        {"chain.iso", &chain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDiscFsReader reader;
        EXPECT_EQ(ReadTree(MakeIso(c.name, *c.dirs), reader), c.rc);
    }
    CDiscFsReader reader;
    ASSERT_EQ(ReadTree(MakeIso("chain.iso", chain), reader), 0);
    std::string folder;
    for (int i = 0; i < 40; ++i) folder += "\\A";
    FileTreeNode* deepest = reader.Tree().FindChild(folder.c_str(), "F.TXT", 2);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->dataBlock, 19u);
}

TEST(DiscReader, IsoImportKeepsFolderSizesAndStopsAtALaterDotRecord) {
    // The root: a folder, a file, a bare "." record, and a file after it.
    const std::vector<std::vector<Child>> dirs = {
        {{"SUB", 1}, {"A", -1}, {std::string(1, '\0'), 1}, {"B", -1}}, {{"C", -1}}};
    CDiscFsReader reader;
    ASSERT_EQ(ReadTree(MakeIso("dot.iso", dirs), reader), 0);
    CFileTree& tree = reader.Tree();
    FileTreeNode* sub = tree.FindChild("", "SUB", 2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->sizeLow, kSector);
    ASSERT_NE(tree.FindChild("\\SUB", "C", 2), nullptr);
    FileTreeNode* a = tree.FindChild("", "A", 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sizeLow, 10u);
    EXPECT_EQ(tree.FindChild("", "B", 2), nullptr);
    int folders = 0, files = 0;
    tree.GetCounts(&folders, &files);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(files, 2);
}

// A root listing many directories, each at its own extent but all as long as the region
// after the root, so each is read once yet all read the same region again: the import
// reads at most a few times the image's size of directory data, then ends with the
// reader's error, where it used to read directories' worth of the region for each.
TEST(DiscReader, OverlappingDirectoriesAreRefused) {
    struct Case {
        unsigned directories, length;  // length of each in sectors
        int rc;
    } cases[] = {
        {48, 48, kErrNoFileSystem},  // 2,304 sectors read from an image of 117
        {4, 4, 0},                   // 16 sectors: within the bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.directories << " directories of " << c.length << " sectors");
        std::vector<uint8_t> root = Record(20, kSector, true, std::string(1, '\0'));
        const auto up = Record(20, kSector, true, std::string(1, '\1'));
        root.insert(root.end(), up.begin(), up.end());
        for (unsigned i = 0; i < c.directories; ++i) {
            const auto r = Record(21 + i, c.length * kSector, true, "D" + std::to_string(i));
            root.insert(root.end(), r.begin(), r.end());
        }
        ASSERT_LE(root.size(), kSector);
        const std::string path = MakeIso("overlap.iso", {{}});
        {
            std::vector<uint8_t> img(static_cast<size_t>(21 + c.directories + c.length) * kSector, 0);
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(img.data()), 20 * kSector);
            Both32(&img[16 * kSector + 80], static_cast<uint32_t>(img.size() / kSector));
            std::memcpy(&img[20 * kSector], root.data(), root.size());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
        }
        CDiscFsReader reader;
        EXPECT_EQ(ReadTree(path, reader), c.rc);
        if (c.rc == 0) {
            EXPECT_NE(reader.Tree().FindChild("\\", "D3", 2), nullptr);
        }
    }
}

// The walk of a directory ends at a 34-byte record whose name byte is 0 past its first
// record, whatever its name-length byte says.
TEST(DiscReader, IsoWalkEndsAtA34ByteRecordWithNameByteZero) {
    struct Case {
        const char* name;
        std::string endName;  // the record's name: one zero byte, or none at all
    } cases[] = {{"dot record", std::string(1, '\0')}, {"no name", std::string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<Child>> dirs = {{{"A", -1}, {c.endName, 1}, {"B", -1}}, {}};
        CDiscFsReader reader;
        ASSERT_EQ(ReadTree(MakeIso("end.iso", dirs), reader), 0);
        EXPECT_NE(reader.Tree().FindChild("", "A", 2), nullptr);
        EXPECT_EQ(reader.Tree().FindChild("", "B", 2), nullptr);
    }
}

// The cancel question follows every record or identifier, the skipped "." and ".." and
// the parent identifier too; a 0 at the first stops before anything is imported.
TEST(DiscReader, CancelIsAskedAfterEveryRecord) {
    struct Case {
        const char* name;
        bool udf;
        int stopAt, rc, calls, files;
    } cases[] = {
        {"iso whole", false, 0, 0, 4, 2},  // ".", "..", A, B
        {"iso stopped at the first", false, 1, kErrImportCancelled, 1, 0},
        {"udf whole", true, 0, 0, 2, 1},  // parent, A
        {"udf stopped at the first", true, 1, kErrImportCancelled, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.udf ? MakeUdf("cancel.udf", false) : MakeIso("cancel.iso", {{{"A", -1}, {"B", -1}}});
        CDiscFsReader reader;
        CancelCount count;
        count.stopAt = c.stopAt;
        reader.SetCancelCallback(&CancelCount::Ask, &count);
        EXPECT_EQ(ReadTree(path, reader), c.rc);
        EXPECT_EQ(count.calls, c.calls);
        int folders = 0, files = 0;
        reader.Tree().GetCounts(&folders, &files);
        EXPECT_EQ(files, c.files);
    }
}

// A name that comes out empty is refused by the tree and fails the whole import: an ISO
// 9660 file named ";1" alone, a UDF identifier of an unknown compression (9).
TEST(DiscReader, AnEmptyNameFailsTheImport) {
    CDiscFsReader iso;
    EXPECT_EQ(ReadTree(MakeIso("noname.iso", {{{"A", -1}, {"", -1}}}), iso), fs::kErrNotFound);

    const std::string path = MakeUdf("noname.udf", false);
    {
        // The directory at 42: the parent identifier (40 bytes), then A's (40 bytes) whose
        // name starts with its compression byte at 38.
        std::vector<uint8_t> dir(kSector);
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekg(42 * kSector);
        io.read(reinterpret_cast<char*>(dir.data()), kSector);
        dir[40 + 38] = 9;
        Tag(dir.data() + 40, 257, 2, 40 - 16);
        io.seekp(42 * kSector);
        io.write(reinterpret_cast<const char*>(dir.data()), kSector);
    }
    CDiscFsReader udf;
    EXPECT_EQ(ReadTree(path, udf), fs::kErrNotFound);
    CDiscFsReader whole;
    EXPECT_EQ(ReadTree(MakeUdf("named.udf", false), whole), 0) << "the same volume with its name";
}

// Sectors past the end of an image are a failed read (the root's extent lies beyond it).
TEST(DiscReader, ReadPastTheImageEndIsAReadFailure) {
    const std::string path = MakeIso("short.iso", {{{"A", -1}}});
    {
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t extent[8];
        Both32(extent, 1000);
        io.seekp(16 * kSector + 156 + 2);
        io.write(reinterpret_cast<const char*>(extent), sizeof extent);
    }
    CDiscFsReader reader;
    EXPECT_EQ(ReadTree(path, reader), fs::kErrReadImage);
}

// A UDF-only volume takes its primary descriptor only before the logical volume
// descriptor: one after it leaves the file set's identifier as the volume's.
TEST(DiscReader, UdfPrimaryAfterTheLogicalVolumeIsNotTaken) {
    struct Case {
        bool latePrimary;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latePrimary);
        const std::string path = MakeUdf("late.udf", c.latePrimary);
        DiscFsSource s{1, 0, path.c_str(), nullptr, nullptr, 0};
        CDiscFsReader reader;
        DiscFsRecord record{};
        ASSERT_EQ(reader.DetectFileSystem(&s, &record), 0);
        EXPECT_EQ(record.fsCode, 40u);
        BYTE info[kSector] = {};
        ASSERT_EQ(reader.ReadVolumeInfo(&s, info), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 40), 4), "FSET");
    }
}
