// The writer dialog on the recording-library stand-in: the authoring progress on both bars,
// the free-space rule, the layer mode by the medium's profile, the disc check's outcomes, the
// keys it swallows, the project folder an imported project file names (adopted, asked about
// or refused), a failed save that ends the run, and shut-down only after a run that worked.
#include <fstream>

#include "app/model/titles.h"
#include "app/movie/timeline/utils.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/main_ids.h"
#include "app/resources/workflow_ids.h"
#include "app/workflow/tests/writer_test_support.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

using namespace writertest;

namespace {

void fixtures_write(const std::string& path) { std::ofstream(path) << "user data\n"; }
std::string Native(const CString& path) { return plat::ToNativePath(std::wstring_view(path.GetString())); }

class WriterDialog : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        ASSERT_NE(OpenSettings(), nullptr);
        ASSERT_TRUE(host_.CreateHost());
        writer_ = std::make_unique<CDVDWriterDialog>(nullptr);
        ASSERT_TRUE(writer_->Create(&host_));
        writer_->SetWindowPos(nullptr, 88, 81, 838, 171, SWP_NOZORDER);
        writer_->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        writer_.reset();
        if (host_.m_hWnd) host_.DestroyWindow();
        WriterTest::TearDown();
    }
    // Every call from `name` on in the stand-in's trace.
    static bool Traced(const std::string& call) {
        const auto& t = StandIn().trace;
        return std::find(t.begin(), t.end(), call) != t.end();
    }

    CHost host_;
    std::unique_ptr<CDVDWriterDialog> writer_;
};

TEST_F(WriterDialog, AuthoringProgressMovesBothBarsAndStopsOnAnUnknownStageOrACancel) {
    const LONG_PTR self = reinterpret_cast<LONG_PTR>(writer_.get());
    const struct {
        int stage, count, index, percent;
        int upper, lower, answer;
        UINT caption;
    } cases[] = {
        {1, 4, 0, 30, 30, 50, 1, IDS_WRITER_STAGE_VIDEO},
        {5, 4, 3, 30, 30, 87, 1, IDS_WRITER_STAGE_MENU},
        {0, 4, 1, 250, 100, 62, 1, IDS_WRITER_STAGE_PROCESSING},
        {4, 0, 0, 10, 10, 50, 1, IDS_WRITER_STAGE_MUSIC},  // no items: the lower bar at half
        {3, 2, 1, 40, 40, 75, 1, IDS_WRITER_STAGE_CHAPTER},
        {2, 2, 1, 40, 40, 75, 1, IDS_WRITER_STAGE_SLIDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(CDVDWriterDialog::AuthoringCallback(c.stage, c.count, c.index, c.percent, self, L"x"), c.answer);
        EXPECT_EQ(writer_->m_barProgress.m_nPercent, c.upper);
        EXPECT_EQ(writer_->m_barSubProgress.m_nPercent, c.lower);
        CString upper, lower;
        writer_->GetDlgItemText(IDC_WRITER_STATUS, upper);
        writer_->GetDlgItemText(IDC_WRITER_SUBSTATUS, lower);
        EXPECT_EQ(upper, Text(c.caption));
        EXPECT_EQ(lower, Text(IDS_WRITER_OVERALL_PROGRESS));
    }
    for (int stage : {6, -1}) EXPECT_EQ(CDVDWriterDialog::AuthoringCallback(stage, 4, 0, 10, self, nullptr), 0);
    writer_->SetCancelled(1);
    EXPECT_EQ(CDVDWriterDialog::AuthoringCallback(1, 4, 0, 10, self, nullptr), 0);
    EXPECT_FALSE(writer_->SetProgress(5));
    EXPECT_FALSE(writer_->SetSubProgress(5));
    // The script writer's progress during authoring: no save window, the work goes on.
    EXPECT_TRUE(CDVDWriterDialog::SaveProgressCallback(L"page", 50, writer_.get()));
    EXPECT_TRUE(CDVDWriterDialog::SaveProgressCallback(L"page", 50, nullptr));
}

TEST_F(WriterDialog, StatusLinesKeysAndThePicture) {
    EXPECT_FALSE(writer_->SetLineText(nullptr, IDC_WRITER_STATUS));
    EXPECT_TRUE(writer_->SetLineText(L"ビデオタイトルを作成しています", IDC_WRITER_STATUS));
    // The same text again leaves the line alone: it is not cleared and repainted.
    writer_->ValidateRect(nullptr);
    EXPECT_TRUE(writer_->SetLineText(L"ビデオタイトルを作成しています", IDC_WRITER_STATUS));
    RECT dirty{};
    EXPECT_FALSE(::GetUpdateRect(writer_->m_hWnd, &dirty, FALSE));
    EXPECT_TRUE(writer_->SetLineText(L"全体の進捗状況", IDC_WRITER_SUBSTATUS));
    writer_->SetProgress(40);
    writer_->SetSubProgress(70);
    for (UINT key : {13u, 27u, 32u}) {
        MSG msg{writer_->m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(writer_->PreTranslateMessage(&msg)) << key;
    }
    // The bars sit where the layout puts them on an 838-pixel-wide dialog.
    EXPECT_EQ(writer_->m_barProgress.m_nRight, 838 - 32);
    EXPECT_EQ(writer_->m_barSubProgress.m_nTop, 118);
    host_.Invalidate();
    host_.UpdateWindow();
    SaveWindow(host_.m_hWnd, "writer_dialog.png");
}

TEST_F(WriterDialog, FreeSpaceTwiceTheSizeOnOneVolumeOnceOnEach) {
    constexpr ULONGLONG MiB = 1048576;
    const struct {
        const char* name;
        ULONGLONG dvdFree, workFree;
        bool sameVolume, passes;
        UINT message;
    } cases[] = {
        {"one volume, 1,990 MiB", 1990 * MiB, 1990 * MiB, true, true, 0},
        {"one volume, 1,989 MiB", 1989 * MiB, 1989 * MiB, true, false, IDS_WRITER_NO_SPACE_FOLDER},
        {"two volumes, 990 MiB each", 990 * MiB, 990 * MiB, false, true, 0},
        {"two volumes, DVD folder short", 989 * MiB, 5000 * MiB, false, false, IDS_WRITER_NO_SPACE_DVD},
        {"two volumes, work folder short", 5000 * MiB, 989 * MiB, false, false, IDS_WRITER_NO_SPACE_WORK},
    };
    const CString dvd = writer_->m_pSettings->GetDVDFolder(CDVDItemManager::GetInstance()->m_strProjectFolder, FALSE);
    const std::string work = Native(writer_->m_pSettings->GetAuthorWorkFolder(FALSE));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        std::vector<CString> asked;
        CDVDWriterDialog::SetDiskSpaceSource([&](const CString& folder, ULONGLONG* free, ULONGLONG* volume) {
            asked.push_back(folder);
            const bool isWork = folder.Find(L"AUTHOR_WORK") >= 0;
            *free = isWork ? c.workFree : c.dvdFree;
            *volume = isWork && !c.sameVolume ? 2 : 1;
            return TRUE;
        });
        EXPECT_EQ(writer_->CheckFreeSpace(1000 * MiB), c.passes ? TRUE : FALSE);
        EXPECT_EQ(asked.at(0), dvd);
        if (c.message == 0) {
            EXPECT_TRUE(messages_.empty());
            continue;
        }
        ASSERT_EQ(messages_.size(), 1u);
        CString expected = Text(c.message);
        // The message names the folder by its file-system path.
        if (c.message == IDS_WRITER_NO_SPACE_FOLDER)
            expected.Format(Text(c.message), plat::Utf8ToWide(Native(dvd)).c_str());
        EXPECT_EQ(messages_[0], Narrow(expected));
        // The work folder goes when its own volume (or the shared one) is too full.
        EXPECT_EQ(fs::exists(work), c.message == IDS_WRITER_NO_SPACE_DVD);
    }
}

TEST_F(WriterDialog, LayerModeByTheMediumsProfile) {
    const struct {
        DWORD isDvd;
        WORD profile;
        int mode;
    } cases[] = {{1, 0x15, 2}, {1, 0x16, 2}, {1, 0x2B, 2}, {1, 0x14, 1}, {1, 0x1B, 1}, {0, 0x09, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        StandIn().trace.clear();
        StandIn().script.isDvd = c.isDvd;
        StandIn().script.profile = c.profile;
        EXPECT_EQ(writer_->SelectLayerMode(), c.mode);
        const std::string call = "QKSetDVDVideoLayerMode(" + std::to_string(c.mode) + ")";
        EXPECT_EQ(Traced(call), c.mode != 0);
        EXPECT_EQ(std::count_if(StandIn().trace.begin(), StandIn().trace.end(),
                                [](const std::string& s) { return s.rfind("QKSetDVDVideoLayerMode", 0) == 0; }),
                  c.mode != 0 ? 1 : 0);
    }
}

TEST_F(WriterDialog, TheDiscCheckAsksErasesEjectsAndReportsTheLibrarysError) {
    const CString cannotWrite = Text(IDS_WRITER_CANNOT_WRITE);
    const struct {
        const char* name;
        BOOL ready;
        DWORD rewritable, sessions;
        DWORD error;
        std::vector<int> answers;
        int result;
        std::vector<std::string> messages;
        bool ejected, erased;
    } cases[] = {
        {"blank", TRUE, 0, 0, 0, {}, 0, {}, false, false},
        {"written DVD+R", TRUE, 0, 1, 3,
         {}, 1, {"error no:3\nDrive error text\nAdvice text"}, true, false},
        {"written, error 10", TRUE, 0, 1, 10,
         {}, 1, {"error no:10\nDrive error text\nAdvice text\nSCSI no:00052400"}, true, false},
        {"not ready", FALSE, 0, 0, 10,
         {}, 1, {"error no:10\nDrive error text\nAdvice text\nSCSI no:00052400"}, true, false},
        {"written DVD-RW, erase", TRUE, 1, 1, 0, {IDYES}, 0, {Narrow(Text(IDS_WRITER_ASK_ERASE))}, false, true},
        {"written DVD-RW, no", TRUE, 1, 1, 0,
         {IDNO}, 1, {Narrow(Text(IDS_WRITER_ASK_ERASE)), Narrow(cannotWrite)}, true, false},
        {"written DVD-RW, cancel", TRUE, 1, 1, 0,
         {IDCANCEL}, 1, {Narrow(Text(IDS_WRITER_ASK_ERASE)), Narrow(cannotWrite)}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        answers_ = c.answers;
        StandIn().trace.clear();
        StandIn().script.ready = c.ready;
        StandIn().script.disc = QKDiscInfo{};
        StandIn().script.disc.rewritable = c.rewritable;
        StandIn().script.disc.sessionCount = c.sessions;
        StandIn().script.disc.trackCount = c.sessions;
        StandIn().lastError = c.error;
        EXPECT_EQ(writer_->CheckRecorder(), c.result);
        EXPECT_EQ(messages_, c.messages);
        EXPECT_EQ(Traced("QKEject()"), c.ejected);
        EXPECT_EQ(Traced("QKErase(1)"), c.erased);
    }
    // An image file needs no disc.
    StandIn().trace.clear();
    writer_->m_pSettings->m_bImageFile = 1;
    EXPECT_EQ(writer_->CheckRecorder(), 0);
    EXPECT_FALSE(Traced("QKReady()"));
    // No recorder at all: the user is told so and the run stops there (nothing was built, so
    // no failure follows); no drive is asked or ejected.
    writer_->m_pSettings->m_bImageFile = 0;
    writer_->m_pSettings->m_pDriveManager->m_nDriveCount = 0;
    messages_.clear();
    StandIn().trace.clear();
    EXPECT_EQ(writer_->CheckRecorder(), 1);
    EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(IDS_MAIN_NO_DRIVE))}));
    EXPECT_FALSE(Traced("QKReady()"));
    EXPECT_FALSE(Traced("QKEject()"));
}

// The message that ends a run that worked says where it went: a disc written in the recorder,
// or the DVD image made (in an image file, or only as the DVD folder).
TEST_F(WriterDialog, ARunThatWorkedSaysWhatItWrote) {
    CDVDItemManager* project = CDVDItemManager::GetInstance();
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(320, 240, RGB(40, 120, 200)));
    ASSERT_TRUE(picture.SaveBMP24(Win(base_ + "/slide.bmp")));
    CDVDSlide* show = project->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->AddSlide(Win(base_ + "/slide.bmp")), 0);
    ASSERT_EQ(project->Validate(TRUE), 0);
    // Media made of empty files: what is checked here is the end of the run.
    struct EmptyMedia : IMenuEncoder {
        int EncodeStill(const CString&, const CString& video, IMediaProgress*) override {
            std::ofstream(Native(video));
            return 1;
        }
        int EncodeAudio(CDVDMenu*, const CString& audio, int, IMediaProgress*) override {
            std::ofstream(Native(audio));
            return 1;
        }
    } media;
    CDVDMenu::s_pEncoder = &media;
    CDVDWriterDialog::SetAuthorFunction([](LPCWSTR, AuthoringProgressProc, LONG_PTR) { return 0; });
    const struct {
        const char* name;
        int autoWriting, imageFile;
        const char* call;  // the library's write call, or none
        UINT message;
    } cases[] = {
        {"to the recorder", 1, 0, "QKWriteCD()", IDS_WRITER_WRITE_DONE},
        {"to an image file", 1, 1, "QKCreateImg", IDS_WRITER_BUILD_DONE},
        {"an image file without Auto", 0, 1, "QKCreateImg", IDS_WRITER_BUILD_DONE},
        {"the DVD folder alone", 0, 0, nullptr, IDS_WRITER_BUILD_DONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSysSettings* s = CSysSettings::GetInstance();
        writer_->m_pSettings = s;
        s->m_bAutoWriting = c.autoWriting;
        s->m_bImageFile = c.imageFile;
        writer_->SetImagePath(c.imageFile ? Win(base_ + "/disc.img").GetString() : nullptr);
        project->SetModified(FALSE);
        messages_.clear();
        StandIn().trace.clear();
        writer_->Run();
        EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(c.message))}));
        const auto& t = StandIn().trace;
        const bool wrote = std::any_of(t.begin(), t.end(), [&](const std::string& call) {
            return c.call && call.rfind(c.call, 0) == 0;
        });
        EXPECT_EQ(wrote, c.call != nullptr) << ::testing::PrintToString(t);
    }
    CDVDMenu::s_pEncoder = nullptr;
}

TEST_F(WriterDialog, TheFolderOfAnImportedProjectFile) {
    const std::string home = Root() + "/home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const CString work = Win(base_ + "/work");
    fs::create_directories(base_ + "/empty");
    fs::create_directories(base_ + "/project-here");
    fixtures_write(base_ + "/project-here/old.dfp");
    fs::create_directories(base_ + "/photos");
    fixtures_write(base_ + "/photos/holiday.jpg");
    const struct {
        const char* name;
        CString folder;
        CDVDWriterDialog::ImportedFolder verdict;
    } cases[] = {
        {"missing", Win(base_ + "/new"), CDVDWriterDialog::IMPORTED_ADOPT},
        {"empty", Win(base_ + "/empty"), CDVDWriterDialog::IMPORTED_ADOPT},
        {"holding a project file", Win(base_ + "/project-here"), CDVDWriterDialog::IMPORTED_ADOPT},
        {"holding other files", Win(base_ + "/photos"), CDVDWriterDialog::IMPORTED_ASK},
        {"relative", L"photos", CDVDWriterDialog::IMPORTED_REFUSE},
        {"with ..", Win(base_ + "/new") + L"\\..\\photos", CDVDWriterDialog::IMPORTED_REFUSE},
        {"the root", L"C:\\", CDVDWriterDialog::IMPORTED_REFUSE},
        {"the home folder", Win(home), CDVDWriterDialog::IMPORTED_REFUSE},
        {"the work folder", work, CDVDWriterDialog::IMPORTED_REFUSE},
        {"a folder holding the work folder", Win(base_), CDVDWriterDialog::IMPORTED_REFUSE},
        {"a file", Win(base_ + "/photos/holiday.jpg"), CDVDWriterDialog::IMPORTED_REFUSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDVDWriterDialog::JudgeImportedFolder(c.folder, work), c.verdict);
    }
}

// A crafted companion file names a folder with the user's files as the project folder, with
// "projectoverwriting" on so that the run saves the project there at once.
TEST_F(WriterDialog, ACraftedCompanionFolderKeepsItsFilesUnlessTheUserAgrees) {
    const std::string photos = base_ + "/photos";
    fs::create_directories(photos);
    fixtures_write(photos + "/holiday.jpg");
    const std::string companion = base_ + "/import.ini";
    auto writeCompanion = [&](const std::string& folder) {
        std::ofstream(companion) << "[generic]\r\nmovies=1\r\nprojectoverwriting=1\r\nprojectfoldername="
                                 << CStringA(Win(folder)).GetString() << "\r\n";
    };
    writeCompanion(photos);
    writer_->SetCompanionProjectFile(Win(companion));
    const std::string ask = Narrow(Text(IDS_WRITER_FOLDER_EXISTS) + L"\n" + CString(plat::Utf8ToWide(photos).c_str()));

    // The user cancels: nothing is adopted; the run asks where to save instead (refused here).
    answers_ = {IDCANCEL};
    writer_->Run();
    ASSERT_GE(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], ask);
    EXPECT_EQ(messages_[1], Narrow(Text(IDS_WRITER_SAVE_CANCELLED)));
    EXPECT_TRUE(fs::exists(photos + "/holiday.jpg"));
    EXPECT_EQ(writer_->m_bFolderAdopted, 0);

    // A folder that holds the work folder is refused without a question and kept.
    messages_.clear();
    fixtures_write(base_ + "/keep.txt");
    writeCompanion(base_);
    writer_->Run();
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_[0], Narrow(Text(IDS_WRITER_SAVE_CANCELLED)));
    EXPECT_TRUE(fs::exists(base_ + "/keep.txt"));
    EXPECT_EQ(writer_->m_bFolderAdopted, 0);

    // The user agrees: the folder becomes the project's and the project is saved there.
    messages_.clear();
    writeCompanion(photos);
    answers_ = {IDOK};
    writer_->Run();
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_[0], ask);
    EXPECT_EQ(writer_->m_bFolderAdopted, 1);
    EXPECT_FALSE(fs::exists(photos + "/holiday.jpg"));
    EXPECT_TRUE(fs::exists(photos + "/" + plat::WideToUtf8(Text(IDS_WRITER_UNTITLED).GetString()) + ".dfp"));
}

TEST_F(WriterDialog, AFailedSaveEndsTheRunWithItsMessage) {
    CDVDItemManager* project = CDVDItemManager::GetInstance();
    project->SetModified(TRUE);
    // The project file's place is a folder that cannot be written: the save fails.
    project->m_strProjectFolder = Win(base_ + "/missing/deeper");
    answers_ = {IDYES};
    writer_->Run();
    EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(IDS_WRITER_ASK_SAVE)),
                                                   Narrow(Text(IDS_WRITER_SAVE_FAILED))}));
    EXPECT_FALSE(fs::exists(Native(writer_->m_pSettings->GetAuthorWorkFolder(FALSE))))
        << "the run ended before the build";
    // Answering No ends the run silently.
    messages_.clear();
    project->SetModified(TRUE);
    answers_ = {IDNO};
    writer_->Run();
    EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(IDS_WRITER_ASK_SAVE))}));
}

// A run without a usable work folder (none set, or one under a file) ends with the settings'
// message about it before anything is built.
TEST_F(WriterDialog, ARunWithoutAUsableWorkFolderIsRefused) {
    CDVDItemManager* project = CDVDItemManager::GetInstance();
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(320, 240, RGB(200, 120, 40)));
    ASSERT_TRUE(picture.SaveBMP24(Win(base_ + "/slide.bmp")));
    CDVDSlide* show = project->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->AddSlide(Win(base_ + "/slide.bmp")), 0);
    ASSERT_EQ(project->Validate(TRUE), 0);
    project->SetModified(FALSE);
    static bool authored;
    authored = false;
    CDVDWriterDialog::SetAuthorFunction([](LPCWSTR, AuthoringProgressProc, LONG_PTR) {
        authored = true;
        return 0;
    });
    for (const UnusableWorkFolder& c : UnusableWorkFolders(base_)) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        writer_->m_pSettings = CSysSettings::GetInstance();
        writer_->m_pSettings->m_strWorkFolder = c.folder;
        writer_->Run();
        EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(c.message))}));
        EXPECT_FALSE(authored);
        EXPECT_FALSE(fs::exists(base_ + "/project/DVD"));
    }
}

// Writing the existing build again with "Shut Down" on: a write that worked shuts the
// computer down (after deleting the DVD folder when "Delete" is on); a failed one shows its
// message and leaves the computer on.
TEST_F(WriterDialog, ShutDownFollowsOnlyAWriteThatWorked) {
    CSysSettings* s = writer_->m_pSettings;
    s->m_bShutDown = 1;
    s->m_bDeleteAfterWriting = 1;
    const std::string dvd = Native(s->GetDVDFolder(CDVDItemManager::GetInstance()->m_strProjectFolder, FALSE));
    fs::create_directories(dvd + "/VIDEO_TS");
    fs::create_directories(dvd + "/AUDIO_TS");
    StandIn().script.failAt = "QKWriteCD";
    writer_->WriteExistingImage();
    EXPECT_TRUE(shutDowns_.empty());
    EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(IDS_WRITER_CANNOT_WRITE))}));
    EXPECT_TRUE(fs::exists(dvd)) << "a failed write keeps the DVD folder";

    messages_.clear();
    StandIn().script.failAt.clear();
    writer_->WriteExistingImage();
    EXPECT_EQ(shutDowns_, (std::vector<int>{1}));
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(fs::exists(dvd));

    // Without "Shut Down": the completion message, then the deletion.
    fs::create_directories(dvd + "/VIDEO_TS");
    s = CSysSettings::GetInstance();
    writer_->m_pSettings = s;
    s->m_bShutDown = 0;
    writer_->WriteExistingImage();
    EXPECT_EQ(messages_, (std::vector<std::string>{Narrow(Text(IDS_WRITER_WRITE_DONE))}));
    EXPECT_FALSE(fs::exists(dvd));
    EXPECT_EQ(shutDowns_.size(), 1u);
}

// The disc is labelled with the project's name, or with the disc name the host gave (the
// wizard's title page), which wins over the name the project is saved under.
TEST_F(WriterDialog, TheDiscIsLabelledWithTheDiscNameOrTheProjectsName) {
    CSysSettings* s = writer_->m_pSettings;
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const std::string dvd = Native(s->GetDVDFolder(manager->m_strProjectFolder, FALSE));
    fs::create_directories(dvd + "/VIDEO_TS");
    fs::create_directories(dvd + "/AUDIO_TS");
    manager->m_strProjectName = L"Holiday 2024";
    const struct {
        const wchar_t* discName;
        CString label;
    } cases[] = {{L"", L"Holiday 2024"}, {L"旅の記録", L"旅の記録"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.label));
        StandIn().trace.clear();
        writer_->SetDiscName(c.discName);
        writer_->WriteExistingImage();
        EXPECT_TRUE(Traced("QKSetVolume(" + std::string(CStringA(c.label).GetString()) + ")"))
            << ::testing::PrintToString(StandIn().trace);
    }
}

// The encoding wrappers ask, after an encode, whether the user cancelled the build: the
// writer whose run is under way answers for the progress it handed the model, nobody else.
TEST_F(WriterDialog, TheEncodersCancelQuestionIsAnsweredByTheRunningWriter) {
    CDVDWriterDialog::InstallCancelQuery();
    CUtils::CancelQuery query = CUtils::SetCancelQuery(nullptr);
    CUtils::SetCancelQuery(query);
    ASSERT_TRUE(query);
    IMediaProgress* progress = writer_.get();
    writer_->SetCancelled(1);
    EXPECT_FALSE(query(progress)) << "no run under way";
    std::vector<int> during;
    CDVDWriterDialog::SetMessageHook([&](const CString&, UINT) {
        int other = 0;
        during = {query(progress), query(&other), query(nullptr)};
        writer_->SetCancelled(0);
        during.push_back(query(progress));
        return IDNO;
    });
    CDVDItemManager::GetInstance()->SetModified(TRUE);
    writer_->SetCancelled(1);
    writer_->Run();  // asks to save: the hook answers inside the run
    EXPECT_EQ(during, (std::vector<int>{TRUE, FALSE, FALSE, FALSE}));
    CUtils::SetCancelQuery(nullptr);
}

TEST_F(WriterDialog, AuthoringResultsAndTheirNames) {
    const struct {
        int code;
        const char* name;
    } names[] = {{0, "DVD_ERR_NONE"},          {2, "DVD_ERR_LOAD_SCRIPT"},  {15, "DVD_ERR_LOAD_SCRIPT"},
                 {3, "DVD_ERR_ABORT"},         {16, "DVD_ERR_OVER_MAX_CHAPTER_MENU"},
                 {24, "DVD_ERR_MENU_ITEM"},    {25, ""}};
    for (const auto& n : names) EXPECT_STREQ(CDVDWriterDialog::AuthoringErrorName(n.code), n.name) << n.code;
}

// Emptying the image folder empties only a folder of its own: a protected folder (here the home
// folder, pointed at a scratch folder for the test) keeps its files, and an ordinary one is emptied.
TEST(WriterFolders, EmptyingAFolderSparesProtectedFolders) {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "empty-folder";
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "images");
    std::ofstream(scratch / "home" / "keep.txt") << "kept";
    std::ofstream(scratch / "images" / "old.bmp") << "old";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (scratch / "home").c_str(), 1);
    const BOOL refused = CDVDWriterDialog::DeleteFilesInFolder(plat::ToWindowsPath((scratch / "home").string()).c_str());
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(fs::exists(scratch / "home" / "keep.txt"));
    EXPECT_TRUE(CDVDWriterDialog::DeleteFilesInFolder(plat::ToWindowsPath((scratch / "images").string()).c_str()));
    EXPECT_FALSE(fs::exists(scratch / "images" / "old.bmp"));
    EXPECT_FALSE(CDVDWriterDialog::DeleteFilesInFolder(nullptr));
}

}  // namespace
