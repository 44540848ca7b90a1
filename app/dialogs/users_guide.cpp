#include "app/dialogs/users_guide.h"

#include "app/base/multi_util.h"
#include "app/dialogs/message_dlg.h"
#include "app/resources/dialogs_ids.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/path.h"

namespace {

constexpr DWORD kNoAssociation = 1155;  // no program opens the kind of file

CString HelpFile(const CString& programFolder) { return programFolder + L"\\authorstudio2.chm"; }
CString HelpFolder(const CString& programFolder) { return programFolder + L"\\authorstudio2"; }

}  // namespace

CString UsersGuidePage(const CString& programFolder)
{
    const CString folder = HelpFolder(programFolder);
    for (const wchar_t* page : {L"\\toc.html", L"\\index.html"})
        if (N_MultiUtil::PathExists(folder + page)) return folder + page;
    return folder;
}

BOOL ShowUsersGuide(const CString& programFolder, UINT missingTextId)
{
    // Here a help file is the folder of its pages beside where the file would be.
    const CString file = HelpFile(programFolder);
    if (!N_MultiUtil::PathExists(file) && !N_MultiUtil::PathExists(HelpFolder(programFolder))) {
        ShowMessageDlgId(missingTextId, MB_OK);
        return FALSE;
    }
    ::SetLastError(0);
    if (::HtmlHelpW(nullptr, file, HH_DISPLAY_TOC, 0)) return TRUE;
    if (::GetLastError() != kNoAssociation) {
        ShowMessageDlgId(missingTextId, MB_OK);
        return FALSE;
    }
    // Nothing happened on the screen: the user learns why and where the guide lies.
    CString format, text;
    format.LoadString(IDS_HELP_NO_OPENER);
    text.Format(format.GetString(), plat::DisplayPath(UsersGuidePage(programFolder).GetString()).c_str());
    ShowMessageDlg(text, MB_OK);
    return FALSE;
}
