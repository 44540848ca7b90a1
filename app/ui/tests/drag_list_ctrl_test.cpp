// The drag lists driven by posted mouse and key input and by shell file drops: rows reordered
// by dragging, dragged out and freed once, left alone when the drag is cancelled; movie files
// dropped from outside handed to a stand-in of the wizard's movie page under the progress
// window, only the movies of a mixed drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/progress_dlg.h"
#include "app/ui/drag_list_ctrl.h"
#include "app/ui/skin_sheet.h"
#include "app/ui/tests/ui_test_support.h"
#include "platform/gui/shell/winmem.h"

namespace test = plat::gui::test;

namespace {

struct CountedMovie : EZMovieRecord {
    static inline int freed = 0;
    ~CountedMovie() override { ++freed; }
};

// The list with the progress steps written down (and a picture of the window mid-drop).
class CWatchedMovieList : public CDragMovieListCtrl {
public:
    std::vector<int> positions;
    std::vector<CString> captions;
    void SetDropProgress(const CString& text, int position) override
    {
        CDragMovieListCtrl::SetDropProgress(text, position);
        if (!m_pDropProgress)
            return;
        if (position > 0) {
            positions.push_back(m_pDropProgress->GetPos());
            captions.push_back(m_pDropProgress->GetCaption());
        }
        if (position == 60) {
            test::PumpMessages();
            test::SaveDesktopPng(uitest::PngPath("drag_movie_list_drop.png"));
        }
    }
};

// Stands in for the wizard's movie page: a row per movie at the insertion index, its record
// owned by the list.
class CStandInMoviePage : public IEZWizardMoviePage {
public:
    explicit CStandInMoviePage(CDragMovieListCtrl& list) : m_list(list) {}
    BOOL AddMovieFile(CString path) override
    {
        const int base = m_list.m_nInsertIndex < 0 ? 0 : m_list.m_nInsertIndex;
        const int at = base + pending++;
        const int slash = path.ReverseFind(L'\\');
        const int row = m_list.InsertItem(at, path.Mid(slash + 1));
        auto* record = new CountedMovie;
        record->strPath = path;
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
        added.push_back(static_cast<LPCWSTR>(path.Mid(slash + 1)));
        return TRUE;
    }
    void UpdateDiscUsage() override
    {
        ++usageUpdates;
        pending = 0;
    }
    std::vector<std::wstring> added;
    int usageUpdates = 0;
    int pending = 0;  // rows added since the last usage update

private:
    CDragMovieListCtrl& m_list;
};

class DragListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CountedMovie::freed = 0;
        // The progress window draws its bar from the skin sheet of the build's asset pack.
        const std::wstring assets = uitest::Win(APP_UI_ASSETS_OUT);
        g_skinSheet.Load((assets + L"\\authorstudio2_res.bmp").c_str(), (assets + L"\\authorstudio2_res.ini").c_str());
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Movies", WS_POPUP | WS_VISIBLE, 0, 0, 480,
                                    360, nullptr, nullptr));
        HWND h = CreateWindowExW(WS_EX_ACCEPTFILES, WC_LISTVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 10, 10,
                                 320, 300, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(10697)),
                                 nullptr, nullptr);
        ASSERT_TRUE(list.SubclassWindow(h));
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, L"Movie", LVCFMT_LEFT, 200);
        ASSERT_TRUE(list.RegisterDropTargets(&page));
        test::PumpMessages();
    }
    void TearDown() override
    {
        list.DestroyWindow();
        parent.DestroyWindow();
        test::PumpMessages();
    }
    void AddRows(const wchar_t* names)
    {
        for (const wchar_t* n = names; *n; ++n)
            page.AddMovieFile(CString(L"X:\\movies\\") + CString(*n) + L".mpg");
        page.UpdateDiscUsage();
        page.added.clear();
    }
    std::wstring Order()
    {
        std::wstring out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out += std::wstring(static_cast<LPCWSTR>(list.GetItemText(i, 0))).substr(0, 1);
        return out;
    }
    POINT RowPoint(int row, int dy = 0)
    {
        RECT r{};
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        POINT p{40, (r.top + r.bottom) / 2 + dy};
        ::ClientToScreen(list.m_hWnd, &p);
        return p;
    }
    CWnd parent;
    CWatchedMovieList list;
    CStandInMoviePage page{list};
};

TEST_F(DragListFixture, RowsDraggedInsideMoveAndOutsideGoWithTheirRecords)
{
    AddRows(L"ABCDE");
    ASSERT_EQ(Order(), L"ABCDE");
    auto* recordA = reinterpret_cast<EZMovieRecord*>(list.GetItemData(0));

    // A onto the lower half of D: it lands after D, its record with it.
    const POINT from = RowPoint(0), to = RowPoint(3, 4);
    test::Drag(from.x, from.y, to.x, to.y, 6);
    EXPECT_EQ(Order(), L"BCDAE");
    EXPECT_EQ(reinterpret_cast<EZMovieRecord*>(list.GetItemData(3)), recordA);
    EXPECT_EQ(CountedMovie::freed, 0);
    EXPECT_EQ(list.m_pDragImage, nullptr);
    EXPECT_EQ(::GetCapture(), nullptr);

    // Released at its own place: unchanged.
    const POINT same = RowPoint(1);
    test::Drag(same.x, same.y, same.x, same.y + 6, 3);
    EXPECT_EQ(Order(), L"BCDAE");

    // Escape during the drag leaves every row where it was.
    const POINT b = RowPoint(0), e = RowPoint(4);
    list.SetFocus();
    plat::gui::InputMouseMove(b.x, b.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseMove(b.x, b.y + 20);
    plat::gui::InputMouseMove(e.x, e.y);
    plat::gui::InputKey(VK_ESCAPE, true);
    plat::gui::InputKey(VK_ESCAPE, false);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    test::PumpMessages();
    EXPECT_EQ(Order(), L"BCDAE");

    // C dragged out of the list and released: the row goes, its record is freed once.
    const POINT c = RowPoint(1);
    RECT outside{};
    parent.GetWindowRect(&outside);
    test::Drag(c.x, c.y, outside.right - 40, c.y, 6);
    EXPECT_EQ(Order(), L"BDAE");
    EXPECT_EQ(CountedMovie::freed, 1);

    list.DeleteAllItems();
    EXPECT_EQ(CountedMovie::freed, 5);
}

// Releases the mouse button (as input) once its timer has fired, after a picture of the desktop.
class CReleaseLater : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == 9) {
            ::KillTimer(m_hWnd, 9);
            test::SaveDesktopPng(uitest::PngPath("drag_list_scrolling.png"));
            plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(DragListFixture, HoldingThePointerAtTheBottomEdgeScrollsTheList)
{
    AddRows(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    ASSERT_EQ(list.GetTopIndex(), 0);
    const int perPage = list.GetCountPerPage();
    ASSERT_LT(perPage, 30);
    RECT client{};
    list.GetClientRect(&client);
    POINT edge{60, client.bottom - 6};  // inside the 21-pixel band
    list.ClientToScreen(&edge);
    const POINT a = RowPoint(0);
    CReleaseLater releaser;
    ASSERT_TRUE(releaser.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"R", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    ::SetTimer(releaser.m_hWnd, 9, 650, nullptr);
    plat::gui::InputMouseMove(a.x, a.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseMove(a.x, a.y + 12);
    plat::gui::InputMouseMove(edge.x, edge.y);
    test::PumpFor(900);
    releaser.DestroyWindow();
    // The drag timer scrolled the list while the pointer rested in the band, and the row
    // landed below the first page.
    EXPECT_GT(list.GetTopIndex(), 0);
    const std::wstring order = Order();
    EXPECT_GT(order.find(L'A'), static_cast<size_t>(perPage - 1));
    EXPECT_EQ(order.size(), 30u);
    EXPECT_FALSE(list.m_bInsertShown);
    EXPECT_FALSE(list.m_bInsertSuspended);
    EXPECT_EQ(list.m_pDragImage, nullptr);
}

TEST_F(DragListFixture, ShellFilesHeldInTheBottomBandScrollTheList)
{
    AddRows(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    RECT client{};
    list.GetClientRect(&client);
    POINT edge{60, client.bottom - 6};
    list.ClientToScreen(&edge);
    // The drag scrolls before it asks where the files would go; the drop lands at the line.
    ASSERT_TRUE(plat::gui::DropExternalFiles(edge, {L"X:\\in\\new.mpg"}));
    test::PumpMessages();
    EXPECT_GT(list.GetTopIndex(), 0);
    ASSERT_EQ(page.added, std::vector<std::wstring>{L"new.mpg"});
    int row = -1;
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == CString(L"new.mpg"))
            row = i;
    EXPECT_GE(row, list.GetTopIndex());
    EXPECT_FALSE(list.m_bInsertShown);
}

TEST_F(DragListFixture, DroppedMovieFilesReachThePageUnderTheProgressWindow)
{
    AddRows(L"AB");
    CString expectedCaption;
    ASSERT_TRUE(expectedCaption.LoadString(31739));

    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        std::vector<std::wstring> added;
        std::wstring order;
    } cases[] = {
        {"five movies",
         {L"X:\\in\\m1.mpg", L"X:\\in\\m2.avi", L"X:\\in\\m3.m2v", L"X:\\in\\m4.MPEG", L"X:\\in\\m5.m1v"},
         {L"m1.mpg", L"m2.avi", L"m3.m2v", L"m4.MPEG", L"m5.m1v"},
         L"Ammmmm" L"B"},
        {"movies and pictures mixed",
         {L"X:\\in\\p1.jpg", L"X:\\in\\v1.mpg", L"X:\\in\\p2.bmp", L"X:\\in\\v2.avi", L"X:\\in\\noext"},
         {L"v1.mpg", L"v2.avi"},
         L"Avv" L"mmmmmB"},
    };
    for (const Case& c : cases) {
        list.positions.clear();
        list.captions.clear();
        page.added.clear();
        const int usage = page.usageUpdates;
        // Dropped between the first and the second row (the upper half of row 1).
        const POINT at = RowPoint(1, -3);
        ASSERT_TRUE(plat::gui::DropExternalFiles(at, c.files)) << c.name;
        test::PumpMessages();
        EXPECT_EQ(page.added, c.added) << c.name;
        EXPECT_EQ(list.positions, (std::vector<int>{20, 40, 60, 80, 100})) << c.name;
        for (const CString& caption : list.captions)
            EXPECT_EQ(caption, expectedCaption) << c.name;
        EXPECT_EQ(page.usageUpdates, usage + 1) << c.name;
        EXPECT_EQ(list.m_pDropProgress, nullptr) << c.name;
        EXPECT_EQ(Order(), c.order) << c.name;
        EXPECT_FALSE(list.m_bInsertShown) << c.name;
    }

    // A file-drop message while no insertion line was shown adds nothing.
    list.m_nInsertIndex = -1;
    page.added.clear();
    HGLOBAL drop = plat::gui::MakeDropFiles({L"X:\\in\\late.mpg"}, POINT{5, 5});
    list.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop));
    EXPECT_TRUE(page.added.empty());

    // The list going frees every row's record: 2 rows, 5 movies and 2 more.
    ASSERT_EQ(list.GetItemCount(), 9);
    list.DestroyWindow();
    EXPECT_EQ(CountedMovie::freed, 9);
}

}  // namespace
