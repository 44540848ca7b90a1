/*
 * Shows and edits text styles through two identical control groups, m_title and m_item, that share
 * one set of static helpers. The controls themselves hold the values: setters write into them,
 * getters read them back, so the window must exist before either is used. A user's change goes
 * through the message map to Notify, which tells the parent only what kind of setting changed; the
 * parent then reads the details. The pattern list works differently, as it stores the chosen row
 * in the root template before telling the parent. Two flags, m_bLayout and m_bNoPatterns, decide
 * which controls and background panels are visible.
 */
#include "app/editor/main_font_dialog.h"

#include "app/base/registered_messages.h"
#include "app/model/template.h"
#include "app/model/template_manager.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/gdi/gdi.h"

namespace {

// A string that cannot be loaded becomes an empty text, so a missing resource leaves a blank label
// and no error.
CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The controls of the two text groups, by group: caption, three labels, three combos, three
// toggles, three alignment buttons.
struct GroupIds {
    UINT caption, fontLabel, sizeLabel, colourLabel, font, size, colour, bold, italic, shadow, left, centre, right;
};
// The initialisers go by position, so the ids must keep the field order of GroupIds.
constexpr GroupIds kTitleIds = {IDC_FONT_TITLE_CAPTION, IDC_FONT_TITLE_FONT_LABEL, IDC_FONT_TITLE_SIZE_LABEL,
                                IDC_FONT_TITLE_COLOR_LABEL, IDC_FONT_TITLE_FONT, IDC_FONT_TITLE_SIZE,
                                IDC_FONT_TITLE_COLOR, IDC_FONT_TITLE_BOLD, IDC_FONT_TITLE_ITALIC,
                                IDC_FONT_TITLE_SHADOW, IDC_FONT_TITLE_LEFT, IDC_FONT_TITLE_CENTRE,
                                IDC_FONT_TITLE_RIGHT};
constexpr GroupIds kItemIds = {IDC_FONT_ITEM_CAPTION, IDC_FONT_ITEM_FONT_LABEL, IDC_FONT_ITEM_SIZE_LABEL,
                               IDC_FONT_ITEM_COLOR_LABEL, IDC_FONT_ITEM_FONT, IDC_FONT_ITEM_SIZE,
                               IDC_FONT_ITEM_COLOR, IDC_FONT_ITEM_BOLD, IDC_FONT_ITEM_ITALIC,
                               IDC_FONT_ITEM_SHADOW, IDC_FONT_ITEM_LEFT, IDC_FONT_ITEM_CENTRE,
                               IDC_FONT_ITEM_RIGHT};

// Rows of the two groups: caption y, the three combo rows, the style row.
struct GroupRows {
    int caption, font, size, colour, styles;
};
// Client y positions in pixels. The item rows are the title rows moved down by 164, for example 42
// + 164 = 206 for the font row.
constexpr GroupRows kTitleRows = {13, 42, 71, 101, 133};
constexpr GroupRows kItemRows = {177, 206, 235, 265, 297};

}  // namespace

// Colours are COLORREF values, with red in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure
// blue. The first number is the string resource that InitGroup loads as the colour's name.
const CMainFontDialog::NamedColour CMainFontDialog::kColours[32] = {
    {27080, 0xFFFFFF}, {27081, 0x000000}, {27096, 0xC0C0C0}, {27082, 0xA9A9A9}, {27083, 0x696969},
    {27097, 0xDCF5F5}, {27098, 0xB3DEF5}, {27120, 0x008080}, {27095, 0x2A2AA5}, {27099, 0x3C14DC},
    {27084, 0x0000FF}, {27100, 0x7280FA}, {27085, 0x00A5FF}, {27101, 0x00D7FF}, {27086, 0x00FFFF},
    {27087, 0x008000}, {27088, 0x006400}, {27102, 0x4F4F2F}, {27089, 0x808000}, {27103, 0x00FF00},
    {27104, 0x90EE90}, {27105, 0xD4FF7F}, {27106, 0xEBCE87}, {27092, 0xF2A28A}, {27107, 0xFFFF00},
    {27090, 0xFF0000}, {27091, 0x800000}, {27108, 0x82004B}, {27093, 0x800080}, {27109, 0xFF00FF},
    {27110, 0xEE82EE}, {27094, 0xB469FF},
};

// The combos and style toggles of a group share one handler, because the parent learns only which
// group changed. The alignment ranges rely on the left and right ids enclosing the centre one.
BEGIN_MESSAGE_MAP(CMainFontDialog, CDialog)
    ON_CBN_SELCHANGE(IDC_FONT_TITLE_FONT, &CMainFontDialog::OnTitleChanged)
    ON_CBN_SELCHANGE(IDC_FONT_TITLE_SIZE, &CMainFontDialog::OnTitleChanged)
    ON_CBN_SELCHANGE(IDC_FONT_TITLE_COLOR, &CMainFontDialog::OnTitleChanged)
    ON_BN_CLICKED(IDC_FONT_TITLE_BOLD, &CMainFontDialog::OnTitleChanged)
    ON_BN_CLICKED(IDC_FONT_TITLE_ITALIC, &CMainFontDialog::OnTitleChanged)
    ON_BN_CLICKED(IDC_FONT_TITLE_SHADOW, &CMainFontDialog::OnTitleChanged)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_FONT_TITLE_LEFT, IDC_FONT_TITLE_RIGHT, &CMainFontDialog::OnTitleAlignment)
    ON_CBN_SELCHANGE(IDC_FONT_ITEM_FONT, &CMainFontDialog::OnItemChanged)
    ON_CBN_SELCHANGE(IDC_FONT_ITEM_SIZE, &CMainFontDialog::OnItemChanged)
    ON_CBN_SELCHANGE(IDC_FONT_ITEM_COLOR, &CMainFontDialog::OnItemChanged)
    ON_BN_CLICKED(IDC_FONT_ITEM_BOLD, &CMainFontDialog::OnItemChanged)
    ON_BN_CLICKED(IDC_FONT_ITEM_ITALIC, &CMainFontDialog::OnItemChanged)
    ON_BN_CLICKED(IDC_FONT_ITEM_SHADOW, &CMainFontDialog::OnItemChanged)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_FONT_ITEM_LEFT, IDC_FONT_ITEM_RIGHT, &CMainFontDialog::OnItemAlignment)
    ON_CBN_SELCHANGE(IDC_FONT_POSITION, &CMainFontDialog::OnPositionChanged)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_FONT_PATTERN_LIST, &CMainFontDialog::OnPatternChanged)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CMainFontDialog::CMainFontDialog() : CDialog(IDD_MAIN_FONT_DLG, nullptr) {}

CMainFontDialog::~CMainFontDialog()
{
    // Destroys the window here, while the control members bound to its children are still alive.
    if (m_hWnd) DestroyWindow();
}

BOOL CMainFontDialog::Create(CWnd* parent)
{
    m_pParent = parent;
    return CDialog::Create(IDD_MAIN_FONT_DLG, parent);
}

void CMainFontDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // One table binds both groups, so a control added to TextGroup needs its id in GroupIds and a
    // single line in the loop.
    const struct {
        TextGroup* group;
        const GroupIds* ids;
    } groups[] = {{&m_title, &kTitleIds}, {&m_item, &kItemIds}};
    for (const auto& g : groups) {
        DDX_Control(pDX, g.ids->caption, g.group->caption);
        DDX_Control(pDX, g.ids->fontLabel, g.group->fontLabel);
        DDX_Control(pDX, g.ids->sizeLabel, g.group->sizeLabel);
        DDX_Control(pDX, g.ids->colourLabel, g.group->colourLabel);
        DDX_Control(pDX, g.ids->font, g.group->font);
        DDX_Control(pDX, g.ids->size, g.group->size);
        DDX_Control(pDX, g.ids->colour, g.group->colour);
        DDX_Control(pDX, g.ids->bold, g.group->bold);
        DDX_Control(pDX, g.ids->italic, g.group->italic);
        DDX_Control(pDX, g.ids->shadow, g.group->shadow);
        DDX_Control(pDX, g.ids->left, g.group->left);
        DDX_Control(pDX, g.ids->centre, g.group->centre);
        DDX_Control(pDX, g.ids->right, g.group->right);
    }
    DDX_Control(pDX, IDC_FONT_POSITION_LABEL, m_stcPosition);
    DDX_Control(pDX, IDC_FONT_POSITION, m_cmbPosition);
    DDX_Control(pDX, IDC_FONT_PATTERN_LABEL, m_stcPattern);
    DDX_Control(pDX, IDC_FONT_PATTERN_LIST, m_lstPattern);
}

// Converts points to pixels at 96/72, where adding 36, half the divisor, rounds to the nearest
// pixel. For 11 points: (1056 + 36) / 72 = 15, returned as -15. The minus sign makes Windows take
// it as character height, not cell height.
int CMainFontDialog::HeightOfPoints(int points) { return -((points * 96 + 36) / 72); }

// Accepts either sign and rounds by adding half of 96. A height of -15 gives (1080 + 48) / 96 =
// 11, so the 11 points that produced it come back. This holds for each entry of kSizes, since
// rounding to a pixel shifts a size by less than half a point.
int CMainFontDialog::PointsOfHeight(int height)
{
    const int magnitude = height < 0 ? -height : height;
    return (magnitude * 72 + 48) / 96;
}

void CMainFontDialog::InitGroup(TextGroup& group)
{
    group.fontLabel.SetWindowText(LoadText(IDS_FONT_LABEL_FONT));
    group.sizeLabel.SetWindowText(LoadText(IDS_FONT_LABEL_SIZE));
    group.colourLabel.SetWindowText(LoadText(IDS_FONT_LABEL_COLOR));
    // Sizes are added in table order and row 0 is selected, so the group starts at 8 points until
    // SetSize is called.
    for (int points : kSizes) group.size.AddSize(points);
    group.size.SetCurSel(0);
    for (const NamedColour& c : kColours) group.colour.AddColor(c.colour, LoadText(c.name));
    group.colour.SetCurSel(0);
    group.bold.SetToggleBitmaps(15202, 0, 15203, 0, 0, 15199, 15201, 15203, 0, 15203, 0, 0, 15200, 15201);
    group.italic.SetToggleBitmaps(15206, 0, 15207, 0, 0, 15204, 15201, 15207, 0, 15207, 0, 0, 15205, 15201);
    group.shadow.SetToggleBitmaps(15210, 0, 15211, 0, 0, 15208, 15201, 15211, 0, 15211, 0, 0, 15209, 15201);
    // Normal, on, focus, disabled, disabled on, hover, hover on; no mask.
    group.alignment.AddButton(&group.left, 15193, 15194, 0, 0, 0, 15191, 15192, 0);
    // The buttons are added left, centre, right, the same order as their ids. SetAlignment passes
    // an id offset to SelectButton as the index, so both orders must stay equal.
    group.alignment.AddButton(&group.centre, 15189, 15190, 0, 0, 0, 15187, 15188, 0);
    group.alignment.AddButton(&group.right, 15197, 15198, 0, 0, 0, 15195, 15196, 0);
    // No alignment is marked at first; SetAlignment makes the first choice.
    for (CGroupButton* b : {&group.left, &group.centre, &group.right}) b->SetSelected(FALSE);
    if (m_toolTip.m_hWnd) {
        const struct {
            CWnd* control;
            UINT text;
        } tips[] = {{&group.bold, IDS_FONT_TIP_BOLD},    {&group.italic, IDS_FONT_TIP_ITALIC},
                    {&group.shadow, IDS_FONT_TIP_SHADOW}, {&group.left, IDS_FONT_TIP_LEFT},
                    {&group.centre, IDS_FONT_TIP_CENTRE}, {&group.right, IDS_FONT_TIP_RIGHT}};
        for (const auto& tip : tips) m_toolTip.AddTool(tip.control, LoadText(tip.text));
    }
}

BOOL CMainFontDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The tooltip control must exist before InitGroup, which registers its tips only if this
    // window was created.
    m_toolTip.Create(this);
    m_title.caption.SetWindowText(LoadText(IDS_FONT_TITLE_TEXT));
    m_item.caption.SetWindowText(LoadText(IDS_FONT_ITEM_TEXT));
    m_stcPosition.SetWindowText(LoadText(IDS_FONT_LABEL_POSITION));
    m_stcPattern.SetWindowText(LoadText(IDS_FONT_LABEL_PATTERN));
    InitGroup(m_title);
    InitGroup(m_item);
    if (m_toolTip.m_hWnd) m_toolTip.Activate(TRUE);
    PreparePatternList();
    Layout();
    // Applies the starting state of the flags: the item group is shown, the position row hidden,
    // and the patterns stay hidden because m_bNoPatterns begins as TRUE.
    ShowButtonTextSettings(TRUE);
    return TRUE;
}

void CMainFontDialog::PreparePatternList()
{
    // Created once, for pictures of 100 by 75 pixels in 24-bit colour without a mask.
    if (!m_patternImages.GetSafeHandle()) m_patternImages.Create(100, 75, ILC_COLOR24, 0, 1);
    m_lstPattern.InsertColumn(0, L"", LVCFMT_LEFT, 0);
    m_lstPattern.SetImageList(&m_patternImages, LVSIL_NORMAL);
    // The spacing counts from one icon's edge to the next, picture included: 117 by 80 leaves 17
    // pixels between columns and 5 between rows.
    m_lstPattern.SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(117, 80));
    // Clearing the report style leaves the icon view, whose style value is zero. That view draws
    // from the normal image list set above.
    m_lstPattern.ModifyStyle(LVS_REPORT, 0);
}

void CMainFontDialog::Layout()
{
    const struct {
        TextGroup* group;
        const GroupRows* rows;
    } groups[] = {{&m_title, &kTitleRows}, {&m_item, &kItemRows}};
    for (const auto& g : groups) {
        g.group->caption.MoveWindow(13, g.rows->caption, 248, 20);
        g.group->fontLabel.MoveWindow(21, g.rows->font, 70, 20);
        g.group->font.MoveWindow(95, g.rows->font, 158, 20);
        g.group->sizeLabel.MoveWindow(21, g.rows->size, 70, 20);
        g.group->size.MoveWindow(95, g.rows->size, 158, 20);
        g.group->colourLabel.MoveWindow(21, g.rows->colour, 70, 20);
        g.group->colour.MoveWindow(95, g.rows->colour, 158, 20);
        g.group->bold.MoveWindow(19, g.rows->styles, 30, 30);
        g.group->italic.MoveWindow(50, g.rows->styles, 30, 30);
        g.group->shadow.MoveWindow(81, g.rows->styles, 30, 30);
        g.group->left.MoveWindow(135, g.rows->styles, 38, 30);
        g.group->centre.MoveWindow(175, g.rows->styles, 38, 30);
        g.group->right.MoveWindow(215, g.rows->styles, 38, 30);
    }
    // The position row lies at y 206, the same place as the item group's font row. They don't
    // collide because ShowButtonTextSettings shows just one of the two at a time.
    m_stcPosition.MoveWindow(9, 206, 54, 20);
    m_cmbPosition.MoveWindow(95, 206, 158, 20);
    m_stcPattern.MoveWindow(13, 342, 248, 20);
    m_lstPattern.MoveWindow(13, 362, 248, 183);
}

// Sends rather than posts, so the parent has finished with the change before the handler returns.
// The parameters are zero; the parent has to fetch the new values through the accessors.
void CMainFontDialog::Notify(UINT message)
{
    if (CWnd* parent = GetParent()) parent->SendMessage(message, 0, 0);
}

// Windows sends a combo's selection change only for user actions, not for SetCurSel, so filling
// the combos through the setters does not come back here as a change.
void CMainFontDialog::OnTitleChanged() { Notify(UWM_CHANGE_MENU_TITLE_FONT); }
void CMainFontDialog::OnItemChanged() { Notify(UWM_CHANGE_MENU_BUTTON_FONT); }
void CMainFontDialog::OnPositionChanged() { Notify(UWM_CHANGE_FONT_POSITION); }

// The id's distance from the left button is the alignment: 0 left, 1 centre, 2 right, which needs
// the three ids to be consecutive. The button is selected before the parent is told, so that
// GetTitleAlignment already returns the new value.
void CMainFontDialog::OnTitleAlignment(UINT id)
{
    SetAlignment(m_title, static_cast<int>(id - IDC_FONT_TITLE_LEFT));
    Notify(UWM_CHANGE_MENU_TITLE_FONT);
}

void CMainFontDialog::OnItemAlignment(UINT id)
{
    SetAlignment(m_item, static_cast<int>(id - IDC_FONT_ITEM_LEFT));
    Notify(UWM_CHANGE_MENU_BUTTON_FONT);
}

// ---- Accessors ----------------------------------------------------------------------------

void CMainFontDialog::GetFont(const TextGroup& group, LOGFONTW* out)
{
    *out = group.font.GetLogFont(group.font.GetCurSel());
    // A zero width lets the font mapper choose the width that fits the height.
    out->lfWidth = 0;
    // The size combo decides the height, replacing whatever the font combo's entry carried.
    out->lfHeight = HeightOfPoints(GetSize(group));
    out->lfWeight = group.bold.GetToggle() ? 700 : 400;
    out->lfItalic = group.italic.GetToggle() ? 1 : 0;
    out->lfUnderline = 0;
    CString face;
    if (group.font.GetCurSel() >= 0) group.font.GetLBText(group.font.GetCurSel(), face);
    // Copies at most LF_FACESIZE - 1 characters. wcsncpy adds no terminator when it cuts a long
    // name, so the next line writes one.
    wcsncpy(out->lfFaceName, face.GetString(), LF_FACESIZE - 1);
    out->lfFaceName[LF_FACESIZE - 1] = 0;
    // 4 is ANTIALIASED_QUALITY.
    out->lfQuality = 4;
}

// Takes over face, size, bold and italic only. Shadow, colour and alignment have no place in a
// LOGFONT as used here and keep their own setters. A face that the combo does not list leaves the
// old row selected.
void CMainFontDialog::SetFont(TextGroup& group, const LOGFONTW& font)
{
    const int row = group.font.FindStringExact(-1, font.lfFaceName);
    if (row >= 0) group.font.SetCurSel(row);
    SetSize(group, PointsOfHeight(font.lfHeight));
    // Weights above 400 all count as bold, so a font of weight 600 is read back by GetFont as 700.
    group.bold.SetToggle(font.lfWeight > 400);
    group.italic.SetToggle(font.lfItalic != 0);
    group.bold.Invalidate(FALSE);
    group.italic.Invalidate(FALSE);
}

int CMainFontDialog::GetSize(const TextGroup& group) { return group.size.GetSize(group.size.GetCurSel()); }

// If the combo finds no row for the size, the old selection stays, and GetSize then returns the
// earlier size instead of the one passed in.
void CMainFontDialog::SetSize(TextGroup& group, int points)
{
    const int row = group.size.FindSize(-1, points);
    if (row >= 0) group.size.SetCurSel(row);
}

COLORREF CMainFontDialog::GetColour(const TextGroup& group) { return group.colour.GetColor(group.colour.GetCurSel()); }

// As with sizes, a colour that has no row leaves the selection unchanged; InitGroup offers only
// the entries of kColours.
void CMainFontDialog::SetColour(TextGroup& group, COLORREF colour)
{
    const int row = group.colour.FindColor(-1, colour);
    if (row >= 0) group.colour.SetCurSel(row);
}

int CMainFontDialog::GetAlignment(const TextGroup& group) { return group.alignment.GetCheckedIndex(); }

void CMainFontDialog::SetAlignment(TextGroup& group, int alignment)
{
    group.alignment.SelectButton(alignment);
    // All three are redrawn because a new choice changes the look of the button that loses the
    // mark as well as the one that gains it.
    for (CGroupButton* b : {&group.left, &group.centre, &group.right})
        if (b->m_hWnd) b->RedrawWindow();
}

void CMainFontDialog::GetTitleFont(LOGFONTW* out) const { GetFont(m_title, out); }
void CMainFontDialog::SetTitleFont(const LOGFONTW& font) { SetFont(m_title, font); }
int CMainFontDialog::GetTitleSize() const { return GetSize(m_title); }
void CMainFontDialog::SetTitleSize(int points) { SetSize(m_title, points); }
COLORREF CMainFontDialog::GetTitleColor() const { return GetColour(m_title); }
void CMainFontDialog::SetTitleColor(COLORREF colour) { SetColour(m_title, colour); }
BOOL CMainFontDialog::GetTitleBold() const { return m_title.bold.GetToggle() ? TRUE : FALSE; }
BOOL CMainFontDialog::GetTitleItalic() const { return m_title.italic.GetToggle() ? TRUE : FALSE; }
BOOL CMainFontDialog::GetTitleShadow() const { return m_title.shadow.GetToggle() ? TRUE : FALSE; }
void CMainFontDialog::SetTitleShadow(BOOL shadow) { m_title.shadow.SetToggle(shadow); }
int CMainFontDialog::GetTitleAlignment() const { return GetAlignment(m_title); }
void CMainFontDialog::SetTitleAlignment(int alignment) { SetAlignment(m_title, alignment); }
// Returns an empty name when no row is selected, since GetLBText needs a valid row.
CString CMainFontDialog::GetTitleFaceName() const
{
    CString face;
    if (m_title.font.GetCurSel() >= 0) m_title.font.GetLBText(m_title.font.GetCurSel(), face);
    return face;
}
// From here on, "button" means the text of the menu's buttons, held in m_item, not a control of
// this pane.
void CMainFontDialog::GetButtonFont(LOGFONTW* out) const { GetFont(m_item, out); }
void CMainFontDialog::SetButtonFont(const LOGFONTW& font) { SetFont(m_item, font); }
int CMainFontDialog::GetButtonSize() const { return GetSize(m_item); }
void CMainFontDialog::SetButtonSize(int points) { SetSize(m_item, points); }
COLORREF CMainFontDialog::GetButtonColor() const { return GetColour(m_item); }
void CMainFontDialog::SetButtonColor(COLORREF colour) { SetColour(m_item, colour); }
BOOL CMainFontDialog::GetButtonBold() const { return m_item.bold.GetToggle() ? TRUE : FALSE; }
BOOL CMainFontDialog::GetButtonItalic() const { return m_item.italic.GetToggle() ? TRUE : FALSE; }
BOOL CMainFontDialog::GetButtonShadow() const { return m_item.shadow.GetToggle() ? TRUE : FALSE; }
void CMainFontDialog::SetButtonShadow(BOOL shadow) { m_item.shadow.SetToggle(shadow); }
int CMainFontDialog::GetButtonAlignment() const { return GetAlignment(m_item); }
void CMainFontDialog::SetButtonAlignment(int alignment) { SetAlignment(m_item, alignment); }
CString CMainFontDialog::GetButtonFaceName() const
{
    CString face;
    if (m_item.font.GetCurSel() >= 0) m_item.font.GetLBText(m_item.font.GetCurSel(), face);
    return face;
}

// Adding a string selects row 0 again, so SetFontPosition has to be called after the last string
// is added.
void CMainFontDialog::AddPositionString(LPCWSTR text)
{
    m_cmbPosition.AddString(text);
    m_cmbPosition.SetCurSel(0);
}

// Gives -1 while no row is selected, as in an empty combo.
int CMainFontDialog::GetFontPosition() const { return m_cmbPosition.GetCurSel(); }
void CMainFontDialog::SetFontPosition(int row) { m_cmbPosition.SetCurSel(row); }

// Switches between two layouts: title, item and pattern groups, or the title group with its
// position row. It can be called repeatedly, as it sets the visibility of the controls involved
// afresh.
void CMainFontDialog::ShowButtonTextSettings(BOOL show)
{
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w : {static_cast<CWnd*>(&m_item.caption), static_cast<CWnd*>(&m_item.fontLabel),
                    static_cast<CWnd*>(&m_item.sizeLabel), static_cast<CWnd*>(&m_item.colourLabel),
                    static_cast<CWnd*>(&m_item.font), static_cast<CWnd*>(&m_item.size),
                    static_cast<CWnd*>(&m_item.colour), static_cast<CWnd*>(&m_item.bold),
                    static_cast<CWnd*>(&m_item.italic), static_cast<CWnd*>(&m_item.shadow),
                    static_cast<CWnd*>(&m_item.left), static_cast<CWnd*>(&m_item.centre),
                    static_cast<CWnd*>(&m_item.right)})
        w->ShowWindow(cmd);
    // The title's position takes the item group's place while that is hidden.
    m_stcPosition.ShowWindow(show ? SW_HIDE : SW_SHOW);
    m_cmbPosition.ShowWindow(show ? SW_HIDE : SW_SHOW);
    // The patterns need both the full layout and a template that has some.
    const int patterns = show && !m_bNoPatterns ? SW_SHOW : SW_HIDE;
    m_stcPattern.ShowWindow(patterns);
    m_lstPattern.ShowWindow(patterns);
    // ShowPatterns and OnEraseBkgnd read this flag later; the Invalidate below makes the panels be
    // drawn for the new layout.
    m_bLayout = show;
    Invalidate(TRUE);
}

// A null root changes nothing and keeps the present list. Otherwise the pointer is kept without
// ownership, so the root must stay alive while the list can report selections.
void CMainFontDialog::SetPatternTemplate(CRootTemplate* root, int selected)
{
    if (!root) return;
    // Must be set before ShowPatterns, because selecting a row there runs OnPatternChanged, which
    // uses this pointer.
    m_pRootTemplate = root;
    CTemplate* current = root->GetCurrentTemplate();
    // Without a current template the count is 0, which empties and hides the list.
    ShowPatterns(current ? CString(current->GetFolder().c_str()) : CString(), current ? current->GetPatternCount() : 0,
                 selected);
}

void CMainFontDialog::ShowPatterns(const CString& folder, int count, int selected)
{
    m_lstPattern.DeleteAllItems();
    // The pictures go together with the rows, so that image numbers start from 0 again.
    if (m_patternImages.GetSafeHandle()) m_patternImages.SetImageCount(0);
    // Set before a row is selected further down, so that HasPatterns is already right when the
    // parent hears of the selection.
    m_bNoPatterns = count <= 0;
    if (m_bNoPatterns) {
        m_stcPattern.ShowWindow(SW_HIDE);
        m_lstPattern.ShowWindow(SW_HIDE);
        Invalidate(TRUE);
        return;
    }
    CString base = folder;
    // Adds a separator only where one is missing; an empty folder stays empty and gives a relative
    // path.
    if (!base.IsEmpty() && base.Right(1) != L"\\" && base.Right(1) != L"/") base += L"\\";
    // File names count from 1 and list rows from 0, so Pattern3.bmp belongs to row 2.
    for (int i = 1; i <= count; ++i) {
        CString name, path;
        name.Format(L"%s%d", L"Pattern", i);
        path.Format(L"%s%s.bmp", base.GetString(), name.GetString());
        auto picture = static_cast<HBITMAP>(
            ::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        if (picture) {
            CBitmap bitmap;
            // The local CBitmap takes ownership and deletes the handle at the end of the block.
            // The image list keeps its own copy of the pixels.
            bitmap.Attach(picture);
            m_patternImages.Add(&bitmap, static_cast<CBitmap*>(nullptr));
        }
        m_lstPattern.InsertItem(i - 1, L"", i - 1);
    }
    for (int i = 0; i < m_lstPattern.GetItemCount(); ++i) m_lstPattern.SetItemState(i, 0, LVIS_SELECTED);
    m_lstPattern.SendMessage(WM_SETREDRAW, TRUE, 0);
    // Selecting a row makes the list send LVN_ITEMCHANGED at once, so OnPatternChanged stores the
    // pattern and notifies the parent before this method returns.
    m_lstPattern.SetItemState(selected, LVIS_SELECTED, LVIS_SELECTED);
    m_lstPattern.EnsureVisible(selected, FALSE);
    // In the reduced layout the filled list stays hidden until ShowButtonTextSettings(TRUE) shows
    // it.
    m_stcPattern.ShowWindow(m_bLayout ? SW_SHOW : SW_HIDE);
    m_lstPattern.ShowWindow(m_bLayout ? SW_SHOW : SW_HIDE);
    Invalidate(TRUE);
}

void CMainFontDialog::OnPatternChanged(NMHDR* hdr, LRESULT* result)
{
    *result = 0;
    auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
    // One click yields several notifications. When the selection moves from row 0 to row 2, row 0
    // reports a state without LVIS_SELECTED and is dropped, while row 2 reports the new selection
    // and passes. An item that already had the focus is ignored.
    if (!(change->uChanged & LVIF_STATE) || (change->uOldState & LVIS_FOCUSED) ||
        !(change->uNewState & LVIS_SELECTED))
        return;
    if (m_pRootTemplate) {
        // The row goes to the current template, if it has patterns, and to the root, both before
        // the parent is told, so the parent finds the new choice in place.
        if (CTemplate* current = m_pRootTemplate->GetCurrentTemplate())
            if (current->GetPatternCount() > 0) current->SelectPattern(change->iItem);
        m_pRootTemplate->SelectPattern(change->iItem);
    }
    m_lstPattern.SendMessage(WM_SETREDRAW, TRUE, 0);
    if (CWnd* parent = GetParent()) *result = parent->SendMessage(UWM_CHANGE_PATTERN_TEMPLATE, 0, 0);
}

BOOL CMainFontDialog::PreTranslateMessage(MSG* pMsg)
{
    // FALSE skips the dialog's own treatment of Enter and Escape as OK and Cancel, yet lets the
    // key travel on; TRUE would swallow it.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) return FALSE;
    // The tooltip control sees the mouse over the buttons only through the messages relayed here.
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CMainFontDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(pDC, client.TopLeft());
    const RECT white = {4, 4, 270, 554};
    tools.DrawWhiteBox(pDC, &white);
    if (m_bLayout) {
        // These panels follow the numbers in Layout: the pattern panel runs from its label at 342
        // to the list's bottom, 362 + 183 = 545. Change both places together.
        const RECT title = {13, 13, 261, 170}, item = {13, 177, 261, 334}, pattern = {13, 342, 261, 545};
        tools.DrawHeaderPanel(pDC, &title);
        tools.DrawHeaderPanel(pDC, &item);
        // Asks the list itself, so no empty panel is drawn while the patterns are hidden.
        if (m_lstPattern.m_hWnd && m_lstPattern.IsWindowVisible()) tools.DrawHeaderPanel(pDC, &pattern);
    } else {
        // One taller panel holds the title group and the position row, which ends at 206 + 20 =
        // 226.
        const RECT single = {13, 13, 261, 247};
        tools.DrawHeaderPanel(pDC, &single);
    }
    return TRUE;
}

// Constructing CPaintDC begins the paint and its destructor ends it, which validates the window;
// without it WM_PAINT would keep coming. The visible drawing is done in OnEraseBkgnd.
void CMainFontDialog::OnPaint()
{
    CPaintDC dc(this);
}
