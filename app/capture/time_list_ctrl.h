// The list of tape segments to capture and its in-place time-code editor.
//
// CTimeListCtrl is a report list whose rows are numbered time ranges: column 0 the row
// number, columns 1 and 2 time codes laid out as " 00 : 00 : 00 : 00 ". A click on a time
// cell opens a CTimeCodeEdit over it, in which digits are overtyped; the separators stay
// where they are, values that are no valid time are refused, and the keyboard moves between
// cells and rows (adding rows at the end). When the editor loses the focus, the list takes
// its text through the ordinary end-of-label-edit notification.
#pragma once

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CTimeCodeEdit;

class CTimeListCtrl : public CListCtrl {
public:
    // The text of a fresh time cell, and the control id of the editor.
    static constexpr const wchar_t* kZeroCell = L" 00 : 00 : 00 : 00 ";
    static constexpr UINT kEditorId = 9999;
    // Enter in the editor stops adding rows past this many.
    static constexpr int kMaxRows = 99;

    CTimeListCtrl() = default;
    ~CTimeListCtrl() override = default;

    // 0: 30 frames per second, 1: 25; anything else counts as 0.
    void SetFrameRate(int mode) { m_nFrameRate = (mode == 1) ? 1 : 0; }
    int GetFrameRate() const { return m_nFrameRate; }

    // Inserts a row numbered row + 1 with two zero time cells; returns its index.
    int AddRow(int row);
    // Opens an editor over a cell (the row is added when it does not exist yet); null when
    // the column is not there or too narrow.
    CTimeCodeEdit* EditCell(int row, int column);
    // Numbers every row again from 1.
    void Renumber();
    // The row under a client point (−1 for none) and its column.
    int SubItemHitTest(CPoint point, int* column);

    // The editor made last while it is still open, else null.
    CTimeCodeEdit* GetOpenEditor() const;
    BOOL IsEditing() const { return m_bEditing; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnEndLabelEdit(NMHDR* hdr, LRESULT* result);

private:
    friend class CTimeCodeEdit;

    BOOL m_bEditing = FALSE;
    int m_nClickRow = -1;
    int m_nClickColumn = -1;
    CTimeCodeEdit* m_pEditor = nullptr;
    HWND m_hEditor = nullptr;
    int m_nFrameRate = 0;

    DECLARE_MESSAGE_MAP()
};

class CTimeCodeEdit : public CEdit {
public:
    CTimeCodeEdit(CTimeListCtrl* list, int row, int column, const CString& text, int frameRate);
    ~CTimeCodeEdit() override = default;

    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }
    BOOL IsCancelled() const { return m_bCancelled; }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The character that typing `c` at caret position `pos` yields in a cell holding `text`:
    // `c` itself, or 0 when the two-digit field it completes would be out of range (60 for
    // hours, minutes and seconds, 30 or 25 for frames by the frame-rate mode).
    static wchar_t ValidateChar(const CString& text, int pos, wchar_t c, int frameRate);
    // A blank or a colon.
    static bool IsSeparator(wchar_t c) { return c == L' ' || c == L':'; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT c, UINT repeat, UINT flags);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT, CPoint) {}
    void OnLButtonDblClk(UINT, CPoint) {}
    void OnRButtonDown(UINT, CPoint) {}
    LRESULT OnGetDlgCode(WPARAM, LPARAM);
    void OnNcDestroy();
    void PostNcDestroy() override { delete this; }

private:
    int CaretPos() const;
    wchar_t CharAt(int pos) const;
    void Relay(wchar_t c);

    CTimeListCtrl* m_pList;
    int m_nRowCount;
    int m_nRow;
    int m_nColumn;
    CString m_strText;
    BOOL m_bCancelled = FALSE;
    BOOL m_bRelaying = FALSE;
    int m_nFrameRate;

    DECLARE_MESSAGE_MAP()
};
