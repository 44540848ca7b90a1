// The editor window's project commands driven through the real windows they show (the program's
// message box, the project save and open dialogs, the build confirmation), on the
// recording-library stand-in: saving follows the titles, the modified flag and the older
// formats; Save As always leaves a project file in its new folder; save, load and save give
// the same bytes; refused and unreadable project files; opening the open project; the free-space
// rule; the disc check's outcomes; the authoring progress on both bars; a failed save before a
// build; and shut-down only after a run that worked.
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/model/tests/archive_writers.h"
#include "app/model/titles.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_open_dlg.h"
#include "app/workflow/project_save_dlg.h"
#include "app/workflow/tests/project_test_support.h"
#include "app/workflow/tests/writer_test_support.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "vtsauthor/vtsauthor.h"

using namespace writertest;

namespace {

// Opens the editor's protected state to the tests.
class CTestEditor : public CDVDEditDlg {
public:
    using CDVDEditDlg::m_strProjectPath;
    using CDVDEditDlg::CloseProgress;
    using CDVDEditDlg::OpenProgress;
    using CDVDEditDlg::OnOpenFile;
    using CDVDEditDlg::OnCreateNewFile;
    using CDVDEditDlg::OnStartAuthoring;
};

struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

// The main window's stand-in: counts the registered messages it receives.
class CRecordingHost : public CHost {
public:
    std::vector<UINT> received;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= 0xC000 && message <= 0xFFFF) {
            received.push_back(message);
            return 0;
        }
        return CHost::WindowProc(message, wParam, lParam);
    }
};

// One modal window the next command shows and how the test answers it.
struct Answer {
    enum Kind { BOX, SAVE, OPEN, CONFIRM };
    Answer(Kind k, int b = IDOK, std::wstring n = L"", bool w = false)
        : kind(k), button(b), name(std::move(n)), writeExisting(w) {}
    Kind kind;
    int button;          // BOX: the button; OPEN and CONFIRM: IDOK or IDCANCEL
    std::wstring name;   // SAVE: the project name typed (empty: Cancel)
    bool writeExisting;  // CONFIRM: the first choice ("write the existing image")
};

class EditorCommands : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        settings_ = OpenSettings();
        ASSERT_NE(settings_, nullptr);
        settings_->m_bAutoWriting = 0;
        settings_->m_bShutDown = 0;
        settings_->m_bDeleteAfterWriting = 0;
        for (auto& entry : settings_->m_strProjectHistory) entry.Empty();
        settings_->m_nHistoryCount = 0;
        project_ = CDVDItemManager::GetInstance();
        project_->m_strProjectFolder.Empty();
        project_->m_strProjectName = L"無題";
        ASSERT_TRUE(host_.CreateHost(1024, 768));
        ASSERT_TRUE(editor_.Create(&host_));
        editor_.SetWindowPos(nullptr, 5, 29, 1010, 700, SWP_NOZORDER);
        editor_.ShowWindow(SW_SHOW);
        project_ = editor_.GetItemManager();
        ASSERT_NE(project_, nullptr);
        shown_.clear();
        s_current = this;
    }
    void TearDown() override {
        s_current = nullptr;
        CDVDEditDlg::SetDiskSpaceSource(nullptr);
        CDVDEditDlg::SetAuthorFunction(nullptr);
        if (editor_.m_hWnd) editor_.DestroyWindow();
        if (host_.m_hWnd) host_.DestroyWindow();
        WriterTest::TearDown();
    }

    // Queues the answers to the modal windows of the next command, in order; what each showed
    // is recorded in shown_ (a box's text, "<save>", "<open>", "<confirm>"). A driver run in
    // the modal loops' idle turns answers the window on top once it is one of these, and waits
    // while another window (a progress window) is up.
    void Expect(const std::vector<Answer>& answers) {
        for (const Answer& a : answers) pending_.push_back(a);
        plat::gui::RunWhenIdle(&EditorCommands::DriveCurrent);
    }
    // The driver of the test that runs (a driver left queued after its test does nothing).
    static inline EditorCommands* s_current = nullptr;
    static void DriveCurrent() {
        if (s_current) s_current->Drive();
    }
    void Drive() {
        if (pending_.empty()) return;
        HWND active = ::GetActiveWindow();
        CWnd* wnd = CWnd::FromHandlePermanent(active);
        const Answer a = pending_.front();
        if (auto* box = dynamic_cast<CMessageDlg*>(wnd)) {
            shown_.push_back((box->*(&PeekBox::m_strText)).GetString());
            ::SendMessageW(active, WM_COMMAND, a.kind == Answer::BOX ? a.button : IDCANCEL, 0);
        } else if (dynamic_cast<CProjectSaveDlg*>(wnd)) {
            shown_.push_back(L"<save>");
            if (a.kind == Answer::SAVE && !a.name.empty()) {
                projtest::TypeInto(active, IDC_PSAVE_NAME, a.name);
                projtest::Key(VK_RETURN);
            } else {
                ::SendMessageW(active, WM_COMMAND, IDCANCEL, 0);
            }
        } else if (dynamic_cast<CProjectOpenDlg*>(wnd)) {
            shown_.push_back(L"<open>");
            ClickItem(active, a.kind == Answer::OPEN ? a.button : IDCANCEL);
        } else if (dynamic_cast<CConfirmBuildDlg*>(wnd)) {
            shown_.push_back(L"<confirm>");
            if (a.writeExisting) ClickItem(active, 20);
            ClickItem(active, a.kind == Answer::CONFIRM ? a.button : IDCANCEL);
        } else {
            // Not one of the windows answered here: look again at the next idle turn.
            plat::gui::RunWhenIdle(&EditorCommands::DriveCurrent);
            return;
        }
        pending_.pop_front();
        if (!pending_.empty()) plat::gui::RunWhenIdle(&EditorCommands::DriveCurrent);
    }
    static std::wstring T(UINT id) { return Text(id).GetString(); }

    // A slide show of one generated picture on the root menu: a title, and a modified project.
    CDVDSlide* AddSlideShow(const std::string& picture = "slide.bmp") {
        CDIB dib;
        EXPECT_TRUE(dib.CreateFilled(320, 240, RGB(200, 120, 40)));
        EXPECT_TRUE(dib.SaveBMP24(Win(base_ + "/" + picture)));
        CDVDSlide* show = project_->GetTitleRoot()->AddSlideShow();
        EXPECT_NE(show, nullptr);
        if (show) {
            EXPECT_EQ(show->AddSlide(Win(base_ + "/" + picture)), 0);
        }
        project_->SetModified(TRUE);
        return show;
    }
    std::string ProjectFolder() const { return base_ + "/project"; }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    CSysSettings* settings_ = nullptr;
    CDVDItemManager* project_ = nullptr;
    CRecordingHost host_;
    CTestEditor editor_;
    std::vector<std::wstring> shown_;
    std::deque<Answer> pending_;
};

// Saving: nothing to save without a title (31754 from the project button's Save); the first
// save asks for a name and writes the project into a folder of its own; an unchanged project
// is not written again; Save As of that unchanged project still leaves a readable project file
// in the new folder; a save that fails shows 13104.
TEST_F(EditorCommands, SavingFollowsTheTitlesTheModifiedFlagAndTheChosenFolder) {
    Expect({{Answer::BOX}});
    editor_.SendMessage(WM_COMMAND, CDVDEditDlg::kCmdSave, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_EDIT_NOTHING_TO_SAVE)}));
    EXPECT_EQ(editor_.SaveProjectAs(), 1111);

    AddSlideShow();
    shown_.clear();
    Expect({{Answer::SAVE, IDOK, L"Trip"}});
    EXPECT_EQ(editor_.SaveProject(), 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({L"<save>"}));
    const std::string trip = ProjectFolder() + "/Trip/Trip.dfp";
    ASSERT_TRUE(fs::exists(trip));
    EXPECT_EQ(editor_.GetProjectPath(), Win(trip));
    EXPECT_EQ(settings_->GetProjectHistory(0), Win(trip));
    EXPECT_FALSE(project_->IsModified());
    EXPECT_TRUE(fs::is_directory(ProjectFolder() + "/Trip/IMAGE"));
    EXPECT_TRUE(fs::is_directory(ProjectFolder() + "/Trip/TBNAIL"));

    // Unchanged: nothing is asked and nothing written (the removed file stays away).
    fs::remove(trip);
    shown_.clear();
    EXPECT_EQ(editor_.SaveProject(), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(fs::exists(trip));

    // Save As of the unchanged project writes it into the new folder all the same.
    Expect({{Answer::SAVE, IDOK, L"Copy"}});
    editor_.SendMessage(WM_COMMAND, CDVDEditDlg::kCmdSaveAs, 0);
    const std::string copy = ProjectFolder() + "/Copy/Copy.dfp";
    ASSERT_TRUE(fs::exists(copy)) << "Save As left its folder without a project file";
    CString name, author, comment;
    int format = 0;
    EXPECT_EQ(CProjectOpenDlg::ReadProjectHeader(Win(copy), name, author, comment, format), 1);
    EXPECT_EQ(name, CString(L"Copy"));
    EXPECT_EQ(format, 9);
    EXPECT_EQ(settings_->GetProjectHistory(0), Win(copy));
    EXPECT_EQ(settings_->GetProjectHistory(1), Win(trip));

    // A project file that cannot be written: 13104, and the project stays modified.
    editor_.m_strProjectPath = Win(base_ + "/gone/Lost.dfp");
    project_->SetModified(TRUE);
    shown_.clear();
    Expect({{Answer::BOX}});
    editor_.SendMessage(WM_COMMAND, CDVDEditDlg::kCmdSave, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_WRITER_SAVE_FAILED)}));
    EXPECT_TRUE(project_->IsModified());
    EXPECT_EQ(editor_.GetProgressWindow(), nullptr);
}

// Save, load, save: the second file is the first byte for byte; the loaded project has no
// unsaved changes. Opening the project that is open does nothing, unless the user had changes
// and answered No to saving them: then it is read again.
TEST_F(EditorCommands, SaveLoadSaveGivesTheSameFileAndOpeningTheOpenProjectDoesNothing) {
    // The slide show as its editor leaves it: its first slide current (the model reads a show
    // saved without a current slide back with its first slide current).
    AddSlideShow()->SelectSlide(0, TRUE);
    project_->GetTitleRoot()->AddSubMenu();
    Expect({{Answer::SAVE, IDOK, L"Round"}});
    ASSERT_EQ(editor_.SaveProject(), 0);
    const std::string file = ProjectFolder() + "/Round/Round.dfp";
    const std::string first = Bytes(file);
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(editor_.LoadProject(Win(file), 9), 0);
    EXPECT_FALSE(project_->IsModified());
    EXPECT_FALSE(project_->m_bSaveAsRequired);
    EXPECT_EQ(project_->m_nProjectTitles, 1);
    EXPECT_EQ(project_->GetTitleRoot()->GetButtonCount(), 2);
    EXPECT_EQ(editor_.GetProjectPath(), Win(file));
    EXPECT_EQ(editor_.GetProgressWindow(), nullptr);
    project_->SetModified(TRUE);
    ASSERT_EQ(editor_.SaveProject(), 0);
    EXPECT_EQ(Bytes(file), first);

    // The open dialog chooses the most recent project at once. A comment kept only in memory
    // tells whether the file was read again.
    project_->m_strNote2 = L"in memory only";
    shown_.clear();
    Expect({{Answer::OPEN}});
    editor_.OnOpenFile(0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({L"<open>"}));
    EXPECT_EQ(project_->m_strNote2, CString(L"in memory only")) << "the open project was read again";

    // Unsaved changes (a third button) discarded with No: the file is read again.
    project_->GetTitleRoot()->AddSubMenu();
    project_->SetModified(TRUE);
    shown_.clear();
    Expect({{Answer::BOX, IDNO}, {Answer::OPEN}});
    editor_.OnOpenFile(0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_WRITER_ASK_SAVE), L"<open>"}));
    EXPECT_TRUE(project_->m_strNote2.IsEmpty());
    EXPECT_EQ(project_->GetTitleRoot()->GetButtonCount(), 2);
    EXPECT_FALSE(project_->IsModified());
}

// Before a project is replaced: nothing to ask without changes or without titles; Yes saves
// (going on only when the save worked), No goes on, Cancel stays.
TEST_F(EditorCommands, QuerySaveChangesGoesOnOnlyWhenNothingIsLost) {
    EXPECT_TRUE(editor_.QuerySaveChanges());
    project_->SetModified(TRUE);
    EXPECT_TRUE(editor_.QuerySaveChanges()) << "no title: nothing to save";
    EXPECT_TRUE(shown_.empty());

    AddSlideShow();
    project_->m_strProjectFolder = Win(ProjectFolder());
    const struct {
        const char* name;
        std::string file;
        int answer;
        BOOL goesOn;
        bool written;
    } cases[] = {
        {"Yes, saved", ProjectFolder() + "/q.dfp", IDYES, TRUE, true},
        {"Yes, the save fails", base_ + "/gone/q.dfp", IDYES, FALSE, false},
        {"No", ProjectFolder() + "/n.dfp", IDNO, TRUE, false},
        {"Cancel", ProjectFolder() + "/c.dfp", IDCANCEL, FALSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_.m_strProjectPath = Win(c.file);
        project_->SetModified(TRUE);
        shown_.clear();
        Expect({{Answer::BOX, c.answer}});
        EXPECT_EQ(editor_.QuerySaveChanges(), c.goesOn);
        EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_WRITER_ASK_SAVE)}));
        EXPECT_EQ(fs::exists(c.file), c.written);
        EXPECT_EQ(project_->IsModified(), !c.written);
    }
}

// Files the loader refuses: a missing file and a name whose extension is not exactly ".dfp"
// or ".dap" with 13103; a format code of 11 without a message; a file whose header is not a
// project's with 13103, after which the editor holds an empty project.
TEST_F(EditorCommands, RefusedAndUnreadableProjectFiles) {
    fs::create_directories(ProjectFolder() + "/p");
    AddSlideShow();
    Expect({{Answer::SAVE, IDOK, L"Good"}});
    ASSERT_EQ(editor_.SaveProject(), 0);
    const std::string good = ProjectFolder() + "/Good/Good.dfp";
    fs::copy_file(good, ProjectFolder() + "/p/CAPS.DFP");
    std::ofstream(ProjectFolder() + "/p/junk.dfp") << "not a project";
    const struct {
        const char* file;
        int format;
        std::vector<std::wstring> shown;
    } cases[] = {
        {"/p/CAPS.DFP", 9, {T(IDS_MAIN_LOAD_PROJECT_FAILED)}},
        {"/p/missing.dfp", 9, {T(IDS_MAIN_LOAD_PROJECT_FAILED)}},
        {"/Good/Good.dfp", 11, {}},
        {"/p/junk.dfp", 8, {T(IDS_MAIN_LOAD_PROJECT_FAILED)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shown_.clear();
        if (!c.shown.empty()) Expect({{Answer::BOX}});
        EXPECT_EQ(editor_.LoadProject(Win(ProjectFolder() + c.file), c.format), 2);
        EXPECT_EQ(shown_, c.shown);
    }
    // The unreadable file left an empty project behind, with no path.
    EXPECT_EQ(project_->m_nProjectTitles, 0);
    EXPECT_EQ(project_->GetTitleRoot()->GetButtonCount(), 0);
    EXPECT_TRUE(editor_.GetProjectPath().IsEmpty());
    EXPECT_EQ(editor_.GetProgressWindow(), nullptr);
}

// A project read from an older ".dap" file is always saved under a new name, even with the
// path of the file it came from.
TEST_F(EditorCommands, AnOlderDapProjectAlwaysAsksForAName) {
    const fs::path dap = fs::path(ProjectFolder()) / "old.dap";
    modeltest::WriteArchiveFile(dap, [](CArchive& ar) {
        ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1") << CString(L"extra");
        ar << CString(L"Old") << CString(L"") << CString(L"") << LONG(3) << LONG(0);
        modeltest::WriteDapPage(ar, L"Root", 0);
    });
    ASSERT_EQ(editor_.LoadProject(Win(dap.string()), 1), 0);
    EXPECT_TRUE(project_->m_bSaveAsRequired);
    EXPECT_EQ(editor_.GetProjectPath(), Win(dap.string()));
    AddSlideShow();
    Expect({{Answer::SAVE, IDOK, L""}});
    EXPECT_EQ(editor_.SaveProject(), 1);
    EXPECT_EQ(shown_, std::vector<std::wstring>({L"<save>"}));
    Expect({{Answer::SAVE, IDOK, L"New"}});
    EXPECT_EQ(editor_.SaveProject(), 0);
    EXPECT_TRUE(fs::exists(ProjectFolder() + "/New/New.dfp"));
    EXPECT_FALSE(project_->m_bSaveAsRequired);
}

// "Create New FIle": with changes, Yes saves first (a failed save shows 13104 and stays),
// Cancel stays, No goes back to the start page.
TEST_F(EditorCommands, NewProjectAsksFirstAndGoesBackToTheStartPage) {
    const UINT back = ::RegisterWindowMessageW(L"Back To Wizard Main");
    AddSlideShow();
    // The save fails for want of its folder; the project's pictures would go there too.
    editor_.m_strProjectPath = Win(base_ + "/gone/Lost.dfp");
    project_->m_strProjectFolder = Win(base_ + "/gone");
    const struct {
        int answer;
        LRESULT result;
        std::vector<std::wstring> shown;
        int backs;
    } cases[] = {
        {IDYES, -1, {T(IDS_WRITER_ASK_SAVE), T(IDS_WRITER_SAVE_FAILED)}, 0},
        {IDCANCEL, 0, {T(IDS_WRITER_ASK_SAVE)}, 0},
        {IDNO, 0, {T(IDS_WRITER_ASK_SAVE)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        shown_.clear();
        host_.received.clear();
        std::vector<Answer> answers = {{Answer::BOX, c.answer}};
        if (c.shown.size() > 1) answers.push_back({Answer::BOX});
        Expect(answers);
        EXPECT_EQ(editor_.OnCreateNewFile(0, 0), c.result);
        EXPECT_EQ(shown_, c.shown);
        EXPECT_EQ(std::count(host_.received.begin(), host_.received.end(), back), c.backs);
    }
}

// The free-space rule: one drive for both folders needs twice the project's size less 10 MiB;
// two drives need the size less 10 MiB on each. A shortage names the folder and removes the
// work folder.
TEST_F(EditorCommands, FreeSpaceTwiceTheSizeOnOneDriveOnceOnEach) {
    constexpr ULONGLONG MiB = 1048576, S = 1000 * MiB;
    const struct {
        ULONGLONG dvdFree, dvdVolume, workFree, workVolume;
        int judged;
    } rules[] = {
        {2 * S - 10 * MiB, 1, 0, 1, 0},
        {2 * S - 10 * MiB - 1, 1, 1ull << 40, 1, 1},
        {S - 10 * MiB, 1, S - 10 * MiB, 2, 0},
        {S - 10 * MiB - 1, 1, 1ull << 40, 2, 1},
        {1ull << 40, 1, S - 10 * MiB - 1, 2, 2},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(CDVDEditDlg::JudgeFreeSpace(S, r.dvdFree, r.dvdVolume, r.workFree, r.workVolume), r.judged)
            << r.dvdFree << " " << r.workFree;
    }

    // Through the window: an empty drive for one folder, plenty for the other.
    static bool workShort = false;
    CDVDEditDlg::SetDiskSpaceSource([](const CString& folder, ULONGLONG* free, ULONGLONG* volume) -> BOOL {
        const bool work = folder.Find(L"AUTHOR_WORK") >= 0;
        *volume = work ? 2 : 1;
        *free = work == workShort ? 0 : (1ull << 40);
        return TRUE;
    });
    // A project estimated above the 10 MiB counted on top of the free bytes.
    CDVDSlide* show = AddSlideShow();
    for (int i = 1; i < 99 && project_->RecalcTotalSize() <= 12 * 1048576; ++i) show->AddSlide(Win(base_ + "/slide.bmp"));
    ASSERT_GT(project_->m_totalSize, 12 * 1048576);
    project_->m_strProjectFolder = Win(ProjectFolder());
    const CString dvd = settings_->GetDVDFolder(Win(ProjectFolder()), FALSE);
    const std::string work = plat::ToNativePath(std::wstring_view(settings_->GetAuthorWorkFolder(FALSE).GetString()));
    for (bool shortOfWork : {false, true}) {
        workShort = shortOfWork;
        shown_.clear();
        Expect({{Answer::BOX}});
        EXPECT_EQ(editor_.CheckWorkFolderSpace(), 0);
        // The message names the folder by its file-system path.
        CString expected;
        if (shortOfWork)
            expected.Format(Text(IDS_EDIT_NO_SPACE_WORK_FOLDER), plat::Utf8ToWide(work).c_str());
        else
            expected.Format(Text(IDS_WRITER_NO_SPACE_FOLDER),
                            plat::Utf8ToWide(plat::ToNativePath(std::wstring_view(dvd.GetString()))).c_str());
        EXPECT_EQ(shown_, std::vector<std::wstring>({expected.GetString()}));
        EXPECT_FALSE(fs::exists(work));
    }
}

// The disc check by the drive's answer: blank goes on; not ready or written asks for a blank
// disc; written rewritable asks to erase (Yes erases, No refuses); an unreadable disc cannot be
// written. Every refusal ejects.
TEST_F(EditorCommands, DiscCheckOutcomes) {
    const struct {
        const char* name;
        BOOL ready;
        int sessions;
        BOOL rewritable;
        const char* failAt;
        int answer;
        int result;
        std::vector<std::wstring> shown;
    } cases[] = {
        {"blank", TRUE, 0, FALSE, "", 0, 0, {}},
        {"not ready", FALSE, 0, FALSE, "", 0, 1, {T(IDS_EDIT_INSERT_BLANK_DISC)}},
        {"written", TRUE, 1, FALSE, "", 0, 1, {T(IDS_EDIT_INSERT_BLANK_DISC)}},
        {"rewritable, erased", TRUE, 1, TRUE, "", IDYES, 0, {T(IDS_WRITER_ASK_ERASE)}},
        {"rewritable, kept", TRUE, 1, TRUE, "", IDNO, 1, {T(IDS_WRITER_ASK_ERASE), T(IDS_WRITER_CANNOT_WRITE)}},
        {"unreadable", TRUE, 0, FALSE, "QKGetDiscInfo", 0, 1, {T(IDS_WRITER_CANNOT_WRITE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().script.ready = c.ready;
        StandIn().script.disc.sessionCount = c.sessions;
        StandIn().script.disc.rewritable = c.rewritable;
        StandIn().script.failAt = c.failAt;
        StandIn().trace.clear();
        shown_.clear();
        std::vector<Answer> answers;
        for (size_t i = 0; i < c.shown.size(); ++i) answers.push_back({Answer::BOX, i == 0 && c.answer ? c.answer : IDOK});
        Expect(answers);
        EXPECT_EQ(editor_.CheckDiscForWriting(), c.result);
        EXPECT_EQ(shown_, c.shown);
        const auto& t = StandIn().trace;
        EXPECT_EQ(std::find(t.begin(), t.end(), "QKEject()") != t.end(), c.result != 0);
    }
}

// The authoring progress: the stage's caption and percent (capped at 100) on the first bar,
// the overall share on the second (the upper half, item by item; a stage without items by its
// own percent), stopped by an unknown stage or a cancel; an authoring result maps to its name.
TEST_F(EditorCommands, AuthoringProgressFillsTheUpperHalfOfTheOverallBar) {
    const struct {
        int stage, count, index, percent;
        int first, second;
        UINT caption;
    } cases[] = {
        {1, 4, 0, 30, 30, 50, IDS_WRITER_STAGE_VIDEO},
        {5, 4, 3, 30, 30, 87, IDS_WRITER_STAGE_MENU},
        {0, 4, 1, 250, 100, 62, IDS_WRITER_STAGE_PROCESSING},
        {2, 2, 1, 40, 40, 75, IDS_WRITER_STAGE_SLIDE},
        {3, 3, 2, 40, 40, 83, IDS_WRITER_STAGE_CHAPTER},
        {0, 0, 0, 0, 0, 50, IDS_WRITER_STAGE_PROCESSING},     // no items yet
        {4, 0, 0, 60, 60, 80, IDS_WRITER_STAGE_MUSIC},        // no items: its own percent
        {0, 0, 0, 100, 100, 100, IDS_WRITER_STAGE_PROCESSING},
    };
    CProgressDlg* progress = editor_.OpenProgress(TRUE);
    ASSERT_NE(progress, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage * 100 + c.count);
        EXPECT_EQ(CDVDEditDlg::AuthoringProgressCallback(c.stage, c.count, c.index, c.percent, &editor_, L"x"), 1);
        EXPECT_EQ(progress->GetPos(), c.first);
        EXPECT_EQ(progress->GetSubPos(), c.second);
        EXPECT_EQ(progress->GetCaption(), Text(c.caption));
        EXPECT_EQ(progress->GetSubCaption(), Text(IDS_WRITER_OVERALL_PROGRESS));
        if (c.stage == 4) SaveWindow(progress->m_hWnd, "editor_build_progress.png");  // 60 % and 80 %
    }
    for (int stage : {6, -1}) EXPECT_EQ(CDVDEditDlg::AuthoringProgressCallback(stage, 4, 0, 10, &editor_, nullptr), 0);
    editor_.CloseProgress();
    EXPECT_EQ(editor_.GetProgressWindow(), nullptr);

    const std::pair<int, const char*> names[] = {{0, "DVD_ERR_NONE"},          {3, "DVD_ERR_ABORT"},
                                                 {15, "DVD_ERR_LOAD_SCRIPT"},  {16, "DVD_ERR_OVER_MAX_CHAPTER_MENU"},
                                                 {24, "DVD_ERR_MENU_ITEM"},    {25, ""}};
    for (const auto& [result, name] : names) EXPECT_STREQ(CDVDEditDlg::AuthoringResultName(result), name) << result;
}

// Authoring: the script written into the work folder goes to the library with the editor's
// progress; a result other than 0 fails the step, its name going to the debugger output
// (15 has none of its own).
std::wstring g_debugText;
std::wstring g_script;
int g_authorResult = 0;
int FakeAuthor(LPCWSTR script, int (*progress)(int, int, int, int, LONG_PTR, const wchar_t*), LONG_PTR user) {
    g_script = script ? script : L"";
    if (!progress || progress(1, 2, 1, 40, user, L"x") != 1) return DVD_ERR_ABORT;
    return g_authorResult;
}
TEST_F(EditorCommands, AuthoringHandsTheScriptOnAndNamesAFailure) {
    AddSlideShow();
    project_->m_strProjectFolder = Win(ProjectFolder());
    ASSERT_EQ(project_->Validate(1), 0);
    CDVDEditDlg::SetAuthorFunction(&FakeAuthor);
    const auto sink = plat::SetDebugOutputSink([](const std::wstring& text) { g_debugText += text; });
    CProgressDlg* progress = editor_.OpenProgress(TRUE);
    ASSERT_NE(progress, nullptr);
    for (int result : {0, 15, 20}) {
        SCOPED_TRACE(result);
        g_authorResult = result;
        g_debugText.clear();
        EXPECT_EQ(editor_.AuthorDVDFolder(), result == 0 ? 0 : 2);
        EXPECT_EQ(g_script, std::wstring((settings_->GetAuthorWorkFolder(FALSE) + L"\\AuthoringScript.ini").GetString()));
        EXPECT_TRUE(fs::exists(plat::ToNativePath(g_script)));
        EXPECT_EQ(progress->GetSubPos(), 75) << "the editor's progress window took the report";
        if (result != 0) {
            EXPECT_NE(g_debugText.find(CString(CDVDEditDlg::AuthoringResultName(result)).GetString()), std::wstring::npos)
                << g_debugText;
        }
    }
    EXPECT_NE(g_debugText.find(L"DVD_ERR_MULTIPLEX"), std::wstring::npos);
    plat::SetDebugOutputSink(sink);
    editor_.CloseProgress();
}

// A build without a usable work folder is refused with the settings' message about it before
// anything is built or authored: none set, or one that cannot be made (under a file).
TEST_F(EditorCommands, BuildIsRefusedWithoutAUsableWorkFolder) {
    AddSlideShow();
    project_->m_strProjectFolder = Win(ProjectFolder());
    ASSERT_EQ(project_->Validate(1), 0);
    project_->SetModified(FALSE);
    static bool authored;
    authored = false;
    CDVDEditDlg::SetAuthorFunction([](LPCWSTR, int (*)(int, int, int, int, LONG_PTR, const wchar_t*), LONG_PTR) {
        authored = true;
        return 0;
    });
    const CString work = settings_->m_strWorkFolder;
    for (const UnusableWorkFolder& c : UnusableWorkFolders(base_)) {
        SCOPED_TRACE(c.name);
        settings_->m_strWorkFolder = c.folder;
        shown_.clear();
        Expect({{Answer::BOX}});
        EXPECT_EQ(editor_.BuildAndWrite(), 1);
        EXPECT_EQ(shown_, std::vector<std::wstring>({T(c.message)}));
        EXPECT_FALSE(authored);
        EXPECT_FALSE(fs::exists(ProjectFolder() + "/DVD"));
        EXPECT_EQ(editor_.GetProgressWindow(), nullptr);
    }
    settings_->m_strWorkFolder = work;
}

// A build whose save fails stops with 13104 alone; a project without titles is refused by the
// check with its reason; rewriting an earlier build with "Shut Down" shuts down only when the
// write worked.
TEST_F(EditorCommands, BuildStopsOnAFailedSaveAndShutsDownOnlyAfterAWriteThatWorked) {
    // No title: the check's reason.
    shown_.clear();
    Expect({{Answer::BOX}});
    editor_.OnStartAuthoring(0, 0);
    EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_MAIN_REASON_NO_TITLE) + T(IDS_WRITER_CANNOT_BUILD)}));

    // The save before the build fails: 13104, and neither the check nor the build follow.
    AddSlideShow();
    editor_.m_strProjectPath = Win(base_ + "/gone/Lost.dfp");
    project_->m_strProjectFolder = Win(base_ + "/gone");
    shown_.clear();
    Expect({{Answer::BOX, IDYES}, {Answer::BOX}});
    EXPECT_EQ(editor_.BuildAndWrite(), 1);
    EXPECT_EQ(shown_, std::vector<std::wstring>({T(IDS_WRITER_ASK_SAVE), T(IDS_WRITER_SAVE_FAILED)}));

    // An earlier build in the project's DVD folder, written again with "Shut Down" on.
    project_->m_strProjectFolder = Win(ProjectFolder());
    project_->SetModified(FALSE);
    fs::create_directories(ProjectFolder() + "/DVD/VIDEO_TS");
    fs::create_directories(ProjectFolder() + "/DVD/AUDIO_TS");
    std::ofstream(ProjectFolder() + "/DVD/VIDEO_TS/VIDEO_TS.VOB") << "vob";
    settings_->m_bShutDown = 1;
    const struct {
        const char* name;
        const char* failAt;
        std::vector<std::wstring> shown;
        size_t shutDowns;
    } cases[] = {
        {"the write fails", "QKWriteCD", {L"<confirm>", T(IDS_WRITER_CANNOT_WRITE)}, 0},
        {"the write works", "", {L"<confirm>"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn().script.failAt = c.failAt;
        shutDowns_.clear();
        shown_.clear();
        std::vector<Answer> answers = {{Answer::CONFIRM, IDOK, L"", true}};
        if (c.shown.size() > 1) answers.push_back({Answer::BOX});
        Expect(answers);
        editor_.OnStartAuthoring(0, 0);
        EXPECT_EQ(shown_, c.shown);
        EXPECT_EQ(shutDowns_.size(), c.shutDowns);
        if (c.shutDowns) {
            EXPECT_EQ(shutDowns_[0], 1);
        }
    }
}

}  // namespace
