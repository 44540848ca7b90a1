// The digital filter list of the movie setting dialog: moving entries, the filter dialogs
// and the still picture the edit dialog shows while one is open.
#include "app/movie/editor/movie_setting_dlg.h"

#include "app/pictures/filter_dialogs.h"

CFilterDialog* CMovieSettingDialog::GetFilterDialog(int kind) const
{
    return kind >= 0 && kind < kFilterKindCount ? m_filterDialogs[size_t(kind)].get() : nullptr;
}
