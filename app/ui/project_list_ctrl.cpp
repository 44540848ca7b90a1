#include "app/ui/project_list_ctrl.h"

BEGIN_MESSAGE_MAP(CProjectListCtrl, CListCtrl)
END_MESSAGE_MAP()

CProjectListCtrl::CProjectListCtrl() { m_projects.SetSize(kInitialRows); }

PROJECTDATA* CProjectListCtrl::GetProjectData(int row)
{
    // A row beyond the array is answered with null rather than an exception: the program's
    // code reports failures as return values.
    if (row < 0 || row >= m_projects.GetSize()) return nullptr;
    return &m_projects.ElementAt(row);
}

BOOL CProjectListCtrl::SetProjectData(int row, PROJECTDATA data)
{
    if (row < 0) return FALSE;
    if (row >= m_projects.GetSize()) m_projects.SetSize(row + 1);
    m_projects.ElementAt(row) = data;
    return TRUE;
}

BOOL CProjectListCtrl::ResetProjectData()
{
    m_projects.RemoveAll();
    m_projects.SetSize(kInitialRows);
    return m_hWnd ? DeleteAllItems() : TRUE;
}
