// Images made by xorriso, genisoimage, mkudffs and mkfs.vfat are recognised and their trees
// imported; a second session appended to an imported ISO lists old and new files in xorriso.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/fs/tests/tool_shell.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"

namespace stdfs = std::filesystem;
using tracktest::ReadBytes;
using tracktest::ScratchPath;
using tracktest::WriteBytes;

namespace {

using imagetest::Shell;
using imagetest::ShellRun;

bool Have(const char* tool) { return Shell(std::string("which ") + tool).status == 0; }

std::string Source(const std::string& name) {
    const std::string root = ScratchPath(name);
    stdfs::create_directories(root + "/Long Folder Name/sub");
    WriteBytes(root + "/readme.txt", std::vector<uint8_t>(3000, 'r'));
    WriteBytes(root + "/Long Folder Name/A long file name.dat", std::vector<uint8_t>(5000, 'd'));
    WriteBytes(root + "/Long Folder Name/sub/x.bin", std::vector<uint8_t>(10, 'x'));
    return root;
}

DiscFsSource Image(const std::string& path) { return DiscFsSource{1, 0, path.c_str(), nullptr, nullptr, 0}; }

// A drive whose track 1 is an image file; a new session starts after it.
class ImageDrive : public CSessionDrive {
public:
    explicit ImageDrive(std::string path) : path_(std::move(path)) {}
    int GetTrackInfo(int track, SessionTrackInfo* info) override {
        if (track != 1) return 1;
        info->start = 0;
        info->length = static_cast<DWORD>(stdfs::file_size(path_) / 2048);
        info->dataMode = 1;
        info->status = 0;
        return 0;
    }
    int ReadSectors(int phase, DWORD sector, WORD count, BYTE* buffer, WORD size, int) override {
        if (phase != 1) return 0;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(sector) * size);
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count) * size);
        return in.gcount() == static_cast<std::streamsize>(count) * size ? 0 : 1;
    }
    int GetSessionCount(DWORD* sessions) override {
        *sessions = 1;
        return 0;
    }
    int GetFirstWritableAddress(DWORD* sector) override {
        *sector = static_cast<DWORD>(stdfs::file_size(path_) / 2048) + 16;
        return 0;
    }

private:
    std::string path_;
};

}  // namespace

TEST(DiscReaderTool, IsoAndJolietImagesFromXorrisoAndGenisoimage) {
    if (!Have("xorriso") || !Have("genisoimage") || !Have("isoinfo")) GTEST_SKIP() << "tools missing";
    const std::string src = Source("isosrc");
    const std::string joliet = ScratchPath("joliet.iso"), plain = ScratchPath("plain.iso");
    ASSERT_EQ(Shell("xorriso -as mkisofs -J -V JOLIETVOL -o " + joliet + " " + src).status, 0);
    ASSERT_EQ(Shell("genisoimage -V PLAINVOL -o " + plain + " " + src).status, 0);
    ASSERT_NE(Shell("isoinfo -d -i " + joliet).out.find("Joliet"), std::string::npos);

    CDiscFsReader reader;
    DiscFsSource s = Image(joliet);
    DiscFsRecord r{};
    ASSERT_EQ(reader.DetectFileSystem(&s, &r), 0);
    EXPECT_EQ(r.fsCode, 1u);
    EXPECT_EQ(r.joliet, 1u);
    EXPECT_EQ(r.sectorSize, 2048u);
    BYTE pvd[2048];
    DWORD start = 99;
    ASSERT_EQ(reader.ReadTree(&s, pvd, &start), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pvd) + 40, 9), "JOLIETVOL");
    FileTreeNode e{};
    ASSERT_EQ(reader.Tree().GetEntry("\\Long Folder Name\\A long file name.dat", &e), 0);
    EXPECT_EQ(e.kind, kEntryEarlierSession);
    EXPECT_EQ(e.Size(), 5000u);
    EXPECT_EQ(reader.Tree().GetEntry("\\Long Folder Name\\sub\\x.bin", &e), 0);

    CDiscFsReader plainReader;
    DiscFsSource p = Image(plain);
    ASSERT_EQ(plainReader.ReadTree(&p, pvd, &start), 0);
    EXPECT_EQ(plainReader.Record().joliet, 0u);
    EXPECT_EQ(plainReader.Tree().GetEntry("\\README.TXT", &e), 0) << "names without \";1\"";
    EXPECT_EQ(e.Size(), 3000u);
}

TEST(DiscReaderTool, RawSectorFormsAreProbed) {
    if (!Have("genisoimage")) GTEST_SKIP() << "genisoimage missing";
    const std::string iso = ScratchPath("forms.iso");
    ASSERT_EQ(Shell("genisoimage -V FORMS -o " + iso + " " + Source("formsrc")).status, 0);
    const auto user = ReadBytes(iso);
    // Mode 2 Form 1 in 2352-byte raw sectors: 24 bytes in front of the user data.
    std::vector<uint8_t> raw;
    for (size_t at = 0; at < user.size(); at += 2048) {
        std::vector<uint8_t> sector(2352, 0);
        std::memcpy(sector.data() + 24, user.data() + at, 2048);
        raw.insert(raw.end(), sector.begin(), sector.end());
    }
    WriteBytes(ScratchPath("forms.bin"), raw);
    CDiscFsReader reader;
    const std::string bin = ScratchPath("forms.bin");
    DiscFsSource s = Image(bin);
    DiscFsRecord r{};
    ASSERT_EQ(reader.DetectFileSystem(&s, &r), 0);
    EXPECT_EQ(r.sectorFormat, 17u);
    EXPECT_EQ(r.sectorSize, 2352u);
    EXPECT_EQ(r.headerBytes, 24u);
    BYTE pvd[2048];
    DWORD start = 0;
    ASSERT_EQ(reader.ReadTree(&s, pvd, &start), 0);
    FileTreeNode e{};
    EXPECT_EQ(reader.Tree().GetEntry("\\README.TXT", &e), 0);
}

TEST(DiscReaderTool, DamagedDirectoryGivesAClearError) {
    if (!Have("genisoimage")) GTEST_SKIP() << "genisoimage missing";
    const std::string iso = ScratchPath("damaged.iso");
    ASSERT_EQ(Shell("genisoimage -o " + iso + " " + Source("damagedsrc")).status, 0);
    auto bytes = ReadBytes(iso);
    // The root's directory size in the primary descriptor (both byte orders) made huge.
    std::vector<uint8_t> huge = bytes;
    for (int i = 0; i < 4; ++i) huge[16 * 2048 + 166 + i] = huge[16 * 2048 + 170 + 3 - i] = 0x7F;
    WriteBytes(ScratchPath("huge.iso"), huge);
    CDiscFsReader a;
    const std::string hugePath = ScratchPath("huge.iso");
    DiscFsSource s = Image(hugePath);
    BYTE pvd[2048];
    DWORD start = 0;
    EXPECT_EQ(a.ReadTree(&s, pvd, &start), kErrNoFileSystem);
}

TEST(DiscReaderTool, UdfImageFromMkudffs) {
    if (!Have("mkudffs") || !Have("udfinfo")) GTEST_SKIP() << "udftools missing";
    const std::string img = ScratchPath("udf.img");
    { std::ofstream(img, std::ios::binary).seekp(4 * 1024 * 1024 - 1) << '\0'; }
    ASSERT_EQ(Shell("mkudffs --media-type=hd --udfrev=0x0201 --label=UDFLABEL --blocksize=2048 " + img).status, 0);
    ASSERT_NE(Shell("udfinfo " + img).out.find("UDFLABEL"), std::string::npos);
    CDiscFsReader reader;
    DiscFsSource s = Image(img);
    DiscFsRecord r{};
    ASSERT_EQ(reader.DetectFileSystem(&s, &r), 0);
    EXPECT_EQ(r.fsCode, 40u);
    EXPECT_EQ(r.udfRevision, 2u);
    BYTE info[2048];
    ASSERT_EQ(reader.ReadVolumeInfo(&s, info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 40), "UDFLABEL");
    DWORD start = 0;
    EXPECT_EQ(reader.ReadTree(&s, info, &start), 0);
}

TEST(DiscReaderTool, Fat32ImageFromMkfsVfat) {
    if (!Have("mkfs.vfat")) GTEST_SKIP() << "dosfstools missing";
    const std::string img = ScratchPath("fat.img");
    { std::ofstream(img, std::ios::binary).seekp(40 * 1024 * 1024 - 1) << '\0'; }
    ASSERT_EQ(Shell("mkfs.vfat -F 32 -n FATLABEL " + img).status, 0);
    CDiscFsReader reader;
    DiscFsSource s = Image(img);
    DiscFsRecord r{};
    ASSERT_EQ(reader.DetectFileSystem(&s, &r), 0);
    EXPECT_EQ(r.fsCode, 43u);
    BYTE info[2048];
    ASSERT_EQ(reader.ReadVolumeInfo(&s, info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 40, 8), "FATLABEL");
}

TEST(DataTrackTool, SecondSessionListsOldAndNewFilesInXorriso) {
    if (!Have("xorriso")) GTEST_SKIP() << "xorriso missing";
    const std::string first = ScratchPath("session1.iso");
    ASSERT_EQ(Shell("xorriso -as mkisofs -J -V FIRST -o " + first + " " + Source("s1src")).status, 0);
    ImageDrive drive(first);
    CDataTrack track;
    ASSERT_EQ(track.LoadSession(1, 0, &drive, nullptr), 0);
    DWORD number = 0;
    EXPECT_EQ(track.GetSessionInfo(&number, nullptr, nullptr, nullptr, nullptr), 1);
    const std::string added = ScratchPath("new file.txt");
    WriteBytes(added, std::vector<uint8_t>(2500, 'n'));
    ASSERT_EQ(track.AddFile("", added.c_str()), 0);
    ASSERT_EQ(track.SetLogicalType(1), 0);
    ASSERT_EQ(track.Relayout(), 0);
    const std::string temp = ScratchPath("s2tmp");
    stdfs::create_directories(temp);
    track.SetTempFolder(temp.c_str());
    ASSERT_EQ(track.PrepareWithDrive(&drive), 0);
    const DWORD start = track.GetSessionStart();
    EXPECT_EQ(start, stdfs::file_size(first) / 2048 + 16);

    // The disc: the first session, then the new session's blocks from its start sector.
    std::vector<uint8_t> disc = ReadBytes(first);
    disc.resize(static_cast<size_t>(start) * 2048, 0);
    std::vector<uint8_t> block(2048 * 16);
    ASSERT_EQ(track.Open(), 0);
    for (DWORD done = 0; done < track.GetBlockCount();) {
        DWORD got = 0;
        ASSERT_EQ(track.Read(block.data(), 16, &got), 0);
        disc.insert(disc.end(), block.begin(), block.begin() + static_cast<size_t>(got) * 2048);
        done += got;
        ASSERT_GT(got, 0u);
    }
    track.Close();
    track.Cleanup(0);
    const std::string multi = ScratchPath("multi.iso");
    WriteBytes(multi, disc);
    ShellRun list = Shell("xorriso -indev " + multi + " -load sbsector " + std::to_string(start) +
                     " -find / -exec lsdl --");
    EXPECT_NE(list.out.find("new file.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("A long file name.dat"), std::string::npos) << list.out;
    ShellRun old = Shell("xorriso -osirrox on -indev " + multi + " -load sbsector " + std::to_string(start) +
                    " -extract '/Long Folder Name/A long file name.dat' " + ScratchPath("old.dat"));
    EXPECT_EQ(ReadBytes(ScratchPath("old.dat")), std::vector<uint8_t>(5000, 'd')) << old.out;
}
