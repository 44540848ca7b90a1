// CEZWizardWriting: the last page of every wizard mode. It shows the writing settings
// (recorder, speed, TV system, on-the-fly, verify, compare), embeds the writer dialog that
// shows the build and write progress, and has two buttons: "書き込み" builds and writes the
// project (and, while that runs, asks it to stop), "詳細編集" hands the project to the editor.
// Entering the page themes the whole project again, so what is written is always themed.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"

class CDVDWriterDialog;
class CDVDItemManager;
class CSysSettings;

// TRUE while the writing page runs a build and write.
extern BOOL g_bWizardWriting;

class CEZWizardWriting : public CEZWizardSheet {
public:
    CEZWizardWriting();
    ~CEZWizardWriting() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL CanEnterPage() override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void SetStartProjectPath(const CString& path) { m_strStartProjectPath = path; }
    const CString& GetStartProjectPath() const { return m_strStartProjectPath; }
    CDVDWriterDialog* GetWriter() const { return m_pWriter; }
    // The toggles and lists take the drive manager's options and the TV system.
    void RefreshOptions();

    CTransparentStatic m_stcHeader;
    CTransparentStatic m_stcDrive, m_stcSpeed, m_stcTV;
    CTransparentStatic m_stcOnTheFly, m_stcVerify, m_stcCompare, m_stcHDBurn;
    CComboBox m_cmbDrive, m_cmbSpeed, m_cmbTV;
    CBmpToggleButton m_chkOnTheFly, m_chkVerify, m_chkCompare, m_chkHDBurn;
    CBmpMaskTextButton m_btnWrite;
    CBmpMaskTextButton m_btnDetail;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void InitControls();
    void SetWriteLook(BOOL running);
    // The drive list's last entry, which writes an image file.
    int ImageEntry() const;
    // The drive list shows the image entry while image output is on, else the recorder.
    void SelectDriveEntry();

    void OnDetailedEdit();
    void OnTVSystemChanged();
    void OnStartWriting();
    void OnDriveChanged();
    void OnSpeedChanged();
    void OnOnTheFly();
    void OnVerify();
    void OnCompare();

    CSysSettings* m_pSettings = nullptr;
    CDVDItemManager* m_pManager = nullptr;
    CDVDWriterDialog* m_pWriter = nullptr;
    CString m_strStartProjectPath;
    CFont m_font;

    DECLARE_MESSAGE_MAP()
};
