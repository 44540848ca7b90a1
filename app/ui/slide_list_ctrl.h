// CSlideListCtrl: the slide strip of the slide-show editor: up to six cells of one slide show,
// each a thumbnail captioned "No. %2d", with click, Ctrl-click and Shift-click selection, a
// mark box that picks the show's button picture, live reordering by dragging a slide along
// the strip (scrolling while the pointer is past either end) and pictures dropped from the
// shell, which it hands to its parent ("Add Slide By Drag File").
#pragma once

#include "app/ui/menu_edit_ctrl.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDSlide;

class CSlideListCtrl : public CListCtrl {
public:
    static constexpr int kCells = 6;
    static constexpr UINT_PTR kScrollTimer = 1;

    CSlideListCtrl();
    ~CSlideListCtrl() override;

    void SetSlideShow(CDVDSlide* show) { m_pSlideShow = show; }
    CDVDSlide* GetSlideShow() const { return m_pSlideShow; }
    void ResetState();
    // The slide in the cell under (x, y), or -1.
    int HitTest(int x, int y) const;
    void ScrollLeft();
    void ScrollRight();
    void SetFirstVisible(int slide);
    void ShowCurrentSlide();
    BOOL SelectSlideAndShow(int slide, BOOL select);
    BOOL DeleteSelectedSlides();

    int GetFirstVisible() const { return m_nFirstVisible; }
    int GetScrollState() const { return m_nScrollState; }
    int GetDragSlide() const { return m_nDragSlide; }
    BOOL IsDragging() const { return m_bDragging; }
    CMenuEditDropTarget* GetDropTarget() const { return m_pDropTarget; }

    // Cell i (0 to 5) in client coordinates; the mark box of a cell.
    static RECT CellRect(int i);
    static RECT MarkBoxRect(int i);
    // The edge-scrolling period for a pointer `distance` pixels beyond the strip's edge.
    static UINT EdgeScrollPeriod(int distance);

    // The slide canvas redrawn when a drag ends (the editor window's, when it has one).
    HWND m_hSlideCanvas = nullptr;

protected:
    void PreSubclassWindow() override;
    LRESULT OnDragFile(WPARAM, LPARAM) { return 0; }
    LRESULT OnDropFile(WPARAM path, LPARAM last);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

    int SlideCount() const;
    void RedrawCell(int slide);
    void NotifyShift();
    void MarkModified();

    CDVDSlide* m_pSlideShow = nullptr;
    CMenuEditDropTarget* m_pDropTarget;
    int m_nPressedSlide = -1;
    int m_nDragSlide = -1;
    BOOL m_bDragging = FALSE;
    CImageList* m_pDragImage = nullptr;
    CPoint m_ptPress;
    int m_nFirstVisible = 0;
    int m_nScrollState = 0;
    CBitmap m_bmpDragGap;
    LOGFONTW m_logFont{};

    DECLARE_MESSAGE_MAP()
};
