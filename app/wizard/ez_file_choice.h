// What the wizard's movie and music pages do alike with the files they add: the open dialog
// that picks several files, and the file name part of a path.
#pragma once

#include <algorithm>
#include <vector>

#include "app/dialogs/file_dialog_ex.h"

namespace ezfiles {

// The file name part of a path (after the last "\" or "/").
inline CString FileNameOf(const CString& path)
{
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The open dialog with several files allowed (0x206: OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY |
// OFN_OVERWRITEPROMPT); the chosen paths are appended. FALSE on Cancel.
inline BOOL ChooseFiles(CWnd* owner, const CString& filter, std::vector<CString>& paths)
{
    CFileDialogEx dialog(TRUE, nullptr, nullptr, 0x206, filter.GetString(), owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    POSITION pos = dialog.GetStartPosition();
    while (pos) paths.push_back(dialog.GetNextPathName(pos));
    return TRUE;
}

}  // namespace ezfiles
