// Owner-drawn drop-down lists of the font pane and a combo box that hands the left and right
// arrow keys to its dialog: CCustomCmbBox (own background and text colours), CClrPickerCmbBox
// (colour swatches with names), CFontCmbBox (TrueType families, each row in its own face),
// CFontSizeCmbBox (point sizes) and CComboBoxCtrl. User-interface thread only.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CCustomCmbBox : public CComboBox {
public:
    static constexpr int kRowHeight = 14;

    CCustomCmbBox();
    ~CCustomCmbBox() override = default;

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT) override {}

    COLORREF SetBkColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetBkColor() const { return m_crBack; }
    COLORREF GetTextColor() const { return m_crText; }
    int GetEntryCount() const { return m_nCount; }

protected:
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);

    int m_nCount = 0;
    COLORREF m_crBack;
    COLORREF m_crText;
    CFont m_font;
    CBrush m_brush;

    DECLARE_MESSAGE_MAP()
};

class CClrPickerCmbBox : public CCustomCmbBox {
public:
    struct Entry {
        COLORREF color;
        WCHAR name[260];
    };

    void AddColor(COLORREF color, const WCHAR* name);
    // 0 for a row the list does not hold.
    COLORREF GetColor(int row) const;
    // The first row holding the colour from `start` to the end, then from row 0; -1 for
    // none or a start below -1 (-1 starts at row 0).
    int FindColor(int start, COLORREF color) const;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void DeleteItem(LPDELETEITEMSTRUCT dis) override;
    // The colour swatch of a row rectangle.
    static RECT SwatchRect(const RECT& row);

protected:
    CArray<Entry, const Entry&> m_entries;
};

class CFontCmbBox : public CCustomCmbBox {
public:
    static constexpr int kListRowHeight = 26;

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    // Keeps TrueType families whose names do not begin with an at-sign.
    static int EnumFontProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);
    // The entry whose face name is the row's text; zeros when none is.
    LOGFONTW GetLogFont(int row) const;
    const LOGFONTW* GetEntry(int index) const
    {
        return index >= 0 && index < m_entries.GetSize() ? &m_entries[index] : nullptr;
    }

protected:
    CArray<LOGFONTW, const LOGFONTW&> m_entries;
};

class CFontSizeCmbBox : public CCustomCmbBox {
public:
    static constexpr int kMaxSizes = 16;

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void DeleteItem(LPDELETEITEMSTRUCT dis) override;
    // Appends a point size; FALSE once 16 are held.
    BOOL AddSize(int points);
    // -1 for a row outside 0..15.
    int GetSize(int row) const;
    int FindSize(int start, int points) const;
    // The text a size row shows.
    static CString SizeText(int points);

protected:
    int m_nSizes[kMaxSizes] = {};
};

class CComboBoxCtrl : public CComboBox {
public:
    // Left and right arrow keys go to the parent and never reach the combo box.
    BOOL PreTranslateMessage(MSG* msg) override;
};
