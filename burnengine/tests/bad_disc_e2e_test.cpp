// Writes that fail on the emulated recorder and the writes that follow them on the same disc:
// a disc an earlier write left unfinished is refused, a ready-made image is never put where
// its addresses do not hold, a file tree the library lays out itself goes behind the data
// already there, and a session left open on purpose can still be added to. A close that the
// recovery finishes is a success, and a closed disc is refused as closed. Drive answers that
// are no failures (a recovered error, a long write still in progress) let the write go on.
// Discs are read back with isoinfo.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;
namespace fs = std::filesystem;

int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = text;
    return WEXITSTATUS(rc);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

class BadDisc : public EmuLibrary {
protected:
    void SetUp() override {
        EmuLibrary::SetUp();
        if (Shell("command -v isoinfo >/dev/null && command -v genisoimage >/dev/null && command -v sox >/dev/null") !=
            0) {
            if (UnderCi()) FAIL() << "isoinfo, genisoimage or sox missing";
            GTEST_SKIP() << "isoinfo, genisoimage or sox missing";
        }
        dir_ = emulib::TestRoot() + "/bad_disc";
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/tree");
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
        // Four files of about 500 blocks each: a write error at block 900 lands in their data.
        for (int i = 0; i < 4; ++i) {
            std::string text;
            for (int line = 0; text.size() < 1000000; ++line)
                text += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
            std::ofstream(dir_ + "/tree/file" + std::to_string(i) + ".txt") << text;
        }
    }
    void TearDown() override {
        EmuLibrary::TearDown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string ErrorText() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }
    DWORD ErrorCode() { return QKGetDLLLastError(handle_, nullptr, nullptr, nullptr); }
    // One data track the library lays out from the tree (ISO 9660).
    void ComposeTree(DWORD discAtOnce) {
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << ErrorText();
        ASSERT_TRUE(QKSetLgType(handle_, 0)) << ErrorText();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << ErrorText();
        for (const auto& e : fs::directory_iterator(dir_ + "/tree"))
            ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(e.path().string()).c_str())) << ErrorText();
    }
    // One track of a ready-made ISO image of the tree.
    void ComposeImage(DWORD discAtOnce) {
        const std::string iso = dir_ + "/tree.iso";
        ASSERT_EQ(Shell("genisoimage -quiet -R -o " + iso + " " + dir_ + "/tree"), 0);
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << ErrorText();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << ErrorText();
    }
    BOOL Write() {
        param_ = QKWriteParam{};
        param_.mode = 1;
        param_.flags = 0x04;
        param_.speed = 255;
        param_.cacheData = param_.cacheVideoCD = param_.cacheOther = 1;
        return QKWriteCD(handle_, &param_);
    }
    // What the disc holds, as a line for failure messages.
    std::string Layout() {
        const emurec::Medium& m = drive_->GetMedium();
        std::string s = "disc " + std::to_string(m.DiscStatus()) + " last session " +
                        std::to_string(m.LastSessionState());
        for (const emurec::Track& t : m.tracks)
            s += " [" + std::to_string(t.number) + ": session " + std::to_string(t.session) + " at " +
                 std::to_string(t.start) + " written " + std::to_string(t.written) + (t.closed ? " closed]" : "]");
        return s;
    }
    // The saved disc's file system that starts at `session` lists every file of the tree with
    // its content, as isoinfo reads it.
    void ExpectTreeAt(int64_t session) {
        const std::string saved = dir_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        const std::string offset = session ? " -T " + std::to_string(session) : std::string();
        for (int i = 0; i < 4; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            std::string back;
            EXPECT_EQ(Shell("isoinfo -i " + saved + offset + " -x '/" + "FILE" + std::to_string(i) + ".TXT;1'", &back), 0);
            EXPECT_TRUE(back == ReadText(dir_ + "/tree/" + name)) << name << " differs; " << Layout();
        }
    }

    std::string dir_;
    QKWriteParam param_{};
};

// A DVD-R whose first write stopped at a write error holds a track that was never closed; a
// second write refuses the disc, says why and adds nothing to it. The write error itself
// reads as one, not as a transfer too slow.
TEST_F(BadDisc, DiscLeftUnfinishedIsRefused) {
    drive_->LoadBlank(emurec::MediumKind::DvdR);
    ComposeTree(1);
    ASSERT_TRUE(QKSetPyType(handle_, 3)) << ErrorText();
    drive_->GetScript().AddWriteError(900);
    ASSERT_FALSE(Write());
    EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DRIVE));
    const std::string first = ErrorText();
    EXPECT_EQ(first.find("too low"), std::string::npos) << first;
    EXPECT_NE(first.find("Disc error"), std::string::npos) << first;

    const std::string before = Layout();
    EXPECT_FALSE(Write());
    EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DISC_UNFINISHED)) << ErrorText();
    char message[512] = {};
    QKGetDLLLastError(handle_, nullptr, message, nullptr);
    EXPECT_NE(message[0], '\0');
    EXPECT_EQ(Layout(), before);
}

// A CD-R image write that failed closed session 1 around its cut track. The image again
// would land at the second session's start while its addresses count from the disc's start:
// refused, nothing written. The library's own file tree is laid out for that start instead,
// and reads back whole there; the success leaves no earlier failure behind.
TEST_F(BadDisc, WriteBehindAFailedSession) {
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ComposeImage(0);
    drive_->GetScript().AddWriteError(900);
    ASSERT_FALSE(Write());
    ASSERT_EQ(drive_->GetMedium().SessionCount(), 2) << Layout();
    const std::string before = Layout();
    EXPECT_FALSE(Write());
    EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_TRACK_PLACE)) << ErrorText();
    EXPECT_EQ(Layout(), before);

    ComposeTree(0);
    ASSERT_TRUE(Write()) << ErrorText() << "; " << Layout();
    EXPECT_EQ(ErrorCode(), 0u) << "the refusal before is no longer the last error: " << ErrorText();
    const emurec::Medium& m = drive_->GetMedium();
    ASSERT_EQ(m.tracks.size(), 3u) << Layout();  // the cut track, the tree, the next blank one
    EXPECT_EQ(m.tracks[1].session, 2);
    ExpectTreeAt(m.tracks[1].start);
}

// A disc closed open for a next session takes a second file tree as a session of its own,
// laid out for where it starts.
TEST_F(BadDisc, NextSessionIsLaidOutWhereItStarts) {
    for (emurec::MediumKind kind : {emurec::MediumKind::CdR, emurec::MediumKind::DvdR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        drive_->LoadBlank(kind);
        for (int write = 0; write < 2; ++write) {
            ComposeTree(0);
            if (kind == emurec::MediumKind::DvdR) {
                ASSERT_TRUE(QKSetPyType(handle_, 3));
            }
            ASSERT_TRUE(QKSetONP(handle_, 1)) << ErrorText();
            ASSERT_TRUE(Write()) << write << " " << ErrorText() << "; " << Layout();
        }
        const emurec::Medium& m = drive_->GetMedium();
        ASSERT_GE(m.tracks.size(), 2u) << Layout();
        EXPECT_EQ(m.tracks[1].session, 2) << Layout();
        ExpectTreeAt(m.tracks[1].start);
    }
}

// A drive that answers CLOSE SESSION without closing leaves the session open: the write
// reports it instead of success, and one asked to leave it open succeeds.
TEST_F(BadDisc, SessionTheDriveLeftOpenIsNoSuccess) {
    drive_->SetVendorHandler(0x5B, [](emurec::Drive&, const plat::scsi::Request& request, plat::scsi::Result&) {
        return (request.cdb[2] & 0x07) == 2;  // the session close is taken and ignored
    });
    for (DWORD leaveOpen : {0u, 1u}) {
        SCOPED_TRACE(leaveOpen);
        drive_->LoadBlank(emurec::MediumKind::CdR);
        ComposeTree(0);
        ASSERT_TRUE(QKSetNoSessionClose(handle_, leaveOpen));
        EXPECT_EQ(Write(), leaveOpen ? TRUE : FALSE) << Layout();
        // The success of the second round leaves the first round's failure behind.
        EXPECT_EQ(ErrorCode(), leaveOpen ? 0u : static_cast<DWORD>(QKERR_DISC_STATE)) << ErrorText();
        EXPECT_EQ(drive_->GetMedium().LastSessionState(), 1) << Layout();
    }
}

// A session left open on purpose is what was asked: that write succeeds.
TEST_F(BadDisc, SessionLeftOpenOnPurposeIsNoFailure) {
    drive_->LoadBlank(emurec::MediumKind::CdR);
    const std::string wav = dir_ + "/tone.wav";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 2 sine 440"), 0);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 2, WinPath(wav).c_str(), nullptr)) << ErrorText();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 0));
    ASSERT_TRUE(QKSetNoSessionClose(handle_, 1));
    ASSERT_TRUE(Write()) << ErrorText() << "; " << Layout();
    EXPECT_EQ(drive_->GetMedium().LastSessionState(), 1) << Layout();
    EXPECT_TRUE(drive_->GetMedium().tracks.front().closed) << Layout();
}

// A flush that fails once at the end of the write, which the recovery's own flush or close
// then carries out (track at once on a DVD-R, where the recovery only flushes, closes the track
// and the session afterwards as usual): the disc ends closed with everything written, so the
// write succeeds. A second write to a disc so closed says that it is closed (not that it lacks
// room) and adds nothing.
TEST_F(BadDisc, FlushThatTheRecoveryRetriesEndsInSuccess) {
    const struct {
        const char* what;
        emurec::MediumKind kind;
        DWORD discAtOnce;
        bool image;    // a ready-made image, else the tree the library lays out
        int failures;  // flushes that fail in a row
        bool closed;   // the write closes the disc (track at once leaves it open for more)
    } cases[] = {
        {"CD-R disc at once", emurec::MediumKind::CdR, 1, false, 1, true},
        {"CD-R track at once", emurec::MediumKind::CdR, 0, false, 1, false},
        {"DVD-R disc at once", emurec::MediumKind::DvdR, 1, false, 1, true},
        {"DVD-R track at once", emurec::MediumKind::DvdR, 0, false, 1, false},
        {"DVD-R track at once, an image", emurec::MediumKind::DvdR, 0, true, 1, false},
        {"CD-R disc at once, every flush fails", emurec::MediumKind::CdR, 1, false, 100, false},
        {"DVD-R track at once, every flush fails", emurec::MediumKind::DvdR, 0, false, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive_->LoadBlank(c.kind);
        drive_->GetScript().Clear();
        if (c.image) ComposeImage(c.discAtOnce);
        else ComposeTree(c.discAtOnce);
        if (c.kind == emurec::MediumKind::DvdR && !c.image) {
            ASSERT_TRUE(QKSetPyType(handle_, 3));
        }
        drive_->GetScript().AddFailure(0x35, 1, {3, 0x0C, 0x00}, c.failures);
        drive_->ClearLog();
        const BOOL written = Write();
        // After the failed flush the recovery flushed again, or closed (which flushes too).
        int failed = 0, afterwards = 0;
        for (const emurec::LogEntry& e : drive_->Log()) {
            if (e.cdb[0] == 0x35 && e.status != 0) ++failed;
            else if (failed && (e.cdb[0] == 0x35 || e.cdb[0] == 0x5B) && e.status == 0) ++afterwards;
        }
        if (c.failures > 1) {
            // Nothing closed the disc: the drive's failure is the write's.
            EXPECT_FALSE(written) << Layout();
            EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DRIVE)) << ErrorText();
            EXPECT_NE(drive_->GetMedium().DiscStatus(), 2) << Layout();
            continue;
        }
        EXPECT_TRUE(written) << ErrorText() << "; " << Layout();
        EXPECT_EQ(ErrorCode(), 0u) << "a success leaves no error: " << ErrorText();
        EXPECT_EQ(failed, 1) << "the scripted failure came";
        EXPECT_GE(afterwards, 1);
        const emurec::Medium& m = drive_->GetMedium();
        EXPECT_EQ(m.DiscStatus(), c.closed ? 2 : 1) << Layout();
        ASSERT_FALSE(m.tracks.empty());
        EXPECT_TRUE(m.tracks.front().closed) << Layout();
        ExpectTreeAt(0);
        if (!c.closed) continue;
        const std::string before = Layout();
        EXPECT_FALSE(Write());
        EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DISC_CLOSED)) << ErrorText();
        char message[512] = {};
        QKGetDLLLastError(handle_, nullptr, message, nullptr);
        EXPECT_NE(message[0], '\0');
        EXPECT_EQ(Layout(), before);
    }
}

// A CD-R whose only session is still open (its close failed, or it was left open on purpose)
// has no table of contents the drive will read, so nothing can be added to it: a further
// write is refused with the unfinished disc's explanation, not the drive's raw answer to
// READ TOC, and adds nothing. Behind a closed session an open one still takes more tracks.
// The disc's state reads back all the same.
TEST_F(BadDisc, CdWhoseOnlySessionIsOpenIsRefused) {
    const std::string wav = dir_ + "/tone.wav";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 2 sine 440"), 0);
    auto composeAudio = [&](DWORD leaveOpen) {
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 2, WinPath(wav).c_str(), nullptr)) << ErrorText();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, 0));
        ASSERT_TRUE(QKSetNoSessionClose(handle_, leaveOpen));
    };
    const struct {
        const char* what;
        bool closedSessionFirst;  // a closed session of a file tree comes before
        bool closeFails;          // the drive refuses every CLOSE TRACK/SESSION of the write
        bool refused;
    } cases[] = {
        {"close failed", false, true, true},
        {"left open on purpose", false, false, true},
        {"left open behind a closed session", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive_->LoadBlank(emurec::MediumKind::CdR);
        drive_->GetScript().Clear();
        if (c.closedSessionFirst) {
            ComposeTree(0);
            ASSERT_TRUE(QKSetONP(handle_, 1));
            ASSERT_TRUE(Write()) << ErrorText();
        }
        composeAudio(c.closeFails ? 0 : 1);
        if (c.closeFails) drive_->GetScript().AddFailure(0x5B, 1, {3, 0x0C, 0x00}, 100);
        EXPECT_EQ(Write(), c.closeFails ? FALSE : TRUE) << ErrorText() << "; " << Layout();
        drive_->GetScript().Clear();
        ASSERT_EQ(drive_->GetMedium().LastSessionState(), 1) << "the session is open; " << Layout();
        // The disc's state reads back. Where no session is closed the drive has no table of
        // contents to give: the open session counts, with the one track written in it.
        QKDiscInfo info{};
        info.size = sizeof info;
        ASSERT_TRUE(QKGetDiscInfo(handle_, &info)) << ErrorText() << "; " << Layout();
        if (!c.closedSessionFirst) {
            EXPECT_EQ(info.sessionCount, 1u);
            EXPECT_EQ(info.trackCount, 1u);
        }
        EXPECT_NE(info.status, 3u) << "the disc holds a track";
        EXPECT_EQ(info.rewritable, 0u);
        EXPECT_GT(info.capacity, 0u);
        EXPECT_GE(info.capacity, info.freeBlocks);

        const std::string before = Layout();
        composeAudio(0);
        if (!c.refused) {
            EXPECT_TRUE(Write()) << ErrorText() << "; " << Layout();
            EXPECT_EQ(drive_->GetMedium().LastSessionState(), 0) << "closed, with a next one open; " << Layout();
            continue;
        }
        EXPECT_FALSE(Write());
        EXPECT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DISC_UNFINISHED)) << ErrorText();
        char message[512] = {};
        QKGetDLLLastError(handle_, nullptr, message, nullptr);
        EXPECT_NE(message[0], '\0');
        EXPECT_EQ(Layout(), before);
    }
}

// Answers that do not fail a command: a recovered error on a write, and "long write in
// progress" to SYNCHRONIZE CACHE, which is asked again until the drive takes it.
TEST_F(BadDisc, DriveAnswersThatAreNoFailures) {
    struct Case {
        const char* what;
        emurec::MediumKind kind;
        uint8_t opcode;
        int nth;  // the command's first answer that is scripted
        emurec::SenseCode sense;
        int times;
    };
    const Case cases[] = {
        {"recovered error on a CD write", emurec::MediumKind::CdR, 0xAA, 3, {1, 0x17, 0x01}, 1},
        {"recovered error on a DVD write", emurec::MediumKind::DvdR, 0x2A, 3, {1, 0x17, 0x01}, 1},
        {"long write on a CD", emurec::MediumKind::CdR, 0x35, 1, {2, 0x04, 0x08}, 3},
        {"long write on a DVD", emurec::MediumKind::DvdR, 0x35, 1, {2, 0x04, 0x08}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_->LoadBlank(c.kind);
        drive_->GetScript().Clear();
        ComposeTree(c.kind == emurec::MediumKind::DvdR ? 1 : 0);
        if (c.kind == emurec::MediumKind::DvdR) {
            ASSERT_TRUE(QKSetPyType(handle_, 3));
        }
        drive_->GetScript().AddFailure(c.opcode, c.nth, c.sense, c.times);
        drive_->ClearLog();
        ASSERT_TRUE(Write()) << ErrorText() << "; " << Layout();
        int answered = 0;
        for (const emurec::LogEntry& e : drive_->Log())
            answered += e.cdb[0] == c.opcode && e.senseKey == c.sense.key && e.asc == c.sense.asc ? 1 : 0;
        EXPECT_EQ(answered, c.times) << "the scripted answer came";
        EXPECT_NE(drive_->GetMedium().LastSessionState(), 1) << Layout();
        ExpectTreeAt(0);
    }
}

// A write that fails on the drive and the same client's next write that succeeds: the
// success leaves no earlier failure behind, neither its code nor the drive's texts and sense.
TEST_F(BadDisc, SuccessAfterAFailedWriteLeavesNoError) {
    enum class Retry { SameDisc, NewBlank, ErasedByLibrary };
    const struct {
        const char* what;
        emurec::MediumKind kind;
        DWORD discAtOnce;
        uint8_t failing;  // the command that fails; 0 for a write error at block 900
        Retry retry;
    } cases[] = {
        {"DVD-RW, a write error, the retry on the disc quickly erased", emurec::MediumKind::DvdRw, 1, 0,
         Retry::ErasedByLibrary},
        {"DVD-R, the data track's reservation failed", emurec::MediumKind::DvdR, 1, 0x53, Retry::SameDisc},
        {"CD-R, a write error", emurec::MediumKind::CdR, 0, 0, Retry::NewBlank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive_->LoadBlank(c.kind);
        drive_->GetScript().Clear();
        ComposeTree(c.discAtOnce);
        if (c.kind != emurec::MediumKind::CdR) {
            ASSERT_TRUE(QKSetPyType(handle_, 3));
        }
        if (c.failing) drive_->GetScript().AddFailure(c.failing, 1, {3, 0x0C, 0x00});
        else drive_->GetScript().AddWriteError(900);
        ASSERT_FALSE(Write()) << Layout();
        ASSERT_EQ(ErrorCode(), static_cast<DWORD>(QKERR_DRIVE)) << ErrorText();

        drive_->GetScript().Clear();
        if (c.retry == Retry::NewBlank) drive_->LoadBlank(c.kind);
        if (c.retry == Retry::ErasedByLibrary) {
            ASSERT_TRUE(QKErase(handle_, 1)) << ErrorText();
            EXPECT_EQ(ErrorCode(), 0u) << "the erase leaves no error: " << ErrorText();
            MapLibError(1102);  // the write below must clear it on its own
        }
        ASSERT_TRUE(Write()) << ErrorText() << "; " << Layout();
        char message[512] = "x", advice[512] = "x";
        EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, message, advice), 0u) << message;
        EXPECT_STREQ(message, "");
        EXPECT_STREQ(advice, "");
        ExpectTreeAt(0);
    }
}

// A close that the drive refuses is reported as that command's failure: the disc-information
// reads of the waits behind it succeed and are not what the sense names.
TEST_F(BadDisc, FailedCloseNamesTheClose) {
    const struct {
        const char* what;
        emurec::MediumKind kind;
    } cases[] = {{"DVD-R", emurec::MediumKind::DvdR}, {"CD-R", emurec::MediumKind::CdR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive_->LoadBlank(c.kind);
        drive_->GetScript().Clear();
        ComposeTree(0);
        if (c.kind == emurec::MediumKind::DvdR) {
            ASSERT_TRUE(QKSetPyType(handle_, 3));
        }
        drive_->GetScript().AddFailure(0x5B, 1, {3, 0x0C, 0x00}, 100);
        drive_->ClearLog();
        EXPECT_FALSE(Write()) << Layout();
        DWORD sense = 0;
        EXPECT_EQ(QKGetDLLLastError(handle_, &sense, nullptr, nullptr), static_cast<DWORD>(QKERR_DRIVE));
        EXPECT_EQ(sense, 0x5B030C00u) << ErrorText();
        // In the drive's log the close failed and every disc-information read succeeded.
        int closes = 0, failedCloses = 0, discInfoReads = 0, failedDiscInfoReads = 0;
        for (const emurec::LogEntry& e : drive_->Log()) {
            if (e.cdb[0] == 0x5B) {
                ++closes;
                failedCloses += e.status != 0 ? 1 : 0;
            } else if (e.cdb[0] == 0x51) {
                ++discInfoReads;
                failedDiscInfoReads += e.status != 0 ? 1 : 0;
            }
        }
        EXPECT_GE(closes, 1);
        EXPECT_EQ(failedCloses, closes);
        EXPECT_GE(discInfoReads, 1);
        EXPECT_EQ(failedDiscInfoReads, 0);
    }
}

// A BD in a recorder that reports a DVD writer's identity (the driver takes the disc for a
// CD or a DVD): refused before anything is written as a disc that does not suit the drive,
// whose public code is the undefined error's, for a file tree and an image, track at once
// and disc at once.
TEST_F(BadDisc, BdInADvdWriterIsRefusedBeforeWriting) {
    char generic[512] = {};
    LoadStringA(LibraryModule(), QKERR_UNDEFINED + 100, generic, sizeof generic);
    for (emurec::MediumKind kind : {emurec::MediumKind::BdR, emurec::MediumKind::BdRe}) {
        for (bool image : {false, true}) {
            for (DWORD discAtOnce : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "medium " << static_cast<int>(kind) << (image ? " image" : " tree")
                                                << (discAtOnce ? " disc at once" : " track at once"));
                drive_->LoadBlank(kind);
                if (image) ComposeImage(discAtOnce);
                else ComposeTree(discAtOnce);
                drive_->ClearLog();
                EXPECT_FALSE(Write()) << Layout();
                char message[512] = {}, advice[512] = {};
                EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, message, advice),
                          static_cast<DWORD>(QKERR_UNDEFINED))
                    << ErrorText();
                EXPECT_STREQ(message, generic);
                EXPECT_NE(advice[0], '\0');
                for (const emurec::LogEntry& e : drive_->Log())
                    for (int opcode : {0x2A, 0xAA, 0x5D, 0x53, 0x5B, 0x35})
                        EXPECT_NE(e.cdb[0], opcode) << "nothing is set up or written";
                EXPECT_EQ(drive_->Store().Count(), 0u);
                EXPECT_TRUE(drive_->GetMedium().tracks.empty() || drive_->GetMedium().tracks.front().Blank())
                    << Layout();
            }
        }
    }
}

}  // namespace
