#include "app/editor/music_edit_ctrl_dlgs.h"

#include <algorithm>
#include <memory>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/volume_dlg.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/digit_display.h"
#include "platform/gui/shell/commdlg.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

BOOL SwallowedKey(const MSG* msg)
{
    return msg->message == WM_KEYDOWN &&
           (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE);
}

constexpr RECT kTimeRect = {472, 48, 647, 66};

// The file name with its extension.
CString NameOf(const CString& path)
{
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(slash + 1);
}

}  // namespace

// ---- CMusicMenuEditCtrlDlg ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMusicMenuEditCtrlDlg, CEditControlBaseDlg)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_ADD_ENTRIES, &CMusicMenuEditCtrlDlg::OnAddMusicEntries)
    ON_BN_CLICKED(IDC_DELETE_ENTRY, &CMusicMenuEditCtrlDlg::OnDeleteEntry)
END_MESSAGE_MAP()

CMusicMenuEditCtrlDlg::CMusicMenuEditCtrlDlg() { m_nDialogKind = KIND_MUSIC_MENU; }

int CMusicMenuEditCtrlDlg::OnCreate(LPCREATESTRUCT cs)
{
    if (CDialog::OnCreate(cs) == -1) return -1;
    const RECT none = {0, 0, 0, 0};
    m_btnAdd.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, IDC_ADD_ENTRIES);
    m_btnDelete.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, none, this, IDC_DELETE_ENTRY);
    return 0;
}

BOOL CMusicMenuEditCtrlDlg::OnInitDialog()
{
    CEditControlBaseDlg::OnInitDialog();
    m_btnAdd.MoveWindow(17, 0, 42, 42);
    m_btnAdd.LoadBitmaps(15215, 0, 15216, 0, 15212, 15213);
    m_btnAdd.SetMaskBitmap(15099);
    m_btnDelete.MoveWindow(249, 16, 31, 30);
    m_btnDelete.LoadBitmaps(15105, 0, 15106, 0, 15102, 15103);
    m_btnDelete.SetMaskBitmap(15104);
    if (m_musicToolTip.Create(this)) {
        m_musicToolTip.AddTool(&m_btnAdd, LoadText(IDS_STRIP_TIP_ADD_SONGS));
        m_musicToolTip.AddTool(&m_btnDelete, LoadText(IDS_STRIP_TIP_DELETE));
        m_musicToolTip.Activate(TRUE);
    }
    return TRUE;
}

BOOL CMusicMenuEditCtrlDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    if (m_musicToolTip.m_hWnd) m_musicToolTip.RelayEvent(pMsg);
    return CEditControlBaseDlg::PreTranslateMessage(pMsg);
}

int CMusicMenuEditCtrlDlg::SongCount(CDVDMenu* page)
{
    int count = 0;
    for (CDVDMenu* p : PagesOf(page)) count += p->GetButtonCount();
    return count;
}

void CMusicMenuEditCtrlDlg::OnAddMusicEntries()
{
    auto* menu = dynamic_cast<CDVDMusicMenu*>(m_pEditItem);
    if (!menu) return;
    CString filter;
    filter.Format(LoadText(IDS_STRIP_MUSIC_FILTER).GetString(),
                  BuildTypeFilter({L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"}).GetString());
    std::vector<CString> paths;
    if (!s_fileDialogRunner(this, filter, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths) ||
        paths.empty())
        return;
    const int total = static_cast<int>(paths.size());
    auto caption = [](int done, int all) {
        CString text;
        text.Format(LoadText(IDS_STRIP_REGISTERING).GetString(), done, all);
        return text;
    };
    if (total > 1) UpdateProgress(caption(1, total), 0);
    int done = 0;
    for (const CString& path : paths) {
        CDVDMusicEntry* entry = menu->AddMusicEntry(path);
        if (!entry) {
            if (SongCount(menu) >= kMaxMusicEntries) ShowFormatted(IDS_STRIP_MENU_FULL, kMaxMusicEntries);
            else ShowInvalidFileDlg(path);
            break;
        }
        ++done;
        if (m_pOwner && m_pOwner->m_hWnd)
            m_pOwner->SendMessage(UWM_ADD_ITEM_TO_MENU, reinterpret_cast<WPARAM>(m_pEditItem),
                                  reinterpret_cast<LPARAM>(entry));
        if (total > 1) UpdateProgress(caption(done, total), 100 * done / total);
    }
    HideProgress();
}

// ---- CMusicEntryEditCtrlDlg ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMusicEntryEditCtrlDlg, CEditControlBaseDlg)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_PLAY, &CMusicEntryEditCtrlDlg::OnBnClickedSongPlay)
    ON_BN_CLICKED(IDC_STOP, &CMusicEntryEditCtrlDlg::OnBnClickedSongStop)
    ON_BN_CLICKED(IDC_PAUSE, &CMusicEntryEditCtrlDlg::OnBnClickedPause)
    ON_BN_CLICKED(IDC_ENTRY_VOLUME, &CMusicEntryEditCtrlDlg::OnBnClickedSongVolume)
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_REGISTERED_MESSAGE(UWM_SELECT_LIST_ITEM, &CMusicEntryEditCtrlDlg::OnSelectListItem)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CMusicEntryEditCtrlDlg::CMusicEntryEditCtrlDlg() { m_nDialogKind = KIND_MUSIC_ENTRY; }

CDVDMusicEntry* CMusicEntryEditCtrlDlg::Entry() const { return dynamic_cast<CDVDMusicEntry*>(m_pEditItem); }

int CMusicEntryEditCtrlDlg::OnCreate(LPCREATESTRUCT cs)
{
    if (CDialog::OnCreate(cs) == -1) return -1;
    const RECT none = {0, 0, 0, 0};
    const DWORD face = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnSongPlay.Create(L"", face, none, this, IDC_PLAY);
    m_btnSongPause.Create(L"", face, none, this, IDC_PAUSE);
    m_btnSongStop.Create(L"", face, none, this, IDC_STOP);
    m_btnSongVolume.Create(L"", face, none, this, IDC_ENTRY_VOLUME);
    m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, none, this, IDC_POSITION);
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, none, this,
                  IDC_SONGS);
    m_list.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    const DWORD right = WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_CENTERIMAGE;
    const DWORD left = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE;
    m_stcLengthLabel.Create(L"", right, none, this, IDC_LENGTH_LABEL);
    m_stcNameLabel.Create(L"", right, none, this, IDC_NAME_LABEL);
    m_stcLengthValue.Create(L"", left, none, this, IDC_LENGTH_VALUE);
    m_stcNameValue.Create(L"", left, none, this, IDC_NAME_VALUE);
    return 0;
}

BOOL CMusicEntryEditCtrlDlg::OnInitDialog()
{
    CEditControlBaseDlg::OnInitDialog();
    ShowBGMControls(FALSE);
    const struct {
        CBmpButton* button;
        int x;
        UINT normal, on, pushed, disabled, hover, mask;
        int width, height;
    } buttons[] = {
        {&m_btnSongPlay, 22, 28241, 15552, 28242, 28244, 28243, 28245, 36, 27},
        {&m_btnSongPause, 58, 28250, 15553, 28251, 28253, 28252, 0, 36, 27},
        {&m_btnSongStop, 94, 28246, 0, 28247, 28249, 28248, 28245, 36, 27},
        {&m_btnSongVolume, 136, 15243, 0, 15246, 15244, 15245, 15242, 26, 26},
    };
    for (const auto& b : buttons) {
        b.button->MoveWindow(b.x, 0, b.width, b.height);
        b.button->LoadBitmaps(b.normal, b.on, b.pushed, 0, b.disabled, b.hover);
        if (b.mask) static_cast<CBmpMaskButton*>(b.button)->SetMaskBitmap(b.mask);
    }
    m_slider.MoveWindow(220, 3, 446, 20);
    m_slider.SetBitmaps(28314, 28320, 28318, 28321, 28319, 28325, 28315, 28316, 28317);
    m_list.MoveWindow(66, 37, 265, 110);
    m_list.InsertColumn(0, LoadText(IDS_STRIP_SONG_ORDER), LVCFMT_CENTER, 40);
    m_list.InsertColumn(1, LoadText(IDS_STRIP_SONG_NAME), LVCFMT_CENTER, 122);
    m_list.InsertColumn(2, LoadText(IDS_STRIP_SONG_LENGTH), LVCFMT_CENTER, 95);
    m_stcNameLabel.MoveWindow(403, 90, 77, 15);
    m_stcNameLabel.SetWindowText(LoadText(IDS_STRIP_SONG_NAME) + L":");
    m_stcNameValue.MoveWindow(485, 90, 170, 15);
    m_stcLengthLabel.MoveWindow(403, 106, 77, 15);
    m_stcLengthLabel.SetWindowText(LoadText(IDS_STRIP_SONG_LENGTH) + L":");
    m_stcLengthValue.MoveWindow(485, 106, 170, 15);
    if (m_pVolumeDlg && m_pVolumeDlg->m_hWnd) m_pVolumeDlg->InitLevel(15497, 15494, 15491, 15496);

    LOGFONTW font{};
    if (CFont* dialogFont = GetFont()) dialogFont->GetLogFont(&font);
    font.lfHeight = -(9 * 96 + 36) / 72;  // 9 points at 96 pixels per inch
    if (m_labelFont.CreateFontIndirect(&font))
        for (CTransparentStatic* label : {&m_stcNameLabel, &m_stcNameValue, &m_stcLengthLabel, &m_stcLengthValue}) {
            label->SetFont(&m_labelFont);
            // Light text on the player's dark panel.
            label->SetTextColor(RGB(255, 255, 255));
        }
    if (m_entryToolTip.Create(this)) {
        m_entryToolTip.AddTool(&m_btnSongPlay, LoadText(IDS_STRIP_TIP_PLAY));
        m_entryToolTip.AddTool(&m_btnSongStop, LoadText(IDS_STRIP_TIP_STOP));
        m_entryToolTip.AddTool(&m_btnSongPause, LoadText(IDS_STRIP_TIP_PAUSE));
        m_entryToolTip.AddTool(&m_btnSongVolume, LoadText(IDS_STRIP_TIP_VOLUME));
        m_entryToolTip.Activate(TRUE);
    }
    return TRUE;
}

BOOL CMusicEntryEditCtrlDlg::PreTranslateMessage(MSG* pMsg)
{
    if (SwallowedKey(pMsg)) return TRUE;
    if (m_entryToolTip.m_hWnd) m_entryToolTip.RelayEvent(pMsg);
    return CEditControlBaseDlg::PreTranslateMessage(pMsg);
}

std::vector<CDVDMusicEntry*> CMusicEntryEditCtrlDlg::SongsOf(CDVDMusicEntry* entry)
{
    std::vector<CDVDMusicEntry*> songs;
    auto* page = entry ? dynamic_cast<CDVDMenu*>(entry->GetParent()) : nullptr;
    if (!page) return songs;
    for (CDVDButton* b = page->GetFirstPageOfChain()->GetButton(0); b && songs.size() < 100000; b = b->m_pNext)
        if (auto* song = dynamic_cast<CDVDMusicEntry*>(b)) songs.push_back(song);
    return songs;
}

CString CMusicEntryEditCtrlDlg::FormatTenths(int tenths)
{
    const int seconds = tenths / 10;
    CString text;
    text.Format(L"%02d : %02d : %02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return text;
}

void CMusicEntryEditCtrlDlg::UpdateShownTime()
{
    const int seconds = m_slider.GetPos() / 10;
    m_nHours = seconds / 3600;
    m_nMinutes = seconds % 3600 / 60;
    m_nSeconds = seconds % 60;
    InvalidateRect(&kTimeRect, FALSE);
}

void CMusicEntryEditCtrlDlg::SetEditItem(CDVDMenu* item, BOOL recalc)
{
    auto* entry = dynamic_cast<CDVDMusicEntry*>(item);
    if (entry) {
        m_stcNameValue.ShowWindow(SW_HIDE);
        m_stcLengthValue.ShowWindow(SW_HIDE);
        const int tenths = static_cast<int>(entry->m_music.GetDuration() / 1000000);
        m_slider.SetRange(0, tenths, FALSE);
        UpdateShownTime();
        m_stcNameValue.SetWindowText(NameOf(entry->GetMusicFilePath()));
        m_stcLengthValue.SetWindowText(FormatTenths(m_slider.GetRangeMax()));

        CDVDMusicEntry* before = Entry();
        auto firstPage = [](CDVDMusicEntry* e) {
            auto* page = dynamic_cast<CDVDMenu*>(e->GetParent());
            return page ? page->GetFirstPageOfChain() : nullptr;
        };
        if (before && firstPage(before) != firstPage(entry)) m_bListStale = TRUE;
        const std::vector<CDVDMusicEntry*> songs = SongsOf(entry);
        for (size_t i = 0; i < songs.size(); ++i)
            if (songs[i] == entry) m_nListRow = static_cast<int>(i);
        if (m_bListStale) {
            m_list.DeleteAllItems();
            for (size_t i = 0; i < songs.size(); ++i) {
                CString number;
                number.Format(L"%d", static_cast<int>(i) + 1);
                const int row = static_cast<int>(i);
                m_list.InsertItem(row, number);
                CDVDText* title = songs[i]->GetText(0);
                m_list.SetItemText(row, 1, title ? title->m_strText : CString());
                m_list.SetItemText(row, 2, songs[i]->FormatLength());
            }
            m_bListStale = FALSE;
        }
        SyncListSelection();
    }
    m_stcNameValue.ShowWindow(SW_SHOW);
    m_stcLengthValue.ShowWindow(SW_SHOW);
    CEditControlBaseDlg::SetEditItem(item, recalc);
    // The entry has no background-music controls of its own.
    ShowBGMControls(FALSE);
}

void CMusicEntryEditCtrlDlg::SyncListSelection()
{
    m_list.m_bSelectNotify = FALSE;
    m_list.SetItemState(m_nListRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.m_bSelectNotify = TRUE;
    m_list.EnsureVisible(m_nListRow, FALSE);
}

void CMusicEntryEditCtrlDlg::SetEntryTitle(int row, LPCWSTR text)
{
    if (m_list.m_hWnd) m_list.SetItemText(row, 1, text ? text : L"");
}

void CMusicEntryEditCtrlDlg::Play(BOOL waitCursor)
{
    std::unique_ptr<CWaitCursor> wait(waitCursor ? new CWaitCursor : nullptr);
    m_btnSongPause.SetOnState(FALSE);
    m_btnSongPlay.SetOnState(TRUE);
    if (CDVDMusicEntry* entry = Entry()) {
        entry->OpenBGM();
        entry->m_music.Seek(static_cast<int64_t>(m_slider.GetPos()) * 1000000);
        entry->PlayBGM();
    }
    SetTimer(kPlayTimer, 100, nullptr);
    m_bPlaying = TRUE;
}

void CMusicEntryEditCtrlDlg::OnBnClickedPause()
{
    if (!m_btnSongPlay.GetOnState()) {
        m_btnSongPause.SetOnState(FALSE);
        return;
    }
    KillTimer(kPlayTimer);
    if (CDVDMusicEntry* entry = Entry()) entry->HaltBGM();
    m_btnSongPlay.SetOnState(FALSE);
    m_btnSongPause.SetOnState(TRUE);
    m_bPlaying = FALSE;
}

void CMusicEntryEditCtrlDlg::OnBnClickedSongStop()
{
    CWaitCursor wait;
    StopBGM();
}

void CMusicEntryEditCtrlDlg::StopBGM()
{
    m_btnSongPlay.SetOnState(FALSE);
    m_btnSongPause.SetOnState(FALSE);
    if (m_hWnd) KillTimer(kPlayTimer);
    if (CDVDMusicEntry* entry = Entry()) {
        entry->StopBGM();
        m_slider.SetPos(static_cast<int>(entry->m_music.GetPosition() / 1000000));
        m_slider.Invalidate(FALSE);
        UpdateShownTime();
        entry->CloseBGM();
        m_bPlaying = FALSE;
    }
}

void CMusicEntryEditCtrlDlg::OnTimer(UINT_PTR id)
{
    if (id != kPlayTimer) {
        CDialog::OnTimer(id);
        return;
    }
    CDVDMusicEntry* entry = Entry();
    if (!entry) return;
    m_slider.SetPos(static_cast<int>(entry->m_music.GetPosition() / 1000000));
    UpdateShownTime();
    if (m_slider.GetPos() >= m_slider.GetRangeMax()) StopBGM();
    m_slider.Invalidate(FALSE);
}

void CMusicEntryEditCtrlDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (bar && bar->m_hWnd == m_slider.m_hWnd) {
        CDVDMusicEntry* entry = Entry();
        if (code == SB_THUMBTRACK) {
            if (m_bPlaying) {
                m_bResume = TRUE;
                StopBGM();
                m_slider.SetPos(static_cast<int>(pos));
            }
        } else if (code != SB_THUMBPOSITION) {
            if (entry) entry->m_music.Seek(static_cast<int64_t>(m_slider.GetPos()) * 1000000);
            if (m_bResume) {
                Play(FALSE);
                m_bResume = FALSE;
            }
        }
        m_slider.Invalidate(FALSE);
        UpdateShownTime();
    }
    CDialog::OnHScroll(code, pos, bar);
}

void CMusicEntryEditCtrlDlg::OnBnClickedSongVolume()
{
    if (!m_pVolumeDlg || !m_pVolumeDlg->m_hWnd) return;
    CRect rect;
    GetWindowRect(&rect);
    m_pVolumeDlg->MoveWindow(rect.left + 149, rect.top + 26, 20, 82);
    m_pVolumeDlg->EnableWindow(TRUE);
    m_pVolumeDlg->ShowWindow(SW_SHOW);
}

LRESULT CMusicEntryEditCtrlDlg::OnSelectListItem(WPARAM now, LPARAM before)
{
    if (!m_list.IsWindowVisible()) return 0;
    CDVDMusicEntry* current = Entry();
    const std::vector<CDVDMusicEntry*> songs = SongsOf(current);
    const auto row = static_cast<size_t>(now), oldRow = static_cast<size_t>(before);
    CDVDMusicEntry* next = row < songs.size() ? songs[row] : nullptr;
    if (!next) return 0;
    CDVDMusicEntry* old = oldRow < songs.size() ? songs[oldRow] : current;
    m_nListRow = static_cast<int>(row);
    CWnd* parent = GetParent();
    const LRESULT answer = parent ? parent->SendMessage(UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(next),
                                                        reinterpret_cast<LPARAM>(old))
                                  : 0;
    if (!answer) {
        for (size_t i = 0; i < songs.size(); ++i)
            if (songs[i] == Entry()) m_nListRow = static_cast<int>(i);
        SyncListSelection();
    }
    return 0;
}

BOOL CMusicEntryEditCtrlDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    TileColumns(pDC, 15821, client.Width(), 152);
    DrawBitmapId(pDC, 15596, 394, 37, 272, 112);
    DrawBitmapId(pDC, 28284, 18, 38, 44, 38);
    DrawBitmapId(pDC, 15218, 340, 38, 52, 36);
    return TRUE;
}

void CMusicEntryEditCtrlDlg::OnPaint()
{
    CPaintDC dc(this);
    CDrawDigitalNumber digits(0);
    if (!digits.LoadStrip(15803, 7, 17)) return;
    digits.DrawTimeCode(&dc, kTimeRect.left, kTimeRect.top, kTimeRect.right, kTimeRect.bottom, 0, 0, m_nHours,
                        m_nMinutes, m_nSeconds, 0, FALSE);
}
