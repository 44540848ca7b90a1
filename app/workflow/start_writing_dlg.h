// CStartWritingDlg: the main window's page from which the user builds the project and writes
// it: the recorder, the writing speed, the writing options, the after-build options and the
// Start button, over the embedded writer dialog that does the work. Every option it shows is
// read from and written straight into the settings and the recorder drive manager.
//
// The drive list ends with an entry that switches the output to an image file (the only
// control of the page that does); choosing a recorder switches it back to the disc.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDWriterDialog;
class CDVDItemManager;
class CSysSettings;

class CStartWritingDlg : public CDialog {
public:
    explicit CStartWritingDlg(CWnd* pParent = nullptr);
    ~CStartWritingDlg() override;

    virtual BOOL Create(CWnd* pParent);
    void SetModeFlag(int flag) { m_nModeFlag = flag; }
    void SetCompanionProjectFile(CString path) { m_strCompanionFile = path; }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CDVDWriterDialog* GetWriter() const { return m_pWriter; }
    // TRUE while a run started from the page is in progress (one per program).
    static BOOL IsWriting() { return s_bWriting; }

    // The page's size in the main window.
    static constexpr int kWidth = 1014;
    static constexpr int kHeight = 739;

    CBmpMaskTextButton m_btnStart;
    CTransparentStatic m_stcHeaderMedia, m_stcHeaderSettings;
    CTransparentStatic m_stcAuto, m_stcDelete, m_stcShutDown;
    CTransparentStatic m_stcOnTheFly, m_stcVerify, m_stcCompare, m_stcHDBurn;
    CTransparentStatic m_stcDrive, m_stcSpeed;
    CBmpToggleButton m_chkAuto, m_chkDelete, m_chkShutDown;
    CBmpToggleButton m_chkOnTheFly, m_chkVerify, m_chkCompare, m_chkHDBurn;
    CComboBox m_cmbDrive;
    CComboBox m_cmbSpeed;
    CDVDWriterDialog* m_pWriter = nullptr;
    CWnd* m_pParent = nullptr;
    CDVDItemManager* m_pItemManager = nullptr;
    CSysSettings* m_pSettings = nullptr;
    CString m_strCompanionFile;
    int m_nModeFlag = 0;
    CToolTipCtrl m_tipStart;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void InitControls();
    void LoadOptions();
    void SetStartLook(BOOL running);

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnBnClickedStart();
    void OnCbnSelchangeDrive();
    void OnCbnSelchangeSpeed();
    void OnBnClickedOnTheFly();
    void OnBnClickedVerify();
    void OnBnClickedCompare();
    void OnBnClickedHDBurn() {}
    void OnBnClickedAuto();
    void OnBnClickedDelete();
    void OnBnClickedShutDown();

    static BOOL s_bWriting;

    DECLARE_MESSAGE_MAP()
};

// Hands the recording library's RAM scan the value 0 on a null handle; the library refuses a
// null handle and changes nothing (the drive managers switch the scan off on their own open
// handle instead).
void SetRamScanDefault();
