// CVersionInfoDlg: the about box. The about picture fills the window (border included, so
// the window takes the picture's size), centred on the main window, with the version line,
// the maker's notice and the encoder's credit drawn over it in white. A click closes it.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CVersionInfoDlg : public CDialog {
public:
    CVersionInfoDlg(UINT pictureId, CWnd* pParent = nullptr);
    ~CVersionInfoDlg() override;

    // "2, 3, 0, 0U" -> "2.300 ": the second character becomes ".", commas and blanks go,
    // the last character becomes a blank.
    static CString ShortenVersionTag(const CString& tag);
    // The version label, a blank and the shortened tag: the line the about box and the splash
    // screen show.
    static CString MakeVersionLine(const CString& versionTag);
    // The maker's notice (notice and its tail joined by a blank) and the encoder's credit.
    static CString MakeNoticeLine();
    static CString MakeEncoderCredit();

    const CString& GetVersionLine() const { return m_strVersion; }
    const CString& GetNoticeLine() const { return m_strNotice; }
    const CString& GetEncoderCredit() const { return m_strEncoder; }
    const CFont& GetTextFont() const { return m_font; }

    // Where the three texts are drawn, in client pixels.
    static constexpr RECT kNoticeRect = {32, 286, 367, 303};
    static constexpr RECT kVersionRect = {298, 273, 380, 289};
    static constexpr RECT kEncoderRect = {32, 83, 323, 147};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);

    UINT m_nPictureId;
    CString m_strNotice;
    CString m_strEncoder;
    CString m_strVersion;
    CFont m_font;
    COLORREF m_crText = 0xFFFFFF;

    DECLARE_MESSAGE_MAP()
};
