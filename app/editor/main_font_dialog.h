// CMainFontDialog: the editor's pane for the looks of the current menu's texts: font, size,
// colour, bold, italic, shadow and alignment of the title text and of the button texts, the
// title's position and the template's pattern. The pane is passive: every change is told to
// the parent ("Change Menu Title Font", "Change Menu Button Font", "Change Font Position",
// "Change Pattern Template"); the editor reads the values through the accessors and writes them
// back when the menu changes.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/combo_boxes.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CRootTemplate;

class CMainFontDialog : public CDialog {
public:
    // The sizes both size combos offer, in points, and the named colours.
    static constexpr int kSizes[16] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    struct NamedColour {
        UINT name;
        COLORREF colour;
    };
    static const NamedColour kColours[32];

    CMainFontDialog();
    ~CMainFontDialog() override;

    // Stores the parent and creates the pane from template 10103 as its child.
    virtual BOOL Create(CWnd* parent);

    // ---- Title text ----
    void GetTitleFont(LOGFONTW* out) const;
    void SetTitleFont(const LOGFONTW& font);
    int GetTitleSize() const;
    void SetTitleSize(int points);
    COLORREF GetTitleColor() const;
    void SetTitleColor(COLORREF colour);
    BOOL GetTitleBold() const;
    BOOL GetTitleItalic() const;
    BOOL GetTitleShadow() const;
    void SetTitleShadow(BOOL shadow);
    int GetTitleAlignment() const;
    void SetTitleAlignment(int alignment);
    CString GetTitleFaceName() const;
    // ---- Button (item) text ----
    void GetButtonFont(LOGFONTW* out) const;
    void SetButtonFont(const LOGFONTW& font);
    int GetButtonSize() const;
    void SetButtonSize(int points);
    COLORREF GetButtonColor() const;
    void SetButtonColor(COLORREF colour);
    BOOL GetButtonBold() const;
    BOOL GetButtonItalic() const;
    BOOL GetButtonShadow() const;
    void SetButtonShadow(BOOL shadow);
    int GetButtonAlignment() const;
    void SetButtonAlignment(int alignment);
    CString GetButtonFaceName() const;
    // ---- Position and pattern ----
    void AddPositionString(LPCWSTR text);
    int GetFontPosition() const;
    void SetFontPosition(int row);
    void ShowButtonTextSettings(BOOL show);
    // Fills the pattern list from the root template's current template.
    void SetPatternTemplate(CRootTemplate* root, int selected);
    // The list of a template folder's "Pattern%d.bmp" pictures (none: the list is hidden).
    void ShowPatterns(const CString& folder, int count, int selected);
    BOOL HasPatterns() const { return !m_bNoPatterns; }

    // lfHeight of a size in points at 96 pixels per inch, and back.
    static int HeightOfPoints(int points);
    static int PointsOfHeight(int height);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // One text group's controls.
    struct TextGroup {
        CTransparentStatic caption, fontLabel, sizeLabel, colourLabel;
        CFontCmbBox font;
        CFontSizeCmbBox size;
        CClrPickerCmbBox colour;
        CBmpToggleButton bold, italic, shadow;
        CGroupButton left, centre, right;
        CGroupCtrl alignment;
    };
    TextGroup m_title, m_item;
    CTransparentStatic m_stcPosition;
    CComboBox m_cmbPosition;
    CTransparentStatic m_stcPattern;
    CListCtrl m_lstPattern;
    CToolTipCtrl m_toolTip;
    CImageList m_patternImages;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void InitGroup(TextGroup& group);
    void PreparePatternList();
    void Layout();
    static void GetFont(const TextGroup& group, LOGFONTW* out);
    static void SetFont(TextGroup& group, const LOGFONTW& font);
    static int GetSize(const TextGroup& group);
    static void SetSize(TextGroup& group, int points);
    static COLORREF GetColour(const TextGroup& group);
    static void SetColour(TextGroup& group, COLORREF colour);
    static int GetAlignment(const TextGroup& group);
    void SetAlignment(TextGroup& group, int alignment);
    void Notify(UINT message);

    void OnTitleChanged();
    void OnItemChanged();
    void OnPositionChanged();
    void OnTitleAlignment(UINT id);
    void OnItemAlignment(UINT id);
    void OnPatternChanged(NMHDR* hdr, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

    CWnd* m_pParent = nullptr;
    CRootTemplate* m_pRootTemplate = nullptr;
    BOOL m_bNoPatterns = TRUE;
    BOOL m_bLayout = TRUE;

    DECLARE_MESSAGE_MAP()
};
