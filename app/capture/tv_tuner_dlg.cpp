// The TV tuner panel (see tv_tuner_dlg.h).
#include "app/capture/tv_tuner_dlg.h"

#include "app/dialogs/message_dlg.h"
#include "app/resources/resource_ids.h"
#include "app/ui/digit_display.h"
#include "platform/gui/user/accessible.h"

namespace {

// Ties the string resource of a country's name to the code that is passed to the capture graph.
struct Country {
    UINT text;
    long code;
};
// The combo box is filled in this order and its selection is used directly as an index into this
// table, so the list must stay unsorted and both must keep the same order.
constexpr Country kCountryTable[CTVTunerDialog::kCountries] = {
    {IDS_TUNER_JAPAN, 81},  {IDS_TUNER_USA, 1},    {IDS_TUNER_FRANCE, 33},
    {IDS_TUNER_GERMANY, 49}, {IDS_TUNER_ITALY, 39}, {IDS_TUNER_SPAIN, 34},
    {IDS_TUNER_CHINA, 86},  {IDS_TUNER_KOREA, 82}, {IDS_TUNER_TAIWAN, 886},
};

CString Text(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

// A missing or empty list, or a current channel that is not in it, falls through to the plain step
// at the end.
long StepTunerChannel(long current, const CArray<int, int>* searched, bool up)
{
    if (searched && searched->GetSize() > 0) {
        const INT_PTR count = searched->GetSize();
        for (INT_PTR i = 0; i < count; ++i) {
            if (searched->GetAt(i) != current)
                continue;
            // Adding count before subtracting keeps the dividend from going negative. With three
            // channels, down from index 0 gives (0 + 3 - 1) % 3 = 2, the last one, and up from
            // index 2 gives 3 % 3 = 0.
            const INT_PTR next = up ? (i + 1) % count : (i + count - 1) % count;
            return searched->GetAt(next);
        }
    }
    return up ? current + 1 : current - 1;
}

BEGIN_MESSAGE_MAP(CTVTunerDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_COMMAND_RANGE(IDC_TUNER_CH1, IDC_TUNER_CH12, &CTVTunerDialog::OnChannelButton)
    ON_BN_CLICKED(IDC_TUNER_CH_UP, &CTVTunerDialog::OnChannelUp)
    ON_BN_CLICKED(IDC_TUNER_CH_DOWN, &CTVTunerDialog::OnChannelDown)
    ON_BN_CLICKED(IDC_TUNER_VOL_UP, &CTVTunerDialog::OnVolumeUp)
    ON_BN_CLICKED(IDC_TUNER_VOL_DOWN, &CTVTunerDialog::OnVolumeDown)
    ON_BN_CLICKED(IDC_TUNER_AUTO_SEARCH, &CTVTunerDialog::OnAutoSearch)
    ON_CBN_SELCHANGE(IDC_TUNER_COUNTRY, &CTVTunerDialog::OnCountryChange)
END_MESSAGE_MAP()

CTVTunerDialog::CTVTunerDialog() : CDialog(IDD_TV_TUNER) {}

// The search panel was created with this dialog as its parent, so it is closed first; destroying
// the dialog's window would take the panel's window with it. The dialog's own window goes here,
// while the member controls still exist.
CTVTunerDialog::~CTVTunerDialog()
{
    CloseSearchPanel();
    if (GetSafeHwnd())
        DestroyWindow();
}

// A combo box without a selection reports -1, which lands outside the range and comes back as -1;
// OnCountryChange then drops it.
long CTVTunerDialog::CountryCode(int index)
{
    return index >= 0 && index < kCountries ? kCountryTable[index].code : -1;
}

BOOL CTVTunerDialog::Create(CWnd* pParent)
{
    m_pParentWnd = pParent;
    return CDialog::Create(IDD_TV_TUNER, pParent);
}

void CTVTunerDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TUNER_CHANNEL_CAPTION, m_stcChannelCaption);
    DDX_Control(pDX, IDC_TUNER_COUNTRY, m_cmbCountry);
    DDX_Control(pDX, IDC_TUNER_AUTO_SEARCH, m_btnAutoSearch);
    DDX_Control(pDX, IDC_TUNER_VOL_UP, m_btnVolumeUp);
    DDX_Control(pDX, IDC_TUNER_VOL_DOWN, m_btnVolumeDown);
    // Relies on the twelve channel ids being consecutive, as do the command range in the message
    // map and the subtraction in OnChannelButton.
    for (int i = 0; i < kChannelButtons; ++i)
        DDX_Control(pDX, IDC_TUNER_CH1 + i, m_btnChannel[i]);
    DDX_Control(pDX, IDC_TUNER_CH_UP, m_btnChannelUp);
    DDX_Control(pDX, IDC_TUNER_CH_DOWN, m_btnChannelDown);
}

BOOL CTVTunerDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_nChannel = 0;
    m_stcChannelCaption.ShowWindow(SW_HIDE);
    for (UINT id : {UINT(IDC_TUNER_VOLUME_LABEL), UINT(IDC_TUNER_CHANNEL_LABEL)})
        if (CWnd* label = GetDlgItem(id))
            label->ShowWindow(SW_HIDE);

    // The channel buttons form a grid of three columns and four rows, filled row by row: button 5
    // has column 4 % 3 = 1 and row 4 / 3 = 1, so it sits at (121, 224).
    static const int xs[3] = {50, 121, 192};
    static const int ys[4] = {170, 224, 278, 332};
    for (int n = 1; n <= kChannelButtons; ++n) {
        CBmpMaskButton& button = m_btnChannel[n - 1];
        button.MoveWindow(xs[(n - 1) % 3], ys[(n - 1) / 3], 68, 54);
        // Button 1 has its pictures at 28006; from button 2 on, each takes four consecutive ids
        // starting at 28011, so button 3 starts at 28015. The last two pictures are passed in
        // reverse order, as for the other buttons below.
        const UINT first = n == 1 ? 28006u : 28011u + 4u * static_cast<UINT>(n - 2);
        button.LoadBitmaps(first, 0, first + 1, 0, first + 3, first + 2);
        // The face shows the number alone; a screen reader says what it chooses.
        plat::gui::SetWindowAccessibleName(button.m_hWnd, L"チャンネル " + std::to_wstring(n));
    }
    m_btnChannelUp.MoveWindow(62, 422, 42, 36);
    m_btnChannelDown.MoveWindow(108, 422, 42, 36);
    m_btnVolumeUp.MoveWindow(164, 422, 42, 36);
    m_btnVolumeDown.MoveWindow(210, 422, 42, 36);
    for (CBmpMaskButton* up : {&m_btnChannelUp, &m_btnVolumeUp}) {
        up->LoadBitmaps(28055, 0, 28056, 0, 28058, 28057);
        up->SetMaskBitmap(28059);
    }
    for (CBmpMaskButton* down : {&m_btnChannelDown, &m_btnVolumeDown}) {
        down->LoadBitmaps(28060, 0, 28061, 0, 28063, 28062);
        down->SetMaskBitmap(28064);
    }
    // Its face (100 x 46) stands clear of the owner's start button to its right, and 4 pixels
    // above the owner's encode-settings button below it (at 583 its face touched that one's).
    m_btnAutoSearch.MoveWindow(43, 579, 100, 46);
    m_btnAutoSearch.LoadBitmaps(28075, 0, 28076, 0, 28078, 28077);
    m_btnAutoSearch.SetMaskBitmap(28079);

    m_cmbCountry.MoveWindow(48, 552, 212, 20);
    for (const Country& country : kCountryTable)
        m_cmbCountry.AddString(Text(country.text));
    m_cmbCountry.SetCurSel(0);
    plat::gui::SetWindowAccessibleName(m_cmbCountry.m_hWnd, L"国・地域");

    m_nVolumeStep = 0;
    WORD level = 0;
    // The system level is cut down to a whole step: 40000 / 6553 gives step 6, kept as level
    // 39318, while the full 65535 gives step 10. If the level cannot be read, the panel starts at
    // step 0 and sets no volume.
    if (GetSpeakerVolume(&level)) {
        m_nVolumeStep = level / kVolumeUnit;
        m_volume.SetSpeakerVolume(level);
    }
    m_nVolumeLevel = static_cast<WORD>(m_nVolumeStep * kVolumeUnit);

    if (m_tooltip.Create(this)) {
        m_tooltip.AddTool(&m_btnAutoSearch, Text(IDS_TUNER_TIP_AUTO));
        m_tooltip.AddTool(&m_btnChannelUp, Text(IDS_TUNER_TIP_NEXT));
        m_tooltip.AddTool(&m_btnChannelDown, Text(IDS_TUNER_TIP_PREVIOUS));
        m_tooltip.AddTool(&m_btnVolumeUp, Text(IDS_PREVIEW_TIP_VOLUME_UP));
        m_tooltip.AddTool(&m_btnVolumeDown, Text(IDS_PREVIEW_TIP_VOLUME_DOWN));
    }
    m_pSearchPanel = nullptr;
    return TRUE;
}

// Only the display changes here: selecting an entry by code sends no CBN_SELCHANGE, so
// OnCountryChange does not run, and no tuning command is issued.
void CTVTunerDialog::SetCountryAndChannel(long channel, long countryCode)
{
    for (int i = 0; i < kCountries; ++i) {
        if (kCountryTable[i].code == countryCode) {
            m_cmbCountry.SetCurSel(i);
            break;
        }
    }
    m_nChannel = channel;
    RedrawFigures();
}

void CTVTunerDialog::EnableControls(BOOL enable)
{
    for (auto& button : m_btnChannel)
        button.EnableWindow(enable);
    for (CWnd* w : {static_cast<CWnd*>(&m_btnChannelUp), static_cast<CWnd*>(&m_btnChannelDown),
                    static_cast<CWnd*>(&m_btnVolumeUp), static_cast<CWnd*>(&m_btnVolumeDown),
                    static_cast<CWnd*>(&m_btnAutoSearch), static_cast<CWnd*>(&m_cmbCountry)})
        w->EnableWindow(enable);
    // Enabling puts the panel's own step back on the loudspeaker, replacing a level set elsewhere
    // in the meantime; disabling leaves the volume alone.
    if (enable) {
        m_volume.SetSpeakerVolume(static_cast<WORD>(m_nVolumeStep * kVolumeUnit));
        RedrawFigures();
    }
}

// Has an effect only after OnAutoSearch has made the panel.
void CTVTunerDialog::ShowSearchProgress(long channel, BOOL hideAfter)
{
    if (!m_pSearchPanel)
        return;
    CString line;
    line.Format(Text(IDS_TUNER_SEARCH_CHANNEL), static_cast<int>(channel));
    m_pSearchPanel->SetText(Text(IDS_TUNER_SEARCHING) + line);
    m_pSearchPanel->ShowWindow(SW_SHOW);
    // Leaves the last channel readable for a moment; the calling thread is blocked for those 200
    // ms. The panel is only hidden, so the next search can reuse it.
    if (hideAfter) {
        ::Sleep(200);
        m_pSearchPanel->ShowWindow(SW_HIDE);
    }
}

// Clearing the pointer makes a repeated call return at once and lets OnAutoSearch build a new
// panel. The handle test covers a panel object whose window is already gone.
void CTVTunerDialog::CloseSearchPanel()
{
    if (!m_pSearchPanel)
        return;
    if (m_pSearchPanel->GetSafeHwnd()) {
        m_pSearchPanel->ShowWindow(SW_HIDE);
        m_pSearchPanel->DestroyWindow();
    }
    delete m_pSearchPanel;
    m_pSearchPanel = nullptr;
}

void CTVTunerDialog::OnChannelButton(UINT id)
{
    if (!m_pTimer)
        return;
    // The id's distance from the first button gives the channel: the fifth button is IDC_TUNER_CH1
    // + 4, hence channel 5.
    const long channel = static_cast<long>(id - IDC_TUNER_CH1 + 1);
    // The channel is stored before the command is set, so that the state machine finds the new
    // value when it acts on the command. StepChannel keeps the same order.
    m_pTimer->SetTunerChannel(channel);
    m_nChannel = channel;
    RedrawFigures();
    m_pTimer->SetCommand(CAPTURE_CMD_SET_CHANNEL);
}

// Steps from the channel the graph reports, not from m_nChannel, which may only be what the panel
// last showed. If the graph cannot tell, nothing changes.
void CTVTunerDialog::StepChannel(bool up)
{
    if (!m_pTimer || !m_pTimer->GetGraph())
        return;
    long current = 0;
    if (!m_pTimer->GetGraph()->GetChannel(&current))
        return;
    // Without the valid flag the searched list is ignored and the step is plainly one up or down.
    const CArray<int, int>* searched = m_pTimer->m_bChannelListValid ? &m_pTimer->m_channelList : nullptr;
    const long next = StepTunerChannel(current, searched, up);
    m_nChannel = next;
    RedrawFigures();
    m_pTimer->SetTunerChannel(next);
    m_pTimer->SetCommand(CAPTURE_CMD_SET_CHANNEL);
}

void CTVTunerDialog::OnChannelUp() { StepChannel(true); }
void CTVTunerDialog::OnChannelDown() { StepChannel(false); }

// Both volume buttons change the step first and then come here, so that level, loudspeaker and bar
// follow the same step.
void CTVTunerDialog::ApplyVolume()
{
    m_nVolumeLevel = static_cast<WORD>(m_nVolumeStep * kVolumeUnit);
    m_volume.SetSpeakerVolume(m_nVolumeLevel);
    RedrawFigures();
}

void CTVTunerDialog::OnVolumeUp()
{
    // Step 10 is the top: 10 * 6553 = 65530 still fits a WORD, while step 11 would give 72083 and
    // be cut to 6547, nearly silent.
    if (m_nVolumeStep > 9)
        return;
    ++m_nVolumeStep;
    ApplyVolume();
}

void CTVTunerDialog::OnVolumeDown()
{
    if (m_nVolumeStep <= 0)
        return;
    --m_nVolumeStep;
    ApplyVolume();
}

void CTVTunerDialog::OnCountryChange()
{
    if (!m_pTimer || !m_pTimer->GetGraph())
        return;
    const long code = CountryCode(m_cmbCountry.GetCurSel());
    if (code > 0)
        m_pTimer->GetGraph()->SetCountryCode(code);
}

void CTVTunerDialog::OnAutoSearch()
{
    if (ShowMessageDlgId(IDS_TUNER_SEARCH_QUESTION, MB_OKCANCEL) != IDOK)
        return;
    if (!m_pSearchPanel) {
        m_pSearchPanel = new CStrMessageDlg(Text(IDS_TUNER_SEARCHING));
        // A panel that cannot be created is dropped and the search goes on without a progress
        // display, since the later uses test the pointer.
        if (!m_pSearchPanel->Create(this)) {
            delete m_pSearchPanel;
            m_pSearchPanel = nullptr;
        }
    }
    if (m_pSearchPanel)
        m_pSearchPanel->ShowWindow(SW_SHOW);
    if (m_pTimer)
        m_pTimer->StartAutoTune();
}

// Draws straight onto the window instead of invalidating it. Before the window exists it does
// nothing; the stored values are then drawn by the first OnEraseBkgnd.
void CTVTunerDialog::RedrawFigures()
{
    if (!GetSafeHwnd())
        return;
    CClientDC dc(this);
    DrawChannel(&dc);
    DrawVolume(&dc);
}

void CTVTunerDialog::DrawChannel(CDC* dc)
{
    CDrawDigitalNumber drawer(1);
    drawer.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_BITMAP;
    drawer.m_nBackgroundBitmap = IDB_TUNER_CHANNEL_BACK;
    drawer.DrawNumber(dc, 156, 84, 198, 115, 6, static_cast<int>(m_nChannel), 2);
}

void CTVTunerDialog::DrawVolume(CDC* dc)
{
    CBitmap bar;
    // The eleven bar pictures need consecutive ids, one per step: step 4 loads
    // IDB_TUNER_VOLUME_BAR0 + 4. The clamp keeps the id within that run.
    if (!bar.LoadBitmap(IDB_TUNER_VOLUME_BAR0 + static_cast<UINT>(std::clamp(m_nVolumeStep, 0, 10))))
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&bar);
    dc->BitBlt(128, 125, 98, 8, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

// Paints the whole panel, figures included, and returns TRUE so that Windows does not erase over
// it.
BOOL CTVTunerDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(0xF4, 0xF4, 0xF2));
    const struct {
        UINT id;
        int x, y, w, h;
    } pictures[] = {{IDB_TUNER_DISPLAY, 49, 60, 213, 97},
                    {IDB_TUNER_CHANNEL_CAPTION, 76, 406, 60, 12},
                    {IDB_TUNER_VOLUME_CAPTION, 181, 407, 54, 12}};
    for (const auto& p : pictures) {
        CBitmap bitmap;
        if (!bitmap.LoadBitmap(p.id))
            continue;
        CDC memory;
        memory.CreateCompatibleDC(pDC);
        CBitmap* old = memory.SelectObject(&bitmap);
        pDC->BitBlt(p.x, p.y, p.w, p.h, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    // The figures come last because the display picture, spanning (49, 60) to (262, 157), covers
    // the places of both the digits and the bar.
    DrawChannel(pDC);
    DrawVolume(pDC);
    return TRUE;
}

// Lets the user drag the window two levels up by the panel's empty area: that window is told its
// caption was pressed. The message carries screen coordinates, hence the conversion.
void CTVTunerDialog::OnLButtonDown(UINT, CPoint point)
{
    CWnd* parent = GetParent();
    CWnd* top = parent ? parent->GetParent() : nullptr;
    if (top) {
        CPoint screen = point;
        ClientToScreen(&screen);
        top->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    Default();
}

BOOL CTVTunerDialog::PreTranslateMessage(MSG* pMsg)
{
    // Relayed before the key test, so that the tool tip also sees the keys swallowed below.
    if (m_tooltip.GetSafeHwnd())
        m_tooltip.RelayEvent(pMsg);
    // Enter and Esc would otherwise reach the dialog's default OK and Cancel handling and close
    // the panel, and Space would press the focused button.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}
