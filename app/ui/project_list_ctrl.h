// CProjectListCtrl: the project list of the project open dialog, an ordinary list control
// that keeps one PROJECTDATA record per row in an array parallel to the rows.
#pragma once

#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/gui/afx/afxcmn.h"

// One project of the list: the project file's path, its author and comment (line breaks as
// CR LF) and the file's format code.
struct PROJECTDATA {
    CString strPath;
    CString strAuthor;
    CString strComment;
    int nFormat = 0;
};

class CProjectListCtrl : public CListCtrl {
public:
    // Rows the array holds ready before any project is added.
    static constexpr int kInitialRows = 30;

    CProjectListCtrl();
    ~CProjectListCtrl() override = default;

    // The record of `row`; null for a row outside the array.
    PROJECTDATA* GetProjectData(int row);
    // Copies `data` into the array at `row`, growing the array when needed; TRUE.
    BOOL SetProjectData(int row, PROJECTDATA data);
    // Empties the array, sizes it to 30 empty records again and deletes every row.
    BOOL ResetProjectData();

    CArray<PROJECTDATA, const PROJECTDATA&> m_projects;

    DECLARE_MESSAGE_MAP()
};
