// CMovieItemDialog: the side panel beside the movie editing mode that shows a movie title's
// item image (the picture standing for the title on the menus) and two labels telling whether
// the movie file is DVD-compliant or must be re-encoded. The movie edit dialog fills it; the
// panel itself edits nothing. Its arrow keys go to the editor window, which passes them on to
// the movie edit dialog so that they step the movie.
#pragma once

#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CDIB;

class CMovieItemDialog : public CDialog {
public:
    enum { IDD = 15570 };

    CMovieItemDialog();
    ~CMovieItemDialog() override;

    // Remembers the parent and creates the panel from template 15570.
    virtual BOOL Create(CWnd* parent);
    // Shows a copy of the picture; 0 (the shown picture kept) for none, 1 otherwise.
    int SetPicture(CDIB* picture);
    // Shows a bitmap file; a file that cannot be read leaves the picture empty.
    void SetPictureFile(LPCWSTR path);
    void EnableCompliantLabel(BOOL enable);
    void EnableReencodeLabel(BOOL enable);

    BOOL PreTranslateMessage(MSG* msg) override;

    CTransparentStatic m_stcImageHeader;
    CBmpStatic m_picture;
    CTransparentStatic m_stcFileHeader;
    CTransparentStatic m_stcCompliant;
    CTransparentStatic m_stcReencode;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);

    CWnd* m_pParent = nullptr;

    DECLARE_MESSAGE_MAP()
};
