// CScrollDlg: the slider strip of the filter dialogs. A small child dialog with a minus
// button, a skinned trackbar and a plus button; every new position goes to its owner as
// "Scroll Shift Message" (wParam the strip, lParam the position), so that an owner with
// several strips can tell them apart. SetPos moves the thumb without telling the owner.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/sliders.h"
#include "platform/gui/afx/afxwin.h"

class CScrollDlg : public CDialog {
public:
    // The strip's own client rectangle (left and top are 0 in every use), the first position
    // and the maximum; the parent is always none.
    CScrollDlg(int left, int top, int right, int bottom, int position, int maximum, CWnd* pParent = nullptr);
    ~CScrollDlg() override;

    // Creates the strip from its template as a child of `owner`, which gets the reports. The
    // caller then places and shows it.
    virtual BOOL Create(CWnd* owner);
    // Moves the thumb (with redraw); sends nothing.
    void SetPos(int position);
    // The trackbar's range becomes 0..maximum; the stored maximum keeps its first value.
    void SetMax(int maximum);
    // Names the strip's three controls for a screen reader by the value they set (the row's
    // label beside the strip, which lies in the owner and so names none of them).
    void SetValueName(const CString& value);

    // The trackbar's position and range maximum, and the maximum given at construction.
    int GetPos() const;
    int GetRangeMax() const;
    int GetStoredMax() const { return m_nMax; }

    CNormalSlider m_slider;
    CBmpMaskButton m_btnMinus;
    CBmpMaskButton m_btnPlus;
    RECT m_rcStrip;
    int m_nMax;
    int m_nPos;
    CWnd* m_pOwner = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnMinus();
    void OnPlus();
    // Moves the trackbar to `position`, repaints it and reports the position to the owner.
    void Step(int position);

    DECLARE_MESSAGE_MAP()
};
