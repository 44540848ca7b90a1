// Owner-drawn horizontal sliders on the trackbar control: CMovieSlider (the movie position bar
// with a channel and the selected range) and CNormalSlider (a plain bar with a round thumb).
// Both paint every part from resource bitmaps, handle the mouse themselves (page steps while
// the button is held beside the thumb, thumb drags) and report to their parent with
// WM_HSCROLL as a trackbar does.
#pragma once

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

// What the two sliders share: the press, page-step loop, drag and release.
class CSkinSliderBase : public CSliderCtrl {
public:
    // Bounds the page-step loop (about 3 hours of holding at 100 ms).
    static constexpr int kMaxPageSteps = 100000;

    CSkinSliderBase() = default;
    BOOL IsDragging() const { return m_bDragging; }

protected:
    // Waits between page steps.
    virtual void Pause(DWORD ms) { ::Sleep(ms); }
    // How a page step and a release are reported.
    virtual UINT PageStepCode(BOOL left) const = 0;
    virtual BOOL PageStepSends() const = 0;
    virtual DWORD PageStepPause() const = 0;
    virtual UINT ReleaseCode() const = 0;

    void Notify(UINT code, BOOL send);
    void HandleLButtonDown(CPoint point, int thumbWidth);
    void HandleMouseMove(CPoint point);
    void HandleLButtonUp();
    // Asks the control where its thumb and channel are now (m_rcThumb, m_rcChannel).
    void FetchThumbAndChannel();

    BOOL m_bDragging = FALSE;
    int m_nPressX = 0;
    int m_nStartPos = 0;
    CRect m_rcThumb;
    CRect m_rcChannel;
};

class CMovieSlider : public CSkinSliderBase {
public:
    CMovieSlider() = default;
    ~CMovieSlider() override { DeleteBitmaps(); }

    // Thumb, channel left cap, channel body, channel right cap, selection, background, bar
    // left end, bar middle, bar right end.
    BOOL SetBitmaps(UINT thumb, UINT leftCap, UINT body, UINT rightCap, UINT selection, UINT background,
                    UINT barLeft, UINT barMiddle, UINT barRight);
    void DeleteBitmaps();
    void Draw(CDC* dc);
    // The selected part of the channel in client x coordinates (empty when none).
    static void SelectionSpan(int channelLeft, int channelWidth, int start, int end, int rangeMax, int* from,
                              int* to);

protected:
    UINT PageStepCode(BOOL) const override { return SB_ENDSCROLL; }
    BOOL PageStepSends() const override { return FALSE; }
    DWORD PageStepPause() const override { return 100; }
    UINT ReleaseCode() const override { return SB_ENDSCROLL; }

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);

    CBitmap m_thumb, m_leftCap, m_body, m_rightCap, m_selection, m_background, m_barLeft, m_barMiddle, m_barRight;
    int m_nThumbWidth = 0;

    DECLARE_MESSAGE_MAP()
};

class CNormalSlider : public CSkinSliderBase {
public:
    CNormalSlider() = default;
    ~CNormalSlider() override = default;

    // Thumb, background, bar left end, bar middle, bar right end.
    BOOL SetBitmaps(UINT thumb, UINT background, UINT barLeft, UINT barMiddle, UINT barRight);
    void Draw(CDC* dc);

protected:
    UINT PageStepCode(BOOL left) const override { return left ? SB_PAGELEFT : SB_PAGERIGHT; }
    BOOL PageStepSends() const override { return TRUE; }
    DWORD PageStepPause() const override { return 300; }
    UINT ReleaseCode() const override { return SB_THUMBPOSITION; }

    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);

    CBitmap m_spare1, m_spare2;
    CBitmap m_thumb, m_background, m_barLeft, m_barMiddle, m_barRight;
    int m_nThumbWidth = 0;

    DECLARE_MESSAGE_MAP()
};
