// The project open dialog and its header readers on project files the tests write: the format
// codes of both readers, the header fields (a comment's "\n" as a line break), damaged and
// hostile headers, the projects listed for a folder (one per sub-folder, upper-case ".DFP"
// ignored), the history drop-down tidied in the settings, and the choice by click, double
// click and keyboard.
#include <sys/resource.h>

#include <filesystem>

#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_open_dlg.h"
#include "app/workflow/tests/project_test_support.h"
#include "platform/base/text.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/archive.h"

using namespace projtest;

namespace {

struct Header {
    CString version = L"2, 3, 0, 0U";
    CString name = L"Holiday";
    CString author = L"Aiko";
    CString comment = L"Summer trip";
    bool extra = false;   // the fourth string of the oldest formats
};

// A project file: its header strings as the program stores them, then some body bytes.
void WriteProject(const std::string& path, const Header& h)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CFile file(CString(plat::ToWindowsPath(path).c_str()), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    ar << h.version << CString(L"1, 0, 0, 1") << CString(L"1, 0, 0, 2");
    if (h.extra) ar << CString(L"old");
    ar << h.name << h.author << h.comment << static_cast<LONG>(7);
    ar.Close();
}

class ProjectOpenTest : public ProjectDialogTest {};

// ---- header readers --------------------------------------------------------------------

TEST_F(ProjectOpenTest, FormatCodesOfBothReaders)
{
    const std::string dir = FreshFolder("open_formats");
    struct Case {
        const char* file;
        const wchar_t* version;
        bool extra;
        int header;   // ReadProjectHeader's code
        int format;   // ReadProjectFormat's code
    } cases[] = {
        {"a.dfp", L"2, 3, 0, 0U", false, 9, 8},
        {"b.dfp", L"2, 0, 4, 0", false, 7, 7},
        {"c.dfp", L"1, 5, 0, 0", false, 5, 5},
        {"d.dap", L"2, 3, 0, 0U", false, 11, 11},
        {"e.dap", L"2, 0, 4, 0", false, 11, 11},
        {"f.dap", L"1, 5, 0, 0", true, 1, 1},
        {"g.dap", L"1, 0, 0, 0", true, 0, 0},
        {"h.dfp", L"2, 3, 0, 0", false, 8, 8},      // no "U": 8 from both
        {"i.dfp", L"2,0,5,0U", false, 9, 8},
        {"j.DFP", L"2, 3, 0, 0U", false, 11, 11},   // the extension compares exactly
        {"k.dfp", L"2.3.0.0U", false, 11, 11},      // fewer than two commas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Header h;
        h.version = c.version;
        h.extra = c.extra;
        WriteProject(dir + "/" + c.file, h);
        const CString path = Win(dir + "/" + c.file);
        CString name, author, comment;
        int header = -1, format = -1;
        ASSERT_EQ(CProjectOpenDlg::ReadProjectHeader(path, name, author, comment, header), 1);
        EXPECT_EQ(header, c.header);
        // The fourth string is read only for codes 0 and 1: the fields come out right.
        EXPECT_EQ(name, h.name);
        EXPECT_EQ(author, h.author);
        EXPECT_EQ(comment, h.comment);
        ASSERT_EQ(CProjectOpenDlg::ReadProjectFormat(path, format), 1);
        EXPECT_EQ(format, c.format);
    }
}

TEST_F(ProjectOpenTest, FormatCodeRule)
{
    struct Case {
        const wchar_t* ext;
        const wchar_t* version;
        int code;
    } cases[] = {
        {L".dap", L"1,0,9,9", 0},   {L".dap", L"1,1", 11},        {L".dap", L"1, 1, 0", 0},
        {L".dap", L"1,5,", 1},      {L".dap", L"1,2,0", 11},      {L".dfp", L"1,0,0", 3},
        {L".dfp", L"1,1,0", 4},     {L".dfp", L"1,5,0", 5},       {L".dfp", L"1,2,0", 11},
        {L".dfp", L"2,0,4", 7},     {L".dfp", L"2,0,5", 8},       {L".dfp", L"2,1,0", 8},
        {L".dfp", L"2,0,x", 7},     {L".dfp", L"  2 ,  0 , 9", 8}, {L".dfp", L"3,0,0", 11},
        {L".dfp", L"", 11},         {L".dfp", L"2", 11},          {L".dfp", L"2,0", 11},
        {L".txt", L"2,3,0,0", 11},  {L".DFP", L"2,3,0,0", 11},
        {L".dfp", L"99999999999999999999,0,0", 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CProjectOpenDlg::GetFormatCode(c.ext, c.version), c.code)
            << CStringA(c.ext).GetString() << " " << CStringA(c.version).GetString();
    // Only the first 63 characters count: a second comma beyond them is not seen.
    CString longVersion = L"2" + CString(L' ', 61) + L",0,4";
    EXPECT_EQ(CProjectOpenDlg::GetFormatCode(L".dfp", longVersion), 11);
    longVersion = L"2" + CString(L' ', 58) + L",0,4";
    EXPECT_EQ(CProjectOpenDlg::GetFormatCode(L".dfp", longVersion), 7);
}

TEST_F(ProjectOpenTest, CommentLineBreaksAndFailedReads)
{
    const std::string dir = FreshFolder("open_reads");
    Header h;
    h.comment = L"a\\nb\\n\\nc";
    WriteProject(dir + "/note.dfp", h);
    CString name, author, comment;
    int format = 0;
    ASSERT_EQ(CProjectOpenDlg::ReadProjectHeader(Win(dir + "/note.dfp"), name, author, comment, format), 1);
    EXPECT_EQ(comment, CString(L"a\r\nb\r\n\r\nc"));

    // Missing, a folder of a project's name, empty, cut inside the header, cut before the
    // comment: each is a failed read.
    std::filesystem::create_directories(dir + "/folder.dfp");
    std::ofstream(dir + "/empty.dfp").close();
    {
        CFile file(Win(dir + "/cut.dfp"), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar << CString(L"2, 3, 0, 0U") << CString(L"1, 0, 0, 1");
    }
    {
        CFile file(Win(dir + "/nocomment.dfp"), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar << CString(L"2, 3, 0, 0U") << CString(L"e") << CString(L"a") << CString(L"name") << CString(L"author");
    }
    for (const char* file : {"missing.dfp", "folder.dfp", "empty.dfp", "cut.dfp", "nocomment.dfp"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(CProjectOpenDlg::ReadProjectHeader(Win(dir + "/" + file), name, author, comment, format), 0);
        EXPECT_EQ(CProjectOpenDlg::ReadProjectFormat(Win(dir + "/" + file), format), 0);
    }
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ProjectOpenTest, AHeaderStringLongerThanItsFileIsAFailedReadNotAnAllocation)
{
    const std::string dir = FreshFolder("open_hostile");
    // The version string claims 0x7FFFFFF0 UTF-16 units (4 GiB) in a file of a few bytes, and
    // the name string in a second file claims as much in narrow characters.
    const std::string wide = std::string("\xFF\xFE\xFF\xFF\xFF\xFF", 6) + std::string("\xF0\xFF\xFF\x7F", 4) + "2\0,\0";
    std::ofstream(dir + "/wide.dfp", std::ios::binary) << wide;
    std::string narrow;
    for (const char* s : {"2,3,0,0U", "e", "a"}) narrow += static_cast<char>(std::strlen(s)) + std::string(s);
    narrow += std::string("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7) + "Holiday";
    std::ofstream(dir + "/narrow.dfp", std::ios::binary) << narrow;

    const long before = PeakKilobytes();
    CString name, author, comment;
    int format = 0;
    for (const char* file : {"wide.dfp", "narrow.dfp"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(CProjectOpenDlg::ReadProjectHeader(Win(dir + "/" + file), name, author, comment, format), 0);
        EXPECT_EQ(CProjectOpenDlg::ReadProjectFormat(Win(dir + "/" + file), format), 0);
    }
    EXPECT_LT(PeakKilobytes() - before, 256 * 1024) << "the reader reserved what the length claimed";
}

TEST_F(ProjectOpenTest, RemoveProjectFromHistoryTakesEveryExactEntry)
{
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_NE(s, nullptr);
    const CString a = L"C:\\p\\a.dfp", b = L"C:\\p\\b.dfp";
    const CString entries[5] = {a, b, a, L"C:\\P\\A.DFP", a};
    for (int i = 0; i < 5; ++i) s->m_strProjectHistory[i] = entries[i];
    s->m_nHistoryCount = 5;
    RemoveProjectFromHistory(a);
    EXPECT_EQ(s->GetProjectHistory(0), b);
    EXPECT_EQ(s->GetProjectHistory(1), CString(L"C:\\P\\A.DFP")) << "the comparison is case-sensitive";
    EXPECT_EQ(s->GetProjectHistory(2), CString());
    EXPECT_EQ(s->m_nHistoryCount, 2);
}

// ---- the dialog ------------------------------------------------------------------------

struct OpenSeen {
    std::vector<std::wstring> rows;
    std::vector<std::wstring> history;
    std::wstring selected;
    bool openEnabled = false;
};

std::vector<std::wstring> ListRows(HWND list)
{
    std::vector<std::wstring> rows;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 260;
        ::SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        rows.push_back(text);
    }
    return rows;
}

OpenSeen ReadOpen(HWND dlg)
{
    OpenSeen seen;
    seen.rows = ListRows(::GetDlgItem(dlg, IDC_POPEN_PROJECT_LIST));
    HWND combo = ::GetDlgItem(dlg, IDC_POPEN_HISTORY);
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[520] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        seen.history.push_back(text);
    }
    seen.selected = ItemText(dlg, IDC_POPEN_SELECTED);
    seen.openEnabled = ItemEnabled(dlg, IDOK);
    return seen;
}

// The screen point in the middle of a list row.
POINT RowPoint(HWND dlg, int row)
{
    HWND list = ::GetDlgItem(dlg, IDC_POPEN_PROJECT_LIST);
    RECT r{};
    r.left = LVIR_LABEL;
    ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(list, &p);
    return p;
}

struct OpenRun {
    INT_PTR result = 0;
    CString path;
};

OpenRun RunOpen(const CString& folder, const std::function<void(HWND)>& act)
{
    CProjectOpenDlg dlg;
    dlg.SetFolder(folder);
    plat::gui::RunWhenIdle([=] { act(::GetActiveWindow()); });
    OpenRun run;
    run.result = dlg.DoModal();
    run.path = dlg.GetProjectPath();
    return run;
}

// A folder of projects: its own project, one per sub-folder, none from deeper or upper-case.
std::string MakeProjectFolder(const std::string& name)
{
    const std::string dir = FreshFolder(name);
    auto project = [&](const std::string& rel, const wchar_t* title, const wchar_t* comment = L"") {
        Header h;
        h.name = title;
        h.comment = comment;
        WriteProject(dir + "/" + rel, h);
    };
    project("own.dfp", L"Own");
    project("Alpha/a.dfp", L"Alpha A", L"first\\nsecond");
    project("Alpha/b.dfp", L"Alpha B");          // only the first of a folder counts
    project("Beta/UPPER.DFP", L"Upper");          // not a project
    project("Beta/z.dap", L"Beta Z");
    project("Gamma/deeper/g.dfp", L"Too deep");   // sub-folders of sub-folders are not searched
    std::filesystem::create_directories(dir + "/Delta/x.dfp");   // a folder named like a project
    std::ofstream(dir + "/Epsilon.dfp.txt") << "not a project";
    std::filesystem::create_directories(dir + "/Zeta");
    std::ofstream(dir + "/Zeta/broken.dfp") << "\x05" "2,3,";   // a damaged header: no row
    return dir;
}

TEST_F(ProjectOpenTest, TheFolderListsItsOwnAndOneProjectPerSubfolder)
{
    const std::string dir = MakeProjectFolder("open_list");
    OpenSeen seen;
    RECT window{};
    OpenRun run = RunOpen(Win(dir), [&](HWND dlg) {
        seen = ReadOpen(dlg);
        window = WindowRect(dlg);
        SaveWindow(dlg, "project_open_list.png");
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(seen.rows, std::vector<std::wstring>({L"Own", L"Alpha A", L"Beta Z"}));
    EXPECT_EQ(window.left, 112 + 100);
    EXPECT_EQ(window.top, 84 + 25);
    EXPECT_EQ(window.right - window.left, 600);
    EXPECT_EQ(window.bottom - window.top, 550);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.path, CString());
}

// The folder the dialog opens on is shown whole in the tree, also when it lies deeper than
// the tree's height (the tree takes its size after the folder was selected).
TEST_F(ProjectOpenTest, TheOpeningFolderIsShownWholeInTheTree)
{
    std::string deep = FreshFolder("open_deep");
    for (int level = 0; level < 20; ++level) deep += "/level" + std::to_string(level);
    std::filesystem::create_directories(deep);
    RECT item{}, client{};
    bool selected = false;
    RunOpen(Win(deep), [&](HWND dlg) {
        HWND tree = ::GetDlgItem(dlg, IDC_POPEN_FOLDER_TREE);
        const auto caret = static_cast<LPARAM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        selected = caret != 0;
        *reinterpret_cast<LPARAM*>(&item) = caret;
        ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
        ::GetClientRect(tree, &client);
        SaveWindow(dlg, "project_open_deep.png");
        Key(VK_ESCAPE);
    });
    ASSERT_TRUE(selected);
    EXPECT_GE(item.top, client.top);
    EXPECT_LE(item.bottom, client.bottom) << "the selected folder's row is cut at the tree's foot";
}

TEST_F(ProjectOpenTest, AClickChoosesTheKeyboardDoesNotAndADoubleClickOpens)
{
    const std::string dir = MakeProjectFolder("open_click");
    const std::wstring alpha = plat::ToWindowsPath(dir + "/Alpha/a.dfp");
    const std::wstring alphaShown = plat::Utf8ToWide(dir + "/Alpha/a.dfp");  // as the user knows it
    OpenSeen afterClick, afterKey;
    std::wstring author, comment, commentAfterKey;
    OpenRun run = RunOpen(Win(dir), [&](HWND dlg) {
        EXPECT_FALSE(ItemEnabled(dlg, IDOK)) << "an empty history leaves nothing chosen";
        POINT p = RowPoint(dlg, 1);
        gt::Click(p.x, p.y);
        afterClick = ReadOpen(dlg);
        author = ItemText(dlg, IDC_POPEN_AUTHOR);
        comment = ItemText(dlg, IDC_POPEN_COMMENT);
        SaveWindow(dlg, "project_open_clicked.png");
        // The keyboard moves the selection to the next row; the chosen path stays.
        ::SetFocus(::GetDlgItem(dlg, IDC_POPEN_PROJECT_LIST));
        gt::PressKey(VK_DOWN);
        afterKey = ReadOpen(dlg);
        commentAfterKey = ItemText(dlg, IDC_POPEN_COMMENT);
        p = RowPoint(dlg, 1);
        gt::DoubleClick(p.x, p.y);
    });
    EXPECT_TRUE(afterClick.openEnabled);
    EXPECT_EQ(afterClick.selected, alphaShown);
    EXPECT_EQ(author, L"Aiko");
    EXPECT_EQ(comment, L"first\r\nsecond");
    EXPECT_EQ(afterKey.selected, alphaShown);
    EXPECT_EQ(commentAfterKey, L"first\r\nsecond");
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.path, CString(alpha.c_str()));
}

TEST_F(ProjectOpenTest, AnotherFolderPickedInTheTreeListsItsProjects)
{
    const std::string dir = MakeProjectFolder("open_tree");
    OpenSeen seen;
    std::wstring author = L"unchanged";
    bool clicked = false;
    RunOpen(Win(dir), [&](HWND dlg) {
        POINT p = RowPoint(dlg, 0);
        gt::Click(p.x, p.y);   // the author box shows the clicked row's author
        clicked = ClickTreeChild(dlg, IDC_POPEN_FOLDER_TREE, L"Alpha");
        seen = ReadOpen(dlg);
        author = ItemText(dlg, IDC_POPEN_AUTHOR);
        Key(VK_ESCAPE);
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(seen.rows, std::vector<std::wstring>({L"Alpha A"}));
    EXPECT_EQ(author, L"") << "a new folder empties the author and comment";
}

TEST_F(ProjectOpenTest, TheHistoryIsTidiedAndItsFirstEntryChosen)
{
    const std::string dir = MakeProjectFolder("open_history");
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_NE(s, nullptr);
    const CString own = Win(dir + "/own.dfp"), beta = Win(dir + "/Beta/z.dap");
    const CString entries[5] = {Win(dir + "/gone.dfp"), own, Win(dir + "/Epsilon.dfp.txt"), beta, CString()};
    for (int i = 0; i < 5; ++i) s->m_strProjectHistory[i] = entries[i];
    s->m_nHistoryCount = 4;

    OpenSeen seen, afterPick;
    OpenRun run = RunOpen(Win(dir), [&](HWND dlg) {
        seen = ReadOpen(dlg);
        // Picking the second entry makes it the chosen project.
        HWND combo = ::GetDlgItem(dlg, IDC_POPEN_HISTORY);
        ::SendMessageW(combo, CB_SETCURSEL, 1, 0);
        ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_POPEN_HISTORY, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        afterPick = ReadOpen(dlg);
        ClickItem(dlg, IDOK);
    });
    // The history shows the paths the user knows; the one picked opens by its drive path.
    const std::wstring ownShown = plat::Utf8ToWide(dir + "/own.dfp"), betaShown = plat::Utf8ToWide(dir + "/Beta/z.dap");
    EXPECT_EQ(seen.history, std::vector<std::wstring>({ownShown, betaShown}));
    EXPECT_EQ(seen.selected, ownShown) << "the missing entry 0 left, the next moved up";
    EXPECT_TRUE(seen.openEnabled);
    EXPECT_EQ(afterPick.selected, betaShown);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.path, beta);
    EXPECT_EQ(s->GetProjectHistory(0), own);
    EXPECT_EQ(s->GetProjectHistory(1), beta);
    EXPECT_EQ(s->GetProjectHistory(2), CString());
    EXPECT_EQ(s->m_nHistoryCount, 2);
}

TEST_F(ProjectOpenTest, CancelEscapeAndCloseLeaveNoPath)
{
    const std::string dir = MakeProjectFolder("open_cancel");
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_NE(s, nullptr);
    s->m_strProjectHistory[0] = Win(dir + "/own.dfp");
    s->m_nHistoryCount = 1;
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        bool chosen = false;
        OpenRun run = RunOpen(Win(dir), [&, way](HWND dlg) {
            chosen = ItemEnabled(dlg, IDOK);
            if (way == 0) Key(VK_ESCAPE);
            else ClickItem(dlg, way == 1 ? IDCANCEL : IDC_PROJECT_DLG_CLOSE);
        });
        EXPECT_TRUE(chosen) << "the history's first entry was chosen";
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(run.path, CString());
    }
}

}  // namespace
