// The capture window's figures: free space, disk gauge and recordable time from the disk
// query (blank when it fails), the elapsed time code, and the recording date's glyphs; and
// the painted background as a picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture/capture_drawing.h"
#include "platform/gui/user/test_input.h"

namespace capture_drawing_test {

using namespace capdraw;

// Expected rows mix plain digits with these two markers, so each table line can be read left to
// right in window order.
constexpr int B = kBlankGlyph;
constexpr int P = kPointGlyph;

TEST(CaptureFigures, DiskQueryToFreeSpaceGaugeAndRecordableTime)
{
    constexpr uint64_t GiB = 1ull << 30;
    struct Case {
        const char* name;
        uint64_t total, free;
        bool known;
        int64_t hundredths, eighths, seconds;
    };
    // Used space is rounded to the nearest eighth: 85.3 of 100 GB used is 6.82 eighths, so 7, and
    // one sixteenth is exactly half an eighth, so 1. The seconds fit 3,500,000 bytes a second with
    // the fraction dropped: 8 GiB is 8589934592 bytes, or 2454.27 s, so 2454. The +99 rounds 14.7
    // GiB up to a whole byte; rounded down, it would fall just short of 1470 hundredths.
    const Case cases[] = {
        {"14.7 GB of 100 free", 100 * GiB, (1470 * GiB + 99) / 100, true, 1470, 7, 4509},
        {"empty drive", 8 * GiB, 8 * GiB, true, 800, 0, 2454},
        {"full drive", 8 * GiB, 0, true, 0, 8, 0},
        {"half used rounds to four eighths", 16 * GiB, 8 * GiB, true, 800, 4, 2454},
        {"one sixteenth used rounds up", 16 * GiB, 15 * GiB, true, 1500, 1, 4601},
        {"failed query: no figures", 0, 0, false, 0, 0, 0},
        {"free above total: no figures", 1 * GiB, 2 * GiB, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskFigures d = ComputeDiskFigures(c.total, c.free);
        EXPECT_EQ(d.known, c.known);
        EXPECT_EQ(d.freeHundredths, c.hundredths);
        EXPECT_EQ(d.usedEighths, c.eighths);
        EXPECT_EQ(d.recordableSeconds, c.seconds);
    }
}

TEST(CaptureFigures, FreeSpaceGlyphs)
{
    struct Case {
        DiskFigures disk;
        std::vector<int> glyphs;
    };
    const Case cases[] = {
        {{true, 1470, 0, 0}, {0, 1, 4, P, 7, 0}},        // 14.7 GB reads 014.70
        {{true, 0, 0, 0}, {0, 0, 0, P, 0, 0}},
        {{true, 99999, 0, 0}, {9, 9, 9, P, 9, 9}},
        {{true, 123456, 0, 0}, {2, 3, 4, P, 5, 6}},  // past three integer digits: the last three
        {{false, 0, 0, 0}, {B, B, B, P, B, B}},
    };
    for (const Case& c : cases) {
        const GlyphRow row = FreeSpaceGlyphs(c.disk);
        EXPECT_EQ(row.glyphs, c.glyphs) << c.disk.freeHundredths;
        // Offsets and slots are the same for every case, the unknown disk included, so the layout
        // stays put when the digits go blank. The only non-zero slot belongs to the point.
        EXPECT_EQ(row.offsets, (std::vector<int>{0, 5, 5, 0, 0, 5}));
        EXPECT_EQ(row.slots, (std::vector<int>{0, 0, 0, 11, 0, 0}));
    }
}

TEST(CaptureFigures, ElapsedAndRecordableTimeCodes)
{
    struct Case {
        int64_t ms;
        int tv;
        TimeFields expected;
    };
    // The frame field drops fractions and depends on tv: 999 ms is 29.97 frames at 30 a second and
    // 24.975 at 25, giving 29 and 24. The 33 and 34 ms cases straddle the first frame boundary at
    // 30 a second (0.99 and 1.02). Negative time reads as zero.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {999, 0, {0, 0, 0, 29}},
        {999, 1, {0, 0, 0, 24}},
        {25LL * 3600 * 1000, 1, {1, 0, 0, 0}},  // 25 hours show 01
        {(3600 + 61) * 1000LL + 40, 1, {1, 1, 1, 1}},
        {(3600 + 61) * 1000LL + 34, 0, {1, 1, 1, 1}},
        {(3600 + 61) * 1000LL + 33, 0, {1, 1, 1, 0}},
        {-5, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElapsedTimeCode(c.ms, c.tv), c.expected) << c.ms << " tv " << c.tv;

    EXPECT_EQ(RecordableTimeCode(0), (TimeFields{0, 0, 0, 0}));
    // Hours do not wrap at 24 here, unlike the elapsed code: 1252 hours take 4507200 s, and the
    // remaining 2668 s are 44 minutes 28 seconds. The frame field stays 0.
    EXPECT_EQ(RecordableTimeCode(4509868), (TimeFields{1252, 44, 28, 0}));
    EXPECT_EQ(RecordableTimeCode(3 * 3600 + 5 * 60 + 9), (TimeFields{3, 5, 9, 0}));
}

TEST(CaptureFigures, RecordingDateGlyphsAndSpacing)
{
    CaptureDateTime date{};
    date.tm_year = 108;  // 2008
    date.tm_mon = 4;     // May
    date.tm_mday = 31;
    date.tm_hour = 14;
    date.tm_min = 3;
    date.tm_sec = 59;
    const GlyphRow row = RecordingDateGlyphs(date);
    EXPECT_EQ(row.glyphs, (std::vector<int>{2, 0, 0, 8, kSlashGlyph, 0, 5, kSlashGlyph, 3, 1, 1, 4, kColonGlyph, 0, 3,
                                            kColonGlyph, 5, 9}));
    // The row has no glyph between day and hour; the offset of 8 on the first hour digit makes
    // that gap.
    EXPECT_EQ(row.offsets, (std::vector<int>{0, 3, 3, 3, 0, 0, 3, 0, 0, 3, 8, 3, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(row.slots, (std::vector<int>{0, 0, 0, 0, 16, 0, 0, 16, 0, 0, 0, 0, 9, 0, 0, 9, 0, 0}));

    // No date: every glyph blank, the spacing kept.
    const GlyphRow none = RecordingDateGlyphs(CaptureDateTime{});
    // Slashes and colons go blank too, whereas the free space row keeps its point.
    EXPECT_EQ(none.glyphs, std::vector<int>(18, B));
    EXPECT_EQ(none.offsets, row.offsets);
}

// DVDSUITE_PNG_DIR wins over DVDSUITE_TEST_ROOT, and /tmp is used when neither is set.
std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

// A window that paints itself with the capture window's drawing.
class CPainted : public CWnd {
public:
    CCaptureDrawing drawing;
    // Returning TRUE tells Windows that the background is done, so no default erase follows.
    BOOL OnEraseBkgnd(CDC* dc)
    {
        CRect client;
        GetClientRect(&client);
        drawing.PaintBackground(dc, client);
        drawing.DrawRecordingDate(dc);
        return TRUE;
    }
    // Constructing CPaintDC calls BeginPaint, which validates the window and triggers a pending
    // erase. Without it WM_PAINT would keep coming back.
    void OnPaint() { CPaintDC dc(this); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPainted, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(CaptureFigures, PaintedBackgroundShowsTheFigures)
{
    CPainted wnd;
    constexpr uint64_t GiB = 1ull << 30;
    // The figures are set before the window exists, so even its first paint shows them.
    wnd.drawing.SetDisk(ComputeDiskFigures(100 * GiB, (1470 * GiB + 99) / 100));
    // 1:23:45 plus 520 ms is 15.6 frames at 30 a second, so the frame field is 15.
    wnd.drawing.SetTimeCode(ElapsedTimeCode((3600 + 23 * 60 + 45) * 1000LL + 520, 0));
    CaptureDateTime date{};
    date.tm_year = 108;
    date.tm_mon = 4;
    date.tm_mday = 31;
    date.tm_hour = 14;
    date.tm_min = 3;
    date.tm_sec = 59;
    wnd.drawing.SetRecordingDate(date);
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), L"capture", WS_POPUP | WS_VISIBLE,
                             CRect(0, 0, CCaptureDrawing::kWidth, CCaptureDrawing::kHeight), nullptr, 0));
    // RDW_UPDATENOW paints before the call returns, so the picture and the pixel reads below see
    // finished drawing.
    wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    plat::gui::test::PumpMessages();
    plat::gui::test::SaveWindowPng(wnd.m_hWnd, PngPath("capture_window_drawing.png"));
    // The separator lines left of the panel area.
    EXPECT_EQ(plat::gui::test::ClientPixel(wnd.m_hWnd, 714, 300), 0x676252u);
    EXPECT_EQ(plat::gui::test::ClientPixel(wnd.m_hWnd, 715, 300), 0xFFFDF6u);
    wnd.DestroyWindow();
}

}  // namespace capture_drawing_test

namespace capture_drawing_test {

// The editors' volume pop-ups take 15497 and 15498 as their slider channel: the pop-up's own
// channel's size and look, not a button face.
TEST(CaptureArt, EditorsVolumeChannelsAreSliderChannels)
{
    CBitmap reference;
    ASSERT_TRUE(reference.LoadBitmap(15493));
    BITMAP ref{};
    reference.GetBitmap(&ref);
    for (UINT id : {15497u, 15498u}) {
        CBitmap channel;
        ASSERT_TRUE(channel.LoadBitmap(id)) << id;
        BITMAP bm{};
        channel.GetBitmap(&bm);
        EXPECT_EQ(bm.bmWidth, 20) << id;
        EXPECT_EQ(bm.bmHeight, 80) << id;
        CDC a, b;
        a.CreateCompatibleDC(nullptr);
        b.CreateCompatibleDC(nullptr);
        // GetPixel reads from a memory DC only through a selected bitmap. The previous bitmaps are
        // kept because a bitmap can be in just one DC at a time: the reference must be released
        // before the next pass selects it again.
        CBitmap* oldA = a.SelectObject(&channel);
        CBitmap* oldB = b.SelectObject(&reference);
        // Samples the middle column at the top, centre and bottom rows of the 80-pixel height.
        for (int y : {0, 40, 79})
            EXPECT_EQ(a.GetPixel(10, y), b.GetPixel(10, y)) << id << " y " << y;
        a.SelectObject(oldA);
        b.SelectObject(oldB);
    }
    EXPECT_EQ(ref.bmHeight, 80);
}

}  // namespace capture_drawing_test
