#include "app/editor/edit_control_base_dlg.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/volume_dlg.h"
#include "app/model/dvd_menu.h"
#include "app/model/music.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxdlgs.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The standard open-file dialog for one file, the program's many-file dialog for several.
BOOL RunFileDialog(CWnd* owner, const CString& filter, DWORD flags, std::vector<CString>* paths)
{
    if (flags & OFN_ALLOWMULTISELECT) {
        CFileDialogEx dialog(TRUE, nullptr, nullptr, flags, filter, owner);
        if (dialog.DoModal() != IDOK) return FALSE;
        for (POSITION pos = dialog.GetStartPosition(); pos;) paths->push_back(dialog.GetNextPathName(pos));
        return TRUE;
    }
    CFileDialog dialog(TRUE, nullptr, nullptr, flags, filter, owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    paths->push_back(dialog.GetPathName());
    return TRUE;
}

// Play lengths of the combo rows, in seconds (0: the whole music).
constexpr int kLengthRows[] = {10, 20, 30, 0};

// The music panel and the play button's place, which repaint when they change.
constexpr RECT kMusicPanel = {329, 4, 640, 46};
constexpr RECT kPlayPlace = {622, 3, 660, 22};

}  // namespace

CEditControlBaseDlg::FileDialogRunner CEditControlBaseDlg::s_fileDialogRunner = &RunFileDialog;

BEGIN_MESSAGE_MAP(CEditControlBaseDlg, CDialog)
    ON_BN_CLICKED(IDC_STRIP_BGM, &CEditControlBaseDlg::OnBnClickedBgm)
    ON_BN_CLICKED(IDC_STRIP_PLAY, &CEditControlBaseDlg::OnBnClickedPlay)
    ON_BN_CLICKED(IDC_STRIP_STOP, &CEditControlBaseDlg::OnBnClickedStop)
    ON_BN_CLICKED(IDC_STRIP_BROWSE, &CEditControlBaseDlg::OnBnClickedBrowse)
    ON_BN_CLICKED(IDC_STRIP_VOLUME, &CEditControlBaseDlg::OnBnClickedVolume)
    ON_CBN_SELCHANGE(IDC_STRIP_LENGTH, &CEditControlBaseDlg::OnCbnSelchangeBgmLength)
    ON_REGISTERED_MESSAGE(UWM_CHANGED_FILE, &CEditControlBaseDlg::OnChangedFile)
    ON_REGISTERED_MESSAGE(UWM_VOLUME_SET, &CEditControlBaseDlg::OnVolumeSet)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CEditControlBaseDlg::CEditControlBaseDlg() : CDialog(IDD_EDIT_CONTROL_BASE_DLG, nullptr) {}

CEditControlBaseDlg::~CEditControlBaseDlg()
{
    if (m_hWnd) DestroyWindow();
    delete m_pVolumeDlg;
}

BOOL CEditControlBaseDlg::Create(CWnd* owner)
{
    m_pOwner = owner;
    return CDialog::Create(IDD_EDIT_CONTROL_BASE_DLG, owner);
}

void CEditControlBaseDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STRIP_VOLUME, m_btnVolume);
    DDX_Control(pDX, IDC_STRIP_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_STRIP_STOP, m_btnStop);
    DDX_Control(pDX, IDC_STRIP_LENGTH, m_cmbLength);
    DDX_Control(pDX, IDC_STRIP_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_STRIP_FILE, m_edtFile);
    DDX_Control(pDX, IDC_STRIP_BGM, m_btnBgm);
}

BOOL CEditControlBaseDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    m_btnBgm.MoveWindow(327, 3, 22, 43);
    m_btnBgm.SetToggleBitmaps(15082, 0, 15083, 0, 15078, 15080, 15084, 15083, 0, 15083, 0, 15079, 15081, 15084);
    m_edtFile.MoveWindow(354, 18, 158, 20);
    m_btnBrowse.MoveWindow(588, 16, 24, 23);
    m_btnBrowse.LoadBitmaps(15108, 0, 15724, 0, 0, 15107);
    m_cmbLength.MoveWindow(518, 18, 70, 20);
    m_btnPlay.MoveWindow(622, 3, 38, 19);
    m_btnPlay.LoadBitmaps(15113, 0, 15114, 0, 15110, 15111);
    m_btnStop.MoveWindow(622, 3, 38, 19);
    m_btnStop.LoadBitmaps(15116, 0, 15550, 0, 15549, 15115);
    m_btnVolume.MoveWindow(622, 23, 38, 19);
    m_btnVolume.LoadBitmaps(15303, 0, 15304, 0, 15300, 15301);

    for (UINT id : {IDS_STRIP_LENGTH_10, IDS_STRIP_LENGTH_20, IDS_STRIP_LENGTH_30, IDS_STRIP_LENGTH_WHOLE})
        m_cmbLength.AddString(LoadText(id));
    m_cmbLength.SetCurSel(0);

    if (m_toolTip.Create(this)) {
        const struct {
            CWnd* control;
            UINT text;
        } tips[] = {{&m_btnBgm, IDS_STRIP_TIP_BGM},
                    {&m_btnPlay, IDS_STRIP_TIP_PLAY},
                    {&m_btnStop, IDS_STRIP_TIP_STOP},
                    {&m_btnBrowse, IDS_STRIP_TIP_BROWSE},
                    {&m_btnVolume, IDS_STRIP_TIP_VOLUME}};
        for (const auto& tip : tips) m_toolTip.AddTool(tip.control, LoadText(tip.text));
        m_toolTip.Activate(TRUE);
    }

    m_pVolumeDlg = new CVolumeDialog;
    if (m_pVolumeDlg->Create(this)) {
        m_pVolumeDlg->InitLevel(15493, 15494, 15491, 15496);
        m_pVolumeDlg->EnableWindow(FALSE);
        m_pVolumeDlg->ShowWindow(SW_HIDE);
    }

    // The file field takes dropped sound files only.
    m_edtFile.SetAcceptedTypes(4);
    if (m_progress.Create(this, FALSE)) m_progress.ShowWindow(SW_HIDE);
    return TRUE;
}

int CEditControlBaseDlg::LengthRowOf(int seconds)
{
    for (int row = 0; row < 4; ++row)
        if (kLengthRows[row] == seconds) return row;
    return -1;
}

int CEditControlBaseDlg::LengthOfRow(int row) { return row >= 0 && row < 4 ? kLengthRows[row] : 0; }

CString CEditControlBaseDlg::BuildTypeFilter(const std::vector<LPCWSTR>& types)
{
    CString list;
    for (LPCWSTR type : types) {
        list += L"*";
        list += type;
        list += L"; ";
    }
    list = list.Left(list.GetLength() - 2);
    return L"(" + list + L")|" + list + L"|";
}

std::vector<CDVDMenu*> CEditControlBaseDlg::PagesOf(CDVDMenu* page)
{
    std::vector<CDVDMenu*> pages;
    for (CDVDMenu* p = page ? page->GetFirstPageOfChain() : nullptr; p; p = p->GetNextPage()) pages.push_back(p);
    return pages;
}

void CEditControlBaseDlg::SetEditItem(CDVDMenu* item, BOOL recalc)
{
    m_pEditItem = item;
    if (!item) return;
    const CString path = item->GetMusicFilePath();
    m_btnPlay.EnableWindow(!path.IsEmpty());
    m_edtFile.SetFileName(path);
    const int row = LengthRowOf(item->m_nMusicPlayLength);
    if (row >= 0) m_cmbLength.SetCurSel(row);
    if (m_pVolumeDlg && m_pVolumeDlg->m_hWnd) m_pVolumeDlg->SetVolume(static_cast<WORD>(item->m_nMusicVolume));
    SetBGMEnabled(item->m_bBackgroundMusic, recalc);
}

void CEditControlBaseDlg::SetBGMEnabled(BOOL enabled, BOOL recalc)
{
    if (m_pEditItem) m_pEditItem->SetBGMEnabledAllPages(enabled);
    m_btnBgm.SetToggle(enabled);
    InvalidateRect(&kMusicPanel, TRUE);
    if (enabled) {
        for (CWnd* w : {static_cast<CWnd*>(&m_edtFile), static_cast<CWnd*>(&m_btnBrowse),
                        static_cast<CWnd*>(&m_cmbLength), static_cast<CWnd*>(&m_btnPlay),
                        static_cast<CWnd*>(&m_btnVolume)})
            w->ShowWindow(SW_SHOW);
        // Play and stop share one place: only one of them shows.
        if (m_btnStop.IsWindowVisible()) m_btnPlay.ShowWindow(SW_HIDE);
    } else {
        if (m_pEditItem) m_pEditItem->StopBGM();
        for (CWnd* w : {static_cast<CWnd*>(&m_edtFile), static_cast<CWnd*>(&m_btnBrowse),
                        static_cast<CWnd*>(&m_cmbLength), static_cast<CWnd*>(&m_btnPlay),
                        static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnVolume)})
            w->ShowWindow(SW_HIDE);
    }
    if (recalc) RecalcSize();
}

void CEditControlBaseDlg::ShowBGMControls(BOOL show)
{
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w : {static_cast<CWnd*>(&m_btnBgm), static_cast<CWnd*>(&m_edtFile), static_cast<CWnd*>(&m_btnBrowse),
                    static_cast<CWnd*>(&m_cmbLength), static_cast<CWnd*>(&m_btnPlay),
                    static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_btnVolume)})
        w->ShowWindow(cmd);
}

void CEditControlBaseDlg::ApplyBGMSettings()
{
    if (!m_pEditItem) return;
    m_pEditItem->SetBGMEnabledAllPages(m_btnBgm.GetToggle() ? TRUE : FALSE);
    m_pEditItem->SetBGMLengthAllPages(LengthOfRow(m_cmbLength.GetCurSel()));
}

void CEditControlBaseDlg::RecalcSize()
{
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->RecalcTotalSize();
}

void CEditControlBaseDlg::MarkModified()
{
    if (m_pEditItem) m_pEditItem->SetModified(TRUE);
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->SetModified(TRUE);
}

void CEditControlBaseDlg::ShowFormatted(UINT id, int value)
{
    CString text;
    text.Format(LoadText(id).GetString(), value);
    ShowMessageDlg(text, 0);
}

void CEditControlBaseDlg::OnBnClickedBgm()
{
    SetBGMEnabled(m_btnBgm.GetToggle() ? TRUE : FALSE, TRUE);
    MarkModified();
}

void CEditControlBaseDlg::OnCbnSelchangeBgmLength()
{
    if (!m_pEditItem) return;
    m_pEditItem->SetBGMLengthAllPages(LengthOfRow(m_cmbLength.GetCurSel()));
    RecalcSize();
    MarkModified();
}

void CEditControlBaseDlg::OnBnClickedPlay()
{
    CWaitCursor wait;
    if (m_pEditItem) {
        m_pEditItem->OpenBGM();
        m_pEditItem->PlayBGM();
    }
    m_btnPlay.ShowWindow(SW_HIDE);
    m_btnStop.ShowWindow(SW_SHOW);
    RedrawWindow(&kPlayPlace, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CEditControlBaseDlg::OnBnClickedStop()
{
    CWaitCursor wait;
    StopBGM();
}

void CEditControlBaseDlg::StopBGM()
{
    if (!m_hWnd || !IsWindowVisible()) return;
    if (m_pEditItem) {
        m_pEditItem->StopBGM();
        m_pEditItem->CloseBGM();
    }
    m_btnStop.ShowWindow(SW_HIDE);
    // Play comes back in stop's place only where the music controls show: with the music
    // switched off (or the controls hidden, as the music entry's strip has them) the editor's
    // stop on leaving the view or changing mode must not leave a lone play button in the bar.
    if (m_btnBgm.GetToggle() && (m_btnBgm.GetStyle() & WS_VISIBLE)) m_btnPlay.ShowWindow(SW_SHOW);
    RedrawWindow(&kPlayPlace, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CEditControlBaseDlg::SetMusicFile(LPCWSTR path)
{
    if (!m_pEditItem) return FALSE;
    // The model takes a path it can probe as music (or one that is not there yet).
    CMusic probe;
    if (!probe.SetFile(path)) return FALSE;
    m_pEditItem->SetBGMAllPages(path);
    return TRUE;
}

void CEditControlBaseDlg::OnBnClickedBrowse()
{
    CString filter;
    filter.Format(LoadText(IDS_STRIP_MUSIC_FILTER).GetString(),
                  BuildTypeFilter({L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"}).GetString());
    std::vector<CString> paths;
    if (!s_fileDialogRunner(nullptr, filter, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths) || paths.empty()) return;
    StopBGM();
    if (!SetMusicFile(paths.front())) {
        ShowInvalidFileDlg(paths.front());
        return;
    }
    m_edtFile.SetFileName(paths.front());
    m_btnPlay.EnableWindow(TRUE);
    MarkModified();
    RecalcSize();
}

LRESULT CEditControlBaseDlg::OnChangedFile(WPARAM path, LPARAM)
{
    StopBGM();
    if (!SetMusicFile(reinterpret_cast<LPCWSTR>(path))) return 0;
    MarkModified();
    m_btnPlay.EnableWindow(TRUE);
    RecalcSize();
    return 1;
}

void CEditControlBaseDlg::OnBnClickedVolume()
{
    if (!m_pVolumeDlg || !m_pVolumeDlg->m_hWnd) return;
    CRect rect;
    GetWindowRect(&rect);
    m_pVolumeDlg->MoveWindow(rect.left + 630, rect.top + 45, 20, 80);
    m_pVolumeDlg->EnableWindow(TRUE);
    m_pVolumeDlg->ShowWindow(SW_SHOW);
}

LRESULT CEditControlBaseDlg::OnVolumeSet(WPARAM level, LPARAM)
{
    if (!m_pEditItem) return 0;
    for (CDVDMenu* page : PagesOf(m_pEditItem)) {
        page->m_nMusicVolume = static_cast<int>(level);
        page->m_bgm.Volume = static_cast<int>(level);
    }
    MarkModified();
    return 0;
}

void CEditControlBaseDlg::DeleteSelectedItem()
{
    if (!m_pEditItem) return;
    CDVDButton* selected = m_pEditItem->GetSelectedButton();
    if (!selected) return;
    if (ShowMessageDlgId(IDS_STRIP_ASK_DELETE, MB_OKCANCEL) != IDOK) return;
    if (CWnd* parent = GetParent())
        parent->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(m_pEditItem),
                            reinterpret_cast<LPARAM>(selected));
}

BOOL CEditControlBaseDlg::UpdateProgress(const wchar_t* caption, int percent)
{
    if (!m_progress.m_hWnd) return TRUE;
    if (caption) m_progress.SetCaption(caption, FALSE);
    if (!m_progress.IsWindowVisible()) m_progress.ShowWindow(SW_SHOW);
    return m_progress.StepAndPump(percent);
}

void CEditControlBaseDlg::HideProgress()
{
    if (m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);
}

void CEditControlBaseDlg::DrawBitmapId(CDC* dc, UINT id, int x, int y, int width, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    DrawBitmapAt(dc, static_cast<HBITMAP>(bitmap.GetSafeHandle()), x, y, width, height, FALSE, SRCCOPY);
}

void CEditControlBaseDlg::TileColumns(CDC* dc, UINT id, int width, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CDC source;
    if (!source.CreateCompatibleDC(dc)) return;
    CBitmap* old = source.SelectObject(&bitmap);
    for (int x = 0; x < width; ++x) dc->BitBlt(x, 0, 1, height, &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
}

void CEditControlBaseDlg::DrawMusicPanel(CDC* dc)
{
    if (m_btnBgm.GetToggle()) DrawBitmapId(dc, 15109, 327, 3, 335, 40);
    else DrawBitmapId(dc, 15723, 347, 3, 335, 40);
}

BOOL CEditControlBaseDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CBitmap left, middle, right;
    left.LoadBitmap(15778);
    middle.LoadBitmap(15779);
    right.LoadBitmap(15780);
    DrawThreePartBitmap(pDC, &client, static_cast<HBITMAP>(left.GetSafeHandle()),
                        static_cast<HBITMAP>(middle.GetSafeHandle()), static_cast<HBITMAP>(right.GetSafeHandle()),
                        TRUE, TRUE);
    DrawBitmapId(pDC, 15782, 33, 105, 150, 29);
    DrawMusicPanel(pDC);
    return TRUE;
}

BOOL CEditControlBaseDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CEditControlBaseDlg::DragWindowUp(int levels, CPoint point)
{
    CWnd* target = this;
    for (int i = 0; i < levels && target; ++i) target = target->GetParent();
    if (target && target->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        target->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
}

void CEditControlBaseDlg::OnLButtonDown(UINT flags, CPoint point)
{
    DragWindowUp(3, point);
    CDialog::OnLButtonDown(flags, point);
}

void CEditControlBaseDlg::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_progress.m_hWnd) m_progress.DestroyWindow();
    if (m_pVolumeDlg) {
        if (m_pVolumeDlg->m_hWnd) m_pVolumeDlg->DestroyWindow();
        delete m_pVolumeDlg;
        m_pVolumeDlg = nullptr;
    }
}
