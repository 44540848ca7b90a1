/*
 * Shows and edits the settings of the movie title being edited: its own audio file, transition and
 * fades, display setting, field order and filters. OnInitDialog dresses and places the controls
 * once; SetTitle then binds them to a title and can run again for the next one. Handlers write a
 * change into the movie data or the title's first page, and most then tell the edit window by a
 * sent message, so the data has to be stored before the message goes out. Playback locks most
 * controls, and several handlers also test for it themselves. CMovieFilterSource at the end gives
 * the filter tools access to the same movie.
 */
#include "app/movie/editor/movie_setting_dlg.h"

#include <cstring>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movie_edit_common.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/movie/timeline/moviedat.h"
#include "app/pictures/filter_dialogs.h"
#include "app/resources/resource_ids.h"
#include "app/ui/side_pane_face.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxdlgs.h"
#include "platform/gui/user/accessible.h"

namespace {

CString LoadText(UINT id)
{
    // A string missing from the resources gives an empty text, so callers need no failure path.
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The transitions the combo offers: which installed flag brings each in, its text and value.
struct TransitionRow {
    // Index into the six flags that FillTransitions asks for, not a bit mask. Fade and flash both
    // use flag 0, so they are offered or left out together.
    int flag;
    UINT text;
    int value;
};
constexpr TransitionRow kTransitionRows[] = {
    {0, IDS_MSET_FADE, CMovieSettingDialog::kFade},         {0, IDS_MSET_FLASH, CMovieSettingDialog::kFlash},
    {1, IDS_MSET_PIXELATE, CMovieSettingDialog::kPixelate}, {2, IDS_MSET_SLIDE, CMovieSettingDialog::kSlide},
    {3, IDS_MSET_STRETCH, CMovieSettingDialog::kStretch},   {4, IDS_MSET_RANDOM_BARS, CMovieSettingDialog::kRandomBars},
};

// The extensions the audio file dialog lists, in order.
const wchar_t* const kSoundExtensions[] = {L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"};

// The check-box faces of the own-audio and fade toggles (off set, then on set).
constexpr UINT kCheckOff = 15313, kCheckOn = 15314, kCheckOffDisabled = 15544, kCheckOnDisabled = 15551,
               kCheckMask = 15312;
// The file button's faces and shape.
constexpr UINT kBrowseNormal = 28002, kBrowsePushed = 28003, kBrowseDisabled = 15535, kBrowseHover = 28004,
               kBrowseMask = 28005;

// The name and extension of a path.
CString FileNameOf(const CString& path)
{
    // ReverseFind gives -1 when the character is absent, so the larger result is the last
    // separator of either kind. For D:\a/b.wav the finds are 2 and 4, and Mid(5) leaves b.wav;
    // with no separator the whole text is returned.
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return slash >= 0 ? path.Mid(slash + 1) : path;
}

}  // namespace

// Both queries are shared by every instance of the dialog. An empty one means that CBaseTimeline
// is asked instead.
CMovieSettingDialog::TransitionQuery CMovieSettingDialog::s_transitionQuery;
CMovieSettingDialog::EffectFilterQuery CMovieSettingDialog::s_effectFilterQuery;

BEGIN_MESSAGE_MAP(CMovieSettingDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_BN_CLICKED(IDC_MSET_OWN_AUDIO, &CMovieSettingDialog::OnOwnAudioClicked)
    ON_BN_CLICKED(IDC_MSET_AUDIO_BROWSE, &CMovieSettingDialog::OnAudioFileClicked)
    ON_CBN_SELCHANGE(IDC_MSET_TRANSITION, &CMovieSettingDialog::OnTransitionChanged)
    ON_BN_CLICKED(IDC_MSET_FADE_IN, &CMovieSettingDialog::OnFadeInClicked)
    ON_BN_CLICKED(IDC_MSET_FADE_OUT, &CMovieSettingDialog::OnFadeOutClicked)
    ON_BN_CLICKED(IDC_MSET_DISPLAY_CROP, &CMovieSettingDialog::OnDisplay0)
    ON_BN_CLICKED(IDC_MSET_DISPLAY_FIT, &CMovieSettingDialog::OnDisplay1)
    ON_BN_CLICKED(IDC_MSET_DISPLAY_FILL, &CMovieSettingDialog::OnDisplay2)
    ON_BN_CLICKED(IDC_MSET_DISPLAY_STRETCH, &CMovieSettingDialog::OnDisplay3)
    ON_BN_CLICKED(IDC_MSET_FIELD_ORDER, &CMovieSettingDialog::OnFieldOrderClicked)
    ON_BN_CLICKED(IDC_MSET_HIDDEN_TOGGLE, &CMovieSettingDialog::OnHiddenClicked)
    ON_BN_CLICKED(IDC_MSET_FIT_TO_AUDIO, &CMovieSettingDialog::OnFitToAudioClicked)
    ON_BN_CLICKED(IDC_MSET_FILTER_UP, &CMovieSettingDialog::OnFilterUp)
    ON_BN_CLICKED(IDC_MSET_FILTER_DOWN, &CMovieSettingDialog::OnFilterDown)
    ON_BN_CLICKED(IDC_MSET_FILTER_SETTINGS, &CMovieSettingDialog::OnFilterSettings)
    ON_NOTIFY(NM_DBLCLK, IDC_MSET_FILTER_LIST, &CMovieSettingDialog::OnFilterListDblClk)
    ON_REGISTERED_MESSAGE(UWM_PARAM_ACTION_MESSAGE, &CMovieSettingDialog::OnParamAction)
    ON_REGISTERED_MESSAGE(UWM_OK_CANCEL_MESSAGE, &CMovieSettingDialog::OnOkCancel)
    ON_REGISTERED_MESSAGE(UWM_VGHOST_SET_PARAM, &CMovieSettingDialog::OnVGhostSetParam)
    ON_REGISTERED_MESSAGE(UWM_FILTER_LIST_CHANGE, &CMovieSettingDialog::OnFilterListChange)
END_MESSAGE_MAP()

CMovieSettingDialog::CMovieSettingDialog(CWnd* pParent) : CDialog(IDD_MOVIE_SETTING_DLG, pParent), m_pParent(pParent) {}

CMovieSettingDialog::~CMovieSettingDialog()
{
    // The window has to go while this object is still whole: its controls are members, and the
    // combo's items point into m_transitionValues, which is cleared last.
    if (m_hWnd) DestroyWindow();
    // The filter dialogs were children of this window and are gone with it.
    for (auto& dialog : m_filterDialogs) dialog.reset();
    m_transitionValues.clear();
}

BOOL CMovieSettingDialog::Create(CWnd* parent)
{
    // Stored before the window is made, because CDialog::Create runs OnInitDialog before it
    // returns. The key handlers later forward to this pointer.
    m_pParent = parent;
    return CDialog::Create(IDD_MOVIE_SETTING_DLG, parent);
}

// Hands back the query that was set before, so that a caller can restore it. The combo is filled
// from OnInitDialog, so a query has to be set before Create to shape that list.
CMovieSettingDialog::TransitionQuery CMovieSettingDialog::SetTransitionQuery(TransitionQuery query)
{
    TransitionQuery old = std::move(s_transitionQuery);
    s_transitionQuery = std::move(query);
    return old;
}

CMovieSettingDialog::EffectFilterQuery CMovieSettingDialog::SetEffectFilterQuery(EffectFilterQuery query)
{
    EffectFilterQuery old = std::move(s_effectFilterQuery);
    s_effectFilterQuery = std::move(query);
    return old;
}

// Asked afresh at each call, so a query set later counts from the next call on, unlike the
// transitions, which are read when the combo is filled.
BOOL CMovieSettingDialog::EffectFilterInstalled() const
{
    return s_effectFilterQuery ? s_effectFilterQuery() : CBaseTimeline::IsEffectFilterInstalled();
}

void CMovieSettingDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MSET_AUDIO_HEADER, m_stcAudioHeader);
    DDX_Control(pDX, IDC_MSET_OWN_AUDIO, m_btnOwnAudio);
    DDX_Control(pDX, IDC_MSET_OWN_AUDIO_LABEL, m_stcOwnAudio);
    DDX_Control(pDX, IDC_MSET_FILE_LABEL, m_stcFileName);
    DDX_Control(pDX, IDC_MSET_AUDIO_FILE, m_edtAudioFile);
    DDX_Control(pDX, IDC_MSET_AUDIO_BROWSE, m_btnAudioFile);
    DDX_Control(pDX, IDC_MSET_FIT_TO_AUDIO, m_chkFitToAudio);
    DDX_Control(pDX, IDC_MSET_PICTURE_HEADER, m_stcPictureHeader);
    DDX_Control(pDX, IDC_MSET_EFFECT_BOX, m_stcEffectBox);
    DDX_Control(pDX, IDC_MSET_TRANSITION, m_cmbTransition);
    DDX_Control(pDX, IDC_MSET_FADE_IN, m_btnFadeIn);
    DDX_Control(pDX, IDC_MSET_FADE_IN_LABEL, m_stcFadeIn);
    DDX_Control(pDX, IDC_MSET_FADE_OUT, m_btnFadeOut);
    DDX_Control(pDX, IDC_MSET_FADE_OUT_LABEL, m_stcFadeOut);
    DDX_Control(pDX, IDC_MSET_CLIP_BOX, m_stcClipBox);
    // The index in m_btnDisplay is the display setting itself: 0 crop, 1 fit, 2 fill, 3 stretch.
    // SetupSkin adds the buttons to the group in this order and the handlers pass the same
    // numbers, so the order must not change.
    DDX_Control(pDX, IDC_MSET_DISPLAY_CROP, m_btnDisplay[0]);
    DDX_Control(pDX, IDC_MSET_DISPLAY_FIT, m_btnDisplay[1]);
    DDX_Control(pDX, IDC_MSET_DISPLAY_FILL, m_btnDisplay[2]);
    DDX_Control(pDX, IDC_MSET_DISPLAY_STRETCH, m_btnDisplay[3]);
    DDX_Control(pDX, IDC_MSET_FIELD_BOX, m_stcFieldOrderBox);
    DDX_Control(pDX, IDC_MSET_TOP_LABEL, m_stcTop);
    DDX_Control(pDX, IDC_MSET_BOTTOM_LABEL, m_stcBottom);
    DDX_Control(pDX, IDC_MSET_FIELD_ORDER, m_btnFieldOrder);
    DDX_Control(pDX, IDC_MSET_HIDDEN_TOGGLE, m_btnHidden);
    DDX_Control(pDX, IDC_MSET_FILTER_BOX, m_stcFilterBox);
    DDX_Control(pDX, IDC_MSET_FILTER_LIST, m_lstFilters);
    DDX_Control(pDX, IDC_MSET_FILTER_UP, m_btnFilterUp);
    DDX_Control(pDX, IDC_MSET_FILTER_DOWN, m_btnFilterDown);
    DDX_Control(pDX, IDC_MSET_FILTER_SETTINGS, m_btnFilterSettings);
}

BOOL CMovieSettingDialog::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members to their windows. The
    // steps below work on those windows and so have to follow it.
    CDialog::OnInitDialog();
    SetupSkin();
    PlaceControls();
    FillTransitions();
    // Fit is shown until SetTitle selects the movie's own setting.
    m_displayGroup.SelectButton(1);
    // Hidden but still attached: SetTitle goes on setting the check from the movie data.
    m_chkFitToAudio.ShowWindow(SW_HIDE);
    m_btnHidden.ShowWindow(SW_HIDE);
    InitFilterControls();
    SetupToolTips();
    // A filter dialog opens over the controls: they leave its place alone when they repaint.
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        child->ModifyStyle(0, WS_CLIPSIBLINGS);
    return TRUE;
}

void CMovieSettingDialog::SetupSkin()
{
    for (CBmpToggleButton* toggle : {&m_btnOwnAudio, &m_btnFadeIn, &m_btnFadeOut, &m_btnHidden})
        toggle->SetToggleBitmaps(kCheckOff, 0, kCheckOff, 0, kCheckOffDisabled, 0, kCheckMask, kCheckOn, 0, kCheckOn, 0,
                                 kCheckOnDisabled, 0, kCheckMask);
    // Off shows the top-field face and on the bottom-field face, which matches SetTitle, where a
    // field order other than 0 sets the toggle.
    m_btnFieldOrder.SetToggleBitmaps(IDB_MSET_FIELD_TOP, 0, IDB_MSET_FIELD_TOP, 0, IDB_MSET_FIELD_TOP_DISABLED, 0,
                                     IDB_MSET_FIELD_MASK, IDB_MSET_FIELD_BOTTOM, 0, IDB_MSET_FIELD_BOTTOM, 0,
                                     IDB_MSET_FIELD_BOTTOM_DISABLED, 0, IDB_MSET_FIELD_MASK);
    m_btnAudioFile.LoadBitmaps(kBrowseNormal, 0, kBrowsePushed, 0, kBrowseDisabled, kBrowseHover);
    m_btnAudioFile.SetMaskBitmap(kBrowseMask);
    for (int i = 0; i < 4; ++i) {
        // Each button takes four consecutive resource ids. Button 2 starts at the first id plus 8
        // and uses that one up to plus 11, so the ids have to stay contiguous and in
        // display-setting order.
        const UINT base = IDB_MSET_DISPLAY_FIRST + UINT(i) * 4;
        // Normal, selected, disabled and hover faces of each display setting.
        m_displayGroup.AddButton(&m_btnDisplay[i], base, base + 1, 0, base + 2, 0, base + 3, 0, IDB_MSET_DISPLAY_MASK);
    }

    // The two section headers are white and the other labels black. A new label also needs a row
    // in PlaceControls, or it keeps the place the dialog template gives it.
    const struct {
        CTransparentStatic* label;
        UINT text;
        COLORREF colour;
    } labels[] = {
        {&m_stcAudioHeader, IDS_MSET_AUDIO_HEADER, RGB(255, 255, 255)},
        {&m_stcOwnAudio, IDS_MSET_USE, RGB(0, 0, 0)},
        {&m_stcFileName, IDS_MSET_FILE_NAME, RGB(0, 0, 0)},
        {&m_stcPictureHeader, IDS_MSET_PICTURE_HEADER, RGB(255, 255, 255)},
        {&m_stcEffectBox, IDS_MSET_EFFECT_BOX, RGB(0, 0, 0)},
        {&m_stcFadeIn, IDS_MSET_IN, RGB(0, 0, 0)},
        {&m_stcFadeOut, IDS_MSET_OUT, RGB(0, 0, 0)},
        {&m_stcClipBox, IDS_MSET_CLIP_BOX, RGB(0, 0, 0)},
        {&m_stcFieldOrderBox, IDS_MSET_FIELD_BOX, RGB(0, 0, 0)},
        {&m_stcTop, IDS_MSET_TOP, RGB(0, 0, 0)},
        {&m_stcBottom, IDS_MSET_BOTTOM, RGB(0, 0, 0)},
        {&m_stcFilterBox, IDS_MSET_FILTER_BOX, RGB(0, 0, 0)},
    };
    for (const auto& l : labels) {
        l.label->SetWindowText(LoadText(l.text));
        l.label->SetTextColor(l.colour);
    }
    // The field-order switch stands between its two ends' labels: it is named by its box's.
    plat::gui::SetWindowAccessibleName(m_btnFieldOrder.m_hWnd, LoadText(IDS_MSET_FIELD_BOX).GetString());
}

void CMovieSettingDialog::PlaceControls()
{
    // The fade-in label is 40 wide: at 50 it would run over the fade-out box at x 145.
    const struct {
        // Position and size in client pixels, not dialog units; they replace the template's
        // layout. OnEraseBkgnd paints its panels and frames at fixed places that match these rows,
        // so the two tables have to be changed together.
        CWnd* wnd;
        int x, y, w, h;
    } places[] = {
        {&m_stcAudioHeader, 13, 13, 248, 20},   {&m_btnOwnAudio, 21, 41, 14, 14},
        {&m_stcOwnAudio, 39, 38, 120, 20},      {&m_stcFileName, 21, 61, 60, 20},
        {&m_edtAudioFile, 21, 81, 191, 20},     {&m_btnAudioFile, 217, 83, 36, 17},
        {&m_chkFitToAudio, 10, 106, 120, 15},   {&m_stcPictureHeader, 13, 118, 248, 20},
        {&m_stcEffectBox, 21, 146, 232, 21},    {&m_cmbTransition, 30, 175, 214, 20},
        {&m_btnFadeIn, 83, 200, 14, 14},        {&m_stcFadeIn, 102, 197, 40, 20},
        {&m_btnFadeOut, 145, 200, 14, 14},      {&m_stcFadeOut, 164, 197, 50, 20},
        {&m_stcClipBox, 21, 227, 232, 21},      {&m_btnDisplay[0], 48, 255, 43, 43},
        {&m_btnDisplay[1], 94, 255, 43, 43},    {&m_btnDisplay[2], 140, 255, 43, 43},
        {&m_btnDisplay[3], 186, 255, 43, 43},   {&m_stcFieldOrderBox, 21, 312, 232, 20},
        {&m_stcTop, 30, 342, 70, 20},           {&m_stcBottom, 170, 342, 70, 20},
        {&m_btnFieldOrder, 108, 340, 58, 16},   {&m_stcFilterBox, 21, 367, 232, 21},
    };
    for (const auto& p : places) p.wnd->MoveWindow(p.x, p.y, p.w, p.h);
}

void CMovieSettingDialog::SetupToolTips()
{
    // Tips are a convenience: without the tip window the dialog works on, and PreTranslateMessage
    // tests the handle before it relays to it.
    if (!m_toolTip.Create(this)) return;
    const struct {
        CWnd* control;
        UINT text;
    } tips[] = {
        {&m_btnAudioFile, IDS_MSET_TIP_BROWSE},          {&m_btnDisplay[0], IDS_MSET_TIP_CROP},
        {&m_btnDisplay[1], IDS_MSET_TIP_LETTERBOX},      {&m_btnDisplay[2], IDS_MSET_TIP_NO_LETTERBOX},
        {&m_btnDisplay[3], IDS_MSET_TIP_STRETCH},        {&m_btnFilterUp, IDS_MSET_TIP_UP},
        {&m_btnFilterDown, IDS_MSET_TIP_DOWN},           {&m_btnFilterSettings, IDS_MSET_TIP_FILTER_SETTINGS},
    };
    for (const auto& tip : tips) m_toolTip.AddTool(tip.control, tip.text);
    m_toolTip.Activate(TRUE);
}

void CMovieSettingDialog::FillTransitions()
{
    BOOL flags[6] = {};
    // A failed query may have written some flags already, so they are set back to FALSE and the
    // list comes out empty rather than half right.
    if (!(s_transitionQuery ? s_transitionQuery(flags) : CBaseTimeline::GetInstalledTransitions(flags)))
        for (BOOL& f : flags) f = FALSE;
    // The items go before the values, since each item's data is a pointer to one of those values.
    m_cmbTransition.ResetContent();
    m_transitionValues.clear();
    // The sixth transition type is never offered.
    for (const TransitionRow& row : kTransitionRows) {
        if (!flags[row.flag]) continue;
        // The data is set at the index AddString returns, not at the row number, because skipped
        // rows shift the items. With only flags 0 and 3 set, stretch is the fifth table row but
        // the third one added.
        const int item = m_cmbTransition.AddString(LoadText(row.text));
        if (item < 0) continue;
        // Each value has its own heap block, so the address kept in the item stays good when the
        // vector grows and moves its elements.
        m_transitionValues.push_back(std::make_unique<int>(row.value));
        m_cmbTransition.SetItemData(item, reinterpret_cast<DWORD_PTR>(m_transitionValues.back().get()));
    }
    if (m_cmbTransition.GetCount() > 0) {
        m_cmbTransition.SetCurSel(0);
    } else {
        // Nothing to choose: the stored effect stays and the empty list cannot be opened.
        m_cmbTransition.EnableWindow(FALSE);
    }
}

// Gives the values in the combo's order, and an empty list while the combo has no window.
std::vector<int> CMovieSettingDialog::GetTransitionValues() const
{
    std::vector<int> values;
    if (!m_cmbTransition.m_hWnd) return values;
    for (int i = 0; i < m_cmbTransition.GetCount(); ++i)
        if (const auto* value = reinterpret_cast<const int*>(m_cmbTransition.GetItemData(i))) values.push_back(*value);
    return values;
}

// ---- Binding ------------------------------------------------------------------------------

void CMovieSettingDialog::SetTitle(CDVDChapterMenu* title, HWND editWnd)
{
    // The three pointers are stored even when there is no window or no movie. With a null title
    // the controls keep their last look, and the handlers that need a title or movie return early
    // on the null pointers.
    m_hEditWnd = editWnd;
    m_pTitle = title;
    m_pMovieDat = title ? MovieDatOf(title) : nullptr;
    if (!m_hWnd || !m_pTitle || !m_pMovieDat) return;
    CMovieDat* dat = m_pMovieDat;

    // Whether fades are possible depends on the trimmed length. The toggles below show the stored
    // flags either way; it is UpdateFadeButtons that clears flags which the length does not allow.
    const BOOL allowed = FadesAllowed();
    m_btnFadeIn.EnableWindow(allowed);
    m_btnFadeOut.EnableWindow(allowed);
    m_btnFadeIn.SetToggle(dat->m_bFadeIn ? TRUE : FALSE);
    m_btnFadeOut.SetToggle(dat->m_bFadeOut ? TRUE : FALSE);

    // The search goes by the value behind each item, as its position depends on which transitions
    // are installed.
    int found = -1;
    for (int i = 0; i < m_cmbTransition.GetCount() && found < 0; ++i) {
        const auto* value = reinterpret_cast<const int*>(m_cmbTransition.GetItemData(i));
        if (value && *value == dat->m_nTransition) found = i;
    }
    if (found >= 0) {
        m_cmbTransition.SetCurSel(found);
    } else if (m_cmbTransition.GetCount() > 0) {
        // The stored transition is not on offer here, so the first entry is selected and written
        // back to keep the combo and the movie data in step. A movie stored with slide while flag
        // 2 is off takes the first entry's value.
        m_cmbTransition.SetCurSel(0);
        if (const auto* value = reinterpret_cast<const int*>(m_cmbTransition.GetItemData(0)))
            dat->m_nTransition = *value;
    }

    m_chkFitToAudio.SetCheck(dat->m_bFitToAudio ? BST_CHECKED : BST_UNCHECKED);
    m_displayGroup.SelectButton(dat->GetDisplaySetting());
    m_btnFieldOrder.SetToggle(dat->m_nFieldOrder ? TRUE : FALSE);

    BindFilterList();

    ShowAudioFileName();
    // The own-audio flag belongs to the title's first page, while the path of the music file is
    // asked of the title itself.
    const BOOL own = m_pTitle->GetFirstPage()->m_bOwnAudio ? TRUE : FALSE;
    m_btnOwnAudio.SetToggle(own);
    EnableAudioFileControls(own);

    // Has to come last: the calls above enable controls by the title's state and would undo the
    // playback lock if they ran after it.
    if (IsPlaying()) EnableForPlayback(FALSE);
}

void CMovieSettingDialog::ShowAudioFileName()
{
    if (!m_pTitle) return;
    m_edtAudioFile.SetWindowText(FileNameOf(m_pTitle->GetMusicFilePath()));
}

// Leaves the own-audio toggle alone, so the user can still switch the audio back on while the file
// controls are grey.
void CMovieSettingDialog::EnableAudioFileControls(BOOL enable)
{
    m_stcFileName.EnableWindow(enable);
    m_edtAudioFile.EnableWindow(enable);
    m_btnAudioFile.EnableWindow(enable);
}

BOOL CMovieSettingDialog::IsPlaying() const
{
    // A missing movie or timer counts as not playing, and so does every timer state other than
    // STATE_PLAYING.
    return m_pMovieDat && m_pMovieDat->GetTimer() && m_pMovieDat->GetTimer()->GetState() == CMovieTimer::STATE_PLAYING;
}

BOOL CMovieSettingDialog::FadesAllowed() const
{
    // The length that counts is the trimmed one, out minus in, so moving a trim point can change
    // the answer. With no movie or no trim range the answer is FALSE.
    int64_t in = 0, out = 0;
    if (!m_pMovieDat || !m_pMovieDat->GetTrimRange(&in, &out)) return FALSE;
    return movie_edit::FadesAllowed(out - in) ? TRUE : FALSE;
}

void CMovieSettingDialog::MarkModified()
{
    if (m_pTitle) m_pTitle->SetModified(TRUE);
}

void CMovieSettingDialog::Notify(UINT message, WPARAM wParam, LPARAM lParam)
{
    // SendMessage returns after the edit window has handled the message, so that window may read
    // the movie data during the call. The IsWindow test covers a handle whose window has been
    // destroyed since SetTitle stored it.
    if (m_hEditWnd && ::IsWindow(m_hEditWnd)) ::SendMessageW(m_hEditWnd, message, wParam, lParam);
}

void CMovieSettingDialog::StoreEditValues()
{
    if (!m_pTitle || !m_pMovieDat) return;
    // Copies the display setting, field order and filters from the live movie data to the first
    // page's edit record. Callers change the movie data first and call this afterwards, or the old
    // values are copied.
    MovieEditValues& edit = m_pTitle->GetFirstPage()->m_edit;
    edit.displayMode = m_pMovieDat->GetDisplaySetting();
    edit.fieldOrder = m_pMovieDat->m_nFieldOrder;
    // The list is rebuilt whole, so removed or reordered filters leave nothing behind.
    edit.filters.clear();
    for (const CDigitalFilter* entry : m_pMovieDat->m_filters) {
        // Entries without settings are left out, so a position in the stored list can be lower
        // than in the movie's list; the order stays the same.
        if (!entry || !entry->info) continue;
        std::vector<BYTE> record(kFilterInfoBytes);
        WriteFilterInfo(*entry->info, record.data());
        edit.filters.push_back(std::move(record));
    }
}

// ---- Enabling -----------------------------------------------------------------------------

void CMovieSettingDialog::EnableForPlayback(BOOL enable)
{
    if (!m_hWnd) return;
    CWnd* controls[] = {&m_btnOwnAudio,  &m_btnAudioFile, &m_cmbTransition, &m_btnFieldOrder,   &m_btnFadeIn,
                        &m_btnFadeOut,   &m_chkFitToAudio, &m_stcOwnAudio,  &m_stcFileName,     &m_edtAudioFile,
                        &m_stcTop,       &m_stcBottom,    &m_stcEffectBox,  &m_stcFieldOrderBox, &m_stcFilterBox};
    // Everything is switched the same way first, and the steps below then correct the exceptions,
    // so they have to stay after this loop. The display buttons are not in the list because they
    // work during playback too.
    for (CWnd* control : controls) control->EnableWindow(enable);
    // An empty transition list stays closed.
    if (m_cmbTransition.GetCount() == 0) m_cmbTransition.EnableWindow(FALSE);
    // Without the effect filter the filter controls are left as they are, so the end of playback
    // does not enable them.
    if (EffectFilterInstalled()) EnableFilterControls(enable);
    if (!enable) {
        m_stcFadeIn.EnableWindow(FALSE);
        m_stcFadeOut.EnableWindow(FALSE);
    } else if (FadesAllowed()) {
        m_stcFadeIn.EnableWindow(TRUE);
        m_stcFadeOut.EnableWindow(TRUE);
    } else {
        // The loop above has just enabled both fade buttons; a clip too short for fades takes that
        // back. The two labels are not touched here and stay grey after playback.
        m_btnFadeIn.EnableWindow(FALSE);
        m_btnFadeOut.EnableWindow(FALSE);
    }
}

void CMovieSettingDialog::EnableAll(BOOL enable)
{
    if (!m_hWnd) return;
    EnableForPlayback(enable);
    // These are the controls that EnableForPlayback leaves alone: the headers, the clip box label
    // and the display buttons. Together the two lists cover the panel for a full lock.
    CWnd* others[] = {&m_stcAudioHeader, &m_stcPictureHeader, &m_stcClipBox, &m_btnDisplay[0], &m_btnDisplay[1],
                      &m_btnDisplay[2],  &m_btnDisplay[3]};
    for (CWnd* control : others) control->EnableWindow(enable);
    Invalidate(FALSE);
}

void CMovieSettingDialog::UpdateFadeButtons()
{
    if (!m_hWnd || !m_pMovieDat) return;
    // Here the buttons are the source and the movie data follows, the reverse of SetTitle. Both
    // flags are written, whichever button was clicked.
    if (FadesAllowed()) {
        m_btnFadeIn.EnableWindow(TRUE);
        m_btnFadeOut.EnableWindow(TRUE);
        m_pMovieDat->m_bFadeIn = m_btnFadeIn.GetToggle();
        m_pMovieDat->m_bFadeOut = m_btnFadeOut.GetToggle();
    } else {
        // The toggles are cleared along with the flags. If the clip later becomes long enough, the
        // next call reads two cleared buttons, so the earlier fades do not come back by
        // themselves.
        m_pMovieDat->m_bFadeIn = 0;
        m_pMovieDat->m_bFadeOut = 0;
        m_btnFadeIn.SetToggle(FALSE);
        m_btnFadeOut.SetToggle(FALSE);
        m_btnFadeIn.EnableWindow(FALSE);
        m_btnFadeOut.EnableWindow(FALSE);
    }
}

// ---- Handlers -----------------------------------------------------------------------------

void CMovieSettingDialog::OnOwnAudioClicked()
{
    if (!m_pTitle) return;
    CDVDChapterMenu* first = m_pTitle->GetFirstPage();
    if (IsPlaying()) {
        // The click has already changed the button's face, so it is put back to the stored state
        // and nothing else happens.
        m_btnOwnAudio.SetToggle(first->m_bOwnAudio ? TRUE : FALSE);
        return;
    }
    const int own = m_btnOwnAudio.GetToggle();
    // Stored before the messages below, since the edit window handles them before Notify returns.
    first->m_bOwnAudio = own;
    EnableAudioFileControls(own ? TRUE : FALSE);
    // The preview is built again with or without the audio only when there is one.
    if (!m_pTitle->GetMusicFilePath().IsEmpty()) Notify(UWM_TL_CREATE);
    MarkModified();
    Notify(UWM_DVDSTANDARD_OR_NEED_ENC, 1);
}

void CMovieSettingDialog::OnAudioFileClicked()
{
    if (!m_pTitle || IsPlaying()) return;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, AudioFileFilter(), this);
    if (dialog.DoModal() == IDOK) {
        // Read before SetMusicFile, which can replace the path even when it refuses the new file.
        const CString previous = m_pTitle->GetMusicFilePath();
        if (!m_pTitle->SetMusicFile(dialog.GetPathName())) {
            // The title reads a refused file's path before it fails: its audio is put back.
            m_pTitle->SetMusicFile(previous);
            ShowMessageDlgId(IDS_MSET_INVALID_FILE, MB_OK);
            return;
        }
        // Reached only for an accepted file; a refused one has returned above with the old audio
        // in place, the name field unchanged and no preview rebuild.
        ShowAudioFileName();
        Notify(UWM_TL_CREATE);
        Notify(UWM_DVDSTANDARD_OR_NEED_ENC, 1);
    }
    MarkModified();
    Notify(UWM_UPDATE_WINDOW);
}

CString CMovieSettingDialog::AudioFileFilter()
{
    CString patterns;
    for (const wchar_t* ext : kSoundExtensions) {
        // The separator goes in front of each pattern but the first, giving *.wav; *.wave; *.aif
        // and so on.
        if (!patterns.IsEmpty()) patterns += L"; ";
        patterns += L"*";
        patterns += ext;
    }
    CString filter;
    // The loaded text is the format string and has to hold one string placeholder. It receives the
    // patterns twice, split by a bar: in brackets for the user to read, then bare for the dialog
    // to match against.
    filter.Format(LoadText(IDS_MSET_MUSIC_FILTER), (L"(" + patterns + L")|" + patterns + L"|").GetString());
    return filter;
}

void CMovieSettingDialog::OnTransitionChanged()
{
    if (!m_pMovieDat || IsPlaying()) return;
    // GetCurSel gives -1 when nothing is selected; that and an item without data both end at the
    // null test below.
    const int selection = m_cmbTransition.GetCurSel();
    const auto* value = selection >= 0 ? reinterpret_cast<const int*>(m_cmbTransition.GetItemData(selection)) : nullptr;
    if (!value) return;
    // Shows the hourglass until the method returns, which covers the rebuild because Notify waits
    // for it.
    CWaitCursor wait;
    m_pMovieDat->m_nTransition = *value;
    // With both fades off the new transition is just stored and the preview is not built again.
    if (m_pMovieDat->m_bFadeIn || m_pMovieDat->m_bFadeOut) Notify(UWM_TL_CREATE);
}

void CMovieSettingDialog::OnFadeInClicked()
{
    if (!m_pMovieDat) return;
    if (IsPlaying()) {
        // As with the own-audio toggle, a click during playback is undone on the button and
        // changes no data.
        m_btnFadeIn.SetToggle(m_pMovieDat->m_bFadeIn ? TRUE : FALSE);
        return;
    }
    // Moves the button states into the movie data, and so has to run before either message. If the
    // clip is too short for fades, both flags are cleared here and the messages still go out.
    UpdateFadeButtons();
    Notify(UWM_MOVIE_FADE_IN);
    MarkModified();
    CWaitCursor wait;
    Notify(UWM_TL_CREATE);
}

void CMovieSettingDialog::OnFadeOutClicked()
{
    if (!m_pMovieDat) return;
    if (IsPlaying()) {
        m_btnFadeOut.SetToggle(m_pMovieDat->m_bFadeOut ? TRUE : FALSE);
        return;
    }
    // Same order as for the fade-in: the flags first, then the fade message, then the rebuild
    // under the hourglass.
    UpdateFadeButtons();
    Notify(UWM_MOVIE_FADE_OUT);
    MarkModified();
    CWaitCursor wait;
    Notify(UWM_TL_CREATE);
}

void CMovieSettingDialog::OnDisplayClicked(int setting)
{
    if (!m_pMovieDat) return;
    // Applies at once, also while the movie plays (the preview runs on).
    m_displayGroup.SelectButton(setting);
    // The order matters: StoreEditValues reads the setting back from the movie data, and the
    // update message makes the picture area work out its geometry from it.
    m_pMovieDat->SetDisplaySetting(setting);
    StoreEditValues();
    Notify(UWM_UPDATE_WINDOW);
    MarkModified();
}

void CMovieSettingDialog::OnFieldOrderClicked()
{
    if (!m_pMovieDat) return;
    // The new value comes from the movie data and not from the button, and the button is then set
    // to match, so the two cannot drift apart. 0 shows the top field and 1 the bottom field.
    m_pMovieDat->m_nFieldOrder = m_pMovieDat->m_nFieldOrder ? 0 : 1;
    m_btnFieldOrder.SetToggle(m_pMovieDat->m_nFieldOrder ? TRUE : FALSE);
    StoreEditValues();
    MarkModified();
}

void CMovieSettingDialog::OnHiddenClicked() { MarkModified(); }

void CMovieSettingDialog::OnFitToAudioClicked()
{
    if (m_pMovieDat) m_pMovieDat->m_bFitToAudio = m_chkFitToAudio.GetCheck() == BST_CHECKED ? 1 : 0;
}

// ---- Keys, mouse and background -----------------------------------------------------------

BOOL CMovieSettingDialog::PreTranslateMessage(MSG* pMsg)
{
    // Relayed before any return below, so the tip control sees each message, including those that
    // are swallowed.
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    // Left to the dialog manager, Enter and Escape would act as OK and Cancel, and Space would
    // press the focused button. Swallowing them keeps the panel open and its settings unchanged.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    // The arrows step the movie: they go to the editor, which hands them on to the edit dialog.
    if ((pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP) &&
        (pMsg->wParam == VK_LEFT || pMsg->wParam == VK_RIGHT)) {
        // The message is swallowed even when there is no parent to send it to, because the dialog
        // manager would otherwise use the arrows to move the focus between controls.
        if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CMovieSettingDialog::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // Puts lParam back together as Windows packs it, with the repeat count in the low word and the
    // flags in the high word. A count of 1 with flags 0x1E gives 0x001E0001.
    if (m_pParent && m_pParent->m_hWnd)
        m_pParent->SendMessage(WM_KEYDOWN, nChar, static_cast<LPARAM>(MAKELONG(nRepCnt, nFlags)));
}

void CMovieSettingDialog::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // Packed as for key-down; the flags carry the previous-state and release bits, so 0xC01E with
    // a count of 1 becomes 0xC01E0001.
    if (m_pParent && m_pParent->m_hWnd)
        m_pParent->SendMessage(WM_KEYUP, nChar, static_cast<LPARAM>(MAKELONG(nRepCnt, nFlags)));
}

void CMovieSettingDialog::OnLButtonDown(UINT, CPoint point)
{
    // A press on the panel drags the main window.
    CWnd* parent = GetParent();
    // The main window is two levels up, the parent of this panel's parent. If either is missing,
    // the press does nothing.
    CWnd* frame = parent ? parent->GetParent() : nullptr;
    // A press reported on the caption makes Windows start its own move loop. It is posted, so this
    // handler returns before the loop begins.
    if (frame && frame->m_hWnd) frame->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

BOOL CMovieSettingDialog::OnEraseBkgnd(CDC* pDC)
{
    // Left, top, right and bottom here, unlike the x, y, width and height of PlaceControls. The
    // audio header at x 13 with width 248 ends at 261, the panel's right edge.
    const RECT panels[] = {{13, 13, 261, 109}, {13, 118, 261, 545}};
    PaintSidePaneFace(this, pDC, panels, 2, [](CDC* mem, CMenwrDrawTools& tools) {
        // Each frame starts at the top-left corner of its section label, such as 21, 146 for the
        // effect box, so a label that moves needs its frame moved too.
        const RECT boxes[] = {{21, 146, 252, 222}, {21, 227, 252, 306}, {21, 312, 252, 362}, {21, 367, 252, 510}};
        for (const RECT& framed : boxes) tools.DrawFramedBox(mem, &framed);
    });
    // TRUE reports the background as painted, which stops Windows from erasing it again.
    return TRUE;
}

// ---- The movie as the filter tools see it ---------------------------------------------------

BOOL CMovieFilterSource::GetGrabSize(SIZE* size)
{
    // Like the two queries below, this answers FALSE for a missing movie or a null result pointer
    // instead of passing it on.
    return m_pMovie && size && m_pMovie->GetOutputSize(size);
}

BOOL CMovieFilterSource::GetFrameDuration(int64_t* duration)
{
    return m_pMovie && duration && m_pMovie->GetFrameDuration(duration);
}

BOOL CMovieFilterSource::QueryCurrentPosition(int64_t* position)
{
    return m_pMovie && position && m_pMovie->QueryCurrentPosition(position);
}

BOOL CMovieFilterSource::GrabFrames(uint8_t* const* frames, int count, int width, int height)
{
    if (!m_pMovie || !frames || count <= 0) return FALSE;
    int64_t position = 0;
    // The position is read once for the whole request, so the movie gets a single reference point
    // for the batch. Without a position nothing is grabbed.
    if (!m_pMovie->QueryCurrentPosition(&position)) return FALSE;
    // Copies only the pointers, because the movie takes an array it may change while the caller's
    // is const. The pictures still go into the caller's own buffers, which have to suit the width
    // and height passed in.
    std::vector<BYTE*> targets(frames, frames + count);
    return m_pMovie->GrabFrames(width, height, targets.data(), count, position);
}

void CMovieFilterSource::ClearFilterChain()
{
    if (m_pMovie) m_pMovie->ClearFilterChain();
}

void CMovieFilterSource::RebuildFilterChain()
{
    if (m_pMovie) m_pMovie->LoadFilterChain();
}

// This is the movie's own list and not a copy: a change made through it is what StoreEditValues
// later saves. The pointer must not outlive the movie, and it is null when there is none.
std::vector<CDigitalFilter*>* CMovieFilterSource::GetFilterList() { return m_pMovie ? &m_pMovie->m_filters : nullptr; }

BOOL CMovieFilterSource::IsPlaying()
{
    return m_pMovie && m_pMovie->GetTimer() && m_pMovie->GetTimer()->GetState() == CMovieTimer::STATE_PLAYING;
}

void CMovieFilterSource::SetModified()
{
    // Marks the title and nothing more; copying the filters into the edit record is the job of
    // StoreEditValues.
    if (m_pTitle) m_pTitle->SetModified(TRUE);
}
