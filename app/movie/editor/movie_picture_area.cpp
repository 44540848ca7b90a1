#include "app/movie/editor/movie_picture_area.h"

CMoviePictureArea::CMoviePictureArea() = default;
CMoviePictureArea::~CMoviePictureArea() = default;
RECT CMoviePictureArea::DisplayArea(int) { return RECT{0, 0, 640, 480}; }
BOOL CMoviePictureArea::ComputeLiveGeometry(int, int, int, int, Geometry*) { return FALSE; }
BOOL CMoviePictureArea::ComputeStillPlacement(int, int, int, int, StillPlacement*) { return FALSE; }
void CMoviePictureArea::Attach(CWnd* dialog, CWnd* videoWindow, int tvSystem)
{
    m_pDialog = dialog;
    m_pVideo = videoWindow;
    m_nTVSystem = tvSystem;
}
void CMoviePictureArea::SetMovie(CMovieDat* movie) { m_pMovie = movie; }
LRESULT CMoviePictureArea::OnUpdateWindow(WPARAM, LPARAM) { return 0; }
LRESULT CMoviePictureArea::OnDrawStartImage(WPARAM, LPARAM) { return 0; }
LRESULT CMoviePictureArea::OnDrawFilterImage(WPARAM, LPARAM) { return 0; }
LRESULT CMoviePictureArea::OnDrawEndImage(WPARAM, LPARAM) { return 0; }
void CMoviePictureArea::RecalcGeometry() {}
void CMoviePictureArea::DrawStill(CDC*) {}
BOOL CMoviePictureArea::OnMouseMove(UINT, CPoint) { return FALSE; }
BOOL CMoviePictureArea::OnLButtonDown(UINT, CPoint) { return FALSE; }
BOOL CMoviePictureArea::OnLButtonUp(UINT, CPoint) { return FALSE; }
BOOL CMoviePictureArea::OnSetCursor() { return FALSE; }
RECT CMoviePictureArea::GetPictureRect() const { return RECT{0, 0, 0, 0}; }
