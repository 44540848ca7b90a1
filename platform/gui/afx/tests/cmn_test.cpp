// The common-control wrappers inside a dialog: data exchange binds them, notifications
// reach the dialog's map and the controls' own reflect entries, a context menu sends its
// command, and the filled dialog is saved as a PNG for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/tests/test_ids.h"
#include "platform/gui/user/test_input.h"

using namespace plat::gui;

namespace {

// A list that sorts itself when a column header is clicked (a reflected notification).
class CSortingList : public CListCtrl {
public:
    int sortedBy = -1;
    bool ascending = true;
    void OnColumnClick(NMHDR* hdr, LRESULT* result) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
        ascending = nm->iSubItem == sortedBy ? !ascending : true;
        sortedBy = nm->iSubItem;
        SortItemsEx(&CSortingList::Compare, reinterpret_cast<DWORD_PTR>(this));
        *result = 0;
    }
    static int CALLBACK Compare(LPARAM a, LPARAM b, LPARAM self) {
        auto* list = reinterpret_cast<CSortingList*>(self);
        CString x = list->GetItemText(static_cast<int>(a), list->sortedBy);
        CString y = list->GetItemText(static_cast<int>(b), list->sortedBy);
        int c = x.Compare(y);
        return list->ascending ? c : -c;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSortingList, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CSortingList::OnColumnClick)
END_MESSAGE_MAP()

class CCommonDlg : public CDialog {
public:
    CCommonDlg() : CDialog(IDD_AFX_COMMON) {}
    CSortingList m_files;
    CTreeCtrl m_tree;
    CSliderCtrl m_slider;
    CProgressCtrl m_progress;
    CIPAddressCtrl m_ip;
    CAnimateCtrl m_anim;
    CImageList m_images;
    std::vector<int> changed;      // items whose selection changed
    std::vector<UINT> sliderCodes;
    std::vector<UINT> commands;
    std::vector<HTREEITEM> expanding;
    std::function<void(CCommonDlg*)> onInit;

    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_AFX_FILES, m_files);
        DDX_Control(pDX, IDC_AFX_TREE, m_tree);
        DDX_Control(pDX, IDC_AFX_SLIDER, m_slider);
        DDX_Control(pDX, IDC_AFX_PROGRESS, m_progress);
        DDX_Control(pDX, IDC_AFX_IP, m_ip);
        DDX_Control(pDX, IDC_AFX_ANIM, m_anim);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Small images: a coloured square per kind of file, drawn into a strip.
        m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
        CClientDC screen(this);
        CDC mem;
        mem.CreateCompatibleDC(&screen);
        CBitmap strip;
        strip.CreateCompatibleBitmap(&screen, 48, 16);
        CBitmap* old = mem.SelectObject(&strip);
        mem.FillSolidRect(0, 0, 48, 16, RGB(255, 0, 255));
        const COLORREF colours[3] = {RGB(60, 120, 200), RGB(220, 160, 40), RGB(80, 170, 90)};
        for (int i = 0; i < 3; ++i) mem.FillSolidRect(i * 16 + 2, 2, 12, 12, colours[i]);
        mem.SelectObject(old);
        m_images.Add(&strip, RGB(255, 0, 255));
        m_files.SetImageList(&m_images, LVSIL_SMALL);
        m_tree.SetImageList(&m_images, TVSIL_NORMAL);
        m_files.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        m_files.InsertColumn(0, L"Name", LVCFMT_LEFT, 110);
        m_files.InsertColumn(1, L"Size", LVCFMT_RIGHT, 60);
        m_files.InsertColumn(2, L"Type", LVCFMT_LEFT, 70);
        const wchar_t* names[] = {L"opening.mpg", L"wedding.avi", L"credits.mpg", L"music.wav", L"photo.jpg"};
        const wchar_t* sizes[] = {L"120 MB", L"700 MB", L"15 MB", L"40 MB", L"2 MB"};
        const wchar_t* types[] = {L"MPEG video", L"AVI video", L"MPEG video", L"Sound", L"Picture"};
        const int images[] = {0, 0, 0, 1, 2};
        for (int i = 0; i < 5; ++i) {
            m_files.InsertItem(i, names[i], images[i]);
            m_files.SetItemText(i, 1, sizes[i]);
            m_files.SetItemText(i, 2, types[i]);
            m_files.SetItemData(i, static_cast<DWORD_PTR>(i + 1));
        }
        HTREEITEM disc = m_tree.InsertItem(L"DVD-Video", 0, 0);
        HTREEITEM menu = m_tree.InsertItem(L"Main menu", 1, 1, disc);
        m_tree.InsertItem(L"Title 1", 0, 0, menu);
        m_tree.InsertItem(L"Title 2", 0, 0, menu);
        m_tree.InsertItem(L"Chapter menu", 1, 1, disc);
        m_tree.Expand(disc, TVE_EXPAND);
        m_tree.Expand(menu, TVE_EXPAND);
        m_tree.SelectItem(menu);
        m_slider.SetRange(0, 10, TRUE);
        m_slider.SetPageSize(2);
        m_slider.SetPos(6);
        m_slider.SetSelection(2, 8);
        m_progress.SetRange(0, 100);
        m_progress.SetPos(65);
        m_ip.SetAddress(192, 168, 0, 10);
        m_anim.Open(L"DISCSPIN");
        if (onInit) onInit(this);
        return TRUE;
    }
    void OnFilesChanged(NMHDR* hdr, LRESULT* result) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
        if ((nm->uChanged & LVIF_STATE) && ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)) changed.push_back(nm->iItem);
        *result = 0;
    }
    void OnTreeExpanding(NMHDR* hdr, LRESULT* result) {
        expanding.push_back(reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem);
        *result = 0;
    }
    void OnHScroll(UINT code, UINT, CScrollBar* bar) {
        if (bar && bar->GetSafeHwnd() == m_slider.GetSafeHwnd()) {
            sliderCodes.push_back(code);
            SetDlgItemInt(IDC_AFX_LEVEL, m_slider.GetPos());
        }
    }
    void OnContextMenu(CWnd* pWnd, CPoint pt) {
        if (pWnd->GetSafeHwnd() != m_files.GetSafeHwnd()) return;
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, IDM_AFX_OPEN, L"&Open");
        menu.AppendMenu(MF_STRING, IDM_AFX_REMOVE, L"&Remove");
        menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, this);
    }
    void OnRemove() {
        commands.push_back(IDM_AFX_REMOVE);
        POSITION pos = m_files.GetFirstSelectedItemPosition();
        std::vector<int> rows;
        while (pos) rows.push_back(m_files.GetNextSelectedItem(pos));
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) m_files.DeleteItem(*it);
    }
    void OnOpen() { commands.push_back(IDM_AFX_OPEN); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCommonDlg, CDialog)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_AFX_FILES, &CCommonDlg::OnFilesChanged)
    ON_NOTIFY(TVN_ITEMEXPANDING, IDC_AFX_TREE, &CCommonDlg::OnTreeExpanding)
    ON_WM_HSCROLL()
    ON_WM_CONTEXTMENU()
    ON_COMMAND(IDM_AFX_OPEN, &CCommonDlg::OnOpen)
    ON_COMMAND(IDM_AFX_REMOVE, &CCommonDlg::OnRemove)
END_MESSAGE_MAP()

CPoint RowCenter(CListCtrl& list, int i) {
    CRect r;
    list.GetItemRect(i, &r, LVIR_LABEL);
    CPoint p = r.CenterPoint();
    list.ClientToScreen(&p);
    return p;
}

// A quit message left by an earlier test would end the modal loop at once.
void DropQuit() {
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void Keys(std::initializer_list<UINT> keys) {
    for (UINT k : keys) {
        InputKey(k, true);
        InputKey(k, false);
    }
}

TEST(AfxCommonControls, DialogBindsTheControlsAndRoutesTheirNotifications) {
    SetModalIdleBound(3000);
    DropQuit();
    CCommonDlg dlg;
    std::vector<CString> namesAfterSort;
    RunWhenIdle([&] {
        // Ctrl+click selects two rows; the map sees each change.
        CPoint a = RowCenter(dlg.m_files, 1), b = RowCenter(dlg.m_files, 3);
        test::Click(a.x, a.y);
        InputKey(VK_CONTROL, true);
        test::Click(b.x, b.y);
        InputKey(VK_CONTROL, false);
        test::PumpMessages();
    });
    RunWhenIdle([&] {
        // The header click is reflected to the list, which sorts by name.
        CRect h;
        dlg.m_files.GetHeaderCtrl()->GetItemRect(0, &h);
        CPoint p = h.CenterPoint();
        dlg.m_files.GetHeaderCtrl()->ClientToScreen(&p);
        test::Click(p.x, p.y);
        for (int i = 0; i < dlg.m_files.GetItemCount(); ++i) namesAfterSort.push_back(dlg.m_files.GetItemText(i, 0));
    });
    RunWhenIdle([&] {
        dlg.m_slider.SetFocus();
        Keys({VK_RIGHT, VK_NEXT});
        test::PumpMessages();
    });
    RunWhenIdle([&] {
        // A right click on the selection opens the context menu; its second item removes.
        int sel = dlg.m_files.GetNextItem(-1, LVNI_SELECTED);
        CPoint p = RowCenter(dlg.m_files, sel);
        RunWhenIdle([] {
            RECT r;
            ASSERT_TRUE(GetPopupMenuItemRect(1, &r));
            test::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            RunWhenIdle([] { Keys({VK_ESCAPE}); });
        });
        test::Click(p.x, p.y, MouseButton::Right);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    ASSERT_FALSE(dlg.changed.empty());
    EXPECT_EQ(dlg.changed.front(), 1);
    EXPECT_NE(std::find(dlg.changed.begin(), dlg.changed.end(), 3), dlg.changed.end());
    std::vector<CString> sorted = {L"credits.mpg", L"music.wav", L"opening.mpg", L"photo.jpg", L"wedding.avi"};
    EXPECT_EQ(namesAfterSort, sorted);
    EXPECT_EQ(dlg.m_files.sortedBy, -1 + 1);
    EXPECT_EQ(dlg.sliderCodes, (std::vector<UINT>{TB_LINEDOWN, TB_ENDTRACK, TB_PAGEDOWN, TB_ENDTRACK}));
    EXPECT_EQ(dlg.commands, (std::vector<UINT>{IDM_AFX_REMOVE}));
}

TEST(AfxCommonControls, DemoDialogWithEachControlSavesAsPng) {
    SetModalIdleBound(3000);
    DropQuit();
    CCommonDlg dlg;
    bool saved = false;
    COLORREF selectedPixel = 0, progressPixel = 0;
    dlg.onInit = [](CCommonDlg* d) {
        d->m_files.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        d->m_files.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    };
    RunWhenIdle([&] {
        HWND h = dlg.GetSafeHwnd();
        test::PumpMessages();
        const char* env = std::getenv("DVDSUITE_PNG_DIR");
        std::string dir = env ? env : std::filesystem::current_path().string();
        std::string path = dir + "/common_controls_demo.png";
        saved = test::SaveWindowPng(h, path) && std::filesystem::file_size(path) > 2000;
        CRect r;
        dlg.m_files.GetItemRect(1, &r, LVIR_BOUNDS);
        selectedPixel = test::ClientPixel(dlg.m_files, r.right - 5, r.CenterPoint().y);
        CRect pr;
        dlg.m_progress.GetClientRect(&pr);
        progressPixel = test::ClientPixel(dlg.m_progress, pr.Width() / 4, pr.Height() / 2);
        Keys({VK_ESCAPE});
    });
    dlg.DoModal();
    EXPECT_TRUE(saved);
    COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    uint32_t want = (static_cast<uint32_t>(GetRValue(hl)) << 16) | (GetGValue(hl) << 8) | GetBValue(hl);
    EXPECT_EQ(selectedPixel, want);   // the full-row selection
    EXPECT_EQ(progressPixel, want);   // the first blocks of the bar
}

}  // namespace

// ---- Common dialogs and OLE drag and drop through the class layer ------------------------

#include "platform/gui/afx/afxdlgs.h"
#include "platform/gui/afx/afxole.h"
#include "platform/kernel/path.h"

namespace {

class CCheckedOpen : public CFileDialog {
public:
    using CFileDialog::CFileDialog;
    int asked = 0;
    BOOL OnFileNameOK() override { return ++asked == 1; }  // the first try is refused
};

TEST(AfxCommonDialogs, FileDialogWalksAMultipleSelection) {
    SetModalIdleBound(3000);
    DropQuit();
    std::string base = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/afxdlg";
    std::filesystem::create_directories(base);
    std::wstring dir = plat::ToWindowsPath(base);
    CFileDialog dlg(TRUE, L"mpg", nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                    L"MPEG video (*.mpg)|*.mpg|All files (*.*)|*.*||");
    wchar_t buffer[2048] = {};
    dlg.m_ofn.lpstrFile = buffer;
    dlg.m_ofn.nMaxFile = 2048;
    ScriptFileDialogAnswer({dir + L"\\one.mpg", dir + L"\\two.mpg", dir + L"\\three.mpg"});
    ASSERT_EQ(dlg.DoModal(), IDOK);
    std::vector<CString> paths;
    for (POSITION pos = dlg.GetStartPosition(); pos;) paths.push_back(dlg.GetNextPathName(pos));
    std::vector<CString> want = {CString((dir + L"\\one.mpg").c_str()), CString((dir + L"\\two.mpg").c_str()),
                                 CString((dir + L"\\three.mpg").c_str())};
    EXPECT_EQ(paths, want);
    EXPECT_EQ(dlg.GetFolderPath(), CString(dir.c_str()));

    // One file, chosen in the dialog; OnFileNameOK refuses the first OK.
    std::ofstream(base + "/clip.mpg") << "x";
    CCheckedOpen open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR, L"All files (*.*)|*.*||");
    open.m_ofn.lpstrInitialDir = dir.c_str();
    RunWhenIdle([] {
        SetDlgItemTextW(GetActiveWindow(), edt1, L"clip.mpg");
        SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
        RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
    });
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.asked, 2);
    EXPECT_EQ(open.GetPathName(), CString((dir + L"\\clip.mpg").c_str()));
    EXPECT_EQ(open.GetFileName(), CString(L"clip.mpg"));
    EXPECT_EQ(open.GetFileExt(), CString(L"mpg"));
    EXPECT_EQ(open.GetFileTitle(), CString(L"clip"));
    POSITION pos = open.GetStartPosition();
    EXPECT_EQ(open.GetNextPathName(pos), open.GetPathName());
    EXPECT_EQ(pos, nullptr);
}

// A window that takes dropped files and remembers them.
class CFileDrop : public COleDropTarget {
public:
    std::vector<std::wstring> files;
    DROPEFFECT lastEffect = DROPEFFECT_NONE;
    CPoint dropPoint;
    DROPEFFECT OnDragEnter(CWnd* w, COleDataObject* data, DWORD keys, CPoint pt) override {
        return OnDragOver(w, data, keys, pt);
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keys, CPoint) override {
        if (!data->IsDataAvailable(CF_HDROP)) return DROPEFFECT_NONE;
        return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint pt) override {
        HGLOBAL h = data->GetGlobalData(CF_HDROP);
        if (!h) return FALSE;
        auto drop = reinterpret_cast<HDROP>(h);
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t name[MAX_PATH] = {};
            DragQueryFileW(drop, i, name, MAX_PATH);
            files.push_back(name);
        }
        GlobalFree(h);
        lastEffect = effect;
        dropPoint = pt;
        return TRUE;
    }
};

class CDragSourceWnd : public CWnd {
public:
    DROPEFFECT result = 0xFFFF;
    void OnLButtonDown(UINT, CPoint) {
        COleDataSource source;
        source.CacheGlobalData(CF_HDROP, MakeDropFiles({L"C:\\v\\a.mpg", L"C:\\v\\b.mpg"}, POINT{0, 0}));
        result = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDragSourceWnd, CWnd)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class CDropFilesWnd : public CWnd {
public:
    std::vector<std::wstring> names;
    void OnDropFiles(HDROP drop) {
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t name[MAX_PATH] = {};
            DragQueryFileW(drop, i, name, MAX_PATH);
            names.push_back(name);
        }
        DragFinish(drop);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDropFilesWnd, CWnd)
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

TEST(AfxOle, WindowThatAcceptsFilesGetsThemThroughItsMap) {
    CDropFilesWnd w;
    ASSERT_TRUE(w.CreateEx(0, (LPCWSTR) nullptr, L"files", WS_POPUP | WS_VISIBLE, 600, 400, 100, 100, nullptr, nullptr));
    w.DragAcceptFiles();
    ASSERT_TRUE(DropExternalFiles(POINT{650, 450}, {L"C:\\a.mpg", L"C:\\b.mpg"}));
    test::PumpMessages();
    EXPECT_EQ(w.names, (std::vector<std::wstring>{L"C:\\a.mpg", L"C:\\b.mpg"}));
    w.DestroyWindow();
}

TEST(AfxOle, DroppingTwoFilesOnARegisteredWindow) {
    ASSERT_TRUE(AfxOleInit());
    CDragSourceWnd source;
    ASSERT_TRUE(source.CreateEx(0, (LPCWSTR) nullptr, L"source", WS_POPUP | WS_VISIBLE, 10, 400, 100, 100, nullptr, nullptr));
    CWnd target;
    ASSERT_TRUE(target.CreateEx(0, (LPCWSTR) nullptr, L"target", WS_POPUP | WS_VISIBLE, 300, 400, 200, 100, nullptr, nullptr));
    CFileDrop drop;
    ASSERT_TRUE(drop.Register(&target));
    InputKey(VK_CONTROL, true);
    test::Drag(50, 450, 350, 430, 6);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
    EXPECT_EQ(source.result, static_cast<DROPEFFECT>(DROPEFFECT_COPY));
    EXPECT_EQ(drop.files, (std::vector<std::wstring>{L"C:\\v\\a.mpg", L"C:\\v\\b.mpg"}));
    EXPECT_EQ(drop.dropPoint, CPoint(50, 30));
    drop.Revoke();
    source.DestroyWindow();
    target.DestroyWindow();
    OleUninitialize();
}

}  // namespace

namespace {

TEST(AfxToolTip, AToolForAChildWindowShowsItsText) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, (LPCWSTR) nullptr, L"tips", WS_POPUP | WS_VISIBLE, 600, 100, 200, 100, nullptr, nullptr));
    CButton burn;
    ASSERT_TRUE(burn.Create(L"Burn", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 40), &parent, 7));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&parent));
    ASSERT_TRUE(tip.AddTool(&burn, L"Write the disc now"));
    tip.SetDelayTime(TTDT_INITIAL, 30);
    EXPECT_EQ(tip.GetToolCount(), 1);
    CString text;
    tip.GetText(text, &burn);
    EXPECT_EQ(text, CString(L"Write the disc now"));
    test::MoveMouse(600 + 50, 100 + 25);
    test::PumpFor(150);
    EXPECT_TRUE(tip.IsWindowVisible());
    test::MoveMouse(600 + 150, 100 + 80);  // off the button
    test::PumpFor(150);
    EXPECT_FALSE(tip.IsWindowVisible());
    tip.UpdateTipText(L"Busy", &burn);
    tip.GetText(text, &burn);
    EXPECT_EQ(text, CString(L"Busy"));
    tip.DestroyWindow();
    parent.DestroyWindow();
}

}  // namespace
