// The volume pop-up: a small borderless window shaped by a bitmap, holding one vertical
// slider that sets the loudspeaker volume as it moves (loud at the top). When it loses
// activation it tells its owner the final level with "VOLUME SET" and closes.
#pragma once

#include "app/base/volume_ctrl.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CVolumeSlider : public CSliderCtrl {
public:
    // Bounds the paging loop (over eight hours of holding at 300 ms).
    static constexpr int kMaxPageSteps = 100000;

    CVolumeSlider() = default;
    ~CVolumeSlider() override = default;

    // Replaces the channel and thumb bitmaps, takes the thumb width and reads the range.
    void SetBitmaps(UINT channelId, UINT thumbId);
    BOOL IsDragging() const { return m_bDragging; }
    void Draw(CDC* dc);

protected:
    // Waits between page steps.
    virtual void Pause(DWORD ms) { ::Sleep(ms); }
    void RefreshRects();

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);

    UINT m_nChannelId = 0, m_nThumbId = 0;
    CBitmap m_channel, m_thumb;
    CRect m_rcThumb, m_rcChannel;
    int m_nThumbWidth = 0;
    BOOL m_bDragging = FALSE;
    int m_nDragStartY = 0;
    int m_nDragStartOffset = 0;
    int m_nRangeMin = 0, m_nRangeMax = 0;

    DECLARE_MESSAGE_MAP()
};

class CVolumeDialog : public CDialog {
public:
    enum { IDD = 24501 };

    CVolumeDialog();
    ~CVolumeDialog() override = default;

    BOOL Create(CWnd* owner);
    // Channel, strip and thumb bitmaps for the slider; the shape bitmap's non-black pixels
    // make the window region.
    void InitLevel(UINT channelId, UINT stripId, UINT thumbId, UINT shapeId);
    // Writes the level to the loudspeaker and moves the slider to it.
    void SetVolume(WORD level);
    // The level a slider position stands for, and the position of a level.
    WORD LevelOfPosition(int position) const;
    int PositionOfLevel(WORD level) const;

    CVolumeSlider m_slider;
    CVolumeCtrl m_volume;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    // Posted on losing activation: reports the level and closes when the pop-up is still
    // inactive.
    static constexpr UINT kCheckActivation = WM_APP + 0x245;
    LRESULT OnCheckActivation(WPARAM, LPARAM);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnClose();

    int m_nRegionBuilt = 0;
    CRgn m_maskRegion, m_windowRegion;
    int m_nRangeMax = 0, m_nRangeMin = 0;
    UINT m_nStripId = 0;
    CWnd* m_pOwner = nullptr;

    DECLARE_MESSAGE_MAP()
};
