// CMoviePictureArea: the 640 x 480 picture area at (34, 48) of the movie edit dialog. While a
// movie plays the video window shows it; the area works out where the picture lies for the
// title's display setting (crop, fit, fill, stretch) and the TV system. While a filter dialog
// of the setting dialog is open the area shows a still of the current frame with the filters
// applied instead, and for the vertical-ghost filter two line markers that the user drags to
// choose the filter's first and last line ("VGHOST Set Param" to the setting dialog).
//
// The area is not a window: the edit dialog owns it and hands it the registered messages
// ("Update Window", "Draw Start Image", "Draw Filter Image", "Draw End Image"), its paint in
// still mode and its mouse messages. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "pixel/filterinfo.h"
#include "platform/gui/afx/afxwin.h"

class CMovieDat;

class CMoviePictureArea {
public:
    // The area in the dialog's client coordinates.
    static constexpr int kAreaX = 34;
    static constexpr int kAreaY = 48;
    static constexpr int kAreaWidth = 640;
    static constexpr int kAreaHeight = 480;
    // Markers keep this many rows apart; the pointer hovers a marker closer than this.
    static constexpr int kMarkerGap = 10;
    static constexpr int kHoverDistance = 5;
    static constexpr COLORREF kMarker1Colour = RGB(0, 200, 0);
    static constexpr COLORREF kMarker2Colour = RGB(0, 0, 200);
    // Filter kind of the vertical-line ghost removal, the one with markers.
    static constexpr int kVerticalGhostKind = 7;

    // Where the live picture lies (area coordinates, that is relative to (34, 48)).
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        int cropOffset = 0;              // source rows cut at the top in fill mode
        double screenPerSource = 1.0;    // picture height / source height
        double sourcePerScreen = 1.0;
    };
    // How a still is drawn: the part of the source (columns and rows from its top-left) and
    // where it goes in the 640 x 480 area.
    struct StillPlacement {
        int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };

    // The TV system's display area inside the 640 x 480 area (tvSystem 1 PAL, 0 NTSC).
    static RECT DisplayArea(int tvSystem);
    // Live geometry of a display setting (0 crop, 1 fit, 2 fill, 3 stretch) for a source of
    // w x h; FALSE (and `geometry` unchanged) for a setting outside 0..3 or an empty source.
    static BOOL ComputeLiveGeometry(int displaySetting, int tvSystem, int sourceWidth, int sourceHeight,
                                    Geometry* geometry);
    // Placement of a still picture of w x h; FALSE for a setting outside 0..3 or an empty
    // source.
    static BOOL ComputeStillPlacement(int displaySetting, int tvSystem, int sourceWidth, int sourceHeight,
                                      StillPlacement* placement);

    CMoviePictureArea();
    ~CMoviePictureArea();
    CMoviePictureArea(const CMoviePictureArea&) = delete;
    CMoviePictureArea& operator=(const CMoviePictureArea&) = delete;

    // The dialog the area lies in and its video window (id 21101); tvSystem 1 PAL, 0 NTSC.
    void Attach(CWnd* dialog, CWnd* videoWindow, int tvSystem);
    void SetTvSystem(int tvSystem) { m_nTVSystem = tvSystem; }
    // The movie data of the attached title (null: none); its output size is read as the
    // source size.
    void SetMovie(CMovieDat* movie);
    // The source size used while no movie data gives one (a title without a probed video).
    void SetSourceSize(int width, int height) {
        m_nSourceWidth = width;
        m_nSourceHeight = height;
    }
    // The window that receives "VGHOST Set Param" (the setting dialog's).
    void SetSettingDialog(CWnd* settingDialog) { m_pSettingDialog = settingDialog; }
    // How the area enables or disables the dialog's controls when a still comes and goes.
    // By default it sends "Movie Set Control" (flag, 0) to the dialog, which the edit dialog
    // answers with its EnableControls.
    void SetEnableControlsHandler(std::function<void(BOOL)> handler) { m_enableControls = std::move(handler); }

    // ---- Registered messages the dialog hands over ----
    // "Update Window": invalidates the area and recomputes the live geometry.
    LRESULT OnUpdateWindow(WPARAM, LPARAM);
    // "Draw Start Image" (still picture, filter setting record): enters still mode.
    LRESULT OnDrawStartImage(WPARAM still, LPARAM setting);
    // "Draw Filter Image" (still picture, filter setting record): replaces the still.
    LRESULT OnDrawFilterImage(WPARAM still, LPARAM setting);
    // "Draw End Image": leaves still mode.
    LRESULT OnDrawEndImage(WPARAM, LPARAM);
    // Reads the source size and recomputes the live geometry (the dialog calls it when a
    // movie is attached or the display setting changes).
    void RecalcGeometry();

    // ---- Painting and pointer ----
    // Draws the still (and the markers when shown) into the dialog's paint context; nothing
    // outside still mode.
    void DrawStill(CDC* dc);
    // Mouse messages in dialog client coordinates; TRUE when the area took the message (a
    // marker hovered, pressed or dragged), FALSE when the dialog handles it as usual (a
    // button-down elsewhere drags the main window).
    BOOL OnMouseMove(UINT flags, CPoint point);
    BOOL OnLButtonDown(UINT flags, CPoint point);
    BOOL OnLButtonUp(UINT flags, CPoint point);
    // WM_SETCURSOR: the north-south arrow while a marker is hovered or dragged (TRUE).
    BOOL OnSetCursor();

    // ---- State ----
    BOOL IsStillMode() const { return m_bStillMode; }
    BOOL MarkersShown() const { return m_bMarkersShown; }
    int GetMarker1() const { return m_nMarker1; }
    int GetMarker2() const { return m_nMarker2; }
    BOOL IsDragging() const { return m_bDrag1 || m_bDrag2; }
    BOOL IsHovering() const { return m_bHover1 || m_bHover2; }
    const Geometry& GetGeometry() const { return m_geometry; }
    int GetSourceHeight() const { return m_nSourceHeight; }
    const BYTE* GetStillPicture() const { return m_pStill; }
    const DIGITALFILTERINFO& GetFilterSetting() const { return m_setting; }
    // The picture rectangle in dialog coordinates.
    RECT GetPictureRect() const;

private:
    void DrawStillTo(CDC* dc);
    void DrawMarkers(CDC* dc);
    void LimitMarkers();
    void PlaceMarkers();
    void SendLines();
    void RedrawStill();
    void EnableControls(BOOL enable);
    void ShowVideo(BOOL show);
    void RecreateCanvas();
    void FreeCanvas();
    BOOL TakeSetting(LPARAM setting);
    int MarkerRowAt(CPoint point) const { return point.y - kAreaY - m_geometry.y; }
    int MarkerLineY(int row) const { return kAreaY + m_geometry.y + row; }
    BOOL ReadSourceSize(int* width, int* height) const;

    CWnd* m_pDialog = nullptr;
    CWnd* m_pVideo = nullptr;
    CWnd* m_pSettingDialog = nullptr;
    CMovieDat* m_pMovie = nullptr;
    std::function<void(BOOL)> m_enableControls;
    int m_nTVSystem = 0;
    Geometry m_geometry;
    int m_nSourceWidth = 0;
    int m_nSourceHeight = 0;
    BOOL m_bStillMode = FALSE;
    const BYTE* m_pStill = nullptr;   // belongs to the image-filter tool
    DIGITALFILTERINFO m_setting{};
    BOOL m_bMarkersShown = FALSE;
    int m_nMarker1 = 0, m_nMarker2 = 0;
    BOOL m_bHover1 = FALSE, m_bHover2 = FALSE;
    BOOL m_bDrag1 = FALSE, m_bDrag2 = FALSE;
    CPoint m_dragPoint;               // where the pointer last was during a drag
    HBITMAP m_hCanvas = nullptr;      // black picture of the display area
};
