// The movie edit dialog's picture area: where the live picture lies per display setting and
// TV system, where a still is drawn, and the vertical-ghost filter's two line markers driven
// with the presenter's mouse input.
#include <cstring>
#include <vector>

#include "app/movie/editor/movie_picture_area.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/movie/timeline/moviedat.h"

namespace {

using namespace movieedit_test;
namespace gt = plat::gui::test;
using Area = CMoviePictureArea;

constexpr int kNTSC = 0, kPAL = 1;

// The picture area is 640 x 480. The table's NTSC pictures take at most 426 rows of it, from (480
// - 426) / 2 = 27 down, and its PAL pictures are 600 columns wide, from (640 - 600) / 2 = 20.
// Smaller sources keep the scale of a full frame in crop mode: 352 x 240 becomes 352 * 640 / 720 =
// 312 by 240 * 426 / 480 = 213, centred at 164, 133.
TEST(PictureAreaGeometry, LivePictureByDisplaySettingAndTvSystem)
{
    // In the setting column 0 is crop, 1 fit, 2 fill and 3 stretch. Fit uses one scale for both
    // directions, which is why 720 x 480 comes out 720 * 426 / 480 = 639 wide where crop gives
    // 640.
    struct Row {
        const char* what;
        int setting, tv, w, h;
        int x, y, width, height, crop;
    } rows[] = {
        // PAL fill with a 4:3 source: scaled to 600 wide, 491 rows; half of the 11 rows
        // outside the area, in source rows (11 / 0.852 / 2), is cut at the top.
        {"PAL fill 704x576", 2, kPAL, 704, 576, 20, 0, 600, 480, 6},
        {"PAL fill 352x288", 2, kPAL, 352, 288, 20, 0, 600, 480, 3},
        {"PAL fit 720x576 (rounded up from 599.99)", 1, kPAL, 720, 576, 20, 0, 600, 480, 0},
        {"PAL crop 720x576", 0, kPAL, 720, 576, 20, 0, 600, 480, 0},
        {"PAL stretch", 3, kPAL, 352, 288, 20, 0, 600, 480, 0},
        {"NTSC crop 720x480", 0, kNTSC, 720, 480, 0, 27, 640, 426, 0},
        {"NTSC crop 352x240 centred", 0, kNTSC, 352, 240, 164, 133, 312, 213, 0},
        {"NTSC fit 720x480", 1, kNTSC, 720, 480, 0, 27, 639, 426, 0},
        {"NTSC fit 16:9 letterboxed", 1, kNTSC, 1280, 720, 0, 60, 640, 360, 0},
        {"NTSC stretch", 3, kNTSC, 1280, 720, 0, 27, 640, 426, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Area::Geometry g;
        ASSERT_TRUE(Area::ComputeLiveGeometry(r.setting, r.tv, r.w, r.h, &g));
        EXPECT_EQ(g.x, r.x);
        EXPECT_EQ(g.y, r.y);
        EXPECT_EQ(g.width, r.width);
        EXPECT_EQ(g.height, r.height);
        EXPECT_EQ(g.cropOffset, r.crop);
        // Both factors relate the shown height to the full source height. For PAL fill of 704 x
        // 576 that is 480 / 576 = 0.833, not the 0.852 by which the picture was scaled before its
        // rows were cut.
        EXPECT_DOUBLE_EQ(g.screenPerSource, static_cast<double>(r.height) / r.h);
        EXPECT_DOUBLE_EQ(g.sourcePerScreen, static_cast<double>(r.h) / r.height);
    }
    // A setting outside 0..3 leaves the last rectangle as it was.
    Area::Geometry kept;
    kept.x = 5;
    kept.cropOffset = 9;
    EXPECT_FALSE(Area::ComputeLiveGeometry(4, kNTSC, 720, 480, &kept));
    EXPECT_FALSE(Area::ComputeLiveGeometry(-1, kNTSC, 720, 480, &kept));
    EXPECT_EQ(kept.x, 5);
    EXPECT_EQ(kept.cropOffset, 9);
}

// The source rectangle is the part of the still that is drawn, the other its place in the 640 x
// 480 area. PAL crop of 352 x 480 gives 352 * 600 / 720 = 293 by 480 * 480 / 576 = 400, centred at
// 173, 40. PAL fill of 704 x 576 drops 6 rows at the top and 6 at the bottom, which leaves 564;
// the offset is the same as the live picture's.
TEST(PictureAreaGeometry, StillPlacementByDisplaySetting)
{
    struct Row {
        const char* what;
        int setting, tv, w, h;
        Area::StillPlacement want;   // srcX, srcY, srcWidth, srcHeight, x, y, width, height
    } rows[] = {
        // Half-width pixels: 352 columns shown as 625, twice the 312 of a square-pixel frame.
        {"NTSC crop 352x480", 0, kNTSC, 352, 480, {0, 0, 352, 480, 7, 27, 625, 426}},
        {"NTSC crop 352x240 (square pixels)", 0, kNTSC, 352, 240, {0, 0, 352, 240, 164, 133, 312, 213}},
        {"PAL crop 352x480 (no pixel factor)", 0, kPAL, 352, 480, {0, 0, 352, 480, 173, 40, 293, 400}},
        // Taller than the NTSC frame: the middle 480 rows.
        {"NTSC crop 720x576", 0, kNTSC, 720, 576, {0, 48, 720, 480, 0, 27, 640, 426}},
        {"NTSC crop 800x480", 0, kNTSC, 800, 480, {40, 0, 720, 480, 0, 27, 640, 426}},
        {"NTSC fit 352x480", 1, kNTSC, 352, 480, {0, 0, 352, 480, 7, 27, 625, 426}},
        {"NTSC fill 720x480", 2, kNTSC, 720, 480, {0, 0, 720, 480, 0, 27, 640, 426}},
        {"PAL fill 704x576", 2, kPAL, 704, 576, {0, 6, 704, 564, 20, 0, 600, 480}},
        {"PAL stretch", 3, kPAL, 352, 480, {0, 0, 352, 480, 20, 0, 600, 480}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Area::StillPlacement p;
        ASSERT_TRUE(Area::ComputeStillPlacement(r.setting, r.tv, r.w, r.h, &p));
        EXPECT_EQ(p.srcX, r.want.srcX);
        EXPECT_EQ(p.srcY, r.want.srcY);
        EXPECT_EQ(p.srcWidth, r.want.srcWidth);
        EXPECT_EQ(p.srcHeight, r.want.srcHeight);
        EXPECT_EQ(p.x, r.want.x);
        EXPECT_EQ(p.y, r.want.y);
        EXPECT_EQ(p.width, r.want.width);
        EXPECT_EQ(p.height, r.want.height);
    }
    Area::StillPlacement p;
    EXPECT_FALSE(Area::ComputeStillPlacement(5, kNTSC, 720, 480, &p));
}

// A window in the edit dialog's place: it hands the area its paint and mouse, as the dialog
// does, and records the registered messages sent to it.
class CAreaHostWnd : public CWnd {
public:
    BOOL CreateChild(CWnd* parent, const RECT& rect)
    {
        LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
        return CreateEx(0, cls, L"edit", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent->m_hWnd, nullptr);
    }
    std::vector<Sent> Of(UINT message) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.message == message) out.push_back(s);
        return out;
    }
    Area area;
    std::vector<Sent> sent;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Read as signed values: while the mouse is captured, a pointer left of or above the
        // window has negative coordinates, and a bare LOWORD would turn -20 into 65516.
        const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        switch (message) {
            case WM_PAINT: {
                // CPaintDC also validates the update region; without it WM_PAINT would keep
                // coming.
                CPaintDC dc(this);
                area.DrawStill(&dc);
                return 0;
            }
            case WM_MOUSEMOVE: area.OnMouseMove(static_cast<UINT>(wParam), point); return 0;
            case WM_LBUTTONDOWN: area.OnLButtonDown(static_cast<UINT>(wParam), point); return 0;
            case WM_LBUTTONUP: area.OnLButtonUp(static_cast<UINT>(wParam), point); return 0;
            case WM_SETCURSOR:
                if (area.OnSetCursor()) return TRUE;
                break;
            default:
                if (message >= 0xC000 && message <= 0xFFFF) {
                    sent.push_back(Sent{message, wParam, lParam, {}});
                    return 0;
                }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A still as the image-filter tool hands it over: a bitmap file image in memory, its top
// `topRows` rows one colour (red unless told) and the rest another (blue unless told).
std::vector<BYTE> StillImage(int width, int height, int topRows, COLORREF top = RGB(255, 0, 0),
                             COLORREF rest = RGB(0, 0, 255))
{
    // 54 bytes of headers, 14 for the file header and 40 for BITMAPINFOHEADER, then 4 bytes a
    // pixel, so rows need no padding. Of the file header only the "BM" mark is filled in; the rest
    // stays zero.
    std::vector<BYTE> image(54 + static_cast<size_t>(width) * height * 4);
    image[0] = 'B';
    image[1] = 'M';
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;   // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::memcpy(image.data() + 14, &header, sizeof(header));
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up, so height - 1 - row counts from the top. With 480 rows and
        // topRows 200, stored row 280 is row 199 from the top and gets the top colour, while
        // stored row 279 gets the other.
        const COLORREF colour = height - 1 - row < topRows ? top : rest;
        for (int x = 0; x < width; ++x) {
            BYTE* p = image.data() + 54 + (static_cast<size_t>(row) * width + x) * 4;
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    }
    return image;
}

// Line numbers are rows of the source picture, not of the screen. Fields not given here are zero.
DIGITALFILTERINFO Filter(int kind, int enabled, int first, int last)
{
    DIGITALFILTERINFO f{};
    f.kind = kind;
    f.enabled = enabled;
    f.startLine = static_cast<uint16_t>(first);
    f.endLine = static_cast<uint16_t>(last);
    return f;
}

class PictureAreaTest : public MovieEditTest {
protected:
    void SetUp() override
    {
        MovieEditTest::SetUp();
        // In the root window's place, above the editor's.
        ASSERT_TRUE(edit_.CreateChild(&root_, RECT{0, 0, 710, 697}));
        ASSERT_TRUE(setting_.CreateChild(&host_, RECT{730, 68, 1004, 626}));
        ASSERT_TRUE(video_.Create(L"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, CRect(34, 48, 674, 528), &edit_, 21101));
        // The area learns its windows, TV system and source size before RecalcGeometry is called.
        // No movie is attached, so the size is given by hand.
        edit_.area.Attach(&edit_, &video_, kNTSC);
        edit_.area.SetSettingDialog(&setting_);
        edit_.area.SetSourceSize(720, 480);
        edit_.area.RecalcGeometry();
    }
    void TearDown() override
    {
        // The child windows go before the base class destroys root_. The handles are tested
        // because TearDown also runs after a SetUp that stopped half way.
        if (edit_.m_hWnd) edit_.DestroyWindow();
        if (setting_.m_hWnd) setting_.DestroyWindow();
        MovieEditTest::TearDown();
    }
    void Start(const DIGITALFILTERINFO& filter)
    {
        // The message carries only the address of the filter record, so it is kept in a member
        // that outlives the call.
        filter_ = filter;
        edit_.area.OnDrawStartImage(reinterpret_cast<WPARAM>(still_.data()), reinterpret_cast<LPARAM>(&filter_));
        Pump();
    }
    // The line of a marker row in the dialog (NTSC crop of 720 x 480: the picture's top at 27).
    static int LineY(int row) { return Area::kAreaY + 27 + row; }
    POINT Screen(int x, int y) const { return viewtest::ToScreen(edit_.m_hWnd, x, y); }
    // fromRow is a marker row within the picture, toY a y coordinate of the dialog. The pointer is
    // first moved onto the marker and the messages pumped, so the area sees a hover before the
    // press.
    void DragMarker(int fromRow, int toY)
    {
        const POINT a = Screen(300, LineY(fromRow)), b = Screen(300, toY);
        gt::MoveMouse(a.x, a.y);
        Pump();
        gt::Drag(a.x, a.y, b.x, b.y, 4);
        Pump();
    }
    // Colours come back as 0xRRGGBB, the reverse of a COLORREF's byte order: the still's RGB(255,
    // 0, 0) reads as 0xFF0000.
    uint32_t Pixel(int x, int y) const { return gt::ClientPixel(edit_.m_hWnd, x, y); }

    CAreaHostWnd edit_;
    CRecorderWnd setting_;
    CStatic video_;
    // The colour changes at screen row 200 * 426 / 480 = 177, so a marker at row 89 lies on red
    // and one at row 266 on blue.
    std::vector<BYTE> still_ = StillImage(720, 480, 200);
    DIGITALFILTERINFO filter_{};
};

TEST_F(PictureAreaTest, StillModeComesAndGoesWithTheControlsAndTheVideoWindow)
{
    Start(Filter(2, 1, 0, 0));
    EXPECT_TRUE(edit_.area.IsStillMode());
    EXPECT_FALSE(edit_.area.MarkersShown());
    EXPECT_FALSE(video_.IsWindowVisible());
    // The still fills the NTSC display area: its red top above its blue rest, black bands
    // above and below the area, as the movie shows between its bars.
    EXPECT_EQ(Pixel(300, 48 + 27 + 10), 0xFF0000u);
    // Picture row 200 is below the colour change at 177. The next two points are outside the
    // picture, which takes rows 27 to 452 of the area: row 5 is in the upper band, row 470 in the
    // lower.
    EXPECT_EQ(Pixel(300, 48 + 27 + 200), 0x0000FFu);
    EXPECT_EQ(Pixel(300, 48 + 5), 0x000000u);
    EXPECT_EQ(Pixel(300, 48 + 470), 0x000000u);
    // The picture stays on a repaint.
    edit_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(Pixel(300, 48 + 27 + 200), 0x0000FFu);

    edit_.area.OnDrawEndImage(0, 0);
    Pump();
    EXPECT_FALSE(edit_.area.IsStillMode());
    EXPECT_TRUE(video_.IsWindowVisible());
    // The dialog is told to disable its controls (0) when the still starts and to enable them (1)
    // when it ends, once each.
    const auto control = edit_.Of(UWM_MOVIE_SET_CONTROL);
    ASSERT_EQ(control.size(), 2u);
    EXPECT_EQ(control[0].wParam, 0u);
    EXPECT_EQ(control[1].wParam, 1u);
}

TEST_F(PictureAreaTest, MarkersOfAnEnabledVerticalGhostFilterAreDrawnInTheirColours)
{
    Start(Filter(Area::kVerticalGhostKind, 1, 100, 300));
    ASSERT_TRUE(edit_.area.MarkersShown());
    // Lines 100 and 300 of 480 source rows on 426 screen rows.
    EXPECT_EQ(edit_.area.GetMarker1(), 89);
    EXPECT_EQ(edit_.area.GetMarker2(), 266);
    // Columns 34 and 673 are the first and last of the video window, so the lines must span its
    // full width.
    for (int x : {34, 300, 673}) {
        EXPECT_EQ(Pixel(x, LineY(89)), 0x00C800u) << x;
        EXPECT_EQ(Pixel(x, LineY(266)), 0x0000C8u) << x;
    }
    EXPECT_EQ(Pixel(300, LineY(89) + 1), 0xFF0000u);
    EXPECT_EQ(Pixel(300, LineY(266) - 1), 0x0000FFu);
    // For a person: the two lines over a light still.
    const std::vector<BYTE> light = StillImage(720, 480, 240, RGB(235, 235, 225), RGB(200, 210, 220));
    edit_.area.OnDrawFilterImage(reinterpret_cast<WPARAM>(light.data()), reinterpret_cast<LPARAM>(&filter_));
    viewtest::SavePng(edit_.m_hWnd, "movie_picture_area_markers.png");
}

TEST_F(PictureAreaTest, StillsOfOtherFiltersHideTheMarkers)
{
    Start(Filter(Area::kVerticalGhostKind, 1, 100, 300));
    ASSERT_TRUE(edit_.area.MarkersShown());
    const struct {
        const char* what;
        DIGITALFILTERINFO filter;
    } others[] = {{"sharpness", Filter(4, 1, 100, 300)},
                  {"vertical ghost switched off", Filter(Area::kVerticalGhostKind, 0, 100, 300)},
                  {"colour", Filter(0, 1, 0, 0)}};
    // Markers are brought back before each case, so every case shows for itself that they go away.
    // The sharpness record carries the same two line numbers, so its kind alone has to hide them.
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        filter_ = Filter(Area::kVerticalGhostKind, 1, 100, 300);
        edit_.area.OnDrawFilterImage(reinterpret_cast<WPARAM>(still_.data()), reinterpret_cast<LPARAM>(&filter_));
        ASSERT_TRUE(edit_.area.MarkersShown());
        DIGITALFILTERINFO record = other.filter;
        edit_.area.OnDrawFilterImage(reinterpret_cast<WPARAM>(still_.data()), reinterpret_cast<LPARAM>(&record));
        Pump();
        EXPECT_FALSE(edit_.area.MarkersShown());
        EXPECT_EQ(Pixel(300, LineY(89)), 0xFF0000u);
        EXPECT_EQ(Pixel(300, LineY(266)), 0x0000FFu);
    }
}

TEST_F(PictureAreaTest, DraggedMarkersKeepTheirLimitsAndSendTheLines)
{
    // A marker row becomes a source line by row * 480 / 426, rounded: 256 gives 288, 99 gives 112
    // and the last row, 425, gives 479. The markers stay at least 10 rows apart, so with marker 2
    // at 266 marker 1 stops at 256; the marker that is not dragged keeps its place.
    struct Row {
        const char* what;
        int fromRow, toY;
        int marker1, marker2;
        int first, last;   // the lines sent, in source rows
    } rows[] = {
        {"marker 1 below marker 2 stops 10 rows above it", 89, LineY(300), 256, 266, 288, 300},
        {"marker 2 above marker 1 stops 10 rows below it", 266, LineY(20), 89, 99, 100, 112},
        {"marker 1 above the picture stops at its top", 89, LineY(-20), 0, 266, 0, 300},
        {"marker 2 below the picture stops at its last row", 266, LineY(460), 89, 425, 100, 479},
        {"marker 1 between them", 89, LineY(150), 150, 266, 169, 300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Start(Filter(Area::kVerticalGhostKind, 1, 100, 300));
        setting_.sent.clear();
        DragMarker(r.fromRow, r.toY);
        EXPECT_FALSE(edit_.area.IsDragging());
        EXPECT_EQ(edit_.area.GetMarker1(), r.marker1);
        EXPECT_EQ(edit_.area.GetMarker2(), r.marker2);
        const auto sent = setting_.Of(UWM_VGHOST_SET_PARAM);
        ASSERT_FALSE(sent.empty());
        // The message carries the address of the area's own record, so its lines are read before
        // the next Start changes it. A drag may send several messages; the last has the final
        // position.
        const auto* record = reinterpret_cast<const DIGITALFILTERINFO*>(sent.back().wParam);
        ASSERT_EQ(record, &edit_.area.GetFilterSetting());
        EXPECT_EQ(record->startLine, r.first);
        EXPECT_EQ(record->endLine, r.last);
        EXPECT_EQ(record->kind, Area::kVerticalGhostKind);
        // The lines are drawn where they were left.
        EXPECT_EQ(Pixel(300, LineY(r.marker1)), 0x00C800u);
        EXPECT_EQ(Pixel(300, LineY(r.marker2)), 0x0000C8u);
        edit_.area.OnDrawEndImage(0, 0);
    }
}

TEST_F(PictureAreaTest, AClickOnAMarkerWithoutAMoveSendsNothing)
{
    Start(Filter(Area::kVerticalGhostKind, 1, 100, 300));
    const POINT p = Screen(300, LineY(89) + 3);
    gt::MoveMouse(p.x, p.y);
    Pump();
    EXPECT_TRUE(edit_.area.IsHovering());
    gt::MouseDown(p.x, p.y);
    Pump();
    EXPECT_TRUE(edit_.area.IsDragging());
    // Capture keeps mouse moves and the release coming to the dialog even when the pointer leaves
    // it.
    EXPECT_EQ(CWnd::GetCapture(), &edit_);
    gt::MouseUp(p.x, p.y);
    Pump();
    EXPECT_FALSE(edit_.area.IsDragging());
    EXPECT_EQ(::GetCapture(), nullptr);
    // Though the press moves the marker from 89 to 92, a press and release without a move between
    // them report no lines.
    EXPECT_TRUE(setting_.Of(UWM_VGHOST_SET_PARAM).empty());
    // The press took the marker to the pointer's row.
    EXPECT_EQ(edit_.area.GetMarker1(), 92);

    // Five rows off the line, or beside the area, is no hover; a press there starts nothing.
    for (POINT off : {Screen(300, LineY(92) + 5), Screen(300, LineY(92) - 5), Screen(34, LineY(92)),
                      Screen(674, LineY(92))}) {
        SCOPED_TRACE(::testing::Message() << off.x << "," << off.y);
        gt::MoveMouse(off.x, off.y);
        Pump();
        EXPECT_FALSE(edit_.area.IsHovering());
    }
    // Called directly to see the return value: FALSE means that the area did not take the press.
    EXPECT_FALSE(edit_.area.OnLButtonDown(0, CPoint(300, LineY(92) + 5)));
    EXPECT_TRUE(setting_.Of(UWM_VGHOST_SET_PARAM).empty());
}

TEST_F(PictureAreaTest, UpdateWindowTakesTheMoviesDisplaySetting)
{
    const fs::path movie = Movie("area.avi", 1);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = AddTitle(movie);
    ASSERT_NE(title, nullptr);
    CMovieDat* dat = MovieDat(title);
    SIZE size{};
    if (!dat->GetOutputSize(&size)) GTEST_SKIP() << "the movie data has no output size before a preview";
    // A second area, set to PAL, so that the fixture's NTSC area stays out of it. SetSourceSize is
    // not called; the size comes from the movie.
    Area area;
    area.Attach(&edit_, &video_, kPAL);
    area.SetMovie(dat);
    // The order counts: setting 7 is outside 0..3 and keeps the last rectangle, here the 600 x 480
    // of setting 3. Fit shows 720 x 480 at 600 / 720, which makes 400 rows.
    const struct {
        int setting;
        int width, height, crop;
    } rows[] = {{2, 600, 480, 0}, {1, 600, 400, 0}, {3, 600, 480, 0}, {7, 600, 480, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.setting);
        dat->m_nDisplaySetting = r.setting;
        area.OnUpdateWindow(0, 0);
        EXPECT_EQ(area.GetGeometry().width, r.width);
        EXPECT_EQ(area.GetGeometry().height, r.height);
        EXPECT_EQ(area.GetGeometry().cropOffset, r.crop);
    }
    EXPECT_EQ(area.GetSourceHeight(), 480);
}

}  // namespace
