#include "app/movie/editor/movie_item_dlg.h"

BEGIN_MESSAGE_MAP(CMovieItemDialog, CDialog)
END_MESSAGE_MAP()

CMovieItemDialog::CMovieItemDialog() : CDialog(IDD, nullptr) {}
CMovieItemDialog::~CMovieItemDialog() = default;
BOOL CMovieItemDialog::Create(CWnd* parent)
{
    m_pParent = parent;
    return CDialog::Create(IDD, parent);
}
void CMovieItemDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
BOOL CMovieItemDialog::OnInitDialog() { return CDialog::OnInitDialog(); }
BOOL CMovieItemDialog::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
int CMovieItemDialog::SetPicture(CDIB*) { return 0; }
void CMovieItemDialog::SetPictureFile(LPCWSTR) {}
void CMovieItemDialog::EnableCompliantLabel(BOOL) {}
void CMovieItemDialog::EnableReencodeLabel(BOOL) {}
