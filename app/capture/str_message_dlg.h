// CStrMessageDlg: a small modeless panel of one line of text, centred over its parent while
// something slow runs (the capture window's device search, the tuner's channel search).
// It is the program's skinned small dialog without its caption buttons.
#pragma once

#include "app/ui/all_purpose_dlg.h"
#include "app/ui/static_ctrls.h"

class CStrMessageDlg : public CAllPurposeDlg {
public:
    static constexpr UINT kLabelId = 29555;
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 150;

    explicit CStrMessageDlg(const CString& text);
    ~CStrMessageDlg() override = default;

    // Takes the parent's font and creates the panel over the parent.
    virtual BOOL Create(CWnd* pParent);
    void SetText(const CString& text);

    // A window's notice panel kept in `panel`: shown with `text` over `parent`, made on first
    // use (FALSE, and no panel, when it cannot be made); hidden; destroyed with its window.
    static BOOL ShowNotice(CStrMessageDlg*& panel, CWnd* parent, const CString& text);
    static void HideNotice(CStrMessageDlg* panel);
    static void DestroyNotice(CStrMessageDlg*& panel);
    const CString& GetText() const { return m_strText; }
    CColorStatic& Label() { return m_stcText; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnInitDialog() override;

    CString m_strText;
    CColorStatic m_stcText;
    CWnd* m_pParentWnd = nullptr;
    HFONT m_hParentFont = nullptr;

    DECLARE_MESSAGE_MAP()
};
