// The filter settings dialogs: one small skinned child dialog per image-filter kind, opened
// by the movie setting dialog (the owner) centred in its client area. A dialog edits the
// filter entry's own record in place and writes every change into the filter's stage at once,
// then tells the owner: "Param Action Message" (wParam the record, lParam 1 after the enable
// check box, 0 after a value) and "OK Cancel Message" (wParam the record, lParam 1 for OK,
// 0 for Cancel and the close button). Values are entered with slider strips (CScrollDlg) or
// combo boxes; the enable check box switches every other control on or off.
//
// CFilterDialog holds what the family shares, driven by each member's table of rows, combo
// boxes and labels; the members add how their values reach the record and the stage.
#pragma once

#include <memory>
#include <vector>

#include "app/pictures/scroll_dlg.h"
#include "app/ui/all_purpose_dlg.h"
#include "pixel/filterinfo.h"
#include "pixel/stages.h"

// A control's place in its dialog: x, y, width, height.
struct FilterCtrlRect {
    int x, y, w, h;
};

class CFilterDialog : public CAllPurposeDlg {
public:
    ~CFilterDialog() override;

    // Remembers the owner, takes its font and creates the dialog as the owner's child.
    virtual BOOL Create(CWnd* owner);

    // One value row: name label, slider strip and value label.
    struct RowSpec {
        int nameId;
        UINT nameText;  // string id
        FilterCtrlRect name;
        FilterCtrlRect strip;
        int valueId;
        FilterCtrlRect value;
        int maximum;
        int offset;  // the value label shows position - offset
    };
    // A drop-down list with its label.
    struct ComboSpec {
        int id;
        int labelId;
        UINT labelText;
        FilterCtrlRect label;
        FilterCtrlRect box;
        std::vector<CString> items;
    };
    // A fixed label (the minimum and maximum labels).
    struct LabelSpec {
        int id;
        FilterCtrlRect rect;
        CString text;
    };

    // The controls, for the owner and tests.
    DIGITALFILTERINFO* GetRecord() const { return m_pRecord; }
    CPixelFilter* GetStage() const { return m_pStage; }
    CScrollDlg* GetStrip(int row) const;
    CColorStatic* GetValueLabel(int row) const;
    CComboBox* GetCombo(int combo) const;
    CBmpToggleButton& GetCheck() { return m_chkEnable; }
    int GetCheckId() const { return m_idCheck; }
    int GetRowCount() const { return static_cast<int>(m_rowSpecs.size()); }
    // Every control the check box switches (strips, labels, combo boxes).
    std::vector<CWnd*> ValueControls() const;

    DIGITALFILTERINFO* m_pRecord;
    CPixelFilter* m_pStage;
    CTransparentStatic m_stcEnable;
    CBmpToggleButton m_chkEnable;

protected:
    CFilterDialog(CPixelFilter* stage, DIGITALFILTERINFO* record);

    // ---- what a member says about itself (filled by its constructor) ----
    int m_nWidth = 300;
    int m_nHeight = 200;
    UINT m_nTitle = 0;
    int m_idCheck = 0;
    int m_idEnableLabel = 0;
    std::vector<RowSpec> m_rowSpecs;
    std::vector<ComboSpec> m_comboSpecs;
    std::vector<LabelSpec> m_labelSpecs;

    // The record field a row shows; a row moved to `position` (record and stage).
    virtual int RowValue(int row) const = 0;
    virtual void StoreRow(int row, int position) = 0;
    // A combo box's selection from the record; a new selection (record and stage).
    virtual int ComboSelection(int) const { return 0; }
    virtual void StoreCombo(int, int) {}
    // A strip moved (the family's steps; the vertical band checks its gap here).
    virtual void OnRowMoved(int row, int position);
    // Extra controls of a member, created with the family's and switched with them.
    virtual void CreateExtraControls() {}
    virtual void InitExtraControls() {}
    virtual void AppendExtraControls(std::vector<CWnd*>&) const {}
    virtual BOOL OnExtraCommand(UINT, UINT) { return FALSE; }
    // Whether a row's strip may be switched on with the others.
    virtual bool RowUsable(int) const { return true; }

    // Binds another record and stage and shows their values (the family's Attach steps).
    void AttachValues(CPixelFilter* stage, DIGITALFILTERINFO* record);
    // Writes a row's value label from a position.
    void ShowRowValue(int row, int position);
    // Enables or disables every value control.
    void EnableValueControls(BOOL enable);
    void SendParamAction(LPARAM lParam);
    void SendOkCancel(LPARAM lParam);
    CString LoadText(UINT id) const;
    void Place(CWnd& control, const FilterCtrlRect& r);
    void PlaceInOwner(int& x, int& y);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    int OnCreate(LPCREATESTRUCT cs);
    LRESULT OnScrollShift(WPARAM wParam, LPARAM lParam);
    void OnEnableClicked();

    struct Row {
        std::unique_ptr<CScrollDlg> strip;
        std::unique_ptr<CTransparentStatic> name;
        std::unique_ptr<CColorStatic> value;
    };
    std::vector<Row> m_rows;
    std::vector<std::unique_ptr<CComboBox>> m_combos;
    std::vector<std::unique_ptr<CTransparentStatic>> m_comboLabels;
    std::vector<std::unique_ptr<CTransparentStatic>> m_labels;
    HFONT m_hOwnerFont = nullptr;
    CWnd* m_pOwner = nullptr;

    DECLARE_MESSAGE_MAP()
};

// Kind 0: brightness, saturation and hue, each 0..511 shown with 256 taken off.
class CAdjustColorDlg : public CFilterDialog {
public:
    CAdjustColorDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) { AttachValues(stage, record); }

protected:
    int RowValue(int row) const override;
    void StoreRow(int row, int position) override;
};

// Kind 1: contrast 0..255 shown with 128 taken off.
class CAdjustContrastDlg : public CFilterDialog {
public:
    CAdjustContrastDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) { AttachValues(stage, record); }

protected:
    int RowValue(int) const override;
    void StoreRow(int row, int position) override;
};

// Kind 5: edge strength 0..255.
class CEdgeDialog : public CFilterDialog {
public:
    CEdgeDialog(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) { AttachValues(stage, record); }

protected:
    int RowValue(int) const override;
    void StoreRow(int row, int position) override;
};

// Kind 4: sharpening strength 0..255 and the neighbourhood (four or eight).
class CSharpnessDlg : public CFilterDialog {
public:
    CSharpnessDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) { AttachValues(stage, record); }

protected:
    int RowValue(int) const override;
    void StoreRow(int row, int position) override;
    int ComboSelection(int) const override;
    void StoreCombo(int combo, int selection) override;
};

// Kind 2: strength and colour threshold 0..255, and the range of 1 to 5 frames.
class CNoisCutDlg : public CFilterDialog {
public:
    CNoisCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    // Also reports the values to the owner once.
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record);

protected:
    int RowValue(int row) const override;
    void StoreRow(int row, int position) override;
    int ComboSelection(int) const override;
    void StoreCombo(int combo, int selection) override;
};

// Kind 3: the de-interlace type.
class CNonInterlessDlg : public CFilterDialog {
public:
    CNonInterlessDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record) { AttachValues(stage, record); }

protected:
    int RowValue(int) const override { return 0; }
    void StoreRow(int, int) override {}
    int ComboSelection(int) const override;
    void StoreCombo(int combo, int selection) override;
};

// Kind 6: eight echo layers, each with an offset, a strength (128 neutral, shown as 0) and an
// on flag, chosen one at a time with the layer combo box.
class CGhostCutDlg : public CFilterDialog {
public:
    CGhostCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record);
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record);
    // Shows the selected layer and pushes all eight layers into the stage.
    void ShowLayer();

    int GetLayer() const { return m_nLayer; }
    CBmpToggleButton& GetLayerCheck() { return m_chkLayer; }

    int m_nLayer = 0;
    CBmpToggleButton m_chkLayer;
    CTransparentStatic m_stcLayer;

protected:
    int RowValue(int row) const override;
    void StoreRow(int row, int position) override;
    int ComboSelection(int) const override { return m_nLayer; }
    void StoreCombo(int combo, int selection) override;
    void CreateExtraControls() override;
    void InitExtraControls() override;
    void AppendExtraControls(std::vector<CWnd*>& out) const override;
    BOOL OnExtraCommand(UINT id, UINT code) override;
    CGhostCutFilter* Stage() const { return static_cast<CGhostCutFilter*>(m_pStage); }
    DIGITALFILTERGHOSTLAYER& Layer() const { return m_pRecord->ghostLayers[m_nLayer & 7]; }
};

// Kind 7: the band of rows the stage measures on (at least 10 lines apart) and a strength.
class CVerticalGhostCutDlg : public CFilterDialog {
public:
    // The line count is the movie's video height.
    CVerticalGhostCutDlg(CPixelFilter* stage, DIGITALFILTERINFO* record, int lineCount);
    // With refresh 1 the check box and the strips are set again too (the owner opens the
    // dialog); 0 when the preview reported new lines.
    void Attach(CPixelFilter* stage, DIGITALFILTERINFO* record, int lineCount, int refresh);

    int GetLineCount() const { return m_nLineCount; }

    // The band keeps this many lines between its start and end.
    static constexpr int kMinGap = 10;

protected:
    int RowValue(int row) const override;
    void StoreRow(int row, int position) override;
    void OnRowMoved(int row, int position) override;
    void InitExtraControls() override;
    bool RowUsable(int row) const override { return row == 2 || BandFits(); }
    // Rows usable for the band: 0 .. line count - 1; a picture of fewer than 11 lines takes
    // the whole height with the strips off.
    bool BandFits() const { return m_nLineCount > kMinGap; }
    void ApplyLineCount();
    CVerticalGhostCutFilter* Stage() const { return static_cast<CVerticalGhostCutFilter*>(m_pStage); }

    int m_nLineCount;
};
