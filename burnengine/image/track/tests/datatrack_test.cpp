// The data track builds whole images and delivers the same blocks on the fly, splits its
// temporary image, refuses changed sources, and cleans up; raw-file and split-image tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"

namespace stdfs = std::filesystem;
using tracktest::ReadBytes;
using tracktest::ScratchPath;
using tracktest::WriteBytes;

namespace {

std::vector<uint8_t> Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A source folder with nested folders, a zero-length file and files of odd sizes.
std::string MakeSource(const std::string& name) {
    std::string root = ScratchPath(name);
    stdfs::create_directories(root + "/docs/deep");
    WriteBytes(root + "/a.bin", Random(70000, 1));
    WriteBytes(root + "/empty.txt", {});
    WriteBytes(root + "/docs/b.dat", Random(4097, 2));
    WriteBytes(root + "/docs/deep/c.dat", Random(123456, 3));
    return root;
}

std::vector<uint8_t> ReadTrack(CTrack& t, DWORD chunk) {
    const DWORD size = t.GetBlockSize(), count = t.GetBlockCount();
    std::vector<uint8_t> all;
    std::vector<uint8_t> buf(static_cast<size_t>(chunk) * size);
    EXPECT_EQ(t.Open(), 0);
    for (DWORD done = 0; done < count;) {
        DWORD got = 0;
        const DWORD want = std::min(chunk, count - done);
        EXPECT_EQ(t.Read(buf.data(), want, &got), 0);
        if (got == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<size_t>(got) * size);
        done += got;
    }
    t.Close();
    return all;
}

// The root directory record inside each volume descriptor (sectors 16 and 17) carries the
// time the layout was made; two builds a second apart differ there and nowhere else.
std::vector<uint8_t> WithoutLayoutTimes(std::vector<uint8_t> image) {
    for (size_t sector : {16, 17}) {
        const size_t at = sector * 2048 + 156 + 18;
        if (image.size() >= at + 7) std::fill(image.begin() + at, image.begin() + at + 7, 0);
    }
    return image;
}

size_t TempFilesIn(const std::string& folder) {
    size_t n = 0;
    for (auto& e : stdfs::directory_iterator(folder)) n += e.path().filename().string().rfind("VLR", 0) == 0;
    return n;
}

struct Built {
    std::string temp;
    CDataTrack track;
    explicit Built(const std::string& name, int joliet) {
        temp = ScratchPath(name + "_tmp");
        stdfs::create_directories(temp);
        track.SetTempFolder(temp.c_str());
        std::string src = MakeSource(name + "_src");
        EXPECT_EQ(track.AddFile("", (src + "/a.bin").c_str()), 0);
        EXPECT_EQ(track.AddFile("", (src + "/empty.txt").c_str()), 0);
        EXPECT_EQ(track.AddFile("", (src + "/docs").c_str()), 0);
        // Fixed volume times, so that two builds give the same descriptors.
        QKVolumeInfo volume{};
        std::strcpy(volume.volumeId, "SAME");
        volume.useTimes = 1;
        volume.creationTime = volume.modificationTime = volume.effectiveTime = SYSTEMTIME{2020, 5, 0, 4, 3, 2, 1, 0};
        track.SetVolumeInfo(&volume);
        EXPECT_EQ(track.SetLogicalType(joliet), 0);
        EXPECT_EQ(track.Relayout(), 0);
    }
};

}  // namespace

TEST(DataTrack, WholeImageOnTheFlyAndSplitDeliveryAreIdentical) {
    for (int joliet : {0, 1}) {
        Built b("same" + std::to_string(joliet), joliet);
        const std::string whole = ScratchPath("whole" + std::to_string(joliet) + ".iso");
        ASSERT_EQ(b.track.BuildImage(whole.c_str(), 0, 1, nullptr, 0), 0);
        const auto image = WithoutLayoutTimes(ReadBytes(whole));
        ASSERT_EQ(image.size(), static_cast<size_t>(b.track.GetBlockCount()) * 2048);

        // Through Prepare: a split temporary image, read back in odd runs.
        b.track.SetSplitThreshold(20);
        ASSERT_EQ(b.track.Prepare(nullptr), 0);
        EXPECT_GT(b.track.GetSplitFileCount(), 2u);
        const auto split = WithoutLayoutTimes(ReadTrack(b.track, 7));
        ASSERT_EQ(split.size(), image.size());
        const size_t differ = std::mismatch(split.begin(), split.end(), image.begin()).first - split.begin();
        EXPECT_EQ(differ, image.size()) << "first difference in sector " << differ / 2048;
        EXPECT_EQ(WithoutLayoutTimes(ReadTrack(b.track, 32)), image) << "a second pass reads the same";
        b.track.Cleanup(0);
        EXPECT_EQ(TempFilesIn(b.temp), 0u);

        // On the fly: the temporary file holds only the structures.
        b.track.SetOnTheFly(1);
        ASSERT_EQ(b.track.Prepare(nullptr), 0);
        EXPECT_EQ(b.track.GetSplitFileCount(), 0u);
        std::string temp = b.track.GetImagePath();
        std::replace(temp.begin(), temp.end(), '\\', '/');
        EXPECT_LT(stdfs::file_size(temp), image.size());
        EXPECT_EQ(WithoutLayoutTimes(ReadTrack(b.track, 5)), image);
        b.track.Cleanup(0);
        EXPECT_EQ(TempFilesIn(b.temp), 0u);
    }
}

TEST(DataTrack, ReadAlwaysFillsTheRunOnTheFly) {
    Built b("fill", 0);
    b.track.SetOnTheFly(1);
    ASSERT_EQ(b.track.Prepare(nullptr), 0);
    std::vector<uint8_t> buf(40 * 2048, 0xEE);
    ASSERT_EQ(b.track.Open(), 0);
    DWORD got = 0, total = 0;
    while (total < b.track.GetBlockCount() + 40) {
        ASSERT_EQ(b.track.Read(buf.data(), 40, &got), 0);
        EXPECT_EQ(got, 40u);
        total += got;
    }
    // Past the end the run is zeroes.
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), static_cast<long>(buf.size()));
    b.track.Close();
    b.track.Cleanup(0);
}

TEST(DataTrack, ChangedSourceStopsPrepareAndLeavesNoFiles) {
    Built b("changed", 0);
    std::ofstream(ScratchPath("changed_src/docs/b.dat"), std::ios::app) << "more";
    EXPECT_EQ(b.track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
    EXPECT_EQ(TempFilesIn(b.temp), 0u);
    // The room for the image is asked before the sources: where it cannot be had, that is
    // the answer.
    const std::string nowhere = ScratchPath("changed_none/sub/image.iso");
    EXPECT_EQ(b.track.BuildImage(nowhere.c_str(), 0, 1, nullptr, 0), TRACKERR_NO_SPACE);
    stdfs::remove(ScratchPath("changed_src/a.bin"));
    EXPECT_EQ(b.track.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
}

TEST(DataTrack, FileOperationsAndTheirCodes) {
    Built b("ops", 0);
    EXPECT_EQ(b.track.AddFile("", ScratchPath("ops_src/missing").c_str()), DATAERR_SOURCE_MISSING);
    EXPECT_EQ(b.track.CreateFolder("", "NEW", 1), 0);
    EXPECT_EQ(b.track.CreateFolder("", "new", 1), DATAERR_NAME_EXISTS);
    EXPECT_EQ(b.track.Rename("", "a.bin", "DOCS"), DATAERR_NAME_EXISTS);
    EXPECT_EQ(b.track.Rename("", "a.bin", "A.BIN"), DATAERR_NAME_EXISTS);  // itself, in other letters
    EXPECT_EQ(b.track.Rename("", "a.bin", "renamed.bin"), 0);
    EXPECT_EQ(b.track.MoveFile("\\NEW", "\\renamed.bin"), 0);
    FileTreeNode e{};
    EXPECT_EQ(b.track.Tree().GetEntry("\\NEW\\renamed.bin", &e), 0);
    EXPECT_EQ(b.track.DeleteFile("\\NEW"), 0);
    EXPECT_NE(b.track.Tree().GetEntry("\\NEW\\renamed.bin", &e), 0);
    // Trimming at level 2 leaves only the root's own children.
    EXPECT_EQ(b.track.TrimDepth(2), 0);
    EXPECT_NE(b.track.Tree().GetEntry("\\docs\\b.dat", &e), 0);
    EXPECT_EQ(b.track.Tree().GetEntry("\\docs", &e), 0);
    // Both UDF slots take sector type 39; leaving the UDF layout gives the ISO form back.
    EXPECT_EQ(b.track.SelectUdfBuilder(1), 0);
    EXPECT_EQ(b.track.SetSectorType(39), 0);
    EXPECT_EQ(b.track.GetKind(nullptr), 39);
    EXPECT_EQ(b.track.CurrentBuilder(), &b.track.UdfBdBuilder());
    EXPECT_EQ(b.track.SetSectorType(0), 0);
    EXPECT_EQ(b.track.GetKind(nullptr), 0);
    EXPECT_EQ(b.track.SelectUdfBuilder(0), 0);
    EXPECT_EQ(b.track.SetSectorType(39), 0);
    EXPECT_EQ(b.track.GetKind(nullptr), 39);
    EXPECT_EQ(b.track.GetBlockSize(), 2048u);
    EXPECT_EQ(b.track.SetLogicalType(0), 0);
    EXPECT_EQ(b.track.SetSectorType(30), 0);
    EXPECT_EQ(b.track.GetBlockSize(), 2336u);
    EXPECT_EQ(b.track.GetModeCode(), 17);
}

// An earlier session is imported and removed folder by folder: the entries below the folder
// named come over at the same paths, as entries of the earlier session, and only those go.
TEST(DataTrack, EarlierSessionImportAndRemovalByFolder) {
    Built b("session", 1);
    const std::string image = ScratchPath("session.iso");
    ASSERT_EQ(b.track.BuildImage(image.c_str(), 0, 1, nullptr, 0), 0);
    CDiscFsReader reader;
    DiscFsSource source{1, 0, image.c_str(), nullptr, nullptr, 0};
    BYTE pvd[2048];
    DWORD start = 0;
    ASSERT_EQ(reader.ReadTree(&source, pvd, &start), 0);

    CDataTrack track;
    std::vector<std::string> imported;
    track.SetFileEventCallback(
        [](int event, const char* folder, const char* name, int, int, void* user) {
            if (event == 6) static_cast<std::vector<std::string>*>(user)->push_back(std::string(folder) + "|" + name);
            return 0;
        },
        &imported);
    EXPECT_EQ(track.ImportFolder("docs", &reader), fs::kErrNotFound) << "no docs here yet";
    ASSERT_EQ(track.CreateFolder("", "docs", 1), 0);
    ASSERT_EQ(track.ImportFolder("docs", &reader), 0);
    EXPECT_EQ(imported, (std::vector<std::string>{"docs|b.dat", "docs|deep", "docs\\deep|c.dat"}));
    FileTreeNode e{};
    EXPECT_NE(track.Tree().GetEntry("a.bin", &e), 0) << "only what lies below docs";
    ASSERT_EQ(track.Tree().GetEntry("docs\\deep\\c.dat", &e), 0);
    EXPECT_EQ(e.kind, static_cast<DWORD>(kEntryEarlierSession));
    ASSERT_EQ(track.ImportFolder("", &reader), 0);
    ASSERT_EQ(track.Tree().GetEntry("a.bin", &e), 0);

    ASSERT_EQ(track.RemoveImported("docs"), 0);
    EXPECT_NE(track.Tree().GetEntry("docs\\b.dat", &e), 0);
    EXPECT_NE(track.Tree().GetEntry("docs\\deep", &e), 0);
    EXPECT_EQ(track.Tree().GetEntry("docs", &e), 0) << "the folder made here stays";
    EXPECT_EQ(track.Tree().GetEntry("a.bin", &e), 0) << "outside the folder";
    ASSERT_EQ(track.RemoveImported(""), 0);
    EXPECT_NE(track.Tree().GetEntry("a.bin", &e), 0);
}

// Each entry's add event marks a folder that its destination folder does not hold yet, judged
// in that folder and not in the root.
TEST(DataTrack, AddEventsMarkFoldersNewToTheirDestination) {
    Built b("fresh", 0);
    ASSERT_EQ(b.track.CreateFolder("", "NEW", 1), 0);
    struct Seen {
        std::string folder, name;
        int flag;
    };
    std::vector<Seen> seen;
    b.track.SetFileEventCallback(
        [](int event, const char* folder, const char* name, int flag, int, void* user) {
            if (event == 0) static_cast<std::vector<Seen>*>(user)->push_back({folder, name, flag});
            return 0;
        },
        &seen);
    const std::string docs = ScratchPath("fresh_src/docs");
    // The flag an add reports after the entry is in (the question before it carries 0).
    auto reported = [&](size_t from, size_t to, const std::string& name) {
        int flag = -1;
        for (size_t i = from; i < to; ++i)
            if (seen[i].name == name) flag = seen[i].flag;
        return flag;
    };
    // Into a folder without "docs", while the root holds one: new there.
    ASSERT_EQ(b.track.AddFile("\\NEW", docs.c_str()), 0);
    const size_t first = seen.size();
    EXPECT_EQ(reported(0, first, "docs"), 1) << "\\NEW holds no docs";
    // Into the root again: "docs" and its "deep" are there already.
    ASSERT_EQ(b.track.AddFile("", docs.c_str()), 0);
    EXPECT_EQ(reported(first, seen.size(), "docs"), 0);
    EXPECT_EQ(reported(first, seen.size(), "deep"), 0) << "\\docs holds deep already";
}

// A UDF layout takes the hierarchy in use as its bridge; the reserve goes to the UDF builder
// in use whatever the layout, and the image's temporary space leaves out the blocks the
// reserve adds above the smallest ICB start.
TEST(DataTrack, UdfBridgeReserveAndTemporarySpace) {
    CDataTrack track;
    ASSERT_EQ(track.SetLogicalType(1), 0);
    ASSERT_EQ(track.SetSectorType(39), 0);
    EXPECT_EQ(track.GetLogicalType(), 1);
    EXPECT_EQ(track.UdfDvdBuilder().GetBridgeBuilder(), &track.JolietBuilder());
    // A change of the logical type inside UDF makes the UDF builder in use current.
    ASSERT_EQ(track.SelectUdfBuilder(1), 0);
    ASSERT_EQ(track.SetLogicalType(0), 0);
    EXPECT_EQ(track.CurrentBuilder(), &track.UdfBdBuilder());
    EXPECT_EQ(track.GetKind(nullptr), 39);
    EXPECT_EQ(track.GetLogicalType(), 0);
    ASSERT_EQ(track.SetLogicalType(1), 0);
    ASSERT_EQ(track.SelectUdfBuilder(0), 0);
    ASSERT_EQ(track.SetSectorType(0), 0);
    EXPECT_EQ(track.CurrentBuilder(), &track.JolietBuilder());

    track.SetReserveSize(300);
    EXPECT_EQ(track.UdfDvdBuilder().GetIcbStart(), 300u);
    EXPECT_EQ(track.GetReserveSize(), 0);  // not a UDF layout
    ASSERT_EQ(track.SetSectorType(38), 0);
    EXPECT_EQ(track.GetReserveSize(), 300);

    const std::string src = ScratchPath("reserve_src.bin");
    WriteBytes(src, Random(5000, 9));
    ASSERT_EQ(track.AddFile("", src.c_str()), 0);
    ASSERT_EQ(track.Relayout(), 0);
    ASSERT_NE(track.GetDeferredBlockCount(), 0);
    EXPECT_EQ(track.GetTempSpace(), track.CurrentBuilder()->GetImageSize() - (300 + 63 - 322) * 2048ull);
}

TEST(FileTrack, ModesFollowTheSize) {
    struct Case {
        size_t size;
        int mode, kind;
        DWORD blocks;
    } cases[] = {{2352 * 2048, 4, TRACK_KIND_RAW_AUDIO, 2048}, {4672, 2, TRACK_KIND_RAW_MODE2, 2},
                 {4096 + 2352 * 0 + 2048 * 2, 0, TRACK_KIND_RAW_MODE1, 4}};
    for (const Case& c : cases) {
        const std::string path = ScratchPath("raw" + std::to_string(c.size));
        WriteBytes(path, Random(c.size, 7));
        CFileTrack t;
        ASSERT_EQ(t.Init(path.c_str()), 0);
        EXPECT_EQ(t.GetMode(), c.mode);
        EXPECT_EQ(t.GetKind(nullptr), c.kind);
        EXPECT_EQ(t.GetBlockCount(), c.blocks);
        EXPECT_EQ(ReadTrack(t, 3), ReadBytes(path));
        // Only audio tracks hand the sound engine a file; the path comes from GetKind.
        EXPECT_EQ(t.GetSourcePath(), nullptr);
    }
    CFileTrack audio;
    ASSERT_EQ(audio.Init(ScratchPath("raw" + std::to_string(2352 * 2048)).c_str()), 0);
    audio.SetMode(0);
    EXPECT_EQ(audio.GetBlockCount(), 2352u);
    EXPECT_EQ(audio.GetBlockSize(), 2048u);
    WriteBytes(ScratchPath("short.raw"), Random(2000, 1));
    CFileTrack tiny;
    EXPECT_EQ(tiny.Init(ScratchPath("short.raw").c_str()), TRACKERR_WRONG_KIND);
    EXPECT_EQ(tiny.Init(tracktest::ScratchDir().c_str()), TRACKERR_WRONG_KIND);
}

TEST(ImageListTrack, PartsReadAsOneImage) {
    // An ISO image cut into parts of 10 blocks and the rest.
    Built b("parts", 0);
    const std::string whole = ScratchPath("parts.iso");
    ASSERT_EQ(b.track.BuildImage(whole.c_str(), 0, 1, nullptr, 0), 0);
    auto image = ReadBytes(whole);
    const size_t cut = 20 * 2048;
    ASSERT_GT(image.size(), cut);
    WriteBytes(ScratchPath("p0.img"), std::vector<uint8_t>(image.begin(), image.begin() + cut));
    WriteBytes(ScratchPath("p1.img"), std::vector<uint8_t>(image.begin() + cut, image.end()));
    const std::string index = ScratchPath("split.psi");
    std::ofstream(index) << "[Image]\nImageNum=2\nImage0=" << ScratchPath("p0.img") << "\nImage1="
                         << ScratchPath("p1.img") << "\n";
    CImageListTrack t;
    ASSERT_EQ(t.Init(index.c_str()), 0);
    EXPECT_EQ(t.GetKind(nullptr), 1);
    EXPECT_EQ(t.GetBlockCount(), image.size() / 2048);
    EXPECT_EQ(ReadTrack(t, 3), image);
    // Neither image track gives the sound engine a file to convert.
    EXPECT_EQ(t.GetSourcePath(), nullptr);
    CImageFileTrack single;
    ASSERT_EQ(single.Init(whole.c_str()), 0);
    EXPECT_EQ(single.GetSourcePath(), nullptr);
    // Past the end the out count still equals the request, with zero blocks.
    ASSERT_EQ(t.Open(), 0);
    std::vector<uint8_t> buf(4 * 2048, 1);
    DWORD got = 0;
    for (DWORD i = 0; i <= t.GetBlockCount() / 4 + 1; ++i) ASSERT_EQ(t.Read(buf.data(), 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), static_cast<long>(buf.size()));
    t.Close();

    std::ofstream(ScratchPath("bad.idx")) << "[Image]\nImageNum=1\nImage0=" << ScratchPath("p0.img") << "\n";
    CImageListTrack wrongExtension, noParts;
    EXPECT_EQ(wrongExtension.Init(ScratchPath("bad.idx").c_str()), TRACKERR_WRONG_KIND);
    std::ofstream(ScratchPath("none.PSI")) << "[Image]\nImageNum=0\n";
    EXPECT_EQ(noParts.Init(ScratchPath("none.PSI").c_str()), TRACKERR_WRONG_KIND);
}
