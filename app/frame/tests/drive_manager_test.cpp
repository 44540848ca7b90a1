// The drive managers against the recording-library stand-in: creation statuses, the drive
// list, the disc check, errors, the progress window fed by the library's events, the write
// path's calls and results, and track reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/dialogs/progress_dlg.h"
#include "app/frame/tests/frame_test_support.h"
#include "app/resources/dialogs_ids.h"

using namespace frametest;

namespace {

class DriveManagerTest : public FrameTest {
protected:
    CDriveManager* Open(int expectedStatus = 0) {
        int status = -1;
        CDriveManager* m = CDriveManager::GetInstance(&status);
        EXPECT_EQ(status, expectedStatus);
        return m;
    }
    // The trace from the first call of `name` on.
    static std::vector<std::string> TraceFrom(const std::string& name) {
        const auto& t = StandIn().trace;
        auto it = std::find_if(t.begin(), t.end(),
                               [&](const std::string& s) { return s.rfind(name, 0) == 0; });
        return std::vector<std::string>(it, t.end());
    }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& r : plat::gui::MessageBoxLog())
            texts.push_back(CStringA(r.text.c_str()).GetString());
        return texts;
    }
};

TEST_F(DriveManagerTest, CreationStatusesAndTheOpeningSequence) {
    const struct {
        const char* name;
        DWORD openError;
        BOOL atapiFails;
        DWORD atapi;
        int status;
        bool made;
    } cases[] = {
        {"device added", 34, FALSE, 1, 1, false},
        {"no scanners", 4, FALSE, 1, 0, false},
        {"access query fails", 0, TRUE, 1, 3, false},
        {"no ATAPI access", 0, FALSE, 0, 2, false},
        {"usable", 0, FALSE, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn() = StandInState();
        StandIn().script.openError = c.openError;
        StandIn().script.atapiCallFails = c.atapiFails;
        StandIn().script.atapiSupported = c.atapi;
        StandIn().script.drives = {Drive(4)};
        CDriveManager* m = Open(c.status);
        EXPECT_EQ(m != nullptr, c.made);
        CDriveManager::Release();
    }
    // The usable run: RAM scanning is switched off on the manager's own handle, the
    // callback registered, and all three buses searched.
    const std::vector<std::string> expected = {
        "QKOpen()",           "QKSetGeneralScan(1)", "QKSetRamScan(handle,0)",
        "QKIsATAPISupport()", "QKSetCallBackFunc()", "QKGetBusCount()",
        "QKSearch(7,0)"};
    const auto& t = StandIn().trace;
    ASSERT_GE(t.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + expected.size()), expected);
    EXPECT_EQ(t.end()[-2], "QKCDROMEnable(255,0)") << "release switches every drive back";
    EXPECT_EQ(t.back(), "QKClose()");
}

TEST_F(DriveManagerTest, AMissingLibraryGivesNoManagerAndTheSettingsCope) {
    CDriveManager::SetLibraryName(Win(Root() + "/nowhere/libburnengine.so"));
    int status = -1;
    EXPECT_EQ(CDriveManager::GetInstance(&status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CDriveManagerRom::GetInstance(&status), nullptr);

    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->m_pDriveManager, nullptr);
    EXPECT_EQ(settings->GetDriveCount(), 0);
    EXPECT_TRUE(settings->GetDriveName(0).IsEmpty());
    CSysSettings::ReleaseInstance();
    EXPECT_EQ(app_->GetProfileInt<LPCWSTR>(L"Writing", L"On The Fly", 77), 77u)
        << "drive keys are skipped";
    EXPECT_EQ(app_->GetProfileInt<LPCWSTR>(L"Writing", L"Auto", 77), 1u);
}

TEST_F(DriveManagerTest, DriveNamesLettersAndTheThirtyNameLimit) {
    StandIn().script.drives = {Drive(4), Drive(-23)};
    StandIn().script.drives[1].vendor =
        "ＡＢ";  // non-ASCII vendor text passes through the code page
    for (int i = 2; i < 31; ++i) StandIn().script.drives.push_back(Drive(5));
    StandIn().script.drives[2].infoFails = TRUE;
    CDriveManager* m = Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDriveCount(), 31u);
    EXPECT_EQ(m->GetDriveName(0), CString(L"(E): VENDOR PRODUCT 1.00"));
    EXPECT_EQ(m->GetDriveName(1), CString(L"(*): ＡＢ PRODUCT 1.00"));
    EXPECT_EQ(m->GetDriveName(29), CString(L"(F): VENDOR PRODUCT 1.00"));
    EXPECT_EQ(m->GetDriveName(2), CString(L"(A):   "))
        << "a failed query lists no other drive's texts";
    EXPECT_TRUE(m->GetDriveName(30).IsEmpty()) << "the 31st drive has no name";
    EXPECT_TRUE(m->GetDriveName(-1).IsEmpty());
    EXPECT_EQ(m->GetSelectedDrive(), 30) << "the enumeration leaves the last drive selected";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DriveManagerTest, UnsupportedDrivesGetTheNoticeUnlessHidden) {
    StandIn().script.drives = {Drive(4, 0x3C0 | 0x00010000), Drive(5),
                               Drive(6, 0x3C0 | 0x08000000)};
    app_->WriteProfileInt<LPCWSTR>(L"DriveDetiction", L"NotShow3", 1);
    std::vector<CString> shown;
    plat::gui::RunWhenIdle([&] {
        CString text;
        ::GetDlgItemTextW(::GetActiveWindow(), IDC_DRIVE_DETECTION_MESSAGE, text.GetBuffer(512),
                          512);
        text.ReleaseBuffer();
        shown.push_back(text);
        dlgtest::Key(VK_ESCAPE);
    });
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(shown.size(), 1u) << "drive 3's notice is hidden by the profile";
    EXPECT_EQ(shown[0], CString(L"下記のドライブは未対応です。\r未対応ドライブによる書き込みは、サ"
                                L"ポート対象外となります。\r"
                                L"(E): VENDOR PRODUCT 1.00"));
}

TEST_F(DriveManagerTest, TheDvdWriterTestStopsAtTheFirstWriter) {
    StandIn().script.drives = {Drive(3), Drive(4, 0x3C0 | 0x00080000), Drive(5)};
    CDriveManager* m = Open();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->HasDVDWriter());
    EXPECT_EQ(m->GetSelectedDrive(), 1);
    EXPECT_EQ(m->m_nCurrentLetter, 4);

    StandIn().script.drives[1].flags = 0x3C0 | 0x8000;  // HD Burn alone is no DVD writing
    EXPECT_FALSE(m->HasDVDWriter());
    EXPECT_EQ(m->GetSelectedDrive(), 2);
    // Selecting leaves the old letter's CD-ROM access off, turns the new one's on, unlocks.
    const auto t = TraceFrom("QKCDROMEnable(4,0)");
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 4),
              (std::vector<std::string>{"QKCDROMEnable(4,0)", "QKSelectDrive(3)",
                                        "QKCDROMEnable(5,1)", "QKDiscLock(0)"}));
}

TEST_F(DriveManagerTest, DiscCheckResults) {
    StandIn().script.drives = {Drive(4)};
    CDriveManager* m = Open();
    ASSERT_NE(m, nullptr);
    const struct {
        const char* name;
        BOOL ready;
        bool infoFails;
        DWORD rewritable, sessions, tracks;
        int result;
        bool box;
    } cases[] = {
        {"open tray", FALSE, false, 0, 0, 0, 2, false},
        {"query fails", TRUE, true, 0, 0, 0, 6, true},
        {"blank", TRUE, false, 1, 0, 0, 0, false},
        {"written rewritable", TRUE, false, 1, 1, 1, 5, false},
        {"written closed", TRUE, false, 0, 0x10000, 1, 3, false},
        {"counters' high halves only", TRUE, false, 0, 0x10000, 0x20000, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::gui::ClearMessageBoxLog();
        StandIn().script.ready = c.ready;
        StandIn().script.failAt = c.infoFails ? "QKGetDiscInfo" : "";
        StandIn().script.disc = QKDiscInfo{};
        StandIn().script.disc.rewritable = c.rewritable;
        StandIn().script.disc.sessionCount = c.sessions;
        StandIn().script.disc.trackCount = c.tracks;
        EXPECT_EQ(m->CheckDisc(), c.result);
        EXPECT_EQ(Boxes().size(), c.box ? 1u : 0u);
    }
    EXPECT_EQ(StandIn().trace.back(), "QKGetDiscInfo(48)") << "the record's size word is set to 48";
}

TEST_F(DriveManagerTest, LibraryErrorsAreShownAndRead) {
    StandIn().script.drives = {Drive(4)};
    CDriveManager* m = Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ShowLibError(), 0u) << "no error after a good open";
    EXPECT_TRUE(Boxes().empty());

    StandIn().lastError = 10;
    EXPECT_EQ(m->ShowLibError(), 10u);
    ASSERT_EQ(plat::gui::MessageBoxLog().size(), 1u);
    EXPECT_EQ(
        plat::gui::MessageBoxLog()[0].text,
        std::wstring(L"Drive error text\n< Drive Error No : 52400 >\n\n対策・説明\nAdvice text"));

    // The library writes up to 511 bytes into each text.
    StandIn().script.failText = std::string(511, 'e');
    StandIn().script.failAdvice = std::string(511, 'a');
    DWORD detail = 0;
    wchar_t text[600] = {}, advice[600] = {};
    EXPECT_EQ(m->GetLibError(&detail, text, advice), 10u);
    EXPECT_EQ(detail, 0x52400u);
    EXPECT_EQ(std::wstring(text), std::wstring(511, L'e'));
    EXPECT_EQ(std::wstring(advice), std::wstring(511, L'a'));
}

TEST_F(DriveManagerTest, EraseFeedsTheProgressWindowAndReturnsTheDiscQuery) {
    StandIn().script.drives = {Drive(4)};
    CDriveManager* m = Open();
    ASSERT_NE(m, nullptr);
    StandIn().script.events = {{1, 0},        {8, 8u << 16},  {5, 1000},
                               {8, 9u << 16}, {8, 18u << 16}, {2, 0}};
    struct Seen {
        int pos = -1;
        CString captionAfterErase, captionAfterRipping;
        bool visible = false;
    };
    static Seen seen;
    seen = Seen{};
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD value) {
        CProgressDlg* w = manager->GetProgressWindow();
        if (!w) return;
        if (event == 5) seen.captionAfterErase = w->GetCaption();
        if (event == 8 && HIWORD(value) == 9) seen.pos = w->GetPos();
        if (event == 8 && HIWORD(value) == 18) seen.captionAfterRipping = w->GetCaption();
        if (event == 2) {
            seen.visible = w->IsWindowVisible();
            dlgtest::SaveWindow(w->m_hWnd, "frame_erase_progress.png");
        }
    });
    EXPECT_TRUE(m->EraseDisc());
    EXPECT_EQ(seen.pos, 100) << "1000 tenths of a percent";
    EXPECT_EQ(seen.captionAfterErase, CString(L"メディアのデータを消去しています"));
    EXPECT_EQ(seen.captionAfterRipping, CString(L"リッピング中・・・"))
        << "status 9 outside reading";
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(m->GetProgressWindow(), nullptr);
    EXPECT_EQ(StandIn().trace.back().rfind("QKGetDiscInfo(", 0), 0u)
        << "the result of the disc query that follows";

    StandIn().script.failAt = "QKErase";
    EXPECT_FALSE(m->EraseDisc());
    EXPECT_TRUE(Boxes().empty()) << "the caller decides what to show";
    EXPECT_EQ(m->GetProgressWindow(), nullptr);
}

// ---- writing -------------------------------------------------------------------------------

class WriteDiscTest : public DriveManagerTest {
protected:
    void SetUp() override {
        DriveManagerTest::SetUp();
        StandIn().script.drives = {Drive(4)};
        StandIn().script.disc.freeBlocks = 2000;
        settings_ = CSysSettings::GetInstance();
        ASSERT_NE(settings_, nullptr);
        manager_ = settings_->m_pDriveManager;
        ASSERT_NE(manager_, nullptr);
        manager_->CheckDisc();
        dvd_ = Root() + "/dvd";
        std::filesystem::create_directories(dvd_ + "/AUDIO_TS");
        std::filesystem::create_directories(dvd_ + "/VIDEO_TS");
        StandIn().trace.clear();
    }
    int Write(const CString& project = CString(), const CString& image = CString()) {
        return manager_->WriteDisc(Win(dvd_ + "/AUDIO_TS"), Win(dvd_ + "/VIDEO_TS"),
                                   Win(Root() + "/backup"), Win(Root() + "/work"), project, image);
    }
    std::string Ansi(const std::string& native) { return CStringA(Win(native)).GetString(); }
    CSysSettings* settings_ = nullptr;
    CDriveManager* manager_ = nullptr;
    std::string dvd_;
};

TEST_F(WriteDiscTest, TheCallsAndTheWriteParameterWordsPerOptionSet) {
    const std::vector<std::string> calls = {"QKAddTrack(1,(null))",
                                            "QKSetLgType(0)",
                                            "QKSetPyType(3)",
                                            "QKSetDAOorTAO(1)",
                                            "QKSetOnTheFly(1)",
                                            "QKAddFile(," + Ansi(dvd_ + "/AUDIO_TS") + ")",
                                            "QKAddFile(," + Ansi(dvd_ + "/VIDEO_TS") + ")",
                                            "QKSetTempFolder(" + Ansi(Root() + "/work") + ")",
                                            "QKGetTotalSize()",
                                            "QKSetForceSpeed(1)",
                                            "QKSetCancelEnable(1)",
                                            "QKWriteCD()",
                                            "QKSetCancelEnable(0)",
                                            "QKDeleteTrack(1)"};
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(StandIn().trace, calls);
    EXPECT_EQ(manager_->GetProgressWindow(), nullptr);

    const struct {
        int verify, compare, shutDown, hdBurn;
        DWORD flags;
    } options[] = {
        {0, 0, 0, 0, 0x08}, {1, 0, 0, 0, 0x09}, {0, 1, 0, 0, 0x0A},
        {0, 0, 1, 0, 0x0C}, {0, 0, 0, 1, 0x18}, {1, 1, 1, 1, 0x1F},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.flags);
        manager_->m_bVerify = o.verify;
        manager_->m_bCompare = o.compare;
        manager_->m_bHDBurn = o.hdBurn;
        settings_->m_bShutDown = o.shutDown;
        ASSERT_EQ(Write(), 0);
        const QKWriteParam& p = StandIn().lastParam;
        const DWORD words[7] = {p.mode,         p.flags,      p.speed,    p.cacheData,
                                p.cacheVideoCD, p.cacheOther, p.tempDrive};
        const DWORD expected[7] = {1, o.flags, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::equal(words, words + 7, expected)) << "flags " << p.flags;
    }
}

TEST_F(WriteDiscTest, SpeedChoicesExtraFolderAndOnTheFly) {
    const struct {
        int speed;
        const char* call;
    } speeds[] = {{0, "QKSetForceSpeed(1)"}, {1, "QKSetForceSpeed(0)"}, {2, nullptr}};
    for (const auto& s : speeds) {
        StandIn().trace.clear();
        manager_->m_nSpeed = s.speed;
        ASSERT_EQ(Write(), 0);
        const auto& t = StandIn().trace;
        const auto found = std::find_if(t.begin(), t.end(), [](const std::string& c) {
            return c.rfind("QKSetForceSpeed", 0) == 0;
        });
        if (s.call) {
            ASSERT_NE(found, t.end());
            EXPECT_EQ(*found, s.call);
        } else {
            EXPECT_EQ(found, t.end()) << "choice 2 leaves the library's setting";
        }
    }
    // The extra folder only with the picture-backup flag; On The Fly passed through.
    manager_->m_bOnTheFly = 0;
    settings_->m_nPictureBackup = 1;
    StandIn().trace.clear();
    ASSERT_EQ(Write(), 0);
    const auto& t = StandIn().trace;
    EXPECT_NE(std::find(t.begin(), t.end(), "QKSetOnTheFly(0)"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "QKAddFile(," + Ansi(Root() + "/backup") + ")"),
              t.end());
}

TEST_F(WriteDiscTest, SpaceChecksAndTheImagePathEndWithFourOrSeven) {
    // Disc: the total must fit the writable capacity, doubled only when the drive reports
    // HD Burn and the option is on.
    const struct {
        DWORD total;
        DWORD driveFlags;
        int hdBurn;
        int result;
    } disc[] = {
        {2000, 0x3C0, 0, 0},          {2001, 0x3C0, 0, 4},          {3000, 0x3C0, 1, 4},
        {3000, 0x3C0 | 0x8000, 1, 0}, {4001, 0x3C0 | 0x8000, 1, 4},
    };
    for (const auto& d : disc) {
        SCOPED_TRACE(d.total);
        StandIn().trace.clear();
        StandIn().script.totalSize = d.total;
        StandIn().script.drives[0].flags = d.driveFlags;
        manager_->m_bHDBurn = d.hdBurn;
        EXPECT_EQ(Write(), d.result);
        EXPECT_EQ(StandIn().trace.back(), "QKDeleteTrack(1)");
        EXPECT_EQ(manager_->GetProgressWindow(), nullptr);
    }
    EXPECT_TRUE(Boxes().empty()) << "no library error box for space";

    // Image: the free bytes of the image's folder against the total's bytes.
    settings_->m_bImageFile = 1;
    manager_->m_bHDBurn = 0;
    const struct {
        const char* name;
        CString image;
        DWORD total;
        int result;
    } image[] = {
        {"no path", CString(), 10, 7},
        {"network share", CString(L"\\\\server\\share\\disc.iso"), 10, 4},
        {"fits", Win(Root() + "/disc.iso"), 10, 0},
        {"needs 4 TiB", Win(Root() + "/disc.iso"), 0x7FFFFFFF, 4},
    };
    for (const auto& i : image) {
        SCOPED_TRACE(i.name);
        StandIn().trace.clear();
        StandIn().script.totalSize = i.total;
        EXPECT_EQ(Write(CString(), i.image), i.result);
        EXPECT_EQ(StandIn().trace.back(), "QKDeleteTrack(1)");
        const bool created = std::find(StandIn().trace.begin(), StandIn().trace.end(),
                                       "QKCreateImg(" + std::string(CStringA(i.image).GetString()) +
                                           ")") != StandIn().trace.end();
        EXPECT_EQ(created, i.result == 0);
    }
}

// With no recorder at all the library grants no disc-at-once mode; an image file needs none
// and is still made. A disc write keeps asking for it.
TEST_F(DriveManagerTest, AnImageIsWrittenWithNoRecorderAtAll) {
    StandIn().script.drives = {};
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    CDriveManager* m = settings->m_pDriveManager;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetDriveCount(), 0u);
    const std::string dvd = Root() + "/dvd";
    std::filesystem::create_directories(dvd + "/VIDEO_TS");
    settings->m_bImageFile = 1;
    StandIn().trace.clear();
    const CString image = Win(Root() + "/disc.img");
    EXPECT_EQ(m->WriteDisc(Win(dvd + "/AUDIO_TS"), Win(dvd + "/VIDEO_TS"), CString(), Win(Root()),
                           CString(), image),
              0);
    const auto& t = StandIn().trace;
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& c) { return c.rfind("QKSetDAOorTAO", 0) == 0; }),
              0)
        << ::testing::PrintToString(t);
    EXPECT_NE(std::find(t.begin(), t.end(), "QKCreateImg(" + std::string(CStringA(image).GetString()) + ")"), t.end());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WriteDiscTest, EveryFailingCallShowsTheErrorAndEndsWithSix) {
    for (const char* step :
         {"QKAddTrack", "QKSetLgType", "QKSetPyType", "QKSetDAOorTAO", "QKSetOnTheFly", "QKAddFile",
          "QKSetTempFolder", "QKGetTotalSize", "QKWriteCD"}) {
        SCOPED_TRACE(step);
        plat::gui::ClearMessageBoxLog();
        StandIn().trace.clear();
        StandIn().script.failAt = step;
        EXPECT_EQ(Write(), 6);
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(StandIn().trace.back(), "QKDeleteTrack(1)");
        EXPECT_EQ(manager_->GetProgressWindow(), nullptr);
    }
}

// The disc's name is handed to the library as the volume label, before the files: without
// surrounding blanks, in the ANSI code page, cut after whole characters at 32 bytes; no name,
// no label call (the library keeps its own).
TEST_F(WriteDiscTest, TheDiscNameBecomesTheVolumeLabel) {
    const CString japanese = L"夏の思い出のアルバムと写真と動画集";  // 17 characters
    std::string cut;  // whole characters of the Japanese name within 32 bytes
    for (int i = 0; i < japanese.GetLength(); ++i) {
        const std::string more = CStringA(japanese.Left(i + 1)).GetString();
        if (more.size() > 32) break;
        cut = more;
    }
    const struct {
        CString name;
        std::string label;  // empty: no label call
    } cases[] = {
        {L"Road Movie", "Road Movie"},
        {L"  Road Movie 	", "Road Movie"},
        {L"A Long Summer Holiday At The Seaside", "A Long Summer Holiday At The Sea"},
        {L"A Long Summer Holiday At The Se  side", "A Long Summer Holiday At The Se"},
        {japanese, cut},
        {L"", ""},
        {L"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StandIn().trace.clear();
        ASSERT_EQ(manager_->WriteDisc(Win(dvd_ + "/AUDIO_TS"), Win(dvd_ + "/VIDEO_TS"), CString(),
                                      Win(Root() + "/work"), CString(), CString(), c.name),
                  0);
        const auto& t = StandIn().trace;
        const auto label = std::find_if(t.begin(), t.end(), [](const std::string& call) {
            return call.rfind("QKSetVolume(", 0) == 0;
        });
        if (c.label.empty()) {
            EXPECT_EQ(label, t.end());
            continue;
        }
        ASSERT_NE(label, t.end());
        EXPECT_EQ(*label, "QKSetVolume(" + c.label + ")");
        EXPECT_LE(c.label.size(), 32u);
        const auto files = std::find(t.begin(), t.end(), "QKAddFile(," + Ansi(dvd_ + "/AUDIO_TS") + ")");
        EXPECT_LT(label, files) << "the label is set before the files are added";
    }
    // A label the library refuses ends the write like any failing call.
    StandIn().script.failAt = "QKSetVolume";
    plat::gui::ClearMessageBoxLog();
    EXPECT_EQ(manager_->WriteDisc(Win(dvd_ + "/AUDIO_TS"), Win(dvd_ + "/VIDEO_TS"), CString(), Win(Root() + "/work"),
                                  CString(), CString(), L"Road Movie"),
              6);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(StandIn().trace.back(), "QKDeleteTrack(1)");
}

TEST_F(WriteDiscTest, AnImportedProjectsDataFoldersFollowTheDvdFolders) {
    const std::string project = Root() + "/import.ini";
    std::ofstream(project, std::ios::binary)
        << "[generic]\nnumberofdata=2\n[data0]\ndata=C:\\extra\\one\n"
           "[data1]\ndata=C:\\extra\\two\n";
    ASSERT_EQ(Write(Win(project)), 0);
    const auto t = TraceFrom("QKAddFile");
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[2], "QKAddFile(,C:\\extra\\one)");
    EXPECT_EQ(t[3], "QKAddFile(,C:\\extra\\two)");
    EXPECT_EQ(t[4].rfind("QKSetTempFolder", 0), 0u);

    // A project that does not load, or declares no data, adds nothing and the write goes on.
    for (const std::string& text :
         {std::string("[generic]\nnumberofdata=0\n[data0]\ndata=C:\\x\n"), std::string()}) {
        const std::string path = Root() + (text.empty() ? "/missing.ini" : "/nodata.ini");
        if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
        StandIn().trace.clear();
        ASSERT_EQ(Write(Win(path)), 0);
        EXPECT_EQ(TraceFrom("QKAddFile").size() - TraceFrom("QKSetTempFolder").size(), 2u);
    }

    // A data entry without its "data" key hands an empty path: the library fails, 6.
    std::ofstream(project, std::ios::binary)
        << "[generic]\nnumberofdata=1\n[data0]\nfolder=C:\\x\n";
    StandIn().trace.clear();
    EXPECT_EQ(Write(Win(project)), 6);
    EXPECT_EQ(TraceFrom("QKAddFile").at(2), "QKAddFile(,)")
        << ::testing::PrintToString(StandIn().trace);
}

TEST_F(WriteDiscTest, ACancelConfirmedInTheProgressWindowEndsWithTheErrorAndSix) {
    StandIn().script.events = {{1, 0}, {6, 0}, {5, 100}, {5, 200}, {5, 300}, {5, 400}};
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD value) {
        CProgressDlg* w = manager->GetProgressWindow();
        if (event == 5 && value == 100) dlgtest::ClickItem(w->m_hWnd, IDC_PROGRESS_CANCEL);
        if (event == 5 && value == 200)
            plat::gui::RunWhenIdle([] { dlgtest::ClickItem(::GetActiveWindow(), IDYES); });
    });
    EXPECT_EQ(Write(), 6);
    EXPECT_EQ(StandIn().answers, (std::vector<int>{0, 1}));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(StandIn().trace.back(), "QKDeleteTrack(1)");
    // The library honours a cancel in the write pass only while the client allows it: the
    // write ran with it allowed, and it is switched off again afterwards.
    const auto& trace = StandIn().trace;
    const auto write = std::find(trace.begin(), trace.end(), "QKWriteCD()");
    ASSERT_NE(write, trace.end());
    ASSERT_NE(write, trace.begin());
    EXPECT_EQ(*(write - 1), "QKSetCancelEnable(1)");
    EXPECT_EQ(*(write + 1), "QKSetCancelEnable(0)");
    EXPECT_EQ(StandIn().cancelEnable, 0u);
}

// ---- reading -------------------------------------------------------------------------------

TEST_F(DriveManagerTest, TracksAreReadUntilACancelMarksTheRestNotDone) {
    StandIn().script.drives = {Drive(3), Drive(4)};
    int status = -1;
    CDriveManagerRom* rom = CDriveManagerRom::GetInstance(&status);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rom->GetDriveName(1), CString(L"(E): VENDOR PRODUCT 1.00"));
    StandIn().script.track.length = 300;
    StandIn().script.readFailsForTrackStart = {2000};  // track 2 fails
    StandIn().script.events = {{1, 0}, {6, 0}, {8, 9u << 16}, {5, 500}, {5, 1000}, {2, 0}};

    DRIVEENTRY entries[5] = {};
    for (int i = 0; i < 5; ++i) {
        entries[i].nTrack = i + 1;
        std::snprintf(entries[i].szTitle, sizeof entries[i].szTitle, "Song %d", i + 1);
        std::snprintf(entries[i].szPath, sizeof entries[i].szPath, "C:\\rip\\%02d.wav", i + 1);
        entries[i].bDone = 7;
    }
    static CString subCaption;
    CDriveManager::SetEventObserver([](CDriveManager* manager, WORD event, DWORD value) {
        CProgressDlg* w = manager->GetProgressWindow();
        const auto& t = StandIn().trace;
        const auto reads = std::count_if(t.begin(), t.end(), [](const std::string& c) {
            return c.rfind("QKReadCDROM", 0) == 0;
        });
        if (reads == 1 && event == 5 && value == 1000) subCaption = w->GetSubCaption();
        // Cancel while the third track is read; the question is answered at its next step.
        if (reads == 3 && event == 5 && value == 500) {
            dlgtest::ClickItem(w->m_hWnd, IDC_PROGRESS_CANCEL);
            plat::gui::RunWhenIdle([] { dlgtest::ClickItem(::GetActiveWindow(), IDYES); });
        }
    });
    EXPECT_EQ(rom->RipTracks(entries, 5, L"CD を読み込んでいます"), 0);
    EXPECT_EQ(entries[0].bDone, TRUE);
    EXPECT_EQ(entries[1].bDone, FALSE) << "a failed read";
    EXPECT_EQ(entries[2].bDone, FALSE) << "cancelled while read";
    EXPECT_EQ(entries[3].bDone, FALSE) << "not read after the cancel";
    EXPECT_EQ(entries[4].bDone, FALSE);
    EXPECT_EQ(TraceFrom("QKReadCDROM").size() - TraceFrom("QKReadCDROM(4000").size(),
              TraceFrom("QKReadCDROM").size())
        << "track 4 is never read";
    EXPECT_EQ(Boxes().size(), 2u) << "the failed and the cancelled read";
    EXPECT_EQ(subCaption, CString(L"リッピング中・・・ \"Song 1\""));
    EXPECT_EQ(rom->GetProgressWindow(), nullptr);
    EXPECT_FALSE(rom->m_bReading);
    const auto t = TraceFrom("QKReadCDROM");
    EXPECT_EQ(t.front(), "QKReadCDROM(1000,300,C:\\rip\\01.wav,0,0)");

    // One track on its own: a window of its own; 2 when the track information fails.
    StandIn().script.events.clear();
    CDriveManager::SetEventObserver(nullptr);
    EXPECT_EQ(rom->ReadTrack(&entries[0]), 0);
    EXPECT_EQ(rom->GetProgressWindow(), nullptr);
    StandIn().script.trackInfoFails = TRUE;
    EXPECT_EQ(rom->ReadTrack(&entries[0]), 2);
    StandIn().script.trackInfoFails = FALSE;
    plat::gui::ClearMessageBoxLog();
    EXPECT_EQ(rom->ReadTrack(&entries[1]), 6);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
