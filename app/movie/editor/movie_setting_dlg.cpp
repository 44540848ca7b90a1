#include "app/movie/editor/movie_setting_dlg.h"

#include "app/pictures/filter_dialogs.h"
#include "app/resources/resource_ids.h"

CMovieSettingDialog::TransitionQuery CMovieSettingDialog::s_transitionQuery;
CMovieSettingDialog::EffectFilterQuery CMovieSettingDialog::s_effectFilterQuery;

BEGIN_MESSAGE_MAP(CMovieSettingDialog, CDialog)
END_MESSAGE_MAP()

CMovieSettingDialog::CMovieSettingDialog(CWnd* pParent) : CDialog(IDD_MOVIE_SETTING_DLG, pParent), m_pParent(pParent) {}

CMovieSettingDialog::~CMovieSettingDialog()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CMovieSettingDialog::Create(CWnd* parent)
{
    m_pParent = parent;
    return CDialog::Create(IDD_MOVIE_SETTING_DLG, parent);
}

void CMovieSettingDialog::SetTitle(CDVDChapterMenu*, HWND) {}
void CMovieSettingDialog::EnableForPlayback(BOOL) {}
void CMovieSettingDialog::UpdateFadeButtons() {}
void CMovieSettingDialog::EnableAll(BOOL) {}
void CMovieSettingDialog::ShowOpenFilterDialog() {}
BOOL CMovieSettingDialog::PreTranslateMessage(MSG* pMsg) { return CDialog::PreTranslateMessage(pMsg); }
void CMovieSettingDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
BOOL CMovieSettingDialog::OnInitDialog() { return CDialog::OnInitDialog(); }

CMovieSettingDialog::TransitionQuery CMovieSettingDialog::SetTransitionQuery(TransitionQuery query)
{
    TransitionQuery old = std::move(s_transitionQuery);
    s_transitionQuery = std::move(query);
    return old;
}

CMovieSettingDialog::EffectFilterQuery CMovieSettingDialog::SetEffectFilterQuery(EffectFilterQuery query)
{
    EffectFilterQuery old = std::move(s_effectFilterQuery);
    s_effectFilterQuery = std::move(query);
    return old;
}

std::vector<int> CMovieSettingDialog::GetTransitionValues() const { return {}; }

// ---- CMovieFilterSource ----
BOOL CMovieFilterSource::GetGrabSize(SIZE*) { return FALSE; }
BOOL CMovieFilterSource::GetFrameDuration(int64_t*) { return FALSE; }
BOOL CMovieFilterSource::QueryCurrentPosition(int64_t*) { return FALSE; }
BOOL CMovieFilterSource::GrabFrames(uint8_t* const*, int, int, int) { return FALSE; }
void CMovieFilterSource::ClearFilterChain() {}
void CMovieFilterSource::RebuildFilterChain() {}
std::vector<CDigitalFilter*>* CMovieFilterSource::GetFilterList() { return nullptr; }
BOOL CMovieFilterSource::IsPlaying() { return FALSE; }
void CMovieFilterSource::SetModified() {}
