#include "app/movie/editor/root_movie_dlg.h"

BEGIN_MESSAGE_MAP(CRootMovieDialog, CDialog)
END_MESSAGE_MAP()

CRootMovieDialog::CRootMovieDialog(CWnd* owner) : CDialog(IDD, owner), m_pOwner(owner) {}
CRootMovieDialog::~CRootMovieDialog() = default;
BOOL CRootMovieDialog::Create(CWnd* owner)
{
    m_pTitle = nullptr;
    m_pOwner = owner;
    return CDialog::Create(IDD, owner);
}
void CRootMovieDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
BOOL CRootMovieDialog::OnInitDialog() { return CDialog::OnInitDialog(); }
BOOL CRootMovieDialog::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
BOOL CRootMovieDialog::SelectMovie(CDVDChapterMenu*, LPARAM, int) { return FALSE; }
void CRootMovieDialog::SetMode(int, BOOL) {}
void CRootMovieDialog::CreateEditors() {}
void CRootMovieDialog::CloseEditors() {}
int CRootMovieDialog::ForwardTrimRange(DWORD, DWORD, DWORD, DWORD) { return 0; }
void CRootMovieDialog::RecheckSource() {}
void CRootMovieDialog::CloseMovieEdit() {}
