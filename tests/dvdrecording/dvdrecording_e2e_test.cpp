// A user's program that records a DVD-Video disc: it loads the authoring library and the
// recording library by path and binds their exports by name, authors a VIDEO_TS folder with
// AuthoringDVDFiles, finds the emulated recorder set up in the settings root (a provider
// plug-in in scsi.ini, a letter in drives.ini) and writes the folder as a UDF DVD-Video data
// track. The recorder saves the disc when it closes a session; lsdvd, udfinfo, isoinfo and
// xorriso judge the saved disc, and every extracted file must equal the authored one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/api/qkapi.h"
#include "testing/fixtures/recorder_session.h"

namespace {

namespace fs = std::filesystem;

using fixtures::ReadText;
using fixtures::Shell;
using fixtures::TestRoot;

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// The exports a recording program uses, bound by name.
struct Recorder {
    BOOL (*open)(QKLibHandle**);
    BOOL (*close)(QKLibHandle*);
    BOOL (*search)(QKLibHandle*, const QKSearchFilter*);
    BOOL (*select)(QKLibHandle*, DWORD);
    BOOL (*addTrack)(QKLibHandle*, DWORD, LPCSTR, HWND);
    BOOL (*setLgType)(QKLibHandle*, DWORD);
    BOOL (*setPyType)(QKLibHandle*, DWORD);
    BOOL (*setDaoOrTao)(QKLibHandle*, DWORD);
    BOOL (*setVolume)(QKLibHandle*, LPCSTR);
    BOOL (*addFile)(QKLibHandle*, LPCSTR, LPCSTR);
    BOOL (*setCallback)(QKLibHandle*, QKCallBackFunc, ULONG_PTR);
    BOOL (*setCancelEnable)(QKLibHandle*, DWORD);
    BOOL (*write)(QKLibHandle*, QKWriteParam*);
    BOOL (*discInfo)(QKLibHandle*, QKDiscInfo*);
    BOOL (*discInfoEx)(QKLibHandle*, QKDiscInfoEx*);
    DWORD (*lastError)(QKLibHandle*, DWORD*, LPSTR, LPSTR);
    BOOL (*command)(QKLibHandle*, const BYTE*, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD);

    bool Load(void* lib) {
        open = Bind<decltype(open)>(lib, "QKOpen");
        close = Bind<decltype(close)>(lib, "QKClose");
        search = Bind<decltype(search)>(lib, "QKSearch");
        select = Bind<decltype(select)>(lib, "QKSelectDrive");
        addTrack = Bind<decltype(addTrack)>(lib, "QKAddTrack");
        setLgType = Bind<decltype(setLgType)>(lib, "QKSetLgType");
        setPyType = Bind<decltype(setPyType)>(lib, "QKSetPyType");
        setDaoOrTao = Bind<decltype(setDaoOrTao)>(lib, "QKSetDAOorTAO");
        setVolume = Bind<decltype(setVolume)>(lib, "QKSetVolume");
        addFile = Bind<decltype(addFile)>(lib, "QKAddFile");
        setCallback = Bind<decltype(setCallback)>(lib, "QKSetCallBackFunc");
        setCancelEnable = Bind<decltype(setCancelEnable)>(lib, "QKSetCancelEnable");
        write = Bind<decltype(write)>(lib, "QKWriteCD");
        discInfo = Bind<decltype(discInfo)>(lib, "QKGetDiscInfo");
        discInfoEx = Bind<decltype(discInfoEx)>(lib, "QKGetDiscInfoEx");
        lastError = Bind<decltype(lastError)>(lib, "QKGetDLLLastError");
        command = Bind<decltype(command)>(lib, "QKCommand");
        return command && open && close && search && select && addTrack && setLgType && setPyType && setDaoOrTao && setVolume &&
               addFile && setCallback && setCancelEnable && write && discInfo && discInfoEx && lastError;
    }
};

// The program's callback: counts progress events and, when asked, cancels at the first
// progress event past `cancelAt` (per mille).
struct Progress {
    int cancelAt = -1;
    int events = 0;
    DWORD last = 0;
};

int OnEvent(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR) {
    auto* p = reinterpret_cast<Progress*>(user);
    if (event != QKEVENT_PROGRESS) return 0;
    ++p->events;
    p->last = value;
    return p->cancelAt >= 0 && static_cast<int>(value) > p->cancelAt ? 1 : 0;
}

class DvdRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = fixtures::MissingTools({"ffmpeg", "lsdvd", "udfinfo", "isoinfo", "xorriso"});
        if (!missing_.empty()) return;
        vtsauthor_ = dlopen(VTSAUTHOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        library_ = dlopen(BURNENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!vtsauthor_ || !library_) {
            setupError_ = dlerror();
            return;
        }
        if (!qk_.Load(library_)) setupError_ = "an export of the recording library is missing";
        else setupError_ = Author();
    }
    static void TearDownTestSuite() {
        // The libraries stay loaded: the platform layer they share keeps process-wide state.
    }

    // One PAL title of 4 seconds in two chapters, authored into <root>/authored/prod.
    static std::string Author() {
        const std::string dir = TestRoot() + "/authored";
        const std::string error = fixtures::AuthorSampleTitle(VTSAUTHOR_LIBRARY, dir);
        authored_ = dir + "/prod";
        return error;
    }

    void SetUp() override {
        if (!missing_.empty()) {
            if (std::getenv("CI")) FAIL() << "missing:" << missing_;
            GTEST_SKIP() << "not installed:" << missing_;
        }
        ASSERT_EQ(setupError_, "");
    }
    void TearDown() override {
        if (handle_) qk_.close(handle_);
        handle_ = nullptr;
    }

    // Sets the emulated recorder up with `lines` (medium, faults) under a setup file of its own,
    // so that the drive search loads a fresh recorder; opens the library and selects it.
    void OpenDrive(const std::string& name, const std::string& lines) {
        progress_ = Progress{};
        saved_ = fixtures::InstallRecorders(EMURECORDER_PLUGIN, name, {{"emu0", 'E', lines}}).at(0);
        ASSERT_TRUE(qk_.open(&handle_));
        ASSERT_TRUE(qk_.search(handle_, nullptr)) << Error();
        ASSERT_TRUE(qk_.select(handle_, 1)) << Error();
        ASSERT_TRUE(qk_.setCallback(handle_, &OnEvent, reinterpret_cast<ULONG_PTR>(&progress_)));
    }

    // The authored folders as one UDF DVD-Video data track with the ISO 9660 bridge.
    void Compose(DWORD discAtOnce) {
        ASSERT_TRUE(qk_.addTrack(handle_, 1, nullptr, nullptr)) << Error();
        ASSERT_TRUE(qk_.setLgType(handle_, 0)) << Error();
        ASSERT_TRUE(qk_.setPyType(handle_, 3)) << Error();
        ASSERT_TRUE(qk_.setDaoOrTao(handle_, discAtOnce)) << Error();
        ASSERT_TRUE(qk_.setVolume(handle_, "MY_MOVIE")) << Error();
        for (const char* folder : {"VIDEO_TS", "AUDIO_TS"})
            ASSERT_TRUE(qk_.addFile(handle_, "", ("C:" + authored_ + "/" + folder).c_str())) << folder << Error();
    }

    BOOL Write() {
        QKWriteParam param{};
        param.mode = 1;
        param.speed = 255;
        param.flags = 0x04;  // leave the disc in the drive
        return qk_.write(handle_, &param);
    }

    DWORD ErrorCode() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        return qk_.lastError(handle_, &sense, message, advice);
    }
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = qk_.lastError(handle_, &sense, message, advice);
        return " (error " + std::to_string(code) + ", sense " + std::to_string(sense) + ": " + message + ")";
    }

    // The disc status of READ DISC INFORMATION as the drive answers it (2: complete).
    int DiscStatus() {
        const BYTE cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
        BYTE info[34] = {}, sense[18] = {};
        if (!qk_.command(handle_, cdb, sizeof cdb, info, sizeof info, sense, sizeof sense, 2)) return -1;
        return info[2] & 3;
    }

    // lsdvd's title, chapter and cell lines of a disc or folder.
    static std::string Titles(const std::string& where) {
        std::string out, lines;
        Shell("lsdvd -x '" + where + "'", &out);
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            for (const char* key : {"Title: ", "\tChapter: ", "\tCell: "})
                if (line.rfind(key, 0) == 0) lines += line + "\n";
            at = end + 1;
        }
        return lines;
    }

    // The saved disc as outside readers see it, and its files against the authored ones.
    // `trailingBlocks`: blocks the disc holds after the data track's last block (on CD the
    // track's post-gap). The volume's closing anchor sits on the track's last block, where a
    // reader that asks the drive for the track's size looks; udfinfo is told that block.
    void ExpectReadableDisc(int trailingBlocks = 0) {
        ASSERT_TRUE(fs::exists(saved_)) << "the recorder saves a disc when it closes its session";
        ASSERT_EQ(fs::file_size(saved_) % 2048, 0u);
        std::string out;
        const std::string titles = Titles(saved_);
        EXPECT_NE(titles.find("Title: 01, Length: 00:00:04"), std::string::npos) << titles;
        EXPECT_NE(titles.find("Chapters: 02"), std::string::npos) << titles;
        EXPECT_EQ(titles, Titles(authored_)) << "the authored titles and chapter lengths";
        const long long lastBlock = static_cast<long long>(fs::file_size(saved_) / 2048) - 1 - trailingBlocks;
        EXPECT_EQ(Shell("udfinfo --lastblock=" + std::to_string(lastBlock) + " '" + saved_ + "'", &out), 0) << out;
        EXPECT_NE(out.find("udfrev=1.02"), std::string::npos) << out;
        EXPECT_NE(out.find("label=MY_MOVIE"), std::string::npos) << out;
        EXPECT_EQ(out.find("Warning"), std::string::npos) << "every anchor is found\n" << out;
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        EXPECT_EQ(Shell("isoinfo -d -i '" + saved_ + "'", &out), 0) << out;
        EXPECT_NE(out.find("Volume id: MY_MOVIE"), std::string::npos) << out;
        const std::string extracted = TestRoot() + "/extracted";
        fs::remove_all(extracted);
        ASSERT_EQ(Shell("xorriso -osirrox on -indev '" + saved_ + "' -extract / '" + extracted + "'", &out), 0) << out;
        int files = 0;
        for (const auto& e : fs::recursive_directory_iterator(authored_)) {
            const fs::path rel = fs::relative(e.path(), authored_);
            const fs::path copy = fs::path(extracted) / rel;
            ASSERT_TRUE(fs::exists(copy)) << rel;
            if (e.is_directory()) continue;
            ++files;
            EXPECT_TRUE(ReadText(e.path()) == ReadText(copy)) << rel << " differs";
        }
        EXPECT_GE(files, 5) << "VIDEO_TS.IFO/BUP, VTS_01_0.IFO/BUP and a title VOB";
    }

    static inline Recorder qk_{};
    static inline void* library_ = nullptr;
    static inline void* vtsauthor_ = nullptr;
    static inline std::string missing_, setupError_, authored_;
    QKLibHandle* handle_ = nullptr;
    Progress progress_;
    std::string saved_;
};

// Each medium takes the folder and ends closed: the recorder saves the disc only when a
// session is closed, and the drive's disc information tells a finalised disc from one left
// appendable.
TEST_F(DvdRecording, EachMediumIsWrittenClosedAndReadable) {
    // Disc at once, DVD+R and the restricted-overwrite DVD-RW end complete; a track-at-once
    // DVD-R has its session closed and stays open for the next (READ DISC INFORMATION: 2
    // complete, 1 appendable).
    const struct {
        const char* name;
        const char* setup;
        DWORD discAtOnce;
        WORD profile;
        int discStatus;
        int trailingBlocks;
    } cases[] = {
        {"dvd-r-dao", "medium = dvd-r\n", 1, 0x11, 2, 0},
        {"dvd-r-tao", "medium = dvd-r\n", 0, 0x11, 1, 0},
        {"dvd+r", "medium = dvd+r\n", 1, 0x1B, 2, 0},
        {"dvd-rw-restricted", "medium = dvd-rw\nformat = quick\n", 1, 0x13, 2, 0},
        // On CD the data track's 150-block post-gap follows the volume.
        {"cd-r", "medium = cd-r\n", 1, 0x09, 2, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDrive(c.name, c.setup);
        Compose(c.discAtOnce);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Write()) << Error();
        EXPECT_GT(progress_.events, 0);
        EXPECT_EQ(DiscStatus(), c.discStatus);
        QKDiscInfo disc{};
        disc.size = sizeof disc;
        EXPECT_TRUE(qk_.discInfo(handle_, &disc)) << Error();
        QKDiscInfoEx info{};
        info.info.size = 1234;
        EXPECT_TRUE(qk_.discInfoEx(handle_, &info)) << Error();
        EXPECT_EQ(info.profile, c.profile);
        EXPECT_EQ(info.info.size, 1234u) << "the caller's size word is kept";
        EXPECT_EQ(info.info.trackCount, disc.trackCount);
        EXPECT_EQ(info.info.freeBlocks, disc.freeBlocks);
        ExpectReadableDisc(c.trailingBlocks);
        TearDown();
        if (HasFatalFailure()) return;
    }
}

// A disc too small for the folder, a cancel half-way and a drive that fails a write each end
// in failure with the library's error, never in success, and leave no closed disc behind.
TEST_F(DvdRecording, FailedWritesEndInFailure) {
    const struct {
        const char* name;
        const char* setup;
        int cancelAt;
        DWORD error;
    } cases[] = {
        {"too-small", "medium = dvd-r\ncapacity = 300\n", -1, QKERR_DISC_FULL},
        {"cancelled", "medium = dvd-r\n", 500, QKERR_CANCELLED},
        {"write-fails", "medium = dvd-r\nwrite_error = 400 3/0C/00 always\n", -1, QKERR_DRIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDrive(c.name, c.setup);
        progress_.cancelAt = c.cancelAt;
        if (c.cancelAt >= 0) {
            ASSERT_TRUE(qk_.setCancelEnable(handle_, 1));
        }
        Compose(1);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(Write());
        EXPECT_EQ(ErrorCode(), c.error) << Error();
        EXPECT_FALSE(fs::exists(saved_)) << "no session was closed";
        TearDown();
    }
}

}  // namespace
