// CFilenameEdit: an edit field that shows a file path (as the file-system path the user knows)
// and takes a file dropped on it from the shell. Its drop target filters the files by type; for each file handed over the edit asks
// its parent ("Changed File") whether to take it, and shows the invalid-format message when
// the parent refuses.
#pragma once

#include "app/ui/menu_edit_ctrl.h"
#include "platform/gui/afx/afxwin.h"

class CFilenameEdit : public CEdit {
public:
    CFilenameEdit();
    ~CFilenameEdit() override;

    void SetFileName(LPCWSTR path);
    const CString& GetFileName() const { return m_strFileName; }
    // Bit 1 pictures, bit 2 movies, bit 4 music files (0 at construction).
    void SetAcceptedTypes(int types) { m_pDropTarget->SetAcceptedTypes(types); }
    CMenuEditDropTarget* GetDropTarget() const { return m_pDropTarget; }

protected:
    // Registers the drop target for the edit window.
    void PreSubclassWindow() override;
    LRESULT OnDragFile(WPARAM, LPARAM) { return 0; }
    LRESULT OnDragLeave(WPARAM, LPARAM) { return 0; }
    LRESULT OnDropFile(WPARAM path, LPARAM last);

    CMenuEditDropTarget* m_pDropTarget;
    CString m_strFileName;

    DECLARE_MESSAGE_MAP()
};
