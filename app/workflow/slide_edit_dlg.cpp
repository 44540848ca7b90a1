/*
 * Runs the editing surface of a slide show: a canvas for the current slide, a thumbnail strip, and
 * controls for fit, display time and background music. SetSlideShow hands one CDVDSlide to the
 * canvas, the strip and the controls; the handlers change that object directly and then repaint,
 * recompute the total size or mark the show modified as the change needs. Registered messages
 * bring in dropped files, selection changes, scroll state and volume. The canvas lives from
 * OnCreate to CloseEditor or the destructor, the volume pop-up from OnInitDialog to OnDestroy.
 */
#include "app/workflow/slide_edit_dlg.h"

#include <memory>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/dialogs/file_dialog_ex.h"
#include "app/model/slide.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/user/accessible.h"

namespace {

// The program's many-file dialog (its name buffer takes a multiple selection of many long
// paths); the chosen paths in the dialog's order.
BOOL RunManyFileDialog(CWnd* owner, const CString& filter, DWORD flags, std::vector<CString>* paths)
{
    CFileDialogEx dialog(TRUE, nullptr, nullptr, flags, filter, owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    // GetNextPathName advances pos, which becomes null after the last path. Paths are appended, so
    // the caller passes an empty vector.
    for (POSITION pos = dialog.GetStartPosition(); pos;) paths->push_back(dialog.GetNextPathName(pos));
    return TRUE;
}

// One runner serves every instance of the dialog. SetFileDialogRunner replaces it, and passing
// null there brings this default back.
CSlideEditDlg::FileDialogRunner g_fileDialogRunner = &RunManyFileDialog;

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Fit buttons in group order (crop, letterbox, no letterbox, stretch): id and the group
// bitmaps normal, selected, disabled, hover.
struct FitRow {
    UINT id;
    int x;
    UINT normal, selected, disabled, hover;
};
// The row index is the fit mode: OnFit passes it to SetSelectedFitMode and the button group is
// selected by it, so reordering rows changes what a mode number means. x grows by 41 for buttons
// 39 wide, which leaves 2 pixels between them.
constexpr FitRow kFitRows[CSlideEditDlg::kFitModes] = {
    {IDC_SLIDE_FIT_CROP, 30, 15264, 15265, 15259, 15261},
    {IDC_SLIDE_FIT_LETTERBOX, 71, 15270, 15271, 15266, 15268},
    {IDC_SLIDE_FIT_NO_LETTERBOX, 112, 15276, 15277, 15272, 15274},
    {IDC_SLIDE_FIT_STRETCH, 153, 15282, 15283, 15278, 15280},
};
constexpr UINT kFitMask = 15263;

// The background's pieces.
constexpr UINT kBodyBand = 15750, kTopBand = 15756;
constexpr UINT kMusicOnBand = 15305, kMusicOffBand = 15723;
constexpr UINT kBarLeft = 15795, kBarMiddle = 15794, kBarRight = 15796;
constexpr UINT kTimeLabel = 15799;
// The volume pop-up's level bitmaps.
constexpr UINT kVolumeChannel = 15498, kVolumeStrip = 15494, kVolumeThumb = 15491, kVolumeShape = 15496;

void DrawBitmapId(CDC* dc, UINT id, int x, int y, int width, int height)
{
    CBitmap bitmap;
    // A bitmap that cannot be loaded leaves the area as it was painted so far.
    if (!bitmap.LoadBitmap(id)) return;
    DrawBitmapAt(dc, static_cast<HBITMAP>(bitmap.GetSafeHandle()), x, y, width, height, FALSE, SRCCOPY);
}

// The first pixel column (1 x height) of a bitmap at every x from 0 to width - 1.
void TileColumn(CDC* dc, UINT id, int width, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return;
    CDC source;
    if (!source.CreateCompatibleDC(dc)) return;
    CBitmap* old = source.SelectObject(&bitmap);
    // Column 0 is repeated at each x, so a pattern that varies only from top to bottom fills a
    // surface of any width.
    for (int x = 0; x < width; ++x) dc->BitBlt(x, 0, 1, height, &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSlideEditDlg, CDialog)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_SLIDE_END_EDIT, &CSlideEditDlg::OnEndEdit)
    ON_BN_CLICKED(IDC_SLIDE_TV_SAFE, &CSlideEditDlg::OnTvSafe)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_SLIDE_FIT_CROP, IDC_SLIDE_FIT_NO_LETTERBOX, &CSlideEditDlg::OnFit)
    ON_BN_CLICKED(IDC_SLIDE_ADD, &CSlideEditDlg::OnAdd)
    ON_BN_CLICKED(IDC_SLIDE_DELETE, &CSlideEditDlg::OnDelete)
    ON_CBN_SELCHANGE(IDC_SLIDE_TIME, &CSlideEditDlg::OnTimeChange)
    ON_BN_CLICKED(IDC_SLIDE_MUSIC_ON, &CSlideEditDlg::OnMusicOn)
    ON_BN_CLICKED(IDC_SLIDE_MUSIC_BROWSE, &CSlideEditDlg::OnBrowse)
    ON_BN_CLICKED(IDC_SLIDE_MUSIC_LISTEN, &CSlideEditDlg::OnListen)
    ON_BN_CLICKED(IDC_SLIDE_MUSIC_STOP, &CSlideEditDlg::OnStop)
    ON_BN_CLICKED(IDC_SLIDE_MUSIC_VOLUME, &CSlideEditDlg::OnVolume)
    ON_BN_CLICKED(IDC_SLIDE_SCROLL_LEFT, &CSlideEditDlg::OnScrollLeft)
    ON_BN_CLICKED(IDC_SLIDE_SCROLL_RIGHT, &CSlideEditDlg::OnScrollRight)
    ON_REGISTERED_MESSAGE(UWM_CHANGED_FILE, &CSlideEditDlg::OnChangedFile)
    ON_REGISTERED_MESSAGE(UWM_ADD_SLIDE_BY_DRAG_FILE, &CSlideEditDlg::OnAddSlideByDragFile)
    ON_REGISTERED_MESSAGE(UWM_CHANGE_SELECTED_SLIDE, &CSlideEditDlg::OnChangeSelectedSlide)
    ON_REGISTERED_MESSAGE(UWM_SHIFT_SLIDE_ITEMS, &CSlideEditDlg::OnShiftSlideItems)
    ON_REGISTERED_MESSAGE(UWM_VOLUME_SET, &CSlideEditDlg::OnVolumeSet)
END_MESSAGE_MAP()

CSlideEditDlg::CSlideEditDlg(CWnd* pParent) : CDialog(IDD_SLIDE_EDIT, pParent) {}

CSlideEditDlg::~CSlideEditDlg()
{
    // The window goes first, while the members still exist, so that WM_DESTROY reaches OnDestroy
    // and the volume pop-up is freed. OnDestroy does not free the canvas object, hence the delete
    // below; after CloseEditor the pointer is already null.
    if (m_hWnd) DestroyWindow();
    if (m_pCanvas) {
        if (m_pCanvas->m_hWnd) m_pCanvas->DestroyWindow();
        delete m_pCanvas;
        m_pCanvas = nullptr;
    }
}

void CSlideEditDlg::SetFileDialogRunner(FileDialogRunner runner)
{
    g_fileDialogRunner = runner ? runner : &RunManyFileDialog;
}

BOOL CSlideEditDlg::Create(CWnd* owner)
{
    // Kept apart from GetParent because OnEndEdit reports to this window.
    m_pOwner = owner;
    return CDialog::Create(IDD_SLIDE_EDIT, owner);
}

void CSlideEditDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SLIDE_END_EDIT, m_btnEndEdit);
    DDX_Control(pDX, IDC_SLIDE_TV_SAFE, m_btnTvSafe);
    for (int i = 0; i < kFitModes; ++i) DDX_Control(pDX, kFitRows[i].id, m_btnFit[i]);
    DDX_Control(pDX, IDC_SLIDE_STRIP, m_slideList);
    DDX_Control(pDX, IDC_SLIDE_SCROLL_LEFT, m_btnScrollLeft);
    DDX_Control(pDX, IDC_SLIDE_SCROLL_RIGHT, m_btnScrollRight);
    DDX_Control(pDX, IDC_SLIDE_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_SLIDE_DELETE, m_btnDelete);
    DDX_Control(pDX, IDC_SLIDE_TIME, m_cmbTime);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_ON, m_btnMusicOn);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_FILE, m_edtMusicFile);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_LISTEN, m_btnListen);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_SLIDE_MUSIC_VOLUME, m_btnVolume);
}

int CSlideEditDlg::OnCreate(LPCREATESTRUCT)
{
    if (Default() == -1) return -1;
    // WM_CREATE comes before WM_INITDIALOG, so the canvas exists by the time OnInitDialog
    // positions it and gives its handle to the strip. If it cannot be created, returning -1 makes
    // the creation of the dialog fail as well.
    m_pCanvas = new CSlideEditCtrl;
    if (!m_pCanvas->Create(RECT{0, 0, 640, 480}, this)) {
        delete m_pCanvas;
        m_pCanvas = nullptr;
        return -1;
    }
    return 0;
}

void CSlideEditDlg::PlaceControls()
{
    auto place = [this](CWnd& control, int x, int y, int w, int h) {
        control.SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (m_pCanvas) place(*m_pCanvas, 34, 50, 640, 480);

    m_btnEndEdit.LoadBitmaps(15253, 0, 15254, 0, 15251, 15252);
    place(m_btnEndEdit, 588, 8, 106, 30);
    m_btnTvSafe.SetToggleBitmaps(15070, 0, 15071, 0, 15065, 15067, 15701, 15071, 0, 15071, 0, 15066, 15068, 15701);
    place(m_btnTvSafe, 298, 555, 40, 26);  // as wide as its faces, clear of the music switch at 340

    struct MaskRow {
        CBmpMaskButton* button;
        int x, y, w, h;
        UINT normal, pushed, disabled, hover, mask;
    };
    // Listen and Stop share one rectangle because they take turns: showing one goes with hiding
    // the other. A row whose mask is 0 gets no SetMaskBitmap call.
    const MaskRow masked[] = {
        {&m_btnScrollLeft, 30, 597, 19, 87, 15517, 15518, 15514, 15515, 15516},
        {&m_btnScrollRight, 586, 597, 19, 87, 15522, 15523, 15519, 15520, 15521},
        {&m_btnBrowse, 601, 557, 24, 23, 15108, 0, 0, 15107, 0},
        {&m_btnListen, 635, 544, 38, 19, 15113, 15114, 15110, 15111, 0},
        {&m_btnStop, 635, 544, 38, 19, 15116, 15550, 15549, 15115, 0},
        {&m_btnVolume, 635, 564, 38, 19, 15303, 15304, 15300, 15301, 0},
        {&m_btnAdd, 616, 657, 26, 26, 15288, 15289, 15285, 15286, 15099},
        {&m_btnDelete, 650, 657, 26, 26, 15292, 15293, 15290, 15291, 15099},
    };
    for (const MaskRow& row : masked) {
        row.button->LoadBitmaps(row.normal, 0, row.pushed, 0, row.disabled, row.hover);
        if (row.mask) row.button->SetMaskBitmap(row.mask);
        place(*row.button, row.x, row.y, row.w, row.h);
    }
    m_btnScrollLeft.SetRepeatTiming(TRUE, 200);
    m_btnScrollRight.SetRepeatTiming(TRUE, 200);

    for (int i = 0; i < kFitModes; ++i) {
        const FitRow& row = kFitRows[i];
        m_fitGroup.AddButton(&m_btnFit[i], row.normal, row.selected, 0, row.disabled, 0, row.hover, 0, kFitMask);
        place(m_btnFit[i], row.x, 542, 39, 40);
    }
    place(m_slideList, 54, 597, 528, 87);
    m_btnMusicOn.SetToggleBitmaps(15082, 0, 15083, 0, 15078, 15080, 15084, 15083, 0, 15083, 0, 15079, 15081, 15084);
    place(m_btnMusicOn, 340, 544, 22, 43);
    place(m_edtMusicFile, 367, 559, 220, 20);
    place(m_cmbTime, 615, 628, 63, 20);
}

BOOL CSlideEditDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (UINT id : {IDC_SLIDE_UNUSED1, IDC_SLIDE_UNUSED2, IDC_SLIDE_UNUSED3, IDC_SLIDE_UNUSED4, IDC_SLIDE_UNUSED6,
                    IDC_SLIDE_HIDDEN})
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
    PlaceControls();
    // Row 1 is letterbox. This has to follow PlaceControls, which adds the buttons to the group; a
    // show loaded later selects its own mode.
    m_fitGroup.SelectButton(1);
    // The strip holds a bare window handle, so CloseEditor has to clear it when the canvas goes.
    m_slideList.m_hSlideCanvas = m_pCanvas ? m_pCanvas->m_hWnd : nullptr;

    m_pVolumeDlg = new CVolumeDialog;
    // If creation fails the object stays without a window; OnVolume and OnDestroy test m_hWnd for
    // that case.
    if (m_pVolumeDlg->Create(this)) {
        m_pVolumeDlg->InitLevel(kVolumeChannel, kVolumeStrip, kVolumeThumb, kVolumeShape);
        m_pVolumeDlg->EnableWindow(FALSE);
        m_pVolumeDlg->ShowWindow(SW_HIDE);
    }

    // Ten strings with consecutive ids, for the times 1 to 10. The item for time 0 comes from
    // RefreshDurationCombo, which does nothing until a show is set.
    for (int i = 0; i < 10; ++i) m_cmbTime.AddString(LoadText(IDS_SLIDE_TIME_FIRST + i));
    RefreshDurationCombo();
    m_cmbTime.SetCurSel(0);
    // No label stands beside the strip and the time list: they are named for a screen reader.
    plat::gui::SetWindowAccessibleName(m_slideList.m_hWnd, L"スライド");
    plat::gui::SetWindowAccessibleName(m_cmbTime.m_hWnd, L"表示時間");
    plat::gui::SetWindowAccessibleName(m_edtMusicFile.m_hWnd, L"BGMファイル");

    SetupToolTips();
    m_edtMusicFile.SetAcceptedTypes(DROPTYPE_MUSIC);
    return TRUE;
}

void CSlideEditDlg::SetupToolTips()
{
    // Tips are optional: without the window, PreTranslateMessage skips its relay.
    if (!m_toolTip.Create(this)) return;
    const struct {
        CWnd* control;
        UINT text;
    } tips[] = {
        {&m_btnTvSafe, IDS_SLIDE_TIP_TV_SAFE},
        {&m_btnEndEdit, IDS_SLIDE_TIP_END_EDIT},
        {&m_btnFit[0], IDS_SLIDE_TIP_CROP},
        {&m_btnFit[2], IDS_SLIDE_TIP_NO_LETTERBOX},
        {&m_btnFit[1], IDS_SLIDE_TIP_LETTERBOX},
        {&m_btnFit[3], IDS_SLIDE_TIP_STRETCH},
        {&m_btnAdd, IDS_SLIDE_TIP_ADD},
        {&m_btnDelete, IDS_SLIDE_TIP_DELETE},
        {&m_btnMusicOn, IDS_SLIDE_TIP_MUSIC_ON},
        {&m_btnListen, IDS_SLIDE_TIP_LISTEN},
        {&m_btnStop, IDS_SLIDE_TIP_STOP},
        {&m_btnBrowse, IDS_SLIDE_TIP_BROWSE},
        {&m_btnVolume, IDS_SLIDE_TIP_VOLUME},
        {&m_btnScrollLeft, IDS_SLIDE_TIP_SCROLL_LEFT},
        {&m_btnScrollRight, IDS_SLIDE_TIP_SCROLL_RIGHT},
    };
    for (const auto& tip : tips) m_toolTip.AddTool(tip.control, tip.text);
    m_toolTip.Activate(TRUE);
}

void CSlideEditDlg::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_pVolumeDlg) {
        if (m_pVolumeDlg->m_hWnd) m_pVolumeDlg->DestroyWindow();
        delete m_pVolumeDlg;
        m_pVolumeDlg = nullptr;
    }
}

// ---- The show ---------------------------------------------------------------------------------

void CSlideEditDlg::SetSlideShow(CDVDSlide* show, BOOL notify)
{
    m_pSlideShow = show;
    if (m_pCanvas) m_pCanvas->SetSlideShow(show);
    m_slideList.SetSlideShow(show);
    // A null show detaches the canvas and the strip and ends here; the other controls keep what
    // they displayed last.
    if (!show) return;
    LoadShowIntoControls(notify);
    const CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The safe-area state is held by the item manager and not by the show, so the toggle is read
    // again here; without a manager it is off.
    m_btnTvSafe.SetToggle(manager && manager->IsSafeAreaShown());
    if (m_slideList.m_hWnd) m_slideList.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CSlideEditDlg::LoadShowIntoControls(BOOL notify)
{
    CDVDSlide* show = m_pSlideShow;
    if (!show) return;
    const BOOL musicOn = show->MusicOn ? TRUE : FALSE;
    const CString path = show->GetMusicFilePath();
    if (!path.IsEmpty()) {
        m_btnListen.EnableWindow(TRUE);
        m_edtMusicFile.SetFileName(path);
    } else {
        m_btnListen.EnableWindow(FALSE);
    }
    // The toggle is set before SetBGMOn because that call repaints the music band at once, and
    // OnEraseBkgnd picks the band's bitmap by the toggle.
    m_btnMusicOn.SetToggle(musicOn);
    SetBGMOn(musicOn, notify);
    m_slideList.ShowCurrentSlide();
    InvalidateCanvas();
    // Has to follow SetBGMOn, which refreshes the combo and thereby adds the item for time 0. A
    // SlideTime of 5 selects index 4, and 0 selects kMusicLengthItem.
    m_cmbTime.SetCurSel(SlideTimeToIndex(show->SlideTime));
    m_fitGroup.SelectButton(show->GetCurrentFitMode());
}

void CSlideEditDlg::CloseEditor()
{
    // Playback is stopped and the thumbnails are written before the strip's state and the canvas
    // go. The dialog window itself stays, which is why InvalidateCanvas and PreTranslateMessage
    // test for a null canvas.
    StopMusic();
    if (m_pSlideShow) m_pSlideShow->SaveThumbnailsToFiles();
    m_slideList.ResetState();
    if (m_pCanvas) {
        if (m_pCanvas->m_hWnd) m_pCanvas->DestroyWindow();
        delete m_pCanvas;
        m_pCanvas = nullptr;
    }
    m_slideList.m_hSlideCanvas = nullptr;
}

void CSlideEditDlg::InvalidateCanvas()
{
    if (m_pCanvas && m_pCanvas->m_hWnd) m_pCanvas->Invalidate();
}

void CSlideEditDlg::RecalcTotalSize()
{
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->RecalcTotalSize();
}

void CSlideEditDlg::MarkShowModified()
{
    if (m_pSlideShow) m_pSlideShow->SetModified(TRUE);
}

void CSlideEditDlg::RedrawBand(const RECT& band)
{
    // RDW_UPDATENOW paints before the call returns, so toggles and button visibility must be in
    // their final state beforehand.
    RedrawWindow(&band, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// ---- Display time ---------------------------------------------------------------------------

int CSlideEditDlg::IndexToSlideTime(int index)
{
    // Item 0 stands for 1 second and item 4 for 5. The kMusicLengthItem entry is stored as 0, so
    // "nothing selected", which GetCurSel reports as -1, needs the separate result -1.
    if (index >= 0 && index < kMusicLengthItem) return index + 1;
    if (index == kMusicLengthItem) return 0;
    return -1;
}

int CSlideEditDlg::SlideTimeToIndex(int seconds)
{
    // The inverse of IndexToSlideTime for 1 to 10 and 0. Another value, such as 12, gives -1, with
    // which SetCurSel clears the selection.
    if (seconds >= 1 && seconds <= 10) return seconds - 1;
    if (seconds == 0) return kMusicLengthItem;
    return -1;
}

void CSlideEditDlg::RefreshDurationCombo()
{
    if (!m_pSlideShow || !m_cmbTime.m_hWnd) return;
    // Deleting the selected item would lose the selection, so the index is remembered and set
    // again; it means the same time under either wording. On the first call the item does not
    // exist yet: DeleteString fails without effect and AddString creates it.
    const int selected = m_cmbTime.GetCurSel();
    m_cmbTime.DeleteString(kMusicLengthItem);
    // The music wording needs both the switch and a file; music switched on without a path still
    // gets the endless wording.
    const BOOL music = m_pSlideShow->MusicOn && !m_pSlideShow->GetMusicFilePath().IsEmpty();
    m_cmbTime.AddString(LoadText(music ? IDS_SLIDE_TIME_MUSIC : IDS_SLIDE_TIME_ENDLESS));
    m_cmbTime.SetCurSel(selected);
}

void CSlideEditDlg::OnTimeChange()
{
    if (!m_pSlideShow) return;
    const int seconds = IndexToSlideTime(m_cmbTime.GetCurSel());
    // 0 is a valid time, so only negative results are turned away.
    if (seconds < 0) return;
    // The model keeps the show's time in one field; every slide is shown that long.
    m_pSlideShow->SlideTime = seconds;
    RecalcTotalSize();
    MarkShowModified();
}

// ---- Slides ---------------------------------------------------------------------------------

BOOL CSlideEditDlg::AddSlideFile(LPCWSTR path, BOOL isLast)
{
    CDVDSlide* show = m_pSlideShow;
    if (!show) return FALSE;
    const int index = show->AddSlide(path);
    if (index < 0) {
        // Tells the two reasons for a failed add apart: a show not in MovieMode that already holds
        // kMaxPlainSlides slides has hit the limit, anything else counts as a file that could not
        // be loaded. At the limit the slide at index kMaxPlainSlides - 1 is selected before the
        // message appears.
        if (!show->MovieMode && show->m_slides.size() >= static_cast<size_t>(kMaxPlainSlides)) {
            show->DeselectAllSlides();
            show->SelectSlide(kMaxPlainSlides - 1, TRUE);
            show->RefreshSlideThumbnail(kMaxPlainSlides - 1);
            InvalidateCanvas();
            if (m_slideList.m_hWnd) m_slideList.Invalidate();
            CString text;
            text.Format(LoadText(IDS_SLIDE_TOO_MANY).GetString(), kMaxPlainSlides);
            ShowMessageDlg(text, 0);
        } else {
            ShowMessageDlg(LoadText(IDS_SLIDE_LOAD_FAILED), 0);
        }
        return FALSE;
    }
    m_slideList.SelectSlideAndShow(index, isLast);
    InvalidateCanvas();
    MarkShowModified();
    RecalcTotalSize();
    return TRUE;
}

CString CSlideEditDlg::BuildTypeFilter(const std::vector<LPCWSTR>& types)
{
    // For {".bmp", ".jpg"} the list becomes "*.bmp; *.jpg" and the result "(*.bmp; *.jpg)|*.bmp;
    // *.jpg|": the visible types, the patterns, and the bar that closes the pair.
    CString list;
    for (LPCWSTR type : types) {
        if (!list.IsEmpty()) list += L"; ";
        list += L"*";
        list += type;
    }
    return L"(" + list + L")|" + list + L"|";
}

BOOL CSlideEditDlg::ChooseFiles(UINT filterId, const std::vector<LPCWSTR>& types, DWORD flags,
                                std::vector<CString>* paths)
{
    CString filter;
    // The resource text serves as a format string with one string argument, so it must keep
    // exactly one string placeholder.
    filter.Format(LoadText(filterId).GetString(), BuildTypeFilter(types).GetString());
    return g_fileDialogRunner(this, filter, flags, paths);
}

void CSlideEditDlg::OnAdd()
{
    CWaitCursor wait;
    CDVDSlide* show = m_pSlideShow;
    if (!show) return;
    // Tested before the file dialog so that nobody picks files for a full show. AddSlideFile still
    // deals with a limit reached in the middle of a multiple selection.
    if (!show->IsWithinSlideLimit()) {
        CString text;
        text.Format(LoadText(IDS_SLIDE_TOO_MANY).GetString(), kMaxPlainSlides);
        ShowMessageDlg(text, 0);
        return;
    }
    std::vector<CString> paths;
    if (!ChooseFiles(IDS_SLIDE_PICTURE_FILTER, {L".bmp", L".jpg", L".jpeg"},
                     OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths))
        return;
    const int count = static_cast<int>(paths.size());
    std::unique_ptr<CProgressDlg> progress;
    auto caption = [](int i, int n) {
        CString text;
        text.Format(LoadText(IDS_UI_REGISTERING_FILES).GetString(), i, n);
        return text;
    };
    // A single file gets no progress window. If the window cannot be created the pointer is reset,
    // and the files are added without it.
    if (count > 1) {
        progress = std::make_unique<CProgressDlg>(this);
        if (progress->Create(this, FALSE)) {
            progress->SetCaption(caption(1, count), FALSE);
            progress->ShowCancelButton(TRUE);
            progress->ShowWindow(SW_SHOW);
        } else {
            progress.reset();
        }
    }
    for (int i = 1; i <= count; ++i) {
        // The first file that fails ends the batch, so one message appears and not one for each
        // remaining file; slides added before it stay. Only the final file is passed as the last
        // one.
        if (!AddSlideFile(paths[static_cast<size_t>(i - 1)], i == count)) break;
        if (progress) {
            progress->SetCaption(caption(i, count), FALSE);
            // With three files the steps are 33, 66 and 100. Cancel is polled after a file has
            // been added, so it keeps the slides added so far.
            if (!progress->StepAndPump(100 * i / count) || progress->PollCancel()) break;
        }
    }
    if (progress && progress->m_hWnd) progress->DestroyWindow();
}

void CSlideEditDlg::DeleteSlides()
{
    CDVDSlide* show = m_pSlideShow;
    // A negative CurrentSlide means there is nothing to delete, so the question is not asked.
    if (!show || show->CurrentSlide < 0) return;
    if (ShowMessageDlg(LoadText(IDS_SLIDE_ASK_DELETE), 1) != IDOK) return;
    CWaitCursor wait;
    m_slideList.DeleteSelectedSlides();
    InvalidateCanvas();
    RecalcTotalSize();
}

void CSlideEditDlg::OnFit(UINT id)
{
    // The table turns a control id into its row number, for example IDC_SLIDE_FIT_LETTERBOX into
    // 1. An id outside the table leaves -1 and changes nothing.
    int mode = -1;
    for (int i = 0; i < kFitModes; ++i)
        if (kFitRows[i].id == id) mode = i;
    if (mode < 0 || !m_pSlideShow) return;
    m_pSlideShow->SetSelectedFitMode(mode);
    InvalidateCanvas();
    MarkShowModified();
}

LRESULT CSlideEditDlg::OnChangeSelectedSlide(WPARAM, LPARAM)
{
    CWaitCursor wait;
    if (!m_pSlideShow) return 0;
    m_fitGroup.SelectButton(m_pSlideShow->GetCurrentFitMode());
    DVDTEXTINFO caption = m_pSlideShow->GetSelectedCaptionInfo();
    // The message carries the address of a local variable. That works because SendMessage returns
    // only after the receiver has handled it; a posted message would arrive with a dangling
    // pointer.
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_SET_FONT, reinterpret_cast<WPARAM>(&caption), 0);
    InvalidateCanvas();
    return 0;
}

LRESULT CSlideEditDlg::OnAddSlideByDragFile(WPARAM path, LPARAM isLast)
{
    // The result is 0 for success and -1 for failure, unlike AddSlideFile's BOOL. The path travels
    // as a pointer, so the sender has to keep the text alive during the call.
    return AddSlideFile(reinterpret_cast<LPCWSTR>(path), isLast ? TRUE : FALSE) ? 0 : -1;
}

void CSlideEditDlg::OnScrollLeft() { m_slideList.ScrollLeft(); }

void CSlideEditDlg::OnScrollRight() { m_slideList.ScrollRight(); }

LRESULT CSlideEditDlg::OnShiftSlideItems(WPARAM, LPARAM)
{
    // State 1 enables left only, 2 right only and 3 both; any other value disables both buttons.
    const int state = m_slideList.GetScrollState();
    m_btnScrollLeft.EnableWindow(state == 1 || state == 3);
    m_btnScrollRight.EnableWindow(state == 2 || state == 3);
    return 0;
}

// ---- Buttons of the surface ------------------------------------------------------------------

void CSlideEditDlg::OnEndEdit()
{
    // Only reports the end of editing, with the show's parent and the show, both null when no show
    // is set. The teardown itself is in CloseEditor.
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(UWM_SLIDE_EDIT_END,
                              reinterpret_cast<WPARAM>(m_pSlideShow ? m_pSlideShow->GetParent() : nullptr),
                              reinterpret_cast<LPARAM>(m_pSlideShow));
}

void CSlideEditDlg::OnTvSafe()
{
    // Sent and not posted, so the parent has handled the switch before the canvas is invalidated.
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_SWITCH_TV_SAFE_AREA, 0, 0);
    InvalidateCanvas();
}

// ---- Background music -----------------------------------------------------------------------

void CSlideEditDlg::SetBGMOn(BOOL on, BOOL notify)
{
    // Stored first because RefreshDurationCombo reads MusicOn to choose the wording of its last
    // item.
    if (m_pSlideShow) m_pSlideShow->MusicOn = on ? 1 : 0;
    RefreshDurationCombo();
    if (on) {
        m_edtMusicFile.ShowWindow(SW_SHOW);
        m_btnBrowse.ShowWindow(SW_SHOW);
        m_btnListen.ShowWindow(SW_SHOW);
        m_btnVolume.ShowWindow(SW_SHOW);
    } else {
        // StopMusic shows Listen again when it ends playback, so Listen has to be hidden after
        // this call and not before it.
        StopMusic();
        m_edtMusicFile.ShowWindow(SW_HIDE);
        m_btnBrowse.ShowWindow(SW_HIDE);
        m_btnListen.ShowWindow(SW_HIDE);
        m_btnStop.ShowWindow(SW_HIDE);
        m_btnVolume.ShowWindow(SW_HIDE);
    }
    RedrawBand(kMusicBand);
    // With notify FALSE a show can be loaded into the controls without recomputing the total.
    if (notify) RecalcTotalSize();
}

void CSlideEditDlg::OnMusicOn()
{
    SetBGMOn(m_btnMusicOn.GetToggle() ? TRUE : FALSE, TRUE);
    MarkShowModified();
    InvalidateRect(&kMusicBand, TRUE);
    UpdateWindow();
}

void CSlideEditDlg::OnBrowse()
{
    if (!m_pSlideShow) return;
    std::vector<CString> paths;
    if (!ChooseFiles(IDS_SLIDE_MUSIC_FILTER, {L".wav", L".wave", L".aif", L".aiff", L".mp3", L".mp2"},
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &paths) ||
        paths.empty())
        return;
    // Ends playback and releases the graph of the old file before the show is given the new path.
    StopMusic();
    m_edtMusicFile.SetFileName(paths.front());
    m_pSlideShow->SetBGMFile(paths.front());
    m_btnListen.EnableWindow(TRUE);
    RecalcTotalSize();
    // Needs the new path in place: with music on, the first file chosen changes the last item from
    // the endless to the music wording.
    RefreshDurationCombo();
    MarkShowModified();
}

LRESULT CSlideEditDlg::OnChangedFile(WPARAM path, LPARAM)
{
    StopMusic();
    if (!m_pSlideShow || !path) return 0;
    // A file the show refuses leaves the music it had (the music object takes the path before
    // it probes the file, so the old one is set again).
    const CString previous = m_pSlideShow->GetMusicFilePath();
    const int result = m_pSlideShow->SetBGMFile(reinterpret_cast<LPCWSTR>(path));
    // After a refusal the sender gets 0, and the total, the combo and the modified mark are left
    // alone because the music has not changed.
    if (!result) {
        m_pSlideShow->SetBGMFile(previous);
        return 0;
    }
    m_btnListen.EnableWindow(TRUE);
    RecalcTotalSize();
    RefreshDurationCombo();
    MarkShowModified();
    return result;
}

void CSlideEditDlg::OnListen()
{
    CWaitCursor wait;
    if (!m_pSlideShow) return;
    // The graph is opened for each playback and released by StopMusic, so a changed file is picked
    // up the next time.
    m_pSlideShow->m_music.OpenGraph();
    m_pSlideShow->m_music.Play();
    // Besides offering the command, a visible Stop button is the sign of playback that StopMusic
    // tests.
    m_btnStop.ShowWindow(SW_SHOW);
    m_btnListen.ShowWindow(SW_HIDE);
}

void CSlideEditDlg::OnStop()
{
    CWaitCursor wait;
    StopMusic();
    // StopMusic swaps the buttons only if it found Stop visible; setting them again here gives the
    // same end state either way.
    m_btnListen.ShowWindow(SW_SHOW);
    m_btnStop.ShowWindow(SW_HIDE);
}

void CSlideEditDlg::StopMusic()
{
    // With Stop hidden there is nothing to stop, so callers may call this without checking first.
    // The window test covers calls made before the button is attached.
    if (!m_btnStop.m_hWnd || !m_btnStop.IsWindowVisible()) return;
    if (m_pSlideShow) {
        m_pSlideShow->m_music.Stop();
        m_pSlideShow->m_music.ReleaseGraph();
    }
    m_btnStop.ShowWindow(SW_HIDE);
    m_btnListen.ShowWindow(SW_SHOW);
    RedrawBand(kListenRect);
}

void CSlideEditDlg::OnVolume()
{
    if (!m_pVolumeDlg || !m_pVolumeDlg->m_hWnd) return;
    RECT surface{};
    GetWindowRect(&surface);
    // The pop-up is placed in screen coordinates: the dialog's top left corner plus kVolumeOffset.
    m_pVolumeDlg->SetWindowPos(nullptr, surface.left + kVolumeOffset.x, surface.top + kVolumeOffset.y, kVolumeSize.cx,
                               kVolumeSize.cy, SWP_NOZORDER);
    m_pVolumeDlg->EnableWindow(TRUE);
    m_pVolumeDlg->ShowWindow(SW_SHOW);
    // Starts the pop-up at the show's present volume; a new level comes back through OnVolumeSet.
    if (m_pSlideShow) m_pVolumeDlg->SetVolume(static_cast<WORD>(m_pSlideShow->m_music.Volume));
}

LRESULT CSlideEditDlg::OnVolumeSet(WPARAM level, LPARAM)
{
    if (m_pSlideShow) m_pSlideShow->m_music.SetVolume(static_cast<int>(level));
    return 0;
}

// ---- Painting and input ---------------------------------------------------------------------

BOOL CSlideEditDlg::OnEraseBkgnd(CDC* pDC)
{
    RECT client{};
    GetClientRect(&client);
    const int width = client.right, height = client.bottom;
    // All layers are drawn into a memory bitmap and copied to the screen in one step, so the
    // intermediate stages do not flicker.
    CDC mem;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(pDC) || !canvas.CreateCompatibleBitmap(pDC, width, height)) return TRUE;
    CBitmap* old = mem.SelectObject(&canvas);
    mem.FillSolidRect(&client, CMenwrDrawTools::kPanelFill);
    // The order matters: the top band covers the first 40 of the 695 rows filled here.
    TileColumn(&mem, kBodyBand, width, 695);
    TileColumn(&mem, kTopBand, width, 40);
    CMenwrDrawTools tools;
    // Encloses the canvas, which PlaceControls puts at 34, 50 with 640 x 480 and which therefore
    // ends at 674, 530. The two have to be moved together.
    const RECT video{19, 43, 690, 538};
    tools.DrawVideoFrame(&mem, &video);
    // The background can be erased before the music switch is attached; the "off" band is drawn
    // then.
    if (m_btnMusicOn.m_hWnd && m_btnMusicOn.GetToggle())
        DrawBitmapId(&mem, kMusicOnBand, 340, 544, 335, 40);
    else
        DrawBitmapId(&mem, kMusicOffBand, 360, 544, 335, 40);
    CBitmap left, middle, right;
    if (left.LoadBitmap(kBarLeft) && middle.LoadBitmap(kBarMiddle) && right.LoadBitmap(kBarRight)) {
        // Lies behind the strip and its scroll buttons, which occupy the rows from 597 to 684.
        const RECT bar{18, 588, 689, 689};
        DrawThreePartBitmap(&mem, &bar, static_cast<HBITMAP>(left.GetSafeHandle()),
                            static_cast<HBITMAP>(middle.GetSafeHandle()), static_cast<HBITMAP>(right.GetSafeHandle()),
                            TRUE, TRUE);
    }
    DrawBitmapId(&mem, kTimeLabel, 615, 597, 37, 26);
    pDC->BitBlt(0, 0, width, height, &mem, 0, 0, SRCCOPY);
    // canvas is declared after mem and so is destroyed first. GDI does not delete a bitmap that is
    // still selected into a device context, so it is taken out here.
    mem.SelectObject(old);
    return TRUE;
}

void CSlideEditDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // Dragging the surface moves the main window (the parent of the editor).
    CWnd* parent = GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    if (main && main->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // Windows treats this message with HTCAPTION as a press on the title bar and starts moving
        // the window. It expects screen coordinates, hence the conversion; posting lets this
        // handler finish before the move begins.
        main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

BOOL CSlideEditDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        // The canvas's caption edit box is exempt from the Space and Delete rules below, so both
        // keys keep their normal use while a caption is typed.
        const HWND captionEditor = m_pCanvas ? m_pCanvas->GetEditBox().m_hWnd : nullptr;
        const bool inCaption = captionEditor && pMsg->hwnd == captionEditor;
        // Swallowed even in the caption box, because dialog handling would otherwise turn Escape
        // into Cancel.
        if (pMsg->wParam == VK_ESCAPE) return TRUE;
        // Outside the caption box Space would press whichever button has the focus.
        if (pMsg->wParam == VK_SPACE && !inCaption) return TRUE;
        if (pMsg->wParam == VK_DELETE && !inCaption) {
            DeleteSlides();
            return TRUE;
        }
    }
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}
