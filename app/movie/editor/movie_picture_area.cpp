/*
 * Fits a movie's picture into the editor's picture area, either as the rectangle for live video or
 * as a still drawn here with two draggable marker lines. Attach comes first, since drawing needs
 * the dialog and the geometry needs the TV system. OnDrawStartImage hides the video and enters
 * still mode, OnDrawFilterImage swaps the still, and OnDrawEndImage brings the video back. The
 * scales in m_geometry link marker rows to source lines: PlaceMarkers uses them one way, SendLines
 * the other, and each still drawn resets them. The still is kept by pointer, so its memory must
 * last until it is replaced or the still mode ends.
 */
#include "app/movie/editor/movie_picture_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/base/registered_messages.h"
#include "app/movie/timeline/moviedat.h"

namespace {

// A scaled size: truncated, then one more when the dropped fraction exceeds one half.
int ScaledSize(double value)
{
    // Exactly one half rounds down: 2.5 gives 2 and 2.6 gives 3.
    const double whole = std::trunc(value);
    return static_cast<int>(whole) + (value - whole > 0.5 ? 1 : 0);
}

int Trunc(double value) { return static_cast<int>(std::trunc(value)); }

// The TV system's display size as the still drawing measures it (NTSC's height is fractional).
void StillDisplay(int tvSystem, double* width, double* height, int* frameHeight)
{
    // Any value but 1 counts as NTSC, here as in DisplayArea.
    if (tvSystem == 1) {
        *width = 600.0;
        *height = 480.0;
        *frameHeight = 576;
    } else {
        *width = 640.0;
        *height = 426.688;
        *frameHeight = 480;
    }
}

// The still picture's information header, which follows the 14-byte file header: copied out,
// since the image in memory holds it at an offset not aligned for the record.
bool StillHeader(const BYTE* still, BITMAPINFO* info)
{
    // A negative height is accepted and means that the rows run from the top down. Callers must
    // take its absolute value.
    if (!still) return false;
    *info = BITMAPINFO{};
    std::memcpy(&info->bmiHeader, still + 14, sizeof(BITMAPINFOHEADER));
    return info->bmiHeader.biWidth > 0 && info->bmiHeader.biHeight != 0;
}

}  // namespace

// Coordinates count from the picture area's corner; kAreaX and kAreaY are added only for dialog
// coordinates. Right and bottom are exclusive, so NTSC has 453 - 27 = 426 rows.
RECT CMoviePictureArea::DisplayArea(int tvSystem)
{
    // PAL: 600 x 480 at (20, 0); NTSC: 640 x 426 at (0, 27).
    return tvSystem == 1 ? RECT{20, 0, 620, 480} : RECT{0, 27, 640, 453};
}

BOOL CMoviePictureArea::ComputeLiveGeometry(int displaySetting, int tvSystem, int w, int h, Geometry* geometry)
{
    // On FALSE the caller's geometry is untouched, because the result is built in a local copy
    // first. RecalcGeometry relies on this to keep the last rectangle.
    if (!geometry || displaySetting < 0 || displaySetting > 3 || w <= 0 || h <= 0) return FALSE;
    const RECT display = DisplayArea(tvSystem);
    const int W = display.right - display.left, H = display.bottom - display.top;
    const int x0 = (kAreaWidth - W) / 2, y0 = (kAreaHeight - H) / 2;
    Geometry g;
    switch (displaySetting) {
        case 0:  // crop: the source's pixels at the size they have on a full frame
            // NTSC, 352 x 240: 640 / 720 * 352 is cut to 312 and 426 / 480 * 240 gives 213, placed
            // at x0 + 164, y0 + 106. A source wider than 720 gets a negative offset from x0 and
            // reaches past the display on both sides.
            g.width = Trunc(static_cast<double>(W) / 720.0 * w);
            g.height = Trunc(static_cast<double>(H) / (tvSystem == 1 ? 576.0 : 480.0) * h);
            g.x = x0 + (W - g.width) / 2;
            g.y = y0 + (H - g.height) / 2;
            break;
        case 1: {  // fit: the whole source, letterboxed
            // The smaller ratio lets both sides fit. NTSC, 1280 x 720: min(0.592, 0.5) = 0.5 gives
            // 640 x 360, with y0 + 33 leaving equal bars above and below.
            const double s = std::min(static_cast<double>(H) / h, static_cast<double>(W) / w);
            g.width = ScaledSize(w * s);
            g.height = ScaledSize(h * s);
            g.x = x0 + (W - g.width) / 2;
            g.y = y0 + (H - g.height) / 2;
            break;
        }
        case 2: {  // fill: the display filled, the source cut
            // The larger ratio leaves no bars. NTSC, 480 x 480: the scale 1.333 makes the height
            // 640, which is 214 rows too many, so cropOffset is 214 / 1.333 / 2 = 80 source rows.
            // When the width is what overflows, the scaled height equals H and the offset is 0.
            const double s = std::max(static_cast<double>(H) / h, static_cast<double>(W) / w);
            const int scaledHeight = ScaledSize(h * s);
            g.width = W;
            g.height = H;
            g.x = x0;
            g.y = y0;
            g.cropOffset = Trunc((scaledHeight - H) / s * 0.5);
            break;
        }
        default:  // stretch
            g.width = W;
            g.height = H;
            g.x = x0;
            g.y = y0;
            break;
    }
    // Both scales are vertical only, as they serve to convert between marker rows and source
    // lines.
    g.screenPerSource = static_cast<double>(g.height) / h;
    g.sourcePerScreen = static_cast<double>(h) / g.height;
    *geometry = g;
    return TRUE;
}

// Works out a source rectangle as well as a target one, since the still is cut by choosing which
// source pixels to stretch. Sizes can differ by a pixel from the live geometry, which uses whole
// display heights and rounds differently. On FALSE the placement is untouched.
BOOL CMoviePictureArea::ComputeStillPlacement(int displaySetting, int tvSystem, int w, int h,
                                              StillPlacement* placement)
{
    if (!placement || displaySetting < 0 || displaySetting > 3 || w <= 0 || h <= 0) return FALSE;
    double F = 0, G = 0;
    int frameHeight = 0;
    StillDisplay(tvSystem, &F, &G, &frameHeight);
    // A 352 x 480 frame has pixels twice as wide as high.
    const double p = (w == 352 && h == 480) ? 2.0 : 1.0;
    const int x0 = (kAreaWidth - Trunc(F)) / 2, y0 = (kAreaHeight - Trunc(G)) / 2;
    StillPlacement pl;
    pl.srcWidth = w;
    pl.srcHeight = h;
    switch (displaySetting) {
        case 0: {
            // The pixel shape counts only for NTSC here: a 352 x 480 frame becomes 640 / 720 * 2 *
            // 352 = 625 wide and starts at x0 + 7.
            const int w0 = Trunc(F / 720.0 * (tvSystem == 1 ? 1.0 : p) * w);
            const int h0 = Trunc(G / frameHeight * h);
            // Reached only by sources wider than 720. The middle 720 columns then fill the
            // display: a width of 1440 gives srcX 360. The height is handled the same way with
            // frameHeight.
            if (w0 > F) {
                pl.srcX = (w - 720) / 2;
                pl.srcWidth = 720;
                pl.x = x0;
                pl.width = Trunc(F);
            } else {
                pl.x = Trunc((F - w0) * 0.5 + x0);
                pl.width = w0;
            }
            if (h0 > G) {
                pl.srcY = (h - frameHeight) / 2;
                pl.srcHeight = frameHeight;
                pl.y = y0;
                pl.height = Trunc(G);
            } else {
                pl.y = Trunc((G - h0) * 0.5 + y0);
                pl.height = h0;
            }
            break;
        }
        case 1: {
            // Dividing by p * w measures the frame in square pixels, so a 352 x 480 frame is
            // fitted as 704 x 480.
            const double s = std::min(G / h, F / (p * w));
            pl.width = Trunc(p * w * s);
            pl.height = Trunc(h * s);
            pl.x = Trunc((F - pl.width) * 0.5 + x0);
            pl.y = Trunc((G - pl.height) * 0.5 + y0);
            break;
        }
        case 2: {
            const double s = std::max(G / h, F / (p * w));
            const int width = ScaledSize(p * w * s), height = ScaledSize(h * s);
            // Dividing by s turns the overflow back into source pixels, and half is cut from each
            // side. NTSC, 480 x 480: (640 - 426.688) / 1.333 / 2 is cut to 79 rows, leaving 480 -
            // 158 = 322.
            const int cutColumns = Trunc((width - F) / s * 0.5), cutRows = Trunc((height - G) / s * 0.5);
            pl.srcX = cutColumns;
            pl.srcWidth = w - 2 * cutColumns;
            pl.srcY = cutRows;
            pl.srcHeight = h - 2 * cutRows;
            pl.x = x0;
            pl.y = y0;
            pl.width = Trunc(F);
            pl.height = Trunc(G);
            break;
        }
        default:
            pl.x = x0;
            pl.y = y0;
            pl.width = Trunc(F);
            pl.height = Trunc(G);
            break;
    }
    *placement = pl;
    return TRUE;
}

CMoviePictureArea::CMoviePictureArea() = default;

CMoviePictureArea::~CMoviePictureArea() { FreeCanvas(); }

// Keeps plain pointers that this class does not delete. The geometry is not recalculated here, so
// a changed TV system shows in it only after the next RecalcGeometry.
void CMoviePictureArea::Attach(CWnd* dialog, CWnd* videoWindow, int tvSystem)
{
    m_pDialog = dialog;
    m_pVideo = videoWindow;
    m_nTVSystem = tvSystem;
}

void CMoviePictureArea::SetMovie(CMovieDat* movie)
{
    m_pMovie = movie;
    RecalcGeometry();
}

// Prefers the movie's output size and falls back to the last good one, so a movie that cannot give
// its size for the moment does not lose the layout. FALSE means that no size has been known yet.
BOOL CMoviePictureArea::ReadSourceSize(int* width, int* height) const
{
    SIZE size{};
    if (m_pMovie && m_pMovie->GetOutputSize(&size) && size.cx > 0 && size.cy > 0) {
        *width = size.cx;
        *height = size.cy;
        return TRUE;
    }
    *width = m_nSourceWidth;
    *height = m_nSourceHeight;
    return *width > 0 && *height > 0;
}

void CMoviePictureArea::RecalcGeometry()
{
    int w = 0, h = 0;
    if (!ReadSourceSize(&w, &h)) return;
    m_nSourceWidth = w;
    m_nSourceHeight = h;
    // Without a movie, the crop setting is used.
    const int setting = m_pMovie ? m_pMovie->GetDisplaySetting() : 0;
    // A setting outside 0..3 keeps the last rectangle and crop offset.
    ComputeLiveGeometry(setting, m_nTVSystem, w, h, &m_geometry);
}

RECT CMoviePictureArea::GetPictureRect() const
{
    return RECT{kAreaX + m_geometry.x, kAreaY + m_geometry.y, kAreaX + m_geometry.x + m_geometry.width,
                kAreaY + m_geometry.y + m_geometry.height};
}

LRESULT CMoviePictureArea::OnUpdateWindow(WPARAM, LPARAM)
{
    if (m_pDialog && m_pDialog->GetSafeHwnd()) {
        // The whole area is repainted, not just the picture, because the old rectangle may have
        // been larger. Invalidating only queues the paint, so the geometry set below is in place
        // when it comes.
        const RECT area = {kAreaX, kAreaY, kAreaX + kAreaWidth, kAreaY + kAreaHeight};
        m_pDialog->InvalidateRect(&area, TRUE);
    }
    RecalcGeometry();
    return 0;
}

// Reads the message parameter as a pointer to a filter record and copies it, so the sender's
// record need not outlive the call. A null, disabled or other kind of record returns FALSE and
// leaves m_setting as it was.
BOOL CMoviePictureArea::TakeSetting(LPARAM setting)
{
    const auto* record = reinterpret_cast<const DIGITALFILTERINFO*>(setting);
    if (!record || record->kind != kVerticalGhostKind || record->enabled != 1) return FALSE;
    std::memcpy(&m_setting, record, sizeof(m_setting));
    return TRUE;
}

void CMoviePictureArea::PlaceMarkers()
{
    m_nMarker1 = Trunc(m_setting.startLine * m_geometry.screenPerSource + 0.5);
    m_nMarker2 = Trunc(m_setting.endLine * m_geometry.screenPerSource + 0.5);
    m_bMarkersShown = TRUE;
}

void CMoviePictureArea::ShowVideo(BOOL show)
{
    if (m_pMovie) m_pMovie->ShowVideoWindow(show);
    // The video child covers the area; it steps aside while the still is shown.
    if (m_pVideo && m_pVideo->GetSafeHwnd()) {
        m_pVideo->ShowWindow(show ? SW_SHOW : SW_HIDE);
        m_pVideo->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    }
}

void CMoviePictureArea::EnableControls(BOOL enable)
{
    // A callback, when set, replaces the message to the dialog.
    if (m_enableControls) {
        m_enableControls(enable);
        return;
    }
    if (m_pDialog && m_pDialog->GetSafeHwnd()) m_pDialog->SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
}

LRESULT CMoviePictureArea::OnDrawStartImage(WPARAM still, LPARAM setting)
{
    // The video goes first, since the still is painted straight onto the dialog beneath it.
    ShowVideo(FALSE);
    m_pStill = reinterpret_cast<const BYTE*>(still);
    m_bStillMode = TRUE;
    if (TakeSetting(setting)) {
        // The markers are placed with the vertical scale, so the geometry is brought up to date
        // first.
        RecalcGeometry();
        PlaceMarkers();
    }
    RedrawStill();
    EnableControls(FALSE);
    return 0;
}

LRESULT CMoviePictureArea::OnDrawFilterImage(WPARAM still, LPARAM setting)
{
    // The markers are settled before RedrawStill, which draws them over the new still. Without a
    // usable setting the still appears without lines.
    if (TakeSetting(setting))
        PlaceMarkers();
    else
        m_bMarkersShown = FALSE;
    m_pStill = reinterpret_cast<const BYTE*>(still);
    RedrawStill();
    return 0;
}

LRESULT CMoviePictureArea::OnDrawEndImage(WPARAM, LPARAM)
{
    m_bMarkersShown = FALSE;
    m_bHover1 = m_bHover2 = FALSE;
    // Capture is released only when a drag was under way, so capture held for something else is
    // left alone.
    if (m_bDrag1 || m_bDrag2) {
        m_bDrag1 = m_bDrag2 = FALSE;
        ::ReleaseCapture();
    }
    m_bStillMode = FALSE;
    m_pStill = nullptr;
    ShowVideo(TRUE);
    // Drawing stills overwrote the scales in m_geometry; this puts back those for the live
    // picture.
    RecalcGeometry();
    EnableControls(TRUE);
    // The dialog's background covers the still, and the video window above it draws its
    // picture again (without it the dialog's background stayed over the video).
    if (m_pDialog && m_pDialog->GetSafeHwnd())
        m_pDialog->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return 0;
}

void CMoviePictureArea::FreeCanvas()
{
    if (m_hCanvas) ::DeleteObject(m_hCanvas);
    m_hCanvas = nullptr;
}

void CMoviePictureArea::RecreateCanvas()
{
    // Built anew for each RedrawStill, so the canvas follows the current TV system. Zeroed pixels
    // make it black.
    FreeCanvas();
    const RECT display = DisplayArea(m_nTVSystem);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = display.right - display.left;
    info.bmiHeader.biHeight = display.bottom - display.top;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_hCanvas = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_hCanvas && bits)
        std::memset(bits, 0, static_cast<size_t>(info.bmiHeader.biWidth) * 4 * info.bmiHeader.biHeight);
}

// Paints at once through a client DC instead of waiting for a paint message, so a dragged marker
// follows the mouse.
void CMoviePictureArea::RedrawStill()
{
    if (!m_pDialog || !m_pDialog->GetSafeHwnd()) return;
    RecreateCanvas();
    CClientDC dc(m_pDialog);
    DrawStillTo(&dc);
}

void CMoviePictureArea::DrawStill(CDC* dc)
{
    // For repaints asked for from outside: does nothing unless a still is on show, and makes the
    // canvas if there is none yet.
    if (!m_bStillMode || !dc) return;
    if (!m_hCanvas) RecreateCanvas();
    DrawStillTo(dc);
}

// Composes the area in a memory bitmap and copies it over in one step, which avoids flicker. With
// no still the area is black, and any markers are drawn all the same.
void CMoviePictureArea::DrawStillTo(CDC* dc)
{
    BITMAPINFO info{};
    const bool haveStill = StillHeader(m_pStill, &info);
    const BITMAPINFOHEADER* header = &info.bmiHeader;
    CDC memory;
    if (!memory.CreateCompatibleDC(dc)) return;
    CBitmap picture;
    if (!picture.CreateCompatibleBitmap(dc, kAreaWidth, kAreaHeight)) return;
    CBitmap* oldBitmap = memory.SelectObject(&picture);
    // Black around the picture, as the bars around the video are.
    memory.FillSolidRect(0, 0, kAreaWidth, kAreaHeight, RGB(0, 0, 0));

    const RECT display = DisplayArea(m_nTVSystem);
    if (m_hCanvas) {
        CDC canvasDc;
        if (canvasDc.CreateCompatibleDC(dc)) {
            // The old bitmap is selected back afterwards, because GDI will not delete a bitmap
            // still selected into a DC and FreeCanvas has to delete this one.
            HGDIOBJ old = ::SelectObject(canvasDc.GetSafeHdc(), m_hCanvas);
            BITMAP bm{};
            ::GetObjectW(m_hCanvas, sizeof(bm), &bm);
            memory.StretchBlt(display.left, display.top, display.right - display.left, display.bottom - display.top,
                              &canvasDc, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
            ::SelectObject(canvasDc.GetSafeHdc(), old);
        }
    }

    StillPlacement pl;
    if (haveStill) {
        const int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        const int setting = m_pMovie ? m_pMovie->GetDisplaySetting() : 0;
        if (ComputeStillPlacement(setting, m_nTVSystem, w, h, &pl)) {
            // Rows of a bottom-up picture are counted from its bottom.
            const int ySrc = header->biHeight < 0 ? pl.srcY : h - pl.srcY - pl.srcHeight;
            // COLORONCOLOR drops surplus rows and columns without blending. The pixels are read
            // from byte 54, the 14-byte file header plus the 40-byte information header, so the
            // still must have no colour table between them.
            memory.SetStretchBltMode(COLORONCOLOR);
            ::StretchDIBits(memory.GetSafeHdc(), pl.x, pl.y, pl.width, pl.height, pl.srcX, ySrc, pl.srcWidth,
                            pl.srcHeight, m_pStill + 54, &info, DIB_RGB_COLORS, SRCCOPY);
            // Taken from the height really drawn, so that the lines SendLines reports match the
            // still on screen.
            m_geometry.screenPerSource = static_cast<double>(pl.height) / h;
            m_geometry.sourcePerScreen = static_cast<double>(h) / pl.height;
        }
    }
    // This covers the whole area and wipes the old marker lines, so the markers have to be drawn
    // after it.
    dc->BitBlt(kAreaX, kAreaY, kAreaWidth, kAreaHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(oldBitmap);
    if (m_bMarkersShown) DrawMarkers(dc);
}

// Only the dragged marker gives way: with marker 2 at row 100, marker 1 stops at 100 - kMarkerGap.
// The last step keeps both within the picture, rows 0 to 425 for a height of 426, and takes
// precedence over the gap.
void CMoviePictureArea::LimitMarkers()
{
    m_nMarker1 = std::max(m_nMarker1, 0);
    if (m_bDrag1) m_nMarker1 = std::min(m_nMarker1, m_nMarker2 - kMarkerGap);
    if (m_bDrag2) m_nMarker2 = std::max(m_nMarker2, m_nMarker1 + kMarkerGap);
    const int last = m_geometry.height - 1;
    m_nMarker1 = std::max(std::min(m_nMarker1, last), 0);
    m_nMarker2 = std::max(std::min(m_nMarker2, last), 0);
}

void CMoviePictureArea::DrawMarkers(CDC* dc)
{
    // Limiting here changes the stored rows too, so SendLines after a redraw reports the lines as
    // drawn.
    LimitMarkers();
    const struct {
        int row;
        COLORREF colour;
    } lines[] = {{m_nMarker1, kMarker1Colour}, {m_nMarker2, kMarker2Colour}};
    for (const auto& line : lines) {
        CPen pen(PS_SOLID, 1, line.colour);
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(kAreaX, MarkerLineY(line.row));
        dc->LineTo(kAreaX + kAreaWidth, MarkerLineY(line.row));
        // The pen must leave the DC before it is destroyed at the end of each pass.
        dc->SelectObject(old);
    }
}

void CMoviePictureArea::SendLines()
{
    m_setting.startLine = static_cast<uint16_t>(Trunc(m_nMarker1 * m_geometry.sourcePerScreen + 0.5));
    m_setting.endLine = static_cast<uint16_t>(Trunc(m_nMarker2 * m_geometry.sourcePerScreen + 0.5));
    if (m_pSettingDialog && m_pSettingDialog->GetSafeHwnd())
        m_pSettingDialog->SendMessage(UWM_VGHOST_SET_PARAM, reinterpret_cast<WPARAM>(&m_setting), 0);
}

// Updates the hover flags that OnLButtonDown depends on, then moves a dragged marker. TRUE tells
// the caller that the pointer is busy with a marker.
BOOL CMoviePictureArea::OnMouseMove(UINT, CPoint point)
{
    if (!m_bMarkersShown) return FALSE;
    const bool inside = point.x >= kAreaX + 1 && point.x <= kAreaX + kAreaWidth - 1;
    m_bHover1 = inside && std::abs(point.y - MarkerLineY(m_nMarker1)) < kHoverDistance;
    // Marker 1 wins when both are within reach, so at most one is hovered.
    m_bHover2 = !m_bHover1 && inside && std::abs(point.y - MarkerLineY(m_nMarker2)) < kHoverDistance;
    // A move message without a move (one comes with the press and the capture) changes
    // nothing: a click on a marker sends no lines.
    if ((m_bDrag1 || m_bDrag2) && point != m_dragPoint) {
        m_dragPoint = point;
        (m_bDrag1 ? m_nMarker1 : m_nMarker2) = MarkerRowAt(point);
        RedrawStill();   // limits the rows and sets the scale from the drawn height
        SendLines();
    }
    // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set directly
    // from here.
    if (IsHovering() || IsDragging()) OnSetCursor();
    return IsHovering() || IsDragging();
}

BOOL CMoviePictureArea::OnLButtonDown(UINT, CPoint point)
{
    // A drag starts only from the hover state left by the last mouse move; the press position is
    // not tested again.
    if (!m_bMarkersShown || !(m_bHover1 || m_bHover2)) return FALSE;
    m_bDrag1 = m_bHover1;
    m_bDrag2 = !m_bHover1 && m_bHover2;
    (m_bDrag1 ? m_nMarker1 : m_nMarker2) = MarkerRowAt(point);
    m_dragPoint = point;
    // Capture keeps the moves and the release coming when the pointer leaves the dialog.
    if (m_pDialog && m_pDialog->GetSafeHwnd()) m_pDialog->SetCapture();
    return TRUE;
}

BOOL CMoviePictureArea::OnLButtonUp(UINT, CPoint)
{
    // Nothing is sent on release, since each real move has already reported its lines.
    if (!m_bDrag1 && !m_bDrag2) return FALSE;
    m_bDrag1 = m_bDrag2 = FALSE;
    ::ReleaseCapture();
    return TRUE;
}

BOOL CMoviePictureArea::OnSetCursor()
{
    // FALSE leaves the cursor to the caller's default handling; TRUE means it is set and should
    // stay.
    if (!m_bMarkersShown || !(IsHovering() || IsDragging())) return FALSE;
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
    return TRUE;
}
