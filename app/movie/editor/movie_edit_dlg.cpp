#include "app/movie/editor/movie_edit_dlg.h"

BEGIN_MESSAGE_MAP(CMovieEditDialog, CDialog)
END_MESSAGE_MAP()

CMovieEditDialog::CMovieEditDialog() = default;
CMovieEditDialog::~CMovieEditDialog() = default;

BOOL CMovieEditDialog::Create(CWnd* parent) {
    m_pParent = parent;
    return CDialog::Create(IDD, parent);
}

BOOL CMovieEditDialog::OnInitDialog() { return CDialog::OnInitDialog(); }
BOOL CMovieEditDialog::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
int CMovieEditDialog::SetMovie(CDVDItem*, BOOL) { return 0; }
void CMovieEditDialog::ClosePreview() {}
void CMovieEditDialog::StopPlayback() {}
void CMovieEditDialog::StopPlayTimer() {}
void CMovieEditDialog::AttachItemDialog(CDVDChapterMenu*, CMovieItemDialog*) {}
void CMovieEditDialog::AttachSettingDialog(CDVDChapterMenu*, CMovieSettingDialog*) {}
void CMovieEditDialog::RefreshChapterList() {}
int CMovieEditDialog::ApplyTrimRange(DWORD, DWORD, DWORD, DWORD) { return 0; }
void CMovieEditDialog::EnableControls(BOOL) {}
CMovieDat* CMovieEditDialog::GetMovieDat() const { return nullptr; }
