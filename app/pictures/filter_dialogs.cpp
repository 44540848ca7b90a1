/*
 * Runs the settings dialogs of the picture filters, which edit a DIGITALFILTERINFO record and the
 * matching filter stage in place. A derived constructor only fills in tables of rows, combos and
 * labels; Create then makes the windows in OnCreate and places and fills them in OnInitDialog. A
 * moved strip, a chosen combo entry or a clicked check box goes through the base class to the
 * derived class's Store methods, and the owner is then told by message. The record and the stage
 * are plain pointers that the Attach methods can exchange while the dialog is open.
 */
#include "app/pictures/filter_dialogs.h"

#include <algorithm>

#include "app/base/registered_messages.h"
#include "app/resources/pictures_ids.h"

namespace {

// Value labels: the dialog body's colour behind black text, centred vertically on one line.
constexpr COLORREF kValueBack = 0xF2F4F4;
constexpr UINT kValueFormat = 0x24;  // DT_VCENTER | DT_SINGLELINE

CString Number(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}

// The check bitmaps of the enable check box and the ghost-cut layer check box.
void SetCheckBitmaps(CBmpToggleButton& check) {
    check.SetToggleBitmaps(IDB_FILTER_OFF, 0, IDB_FILTER_OFF, 0, IDB_FILTER_OFF_DISABLED, 0, IDB_FILTER_CHECK_MASK,
                           IDB_FILTER_ON, 0, IDB_FILTER_ON, 0, IDB_FILTER_ON_DISABLED, 0, IDB_FILTER_CHECK_MASK);
}

}  // namespace

// ---- the family ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFilterDialog, CAllPurposeDlg)
    ON_WM_CREATE()
    ON_REGISTERED_MESSAGE(UWM_SCROLL_SHIFT_MESSAGE, &CFilterDialog::OnScrollShift)
END_MESSAGE_MAP()

CFilterDialog::CFilterDialog(CPixelFilter* stage, DIGITALFILTERINFO* record)
    : CAllPurposeDlg(nullptr), m_pRecord(record), m_pStage(stage) {}

// The strips' windows go first, while their objects still exist, then the dialog's own. The handle
// tests cover a dialog that was constructed but not created.
CFilterDialog::~CFilterDialog() {
    for (Row& row : m_rows)
        if (row.strip && row.strip->m_hWnd) row.strip->DestroyWindow();
    if (m_hWnd) DestroyWindow();
}

// Owner and font are stored before the base call because that call runs OnCreate and OnInitDialog
// before it returns, and both depend on them. Without an owner window the font stays null and the
// controls keep their default one.
BOOL CFilterDialog::Create(CWnd* owner) {
    m_pOwner = owner;
    m_hOwnerFont = owner && owner->m_hWnd ? reinterpret_cast<HFONT>(owner->SendMessage(WM_GETFONT)) : nullptr;
    return CDialog::Create(IDD_ALL_PURPOSE, owner);
}

// A missing string resource gives an empty text, so a control is left blank and the dialog still
// opens.
CString CFilterDialog::LoadText(UINT id) const {
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void CFilterDialog::Place(CWnd& control, const FilterCtrlRect& r) {
    if (control.m_hWnd) control.MoveWindow(r.x, r.y, r.w, r.h);
}

// Makes the controls without size or text; OnInitDialog supplies both. The strips are not made
// here, so a row's strip is null until then.
int CFilterDialog::OnCreate(LPCREATESTRUCT cs) {
    if (CAllPurposeDlg::OnCreate(cs) == -1) return -1;
    // The template makes a pop-up; the filter dialogs live inside their owner's client area.
    if (m_pOwner && m_pOwner->m_hWnd) {
        // SetParent does not change these styles itself, so the switch from pop-up to child has to
        // be made by hand, and before the call.
        ModifyStyle(WS_POPUP, WS_CHILD);
        ::SetParent(m_hWnd, m_pOwner->m_hWnd);
    }
    const CRect none(0, 0, 0, 0);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    m_chkEnable.Create(L"", child | BS_OWNERDRAW, none, this, static_cast<UINT>(m_idCheck));
    m_stcEnable.Create(L"", child, none, this, static_cast<UINT>(m_idEnableLabel));
    // Rows are appended in the order of m_rowSpecs, and later code uses one index for both
    // vectors. The same holds for the combos and the labels.
    for (const RowSpec& spec : m_rowSpecs) {
        Row row;
        row.name = std::make_unique<CTransparentStatic>();
        row.name->Create(L"", child, none, this, static_cast<UINT>(spec.nameId));
        row.value = std::make_unique<CColorStatic>();
        row.value->Create(L"", child, none, this, static_cast<UINT>(spec.valueId));
        m_rows.push_back(std::move(row));
    }
    for (const ComboSpec& spec : m_comboSpecs) {
        auto label = std::make_unique<CTransparentStatic>();
        label->Create(L"", child, none, this, static_cast<UINT>(spec.labelId));
        auto box = std::make_unique<CComboBox>();
        box->Create(child | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, CRect(0, 0, 50, 200), this,
                    static_cast<UINT>(spec.id));
        // Index -1 sets the height of the closed selection field, index 0 that of the list's
        // entries.
        box->SetItemHeight(-1, 20);
        box->SetItemHeight(0, 20);
        m_comboLabels.push_back(std::move(label));
        m_combos.push_back(std::move(box));
    }
    for (const LabelSpec& spec : m_labelSpecs) {
        auto label = std::make_unique<CTransparentStatic>();
        label->Create(L"", child, none, this, static_cast<UINT>(spec.id));
        m_labels.push_back(std::move(label));
    }
    // Runs before the font loop, so controls a derived class adds here get the owner's font as
    // well.
    CreateExtraControls();
    // The owner's font on every control.
    if (m_hOwnerFont) {
        for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_hOwnerFont), TRUE);
    }
    return 0;
}

// Where the dialog goes: centred in the owner's client area at the member's size. An owner
// smaller than the member would cut it off (a 350-pixel dialog in a 274-pixel owner loses its
// check box and close button), so the dialog then lives in the nearest enclosing window whose
// client area holds it, centred over the owner as far as that area allows.
void CFilterDialog::PlaceInOwner(int& x, int& y) {
    x = 0;
    y = 0;
    if (!m_pOwner || !m_pOwner->m_hWnd) return;
    const HWND owner = m_pOwner->m_hWnd;
    RECT ownerClient{};
    ::GetClientRect(owner, &ownerClient);
    HWND host = owner;
    RECT hostClient = ownerClient;
    // Climbs while the window is too small in either direction and is itself a child. It stops at
    // a top-level window even if that is still too small, and the clamping below then deals with
    // it.
    while ((hostClient.right < m_nWidth || hostClient.bottom < m_nHeight) &&
           (::GetWindowLongW(host, GWL_STYLE) & WS_CHILD) && ::GetParent(host)) {
        host = ::GetParent(host);
        ::GetClientRect(host, &hostClient);
    }
    // The owner is big enough or has nothing to climb to. A 300-pixel dialog in a 400-pixel owner
    // goes to x = 50.
    if (host == owner) {
        x = (ownerClient.right - m_nWidth) / 2;
        y = (ownerClient.bottom - m_nHeight) / 2;
        return;
    }
    if (::GetParent(m_hWnd) != host) ::SetParent(m_hWnd, host);
    // Above the owner and its siblings there, as the dialog is above the owner's controls.
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The centre is taken in the owner's client coordinates and must be converted to the host's,
    // in which the dialog is now placed.
    POINT centre = {ownerClient.right / 2, ownerClient.bottom / 2};
    ::MapWindowPoints(owner, host, &centre, 1);
    // With a 274-pixel owner at x = 500 in a 774-pixel host, the centre is 637 and a 350-pixel
    // dialog would start at 462; the limit 774 - 350 moves it to 424. The inner max keeps the
    // upper bound from falling below 0, which std::clamp does not permit.
    x = std::clamp(static_cast<int>(centre.x) - m_nWidth / 2, 0, std::max(0, static_cast<int>(hostClient.right) - m_nWidth));
    y = std::clamp(static_cast<int>(centre.y) - m_nHeight / 2, 0,
                   std::max(0, static_cast<int>(hostClient.bottom) - m_nHeight));
    // The siblings it overlaps there, the owner and any beside it (the editing surface left of
    // the editor's pane), paint around it instead of over it: otherwise the surface's next
    // paint covered the dialog's left edge, its check box and its labels.
    const RECT place = {x, y, x + m_nWidth, y + m_nHeight};
    for (HWND sibling = ::GetWindow(host, GW_CHILD); sibling; sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling == m_hWnd) continue;
        RECT r{}, both{};
        ::GetWindowRect(sibling, &r);
        ::MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
        // The owner gets the style whether or not it overlaps, other siblings only if their
        // rectangle, converted to host coordinates, meets the dialog's.
        if (sibling == owner || ::IntersectRect(&both, &r, &place))
            ::SetWindowLongW(sibling, GWL_STYLE, ::GetWindowLongW(sibling, GWL_STYLE) | WS_CLIPSIBLINGS);
    }
}

// PlaceInOwner comes first because it may change the parent, and x and y are relative to the final
// one. They are kept so the position can be set again after the base has run.
BOOL CFilterDialog::OnInitDialog() {
    int x = 0, y = 0;
    PlaceInOwner(x, y);
    MoveWindow(x, y, m_nWidth, m_nHeight);
    CAllPurposeDlg::OnInitDialog();
    // The base centres a pop-up over the main window; this dialog stays in its owner.
    MoveWindow(x, y, m_nWidth, m_nHeight);
    SetDefaultTitle(LoadText(m_nTitle));

    Place(m_chkEnable, {20, 45, 20, 20});
    SetCheckBitmaps(m_chkEnable);
    // Placed a second time so that this rectangle holds whatever size setting the bitmaps leaves
    // the button with.
    Place(m_chkEnable, {20, 45, 20, 20});
    Place(m_stcEnable, {40, 45, 100, 20});
    m_stcEnable.SetWindowText(LoadText(IDS_FILTER_USE));

    for (size_t i = 0; i < m_rowSpecs.size(); ++i) {
        const RowSpec& spec = m_rowSpecs[i];
        Row& row = m_rows[i];
        Place(*row.name, spec.name);
        row.name->SetWindowText(LoadText(spec.nameText));
        // The strip is made here because it takes the row's current value and maximum at
        // construction. It needs its window before it can be positioned below.
        row.strip = std::make_unique<CScrollDlg>(0, 0, 100, 20, RowValue(int(i)), spec.maximum);
        row.strip->Create(this);
        row.strip->SetValueName(LoadText(spec.nameText));
        // Above the name label, whose rectangle reaches into the strip's minus button.
        ::SetWindowPos(row.strip->m_hWnd, HWND_TOP, spec.strip.x, spec.strip.y, spec.strip.w, spec.strip.h, 0);
        row.strip->ShowWindow(SW_SHOW);
        Place(*row.value, spec.value);
        row.value->SetBkColor(kValueBack);
        row.value->SetTextColor(0);
        row.value->SetDrawTextFormat(kValueFormat);
    }
    for (size_t i = 0; i < m_comboSpecs.size(); ++i) {
        const ComboSpec& spec = m_comboSpecs[i];
        Place(*m_comboLabels[i], spec.label);
        m_comboLabels[i]->SetWindowText(LoadText(spec.labelText));
        Place(*m_combos[i], spec.box);
        // The entries go in before the selection is set, since an index beyond the end of the list
        // would leave nothing selected.
        for (const CString& item : spec.items) m_combos[i]->AddString(item);
        m_combos[i]->SetCurSel(ComboSelection(int(i)));
    }
    for (size_t i = 0; i < m_labelSpecs.size(); ++i) {
        Place(*m_labels[i], m_labelSpecs[i].rect);
        m_labels[i]->SetWindowText(m_labelSpecs[i].text);
    }
    // Called once the shared rows, combos and labels are complete, because the overrides reach
    // into them: the ghost-cut dialog resets its combo and the vertical one changes its strips.
    InitExtraControls();
    // A missing record counts as a switched-off filter, so the dialog opens with its value
    // controls disabled.
    const BOOL on = m_pRecord && m_pRecord->enabled ? TRUE : FALSE;
    m_chkEnable.SetToggle(on);
    for (size_t i = 0; i < m_rows.size(); ++i) ShowRowValue(int(i), RowValue(int(i)));
    EnableValueControls(on);
    return TRUE;
}

// Gives null for an index out of range and also for a row whose strip has not been made yet, so
// callers test the result.
CScrollDlg* CFilterDialog::GetStrip(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].strip.get() : nullptr;
}

CColorStatic* CFilterDialog::GetValueLabel(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].value.get() : nullptr;
}

CComboBox* CFilterDialog::GetCombo(int combo) const {
    return combo >= 0 && combo < int(m_combos.size()) ? m_combos[size_t(combo)].get() : nullptr;
}

// Lists what is greyed out with the filter. The enable check box and its label are left out on
// purpose: if they were disabled too, the filter could not be switched on again. The pointers
// remain owned by the dialog.
std::vector<CWnd*> CFilterDialog::ValueControls() const {
    std::vector<CWnd*> out;
    for (const Row& row : m_rows) {
        out.push_back(row.name.get());
        if (row.strip) out.push_back(row.strip.get());
        out.push_back(row.value.get());
    }
    for (const auto& c : m_combos) out.push_back(c.get());
    for (const auto& l : m_comboLabels) out.push_back(l.get());
    for (const auto& l : m_labels) out.push_back(l.get());
    AppendExtraControls(out);
    return out;
}

void CFilterDialog::EnableValueControls(BOOL enable) {
    for (CWnd* c : ValueControls())
        if (c && c->m_hWnd) c->EnableWindow(enable);
    // Must follow the general loop, which would otherwise enable these strips again. A row that
    // RowUsable rejects stays disabled even while the filter is on.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].strip && m_rows[i].strip->m_hWnd && !RowUsable(int(i))) m_rows[i].strip->EnableWindow(FALSE);
}

// Strips count from 0, so the row's offset is subtracted for display: with an offset of 256,
// position 0 reads -256, 256 reads 0 and 511 reads 255. The null label also stops an invalid row
// before m_rowSpecs is indexed.
void CFilterDialog::ShowRowValue(int row, int position) {
    if (CColorStatic* label = GetValueLabel(row)) {
        label->SetText(Number(position - m_rowSpecs[size_t(row)].offset));
        if (label->m_hWnd) label->Invalidate();
    }
}

// SendMessage returns after the owner has handled the message, so the record must already hold the
// new value when this is called. lParam is 1 for a click on the enable check box and 0 for other
// changes.
void CFilterDialog::SendParamAction(LPARAM lParam) {
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(UWM_PARAM_ACTION_MESSAGE, reinterpret_cast<WPARAM>(m_pRecord), lParam);
}

// lParam is 1 for OK and 0 for cancel or the close button. The dialog does not close itself here;
// that is left to the owner.
void CFilterDialog::SendOkCancel(LPARAM lParam) {
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(UWM_OK_CANCEL_MESSAGE, reinterpret_cast<WPARAM>(m_pRecord), lParam);
}

// The pointers are taken even when there is no window yet, so a later Create starts from them.
// With a null record the controls keep showing their old values, and edits no longer reach a
// record.
void CFilterDialog::AttachValues(CPixelFilter* stage, DIGITALFILTERINFO* record) {
    m_pStage = stage;
    m_pRecord = record;
    if (!m_hWnd || !record) return;
    m_chkEnable.SetToggle(record->enabled ? TRUE : FALSE);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int value = RowValue(int(i));
        if (m_rows[i].strip) {
            m_rows[i].strip->SetPos(value);
            m_rows[i].strip->Invalidate();
        }
        ShowRowValue(int(i), value);
    }
    // Setting the selection from code does not raise CBN_SELCHANGE, so StoreCombo is not run by
    // this refresh.
    for (size_t i = 0; i < m_combos.size(); ++i) m_combos[i]->SetCurSel(ComboSelection(int(i)));
    EnableValueControls(record->enabled ? TRUE : FALSE);
}

// The record is changed before the owner is told, so the owner reads the new state from it.
void CFilterDialog::OnEnableClicked() {
    const int on = m_chkEnable.GetToggle();
    EnableValueControls(on);
    if (m_pRecord) m_pRecord->enabled = on;
    SendParamAction(1);
}

// wParam is the address of the CScrollDlg that moved and is compared with the rows' strips. A
// message from an unknown strip is ignored.
LRESULT CFilterDialog::OnScrollShift(WPARAM wParam, LPARAM lParam) {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (reinterpret_cast<WPARAM>(m_rows[i].strip.get()) == wParam) {
            OnRowMoved(int(i), static_cast<int>(lParam));
            break;
        }
    return 0;
}

// StoreRow is called only with a record present, which is why its overrides use m_pRecord without
// a test. The stage may still be null and they check that themselves.
void CFilterDialog::OnRowMoved(int row, int position) {
    ShowRowValue(row, position);
    if (m_pRecord) StoreRow(row, position);
    SendParamAction(0);
}

BOOL CFilterDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // The window handle is compared as well as the id, because an id need not be unique: the
    // de-interlace dialog gives its check box and its label the same one.
    if (int(id) == m_idCheck && code == BN_CLICKED && reinterpret_cast<HWND>(lParam) == m_chkEnable.m_hWnd) {
        OnEnableClicked();
        return TRUE;
    }
    if (id == IDC_ALL_PURPOSE_CLOSE && code == BN_CLICKED) {
        SendOkCancel(0);
        return TRUE;
    }
    if (code == CBN_SELCHANGE)
        for (size_t i = 0; i < m_comboSpecs.size(); ++i)
            if (int(id) == m_comboSpecs[i].id) {
                const int selection = m_combos[i]->GetCurSel();
                // GetCurSel returns -1 when nothing is selected; that is not stored, though the
                // owner is still notified.
                if (selection >= 0 && m_pRecord) StoreCombo(int(i), selection);
                SendParamAction(0);
                return TRUE;
            }
    if (OnExtraCommand(id, code)) return TRUE;
    return CAllPurposeDlg::OnCommand(wParam, lParam);
}

// The base OnOK is deliberately not called, since it would end the dialog. The owner gets the
// message and decides, and OnCancel works the same way.
void CFilterDialog::OnOK() { SendOkCancel(1); }

void CFilterDialog::OnCancel() { SendOkCancel(0); }

// ---- colour ----------------------------------------------------------------------------------

CAdjustColorDlg::CAdjustColorDlg(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 300, m_nHeight = 250, m_nTitle = IDS_FILTER_COLOR;
    m_idCheck = 29040, m_idEnableLabel = 29041;
    // A row lists name id, text, name rectangle, strip rectangle, value id, value rectangle,
    // maximum and display offset. The maximum 511 with offset 256 gives the shown range -256 to
    // 255, which the two end labels repeat.
    m_rowSpecs = {
        {29044, IDS_FILTER_BRIGHTNESS, {30, 80, 100, 20}, {100, 80, 100, 20}, 29045, {210, 80, 50, 20}, 511, 256},
        {29046, IDS_FILTER_SATURATION, {30, 105, 100, 20}, {100, 105, 100, 20}, 29047, {210, 105, 50, 20}, 511, 256},
        {29048, IDS_FILTER_HUE, {30, 130, 100, 20}, {100, 130, 100, 20}, 29049, {210, 130, 50, 20}, 511, 256},
    };
    m_labelSpecs = {{29042, {90, 65, 50, 20}, L"-256"}, {29043, {190, 65, 50, 20}, L"255"}};
}

// Without a record the strips stand at 256, shown as 0.
int CAdjustColorDlg::RowValue(int row) const {
    if (!m_pRecord) return 256;
    return row == 0 ? m_pRecord->brightness : row == 1 ? m_pRecord->saturation : m_pRecord->hue;
}

// The record and the running stage are updated together. Brightness asks the stage to rebuild its
// luma side, saturation and hue its chroma side; without the flag the new value would be set but
// no rebuild requested. The cast is unchecked, so the stage passed in must be a
// CAdjustColorFilter.
void CAdjustColorDlg::StoreRow(int row, int position) {
    auto* stage = static_cast<CAdjustColorFilter*>(m_pStage);
    const auto value = static_cast<uint16_t>(position);
    if (row == 0) {
        m_pRecord->brightness = position;
        if (stage) stage->brightness = value, stage->lumaRebuild = 1;
    } else if (row == 1) {
        m_pRecord->saturation = position;
        if (stage) stage->saturation = value, stage->chromaRebuild = 1;
    } else {
        m_pRecord->hue = position;
        if (stage) stage->hue = value, stage->chromaRebuild = 1;
    }
}

// ---- contrast ----------------------------------------------------------------------------------

CAdjustContrastDlg::CAdjustContrastDlg(CPixelFilter* stage, DIGITALFILTERINFO* record)
    : CFilterDialog(stage, record) {
    m_nWidth = 300, m_nHeight = 200, m_nTitle = IDS_FILTER_CONTRAST;
    m_idCheck = 29060, m_idEnableLabel = 29061;
    // Positions 0 to 255 are shown as -128 to 127, so the neutral reading 0 is position 128, which
    // is also what RowValue gives without a record.
    m_rowSpecs = {{29062, IDS_FILTER_STRENGTH, {30, 100, 100, 20}, {100, 100, 100, 20}, 29063, {210, 100, 50, 20}, 255,
                   128}};
    m_labelSpecs = {{29064, {90, 85, 50, 20}, L"-128"}, {29065, {190, 85, 50, 20}, L"127"}};
}

int CAdjustContrastDlg::RowValue(int) const { return m_pRecord ? m_pRecord->contrast : 128; }

void CAdjustContrastDlg::StoreRow(int, int position) {
    m_pRecord->contrast = position;
    // Goes through SetContrast where the edge and sharpness dialogs write the stage's field
    // directly.
    if (m_pStage) static_cast<CAdjustContrastFilter*>(m_pStage)->SetContrast(static_cast<uint8_t>(position & 0xFF));
}

// ---- edge --------------------------------------------------------------------------------------

CEdgeDialog::CEdgeDialog(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 300, m_nHeight = 200, m_nTitle = IDS_FILTER_EDGE;
    m_idCheck = 29080, m_idEnableLabel = 29081;
    // With offset 0 the number shown is the strip's position itself. Without a record the strip
    // stands at 128.
    m_rowSpecs = {{29084, IDS_FILTER_STRENGTH, {30, 90, 100, 20}, {100, 90, 100, 20}, 29085, {210, 90, 50, 20}, 255, 0}};
    m_labelSpecs = {{29086, {90, 75, 50, 20}, L"0"}, {29087, {190, 75, 50, 20}, L"255"}};
}

int CEdgeDialog::RowValue(int) const { return m_pRecord ? m_pRecord->edgeStrength : 128; }

void CEdgeDialog::StoreRow(int, int position) {
    m_pRecord->edgeStrength = position;
    if (m_pStage) static_cast<CEdgeFilter*>(m_pStage)->strength = static_cast<uint8_t>(position);
}

// ---- sharpness -----------------------------------------------------------------------------------

CSharpnessDlg::CSharpnessDlg(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 300, m_nHeight = 200, m_nTitle = IDS_FILTER_SHARPNESS;
    m_idCheck = 29020, m_idEnableLabel = 29021;
    m_rowSpecs = {{29026, IDS_FILTER_STRENGTH, {30, 75, 100, 20}, {100, 75, 100, 20}, 29027, {210, 75, 50, 20}, 255, 0}};
    m_labelSpecs = {{29028, {90, 60, 50, 20}, L"0"}, {29029, {190, 60, 50, 20}, L"255"}};
    // The order of the entries matters: the index is stored as the neighbourhood value without
    // conversion, so 0 means four neighbours and 1 means eight.
    m_comboSpecs = {{29024, 29025, IDS_FILTER_SHARP_RANGE, {30, 105, 70, 20}, {100, 105, 100, 20},
                     {LoadText(IDS_FILTER_FOUR_NEIGHBOURS), LoadText(IDS_FILTER_EIGHT_NEIGHBOURS)}}};
}

int CSharpnessDlg::RowValue(int) const { return m_pRecord ? m_pRecord->sharpnessStrength : 128; }

void CSharpnessDlg::StoreRow(int, int position) {
    m_pRecord->sharpnessStrength = position;
    if (m_pStage) static_cast<CSharpnessFilter*>(m_pStage)->strength = static_cast<uint8_t>(position);
}

int CSharpnessDlg::ComboSelection(int) const { return m_pRecord ? m_pRecord->sharpnessNeighbourhood : 0; }

void CSharpnessDlg::StoreCombo(int, int selection) {
    m_pRecord->sharpnessNeighbourhood = selection;
    if (m_pStage) static_cast<CSharpnessFilter*>(m_pStage)->neighbourhood = static_cast<uint8_t>(selection);
}

// ---- noise cut -----------------------------------------------------------------------------------

CNoisCutDlg::CNoisCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 350, m_nHeight = 250, m_nTitle = IDS_FILTER_NOISECUT;
    m_idCheck = 29004, m_idEnableLabel = 29005;
    m_rowSpecs = {
        {29016, IDS_FILTER_STRENGTH, {30, 80, 90, 40}, {130, 80, 100, 20}, 29017, {240, 80, 50, 20}, 255, 0},
        {29012, IDS_FILTER_THRESHOLD, {30, 150, 90, 40}, {130, 150, 100, 20}, 29013, {240, 150, 50, 20}, 255, 0},
    };
    // The ids repeat between the two rows' end labels. This works because labels are reached by
    // their index in m_labels and not by id.
    m_labelSpecs = {{29014, {120, 65, 50, 20}, L"0"},
                    {29015, {230, 65, 50, 20}, L"255"},
                    {29014, {120, 135, 50, 20}, L"0"},
                    {29015, {230, 135, 50, 20}, L"255"}};
    m_comboSpecs = {{29010, 29011, IDS_FILTER_NOISE_RANGE, {30, 115, 90, 20}, {130, 115, 100, 20},
                     {L"1", L"2", L"3", L"4", L"5"}}};
}

// Unlike a plain AttachValues, this also tells the owner, and does so even if the dialog has no
// window of its own yet.
void CNoisCutDlg::Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) {
    AttachValues(stage, record);
    SendParamAction(0);
}

int CNoisCutDlg::RowValue(int row) const {
    if (!m_pRecord) return 128;
    return row == 0 ? m_pRecord->noiseStrength : m_pRecord->noiseThreshold;
}

// Values are narrowed to a byte; the strips' maximum of 255 keeps positions within it.
void CNoisCutDlg::StoreRow(int row, int position) {
    auto* stage = static_cast<CNoisCutFilter*>(m_pStage);
    if (row == 0) {
        m_pRecord->noiseStrength = static_cast<uint8_t>(position);
        if (stage) stage->strength = static_cast<uint8_t>(position);
    } else {
        m_pRecord->noiseThreshold = static_cast<uint8_t>(position);
        if (stage) stage->colorThreshold = static_cast<uint8_t>(position);
    }
}

// The record counts ranges from 1 and the list from 0: range 3 selects index 2, the entry "3". A
// range of 0 or 9 is clamped to the first or last entry, and without a record index 2 is chosen.
int CNoisCutDlg::ComboSelection(int) const {
    return m_pRecord ? std::clamp(int(m_pRecord->noiseRange) - 1, 0, 4) : 2;
}

// The reverse of ComboSelection: index 4 is stored as range 5, in the record and as the stage's
// depth.
void CNoisCutDlg::StoreCombo(int, int selection) {
    m_pRecord->noiseRange = static_cast<uint8_t>(selection + 1);
    if (m_pStage) static_cast<CNoisCutFilter*>(m_pStage)->depth = static_cast<uint8_t>(selection + 1);
}

// ---- de-interlace --------------------------------------------------------------------------------

CNonInterlessDlg::CNonInterlessDlg(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 300, m_nHeight = 200, m_nTitle = IDS_FILTER_DEINTERLACE;
    // Check box and label share this id, so OnCommand has to tell them apart by window handle.
    m_idCheck = 29003, m_idEnableLabel = 29003;
    std::vector<CString> items;
    // The texts are added in type order, so the list index is the type number that StoreCombo
    // writes to the record and the stage.
    for (int type = 0; type < 5; ++type) items.push_back(LoadText(DeinterlaceTypeStringId(type)));
    m_comboSpecs = {{29001, 29002, IDS_FILTER_DEINTERLACE_TYPE, {30, 80, 70, 20}, {100, 80, 100, 20}, items}};
}

int CNonInterlessDlg::ComboSelection(int) const { return m_pRecord ? m_pRecord->deinterlaceType : 0; }

void CNonInterlessDlg::StoreCombo(int, int selection) {
    m_pRecord->deinterlaceType = selection;
    if (m_pStage) static_cast<CNonInterlessFilter*>(m_pStage)->mode = static_cast<uint8_t>(selection);
}

// ---- ghost cut -----------------------------------------------------------------------------------

namespace {
constexpr int kLayerCheckId = 29112;
constexpr int kLayerCheckLabelId = 29113;
}  // namespace

CGhostCutDlg::CGhostCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record) : CFilterDialog(stage, record) {
    m_nWidth = 350, m_nHeight = 280, m_nTitle = IDS_FILTER_GHOSTCUT;
    m_idCheck = 29100, m_idEnableLabel = 29101;
    // Both rows show the layer chosen in the combo, not the filter as a whole. The offset is shown
    // as it is, the strength as position minus 128.
    m_rowSpecs = {
        {29104, IDS_FILTER_OFFSET, {30, 135, 100, 20}, {100, 135, 100, 20}, 29105, {210, 135, 50, 20}, 255, 0},
        {29108, IDS_FILTER_STRENGTH, {30, 175, 100, 20}, {100, 175, 100, 20}, 29109, {210, 175, 50, 20}, 255, 128},
    };
    m_labelSpecs = {{29106, {90, 120, 50, 20}, L"0"},
                    {29107, {190, 120, 50, 20}, L"255"},
                    {29110, {90, 160, 50, 20}, L"-128"},
                    {29111, {190, 160, 50, 20}, L"127"}};
    m_comboSpecs = {{29102, 29103, IDS_FILTER_LAYER, {30, 70, 70, 20}, {100, 70, 100, 20},
                     {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7"}}};
}

// Called from OnCreate, after the shared controls and before the font is handed out.
void CGhostCutDlg::CreateExtraControls() {
    m_chkLayer.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 0, 0), this, kLayerCheckId);
    m_stcLayer.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kLayerCheckLabelId);
}

// Starts on layer 0 whatever was chosen before, so m_nLayer and the combo must be set together.
// ShowLayer also notifies the owner, whose handler therefore runs before Create has returned.
void CGhostCutDlg::InitExtraControls() {
    Place(m_chkLayer, {40, 95, 20, 20});
    SetCheckBitmaps(m_chkLayer);
    Place(m_chkLayer, {40, 95, 20, 20});
    Place(m_stcLayer, {60, 95, 100, 20});
    m_stcLayer.SetWindowText(LoadText(IDS_FILTER_LAYER_ON));
    m_nLayer = 0;
    m_combos[0]->SetCurSel(0);
    m_chkEnable.SetToggle(m_pRecord && m_pRecord->enabled ? TRUE : FALSE);
    ShowLayer();
}

// The hook is const but the caller needs pointers it can enable and disable through, hence the
// casts.
void CGhostCutDlg::AppendExtraControls(std::vector<CWnd*>& out) const {
    out.push_back(const_cast<CBmpToggleButton*>(&m_chkLayer));
    out.push_back(const_cast<CTransparentStatic*>(&m_stcLayer));
}

int CGhostCutDlg::RowValue(int row) const {
    if (!m_pRecord) return row == 0 ? 0 : 128;
    return row == 0 ? Layer().offset : Layer().strength;
}

// Changes one value in the record but passes the layer's offset, strength and on state together,
// since SetLayer takes the layer as a unit.
void CGhostCutDlg::StoreRow(int row, int position) {
    DIGITALFILTERGHOSTLAYER& layer = Layer();
    if (row == 0) layer.offset = static_cast<uint8_t>(position);
    else layer.strength = static_cast<uint8_t>(position);
    if (Stage()) Stage()->SetLayer(m_nLayer, layer.offset, layer.strength, layer.on);
}

// Refreshes both rows and the layer check box, then passes all eight layers to the stage. A newly
// attached stage thus gets the complete record and not just the layer on display.
void CGhostCutDlg::ShowLayer() {
    if (!m_pRecord) return;
    for (int row = 0; row < 2; ++row) {
        if (CScrollDlg* strip = GetStrip(row)) strip->SetPos(RowValue(row));
        ShowRowValue(row, RowValue(row));
    }
    m_chkLayer.SetToggle(Layer().on ? TRUE : FALSE);
    if (Stage())
        for (int k = 0; k < 8; ++k) {
            const DIGITALFILTERGHOSTLAYER& l = m_pRecord->ghostLayers[k];
            Stage()->SetLayer(k, l.offset, l.strength, l.on);
        }
    SendParamAction(0);
}

void CGhostCutDlg::StoreCombo(int, int selection) {
    // The index changes first because ShowLayer reads its values through it. The record is not
    // modified; choosing a layer only changes which one is edited.
    m_nLayer = std::clamp(selection, 0, 7);
    ShowLayer();
}

// FALSE hands any other command back to OnCommand, which passes it on to the base class.
BOOL CGhostCutDlg::OnExtraCommand(UINT id, UINT code) {
    if (id != kLayerCheckId || code != BN_CLICKED) return FALSE;
    if (m_pRecord) {
        DIGITALFILTERGHOSTLAYER& layer = Layer();
        layer.on = static_cast<uint8_t>(m_chkLayer.GetToggle() ? 1 : 0);
        if (Stage()) Stage()->SetLayer(m_nLayer, layer.offset, layer.strength, layer.on);
    }
    SendParamAction(0);
    return TRUE;
}

// Does not use AttachValues, because the selection has to return to layer 0 before the rows are
// read. The enabling comes last, after ShowLayer has set the values.
void CGhostCutDlg::Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) {
    m_pStage = stage;
    m_pRecord = record;
    if (!m_hWnd || !record) return;
    m_chkEnable.SetToggle(record->enabled ? TRUE : FALSE);
    m_nLayer = 0;
    m_combos[0]->SetCurSel(0);
    ShowLayer();
    EnableValueControls(record->enabled ? TRUE : FALSE);
}

// ---- vertical ghost cut ----------------------------------------------------------------------------

CVerticalGhostCutDlg::CVerticalGhostCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record, int lineCount)
    : CFilterDialog(stage, record), m_nLineCount(std::max(lineCount, 1)) {
    m_nWidth = 350, m_nHeight = 250, m_nTitle = IDS_FILTER_VGHOSTCUT;
    m_idCheck = 29120, m_idEnableLabel = 29121;
    // Lines are numbered from 0, so a picture of 480 lines runs to 479. The constructor raises the
    // line count to at least 1, which keeps this from going negative.
    const int last = m_nLineCount - 1;
    m_rowSpecs = {
        {29122, IDS_FILTER_START_LINE, {30, 85, 100, 20}, {130, 85, 100, 20}, 29123, {240, 85, 50, 20}, last, 0},
        {29126, IDS_FILTER_END_LINE, {30, 110, 100, 20}, {130, 110, 100, 20}, 29127, {240, 110, 50, 20}, last, 0},
        {29130, IDS_FILTER_STRENGTH, {30, 155, 100, 20}, {130, 155, 100, 20}, 29131, {240, 155, 50, 20}, 255, 0},
    };
    m_labelSpecs = {{29128, {120, 70, 50, 20}, L"0"},
                    {29129, {240, 70, 50, 20}, Number(last)},
                    {29132, {120, 140, 50, 20}, L"0"},
                    {29133, {230, 140, 50, 20}, L"255"}};
}

int CVerticalGhostCutDlg::RowValue(int row) const {
    if (!m_pRecord) return 0;
    return row == 0 ? m_pRecord->startLine : row == 1 ? m_pRecord->endLine : m_pRecord->verticalGhostStrength;
}

void CVerticalGhostCutDlg::StoreRow(int row, int position) {
    if (row == 0) m_pRecord->startLine = static_cast<uint16_t>(position);
    else if (row == 1) m_pRecord->endLine = static_cast<uint16_t>(position);
    else m_pRecord->verticalGhostStrength = position;
}

void CVerticalGhostCutDlg::ApplyLineCount() {
    const int last = m_nLineCount - 1;
    // A picture too short for the gap: the band is the whole height and stays there.
    if (m_pRecord && !BandFits()) {
        m_pRecord->startLine = 0;
        m_pRecord->endLine = static_cast<uint16_t>(last);
        if (Stage()) {
            Stage()->SetStartLine(0);
            Stage()->SetEndLine(last);
            Stage()->SetLines(0, last);
        }
    }
    // Only the start and end strips depend on the picture's height; the strength row keeps its 0
    // to 255. The maximum is set first so that the position is applied against the new range.
    for (int row = 0; row < 2; ++row)
        if (CScrollDlg* strip = GetStrip(row)) {
            strip->SetMax(last);
            strip->SetPos(RowValue(row));
        }
    // Index 1 is the label with the last line's number, so the order of m_labelSpecs in the
    // constructor must stay as it is.
    if (m_labels.size() > 1 && m_labels[1]->m_hWnd) {
        // The label draws over the dialog's background: the old text goes with a repaint of it.
        m_labels[1]->SetWindowText(Number(last));
        CRect r;
        m_labels[1]->GetWindowRect(&r);
        // GetWindowRect gives screen coordinates, while InvalidateRect expects them relative to
        // the dialog's client area.
        ScreenToClient(&r);
        InvalidateRect(&r, TRUE);
    }
}

// The strips exist by now, so a height that came in by the constructor or by Attach before Create
// takes effect here.
void CVerticalGhostCutDlg::InitExtraControls() { ApplyLineCount(); }

void CVerticalGhostCutDlg::Attach(CPixelFilter* stage, DIGITALFILTERINFO* record, int lineCount, int refresh) {
    m_pStage = stage;
    m_pRecord = record;
    // Stored before the window test, so a dialog without a window still opens with the right
    // height.
    m_nLineCount = std::max(lineCount, 1);
    if (!m_hWnd || !record) return;
    // refresh governs just the check box and the repainting of the strips; positions, numbers and
    // enabling are brought up to date either way.
    if (refresh) {
        m_chkEnable.SetToggle(record->enabled ? TRUE : FALSE);
        for (Row& row : m_rows)
            if (row.strip) row.strip->Invalidate();
    }
    ApplyLineCount();
    for (int row = 0; row < 3; ++row) ShowRowValue(row, RowValue(row));
    // ApplyLineCount positions the first two strips only, so the strength strip is set separately.
    if (CScrollDlg* strength = GetStrip(2)) strength->SetPos(record->verticalGhostStrength);
    EnableValueControls(record->enabled ? TRUE : FALSE);
}

// Replaces the base handling because the start and end rows limit each other: end is to stay at
// least kMinGap above start. The strength row has no such tie and is finished first.
void CVerticalGhostCutDlg::OnRowMoved(int row, int position) {
    if (!m_pRecord) return;
    if (row == 2) {
        ShowRowValue(2, position);
        m_pRecord->verticalGhostStrength = position;
        // The flag accompanies the new strength so that the stage works out again what it derives
        // from it.
        if (Stage()) Stage()->strength = static_cast<uint8_t>(position), Stage()->rederive = 1;
        SendParamAction(0);
        return;
    }
    int start = m_pRecord->startLine, end = m_pRecord->endLine;
    if (row == 0) {
        start = position;
        if (end < start + kMinGap) {
            // The band keeps its gap: the start goes back, silently.
            start = std::max(0, end - kMinGap);
            GetStrip(0)->SetPos(start);
        } else {
            // Written before the message so that the owner finds the accepted line in the record.
            // The assignment after the branches covers the corrected start too.
            m_pRecord->startLine = static_cast<uint16_t>(start);
            SendParamAction(0);
        }
        m_pRecord->startLine = static_cast<uint16_t>(start);
        ShowRowValue(0, start);
        if (Stage()) {
            Stage()->SetStartLine(start);
            Stage()->SetLines(start, end);
        }
    } else {
        end = position;
        // The mirror of the start's test: an end too close to the start is moved up to start +
        // kMinGap and its strip follows, without a message to the owner.
        if (end - kMinGap < start) {
            end = start + kMinGap;
            GetStrip(1)->SetPos(end);
        } else {
            m_pRecord->endLine = static_cast<uint16_t>(end);
            SendParamAction(0);
        }
        m_pRecord->endLine = static_cast<uint16_t>(end);
        ShowRowValue(1, end);
        if (Stage()) Stage()->SetEndLine(end);
    }
}
