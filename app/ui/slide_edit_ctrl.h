// CSlideEditCtrl: the canvas of the slide-show editor. It shows the current slide of a slide
// show as it will appear on the disc (placed by the project's TV system), with the TV safe
// area when that is switched on, and edits the slide's caption in place.
//
// CVideoWindow: the window a movie plays in while it is edited; it can also hold a still frame
// that it draws itself in the picture area of the TV system.
#pragma once

#include "app/pictures/dib/dib.h"
#include "app/ui/title_edit.h"
#include "platform/gui/afx/afxwin.h"

class CDVDSlide;

// The area of a 640 x 480 client that a picture of the project's TV system takes: `full`
// (slides, menus) are 640 x 480 pictures limited to rows 0-480 (NTSC) or columns 0-640 (PAL);
// otherwise a 720 x 480 or 720 x 576 video frame shown with square pixels (rows 27-453 NTSC,
// columns 20-620 PAL). Any other system leaves the client as it is.
RECT TvPictureRect(const RECT& client, BOOL full);

class CSlideEditCtrl : public CWnd {
public:
    CSlideEditCtrl() = default;
    ~CSlideEditCtrl() override;

    virtual BOOL Create(const RECT& rect, CWnd* parent);
    void SetSlideShow(CDVDSlide* show) { m_pSlideShow = show; }
    CDVDSlide* GetSlideShow() const { return m_pSlideShow; }
    // Ends an in-place edit: the box text becomes the caption of every selected slide, or,
    // with `cancel`, the caption the current slide had before goes back on it.
    void EndTextEdit(BOOL cancel);
    CString GetEditText() const;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    CTitleEdit& GetEditBox() { return m_edit; }

    // While TRUE the canvas paints nothing.
    BOOL m_bSuspended = FALSE;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnEditKillFocus() { EndTextEdit(FALSE); }
    void BeginTextEdit(const RECT& rect, const CString& text, int anchor, int alignment, const LOGFONTW& font);

    CDVDSlide* m_pSlideShow = nullptr;
    CTitleEdit m_edit;
    CFont m_editFont;
    CString m_strCaptionBefore;
    CString m_strEditStart;

    DECLARE_MESSAGE_MAP()
};

class CVideoWindow : public CWnd {
public:
    CVideoWindow() = default;
    ~CVideoWindow() override { ClearFrame(); }

    virtual BOOL Create(const RECT& rect, CWnd* parent);
    // A copy of `frame` becomes the still frame.
    void SetFrame(const CDIB& frame);
    // A picture built from a packed BITMAPINFOHEADER with palette and bits.
    void SetFramePacked(const BITMAPINFOHEADER* packed);
    void ClearFrame();
    const CDIB* GetFrame() const { return m_pFrame; }
    const RECT& GetPictureRect() const { return m_rcPicture; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

    CDIB* m_pFrame = nullptr;
    RECT m_rcPicture{0, 0, 0, 0};

    DECLARE_MESSAGE_MAP()
};
