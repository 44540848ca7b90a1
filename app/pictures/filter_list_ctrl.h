// CFilterListCtrl: a movie's image filters in a one-column report list, in the order their
// stages run. Each row shows the filter's name behind an on/off picture; a click on the
// picture switches the filter, dragging a row moves the filter, and the owner's buttons move
// the selected one up or down. The list edits the movie's own list of entries, so row i and
// entry i are always the same filter. Changes go to the parent as "Filer List Change Message"
// (1 and the entry after a switch, 0 and 0 after a drop).
#pragma once

#include <vector>

#include "app/pictures/filter_movie.h"
#include "pixel/filterinfo.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CFilterListCtrl : public CListCtrl {
public:
    // The drag's auto-scroll timer, its period, and how far one auto-scroll goes.
    static constexpr UINT_PTR kDragTimer = 123;
    static constexpr UINT kDragTimerMs = 50;
    static constexpr int kScrollStep = 14;
    // The width of the on/off picture at the front of a row.
    static constexpr int kPictureWidth = 15;
    // The list font's height in pixels.
    static constexpr int kFontHeight = 12;

    CFilterListCtrl() = default;
    ~CFilterListCtrl() override;

    // Shows a movie's filter list: one row per entry, in list order.
    void Attach(IFilterMovie* title, std::vector<CDigitalFilter*>* filters);
    void AddRow(CDigitalFilter* entry);
    // Move the selected filter one place; nothing is sent (the owner refreshes the preview).
    void MoveUp();
    void MoveDown();
    // Copies a record into every entry of its kind and shows its enabled flag.
    void UpdateEntries(const DIGITALFILTERINFO* record);

    // State, for the owner and tests.
    BOOL IsDragging() const { return m_bDragging; }
    int GetSelectedRow() const { return GetNextItem(-1, LVNI_SELECTED); }
    int GetRowImage(int row) const;
    const CFont& GetListFont() const { return m_font; }

    IFilterMovie* m_pTitle = nullptr;
    std::vector<CDigitalFilter*>* m_pFilters = nullptr;
    int m_nRowCount = 0;
    CImageList m_imageList;
    CImageList* m_pDragImage = nullptr;
    BOOL m_bDragging = FALSE;
    int m_nDragIndex = -1;
    BOOL m_bAutoScrolled = FALSE;
    CPoint m_ptGrab;
    CDigitalFilter* m_pDragEntry = nullptr;
    CBitmap m_bmpOff;
    CBitmap m_bmpOn;
    CFont m_font;

protected:
    void PreSubclassWindow() override;
    // Puts an entry into row `row` (name, picture, item data).
    void InsertRow(int row, CDigitalFilter* entry);
    void SelectRow(int row);
    void Notify(WPARAM wParam, LPARAM lParam);
    // Moves the entry of row `from` so that it takes index `to` (at most the end).
    void MoveEntry(int from, int to);

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR nIDEvent);
    void OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};
