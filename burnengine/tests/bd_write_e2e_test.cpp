// BD data discs written end to end: a tree of files (Japanese names, a sparse file above
// 1 GiB, deep folders) composed through the library, laid out as UDF 2.50 and written
// through the MMC driver to an emulated BD-R and BD-RE; the saved disc reads in udfinfo as
// revision 2.50 and the project's disc reader finds every file with its contents. A volume
// larger than the medium is refused before anything is written; a test-only write is refused
// and leaves the disc blank, while test, then write records a BD once; the UDF 2.50 real-time
// mode on an emulated DVD+RW and DVD+R.
#include <gtest/gtest.h>

#include <string>

#include "burnengine/api/mediumaccess.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/tests/bd_tree.h"
#include "platform/base/byteorder.h"
#include "platform/resources/resources.h"
#include "testing/fixtures/emu_library.h"

namespace {

class BdWrite : public emulib::EmuLibrary {
protected:
    // A drive that the driver's model table knows as a BD reader (the library prepares a
    // data track for BD media only in such a drive).
    void Identity(std::string* vendor, std::string* product, DWORD* driveType) const override {
        *vendor = "MATSHITA";
        *product = "BD-CMB UJ-110";
        *driveType = 134;
    }
    void SetUp() override {
        EmuLibrary::SetUp();
        dir_ = emulib::TestRoot() + "/bd_write";
        bdtree::stdfs::remove_all(dir_);
        bdtree::stdfs::create_directories(dir_);
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
        // UDF 2.50 on BD, UDF only (no ISO 9660 bridge).
        const DWORD config[2] = {3, 1};
        ASSERT_TRUE(QKSetUdfConfig(handle_, config));
    }
    void TearDown() override {
        EmuLibrary::TearDown();
        std::error_code ec;
        bdtree::stdfs::remove_all(dir_, ec);
    }
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }
    // One data track holding the tree under `source`.
    void Compose(const std::string& source, const char* label) {
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << Error();
        ASSERT_TRUE(QKSetLgType(handle_, 0)) << Error();
        ASSERT_TRUE(QKSetVolume(handle_, label)) << Error();
        for (const auto& e : bdtree::stdfs::directory_iterator(source))
            ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(e.path().string()).c_str())) << e.path() << Error();
    }
    BOOL Write(DWORD mode = 1) {
        param_ = QKWriteParam{};
        param_.mode = mode;  // 1 write, without a test pass; 2 test, then write
        param_.flags = 0x04;
        param_.speed = 255;
        param_.cacheData = param_.cacheVideoCD = param_.cacheOther = 1;
        return QKWriteCD(handle_, &param_);
    }

    // A blank medium in the tray; a BD-RE formatted as a user's disc comes (FORMAT UNIT with
    // the drive's own format).
    void Load(emurec::MediumKind kind, int64_t capacity = 0) {
        drive_->LoadBlank(kind, capacity);
        if (kind == emurec::MediumKind::BdRe) {
            rectest::Host host{*drive_};
            ASSERT_TRUE(host.None({0x04, 0, 0, 0, 0, 0}).Good());
            drive_->ClearLog();
        }
        QKReady(handle_);
    }

    // Blocks the drive took in write commands that succeeded.
    unsigned long long BlocksWritten() {
        unsigned long long written = 0;
        for (const auto& e : drive_->Log()) {
            if (e.cdb.empty() || e.status != 0) continue;
            if (e.cdb[0] == 0x2A) written += static_cast<unsigned>(e.cdb[7] << 8 | e.cdb[8]);
            if (e.cdb[0] == 0xAA) written += plat::GetBe32(e.cdb.data() + 6);
        }
        return written;
    }
    // Each write mode a caller can ask for on a blank BD-R and a formatted BD-RE. `bdWriter`:
    // the drive is known as a BD writer, so the library lays the tree out for a BD and both
    // media are written; a drive taken for a DVD writer refuses both in every mode.
    void ExpectEveryWriteMode(bool bdWriter) {
        const auto files = bdtree::TreeFiles(false);
        bdtree::MakeTree(dir_ + "/src", files);
        const struct {
            DWORD mode;  // the caller's: 1 write, 2 test then write, any other test only
            bool written;
        } modes[] = {{0, false}, {3, false}, {0xFFFFFFFFu, false}, {1, true}, {2, true}};
        for (emurec::MediumKind kind : {emurec::MediumKind::BdR, emurec::MediumKind::BdRe}) {
            for (const auto& m : modes) {
                SCOPED_TRACE(testing::Message() << "medium " << static_cast<int>(kind) << " mode " << m.mode);
                Load(kind);
                Compose(dir_ + "/src", "MODES");
                drive_->ClearLog();
                if (!m.written || !bdWriter) {
                    EXPECT_FALSE(Write(m.mode));
                    char message[512] = {}, generic[512] = {};
                    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, message, nullptr),
                              static_cast<DWORD>(bdWriter ? QKERR_NO_TEST_WRITE : QKERR_UNDEFINED))
                        << Error();
                    LoadStringA(LibraryModule(), QKERR_PARAMETER + 100, generic, sizeof generic);
                    EXPECT_NE(message[0], '\0');
                    EXPECT_STRNE(message, generic);
                    EXPECT_EQ(BlocksWritten(), 0u) << "no block was sent to the disc";
                    EXPECT_EQ(drive_->Store().Count(), 0u) << "the disc holds nothing";
                    EXPECT_EQ(drive_->GetMedium().DiscStatus(), kind == emurec::MediumKind::BdRe ? 3 : 0);
                    continue;
                }
                ASSERT_TRUE(Write(m.mode)) << Error();
                EXPECT_EQ(BlocksWritten(), static_cast<unsigned long long>(drive_->Store().Highest() + 1))
                    << "every block is written once";
                const std::string saved = dir_ + "/saved.iso";
                ASSERT_TRUE(drive_->SaveIso(saved));
                bdtree::ExpectTreeInImage(saved, files);
                bdtree::stdfs::remove(saved);
            }
        }
    }

    std::string dir_;
    QKWriteParam param_{};
};

TEST_F(BdWrite, TreeOnBdRAndBdReReadsAsUdf250) {
    BDTREE_REQUIRE_TOOL("udfinfo");
    const auto files = bdtree::TreeFiles(true);
    bdtree::MakeTree(dir_ + "/src", files);
    for (emurec::MediumKind kind : {emurec::MediumKind::BdR, emurec::MediumKind::BdRe}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Load(kind);
        Compose(dir_ + "/src", "BD_E2E");
        ASSERT_TRUE(Write()) << Error();
        const std::string saved = dir_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        std::string text;
        auto info = bdtree::UdfInfo(saved, &text);
        EXPECT_EQ(info["udfrev"], "2.50") << text;
        EXPECT_EQ(info["label"], "BD_E2E") << text;
        const unsigned long long blocks = bdtree::stdfs::file_size(saved) / 2048;
        EXPECT_EQ(info["blocks"], std::to_string(blocks)) << text;
        EXPECT_EQ(info["usedblocks"], std::to_string(blocks - 289)) << text;
        EXPECT_EQ(info["numfiles"], std::to_string(files.size())) << text;
        bdtree::ExpectTreeInImage(saved, files);
        bdtree::stdfs::remove(saved);
    }
}

TEST_F(BdWrite, VolumeLargerThanTheMediumIsRefusedBeforeWriting) {
    const auto files = bdtree::TreeFiles(false);
    bdtree::MakeTree(dir_ + "/src", files);
    for (emurec::MediumKind kind : {emurec::MediumKind::BdR, emurec::MediumKind::BdRe}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Room for the volume's structures but not for the whole of it.
        Load(kind, 2048);
        Compose(dir_ + "/src", "TOO_BIG");
        EXPECT_FALSE(Write());
        EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, nullptr, nullptr), static_cast<DWORD>(QKERR_DISC_FULL)) << Error();
        EXPECT_EQ(drive_->Store().Count(), 0u) << "nothing was written";
    }
}

// A BD-RE as it comes, never formatted, has no room a write could use: the write is refused
// with the explanation that the disc needs formatting (not that it lacks room), and nothing
// is written. Formatted, the same composition is written.
TEST_F(BdWrite, UnformattedBdReIsRefusedAsUnformatted) {
    const auto files = bdtree::TreeFiles(false);
    bdtree::MakeTree(dir_ + "/src", files);
    drive_->LoadBlank(emurec::MediumKind::BdRe);
    QKReady(handle_);
    Compose(dir_ + "/src", "RAW");
    drive_->ClearLog();
    EXPECT_FALSE(Write());
    char message[512] = {}, advice[512] = {};
    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, message, advice), static_cast<DWORD>(QKERR_NOT_FORMATTED))
        << Error();
    EXPECT_NE(message[0], '\0');
    EXPECT_NE(advice[0], '\0');
    EXPECT_EQ(BlocksWritten(), 0u);
    EXPECT_EQ(drive_->Store().Count(), 0u);
    Load(emurec::MediumKind::BdRe);
    Compose(dir_ + "/src", "RAW");
    ASSERT_TRUE(Write()) << Error();
}

TEST_F(BdWrite, BdReSessionEndReportsTheCacheFlush) {
    const auto files = bdtree::TreeFiles(false);
    bdtree::MakeTree(dir_ + "/src", files);
    // A flush that fails at the session's end leaves the disc incomplete: the write fails
    // with the drive's answer (SYNCHRONIZE CACHE, medium error 3/0C/00).
    Load(emurec::MediumKind::BdRe);
    Compose(dir_ + "/src", "FLUSH");
    drive_->GetScript().AddFailure(0x35, 1, {3, 0x0C, 0x00});
    EXPECT_FALSE(Write());
    DWORD sense = 0;
    QKGetDLLLastError(handle_, &sense, nullptr, nullptr);
    EXPECT_EQ(sense, 0x35030C00u) << Error();
    // Without the failure the same composition is written.
    Load(emurec::MediumKind::BdRe);
    Compose(dir_ + "/src", "FLUSH");
    ASSERT_TRUE(Write()) << Error();
    // The driver counted every block of the track as written.
    EXPECT_EQ(static_cast<LONGLONG>(handle_->writer->Context()->trackBlocksWritten), drive_->Store().Highest() + 1);
}

// The BD paths of the drivers have no simulated write: a test pass would write the disc for
// real. So every test-only mode (0, 3, any other value) is refused before anything reaches the
// disc, with the explanation that the medium cannot be test written, and "test, then write"
// writes the disc once, without the test pass; a plain write writes it once too.
TEST_F(BdWrite, EveryWriteModeOnBdRAndBdRe) { ExpectEveryWriteMode(true); }

// The same recorder taken for a DVD writer (its identity names no BD support): its driver
// would take the BD for a CD or DVD, so the disc is refused as one the drive cannot write,
// whatever the mode, before anything reaches it.
class BdInDvdWriter : public BdWrite {
protected:
    void Identity(std::string* vendor, std::string* product, DWORD* driveType) const override {
        emulib::EmuLibrary::Identity(vendor, product, driveType);
    }
};

TEST_F(BdInDvdWriter, EveryWriteModeOnBdRAndBdRe) { ExpectEveryWriteMode(false); }

// The UDF 2.50 real-time mode (the data track's close flag) on an emulated DVD recorder: on a
// DVD+RW the volume becomes overwritable with both bitmaps and 16-block alignment, stream
// files get the real-time file type, and udfinfo reads it so; on a DVD+R, or without the
// switch, the requested read-only volume stands.
class RealTimeUdf : public emulib::EmuLibrary {};

TEST_F(RealTimeUdf, OverwritableOnlyOnADvdPlusRw) {
    BDTREE_REQUIRE_TOOL("udfinfo");
    const std::string dir = emulib::TestRoot() + "/realtime_udf";
    bdtree::stdfs::remove_all(dir);
    bdtree::stdfs::create_directories(dir + "/src");
    std::ofstream(dir + "/src/clip.m2ts", std::ios::binary) << std::string(40 * 2048 + 100, 'm');
    std::ofstream(dir + "/src/notes.txt", std::ios::binary) << "notes";
    const struct {
        const char* name;
        emurec::MediumKind medium;
        int realTime;
        int kind;
        DWORD access;
        const char* udfAccess;
    } cases[] = {
        {"DVD+RW real-time", emurec::MediumKind::DvdPlusRw, 1, 3, 4, "overwritable"},
        {"DVD+R real-time", emurec::MediumKind::DvdPlusR, 1, 3, 1, "readonly"},
        {"DVD+RW plain", emurec::MediumKind::DvdPlusRw, 0, 0, 1, "readonly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive_->LoadBlank(c.medium);
        QKReady(handle_);
        CDataTrack track;
        ASSERT_EQ(track.SelectUdfBuilder(1), 0);
        ASSERT_EQ(track.SetSectorType(38), 0);
        track.SetCloseFlag(c.realTime);
        for (const char* f : {"clip.m2ts", "notes.txt"})
            ASSERT_EQ(track.AddFile("\\", (dir + "/src/" + f).c_str()), 0) << f;
        CProxySessionDrive session(handle_->writer);
        const std::string image = dir + "/rt.img";
        ASSERT_EQ(track.BuildImage(image.c_str(), 0, 0, &session, 0), 0);
        const CUdfBdBuilder& b = track.UdfBdBuilder();
        EXPECT_EQ(b.GetDiscKind(), c.kind);
        EXPECT_EQ(b.GetAccessType(), c.access);
        EXPECT_EQ(b.GetSpaceBitmapBlocks() != 0, c.access == 4);
        EXPECT_EQ(b.GetMetadataBitmapBlocks() != 0, c.access == 4);

        std::ifstream in(image, std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        auto block = [&](DWORD n) { return bytes.data() + static_cast<size_t>(n) * 2048; };
        // The metadata partition map (the second map of the logical volume at 35): its
        // alignment unit.
        EXPECT_EQ(plat::GetLe16(block(35) + 440 + 6 + 56), c.realTime ? 16u : 32u);
        // The volume set identifier carries the real-time mark.
        const std::string pvd(reinterpret_cast<const char*>(block(32)), 2048);
        EXPECT_EQ(pvd.find("HVUDFFSS") != std::string::npos, c.realTime != 0);
        // File entries (tag 261 or 266) in the metadata file: the stream's ICB tag.
        int streams = 0, files = 0;
        for (DWORD n = 320; n < 320 + b.GetMetadataFileBlocks() && (n + 1) * 2048 <= bytes.size(); ++n) {
            const BYTE* fe = block(n);
            const WORD tag = plat::GetLe16(fe);
            if (tag != 261 && tag != 266) continue;
            const BYTE type = fe[16 + 11];
            const WORD flags = plat::GetLe16(fe + 16 + 18);
            if (type == 249) {
                ++streams;
                EXPECT_EQ(flags & 0x30, 0x30) << "real-time stream flags";
            } else if (type == 5) {
                ++files;
                EXPECT_EQ(flags & 0x230, c.realTime ? 0x20 : 0x230);
            }
        }
        EXPECT_EQ(streams, c.realTime ? 1 : 0);
        EXPECT_EQ(files, c.realTime ? 1 : 2);

        std::string text;
        auto info = bdtree::UdfInfo(image, &text);
        EXPECT_EQ(info["udfrev"], "2.50") << text;
        EXPECT_EQ(info["accesstype"], c.udfAccess) << text;
        EXPECT_EQ(info["numfiles"], "2") << text;
        if (c.access == 4) {
            EXPECT_NE(info["freeblocks"], "0") << text;
        }
    }
    bdtree::stdfs::remove_all(dir);
}

}  // namespace
