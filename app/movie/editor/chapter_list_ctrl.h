// CChapterListCtrl: the report list that shows a movie title's chapters (number, name,
// start). The arrow keys tell the parent which row they are moving to ("Chapter Sel Change"
// with the row) before the list moves its own selection.
#pragma once

#include "platform/gui/afx/afxcmn.h"

class CChapterListCtrl : public CListCtrl {
public:
    CChapterListCtrl() = default;
    ~CChapterListCtrl() override = default;

    // The row the key leads to: the first selected row (the item count when none is), one up
    // for the up arrow (not below 0), one down for the down arrow (not past the last row).
    static int TargetRow(int selected, int count, UINT key);

protected:
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

    DECLARE_MESSAGE_MAP()
};
