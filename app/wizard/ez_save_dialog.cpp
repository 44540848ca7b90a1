// The folder and name a "名前をつけて保存" asks for, through the project save dialog.
#include "app/workflow/project_save_dlg.h"
#include "app/wizard/ez_base_dlg.h"

BOOL CEZWizardBaseDlg::DefaultSaveAsChooser(CWnd* owner, const CString& folder, CString& projectFolder, CString& name)
{
    CProjectSaveDlg dialog(owner);
    dialog.SetFolder(folder);
    if (dialog.DoModal() != IDOK) return FALSE;
    // The dialog's folder is the project's own folder (the chosen folder plus the name).
    projectFolder = dialog.GetProjectFolder();
    name = dialog.GetProjectName();
    return TRUE;
}
