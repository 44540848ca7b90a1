// Slide shows: limits, fit modes and caption anchors by pixels, selection and the
// button-picture mark, thumbnails and their files, chapters and the disc-size estimate.
#include <algorithm>

#include "app/model/tests/slide_support.h"

namespace {

using namespace slidetest;

class SlideTest : public ModelFolderTest {
protected:
    // A show of `count` slides of one picture file, made through AddSlide.
    void Fill(CDVDSlide& show, int count, const CString& picture) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(show.AddSlide(picture.GetString()), i);
    }
};

TEST_F(SlideTest, PlainLimitMovieShowsAndTheSwitchBack) {
    const CString picture = Picture("p.bmp", 64, 48, 0x00336699);
    CDVDSlide plain;
    plain.Create(nullptr, 0, 0);
    Fill(plain, 98, picture);
    EXPECT_TRUE(plain.IsWithinSlideLimit());
    EXPECT_EQ(plain.AddSlide(picture.GetString()), 98);  // the 99th
    EXPECT_EQ(plain.AddSlide(picture.GetString()), -1);  // the 100th
    EXPECT_EQ(plain.SlideCount, 99u);
    EXPECT_TRUE(plain.IsWithinSlideLimit());
    plain.AddSlide(new CSlideItem);  // only an old archive makes a plain show this long
    EXPECT_FALSE(plain.IsWithinSlideLimit());
    EXPECT_EQ(plain.AddSlide(L"/no/such/picture.bmp"), -1);

    CDVDSlide movie;
    movie.Create(nullptr, 0, 0);
    ASSERT_TRUE(movie.SetMovieSlideShow(TRUE));
    Fill(movie, 99, picture);
    EXPECT_EQ(movie.AddSlide(picture.GetString()), 99);  // the 100th
    EXPECT_TRUE(movie.IsWithinSlideLimit());
    // 100 slides cannot go back to a plain show; the message names 99 twice.
    EXPECT_FALSE(movie.SetMovieSlideShow(FALSE));
    EXPECT_EQ(movie.MovieMode, 1);
    ASSERT_EQ(Messages().size(), 1u);
    const std::wstring m = Messages()[0];
    const size_t first = m.find(L"99");
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_NE(m.find(L"99", first + 2), std::wstring::npos) << std::string(m.begin(), m.end());
    movie.DeleteSlide(0, FALSE);
    EXPECT_TRUE(movie.SetMovieSlideShow(FALSE));
    EXPECT_EQ(movie.MovieMode, 0);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(SlideTest, FitModesPlacePicturesUnderNtscAndPal) {
    // 360 × 135 becomes 320 × 120 under NTSC (8/9) and 300 × 112 under PAL (5/6).
    const CString picture = Picture("wide.bmp", 360, 135, 0x00FFFFFF);
    struct Row {
        int tv, fit, x, y;
        bool picture;
    } rows[] = {
        {0, 0, 170, 240, true},  {0, 0, 150, 240, false}, {0, 0, 320, 170, false},  // crop: centred as is
        {0, 1, 10, 240, true},   {0, 1, 320, 100, false},                         // letterbox
        {0, 2, 5, 5, true},      {0, 3, 5, 5, true},                              // fill, stretch
        {1, 0, 175, 240, true},  {1, 0, 165, 240, false}, {1, 1, 10, 240, true},
        {1, 1, 320, 100, false}, {1, 2, 5, 5, true},      {1, 3, 634, 474, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "tv " << r.tv << " fit " << r.fit << " at " << r.x << "," << r.y);
        SetStandard(CTVStandard::FromCode(r.tv));
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        ASSERT_EQ(show.AddSlide(picture.GetString()), 0);
        show.GetSlide(0)->SetCaptionText(L"");
        show.GetSlide(0)->m_nFitMode = r.fit;
        CDIB frame;
        ASSERT_TRUE(show.RenderSlide(0, &frame));
        ASSERT_EQ(frame.GetWidth(), 640);
        ASSERT_EQ(frame.GetHeight(), 480);
        const DWORD p = PixelAt(frame, r.x, r.y);
        EXPECT_EQ(r.picture ? Bright(p) : Dark(p), true) << std::hex << p;
    }
    CDVDSlide show;
    CDIB frame;
    EXPECT_FALSE(show.RenderSlide(0, &frame));
    show.AddSlide(new CSlideItem);
    EXPECT_FALSE(show.RenderSlide(0, &frame));  // no picture file
    EXPECT_FALSE(show.RenderSlide(0, nullptr));
}

// The box of the bright pixels of a picture.
RECT BrightBox(const CDIB& dib) {
    RECT r{10000, 10000, -1, -1};
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x)
            if (Bright(PixelAt(dib, x, y))) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

TEST_F(SlideTest, CaptionsStandAtTheAnchorPointsOfTheTvSystem) {
    const CString black = Picture("black.bmp", 64, 48, 0x00000000);
    struct Row {
        int tv, mode;
        POINT point;
    } rows[] = {
        {0, 3, {320, 73}}, {1, 3, {320, 66}}, {0, 5, {320, 407}}, {1, 5, {320, 414}},
        {0, 0, {82, 73}},  {1, 8, {560, 414}}, {0, 4, {320, 240}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "tv " << r.tv << " mode " << r.mode);
        SetStandard(CTVStandard::FromCode(r.tv));
        EXPECT_EQ(CDVDSlide::AnchorPoint(CTVStandard::FromCode(r.tv), r.mode).x, r.point.x);
        EXPECT_EQ(CDVDSlide::AnchorPoint(CTVStandard::FromCode(r.tv), r.mode).y, r.point.y);
        CDVDSlide show;
        show.Create(nullptr, 0, 0);
        ASSERT_EQ(show.AddSlide(black.GetString()), 0);
        show.SelectSlide(0, FALSE);
        show.SetSelectedCaptionAnchor(r.point.x, r.point.y, r.mode);
        show.SetSelectedCaptionText(L"MMMM", FALSE);
        CDIB frame;
        ASSERT_TRUE(show.RenderSlide(0, &frame));
        const RECT box = BrightBox(frame);
        ASSERT_GT(box.right, box.left) << "no caption drawn";
        const int column = r.mode / 3, row = r.mode % 3;
        const LONG cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        if (column == 1) { EXPECT_NEAR(cx, r.point.x, 3); }
        if (column == 0) { EXPECT_TRUE(box.left >= r.point.x - 24 && box.left <= r.point.x + 8) << box.left; }
        if (column == 2) { EXPECT_TRUE(box.right <= r.point.x + 24 && box.right >= r.point.x - 8) << box.right; }
        if (row == 0) { EXPECT_TRUE(box.top >= r.point.y && box.top <= r.point.y + 12) << box.top; }
        if (row == 1) { EXPECT_NEAR(cy, r.point.y, 8); }
        if (row == 2) { EXPECT_TRUE(box.bottom <= r.point.y && box.bottom >= r.point.y - 12) << box.bottom; }
    }
    // A new caption is the file name at the top-centre point; a TV-system change moves the
    // current slide's caption to the other table.
    SetStandard(CTVStandard::FromCode(0));
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    ASSERT_EQ(show.AddSlide(black.GetString()), 0);
    const CSlideItem* slide = show.GetSlide(0);
    EXPECT_EQ(slide->GetCaptionInfo().text, CString(L"black"));
    EXPECT_EQ(slide->GetCaptionAnchorMode(), 3);
    EXPECT_EQ(slide->GetCaptionColor(), 0x00FFFFFFu);
    EXPECT_EQ(slide->GetCaptionAnchor().y, 73);
    show.SelectSlide(0, TRUE);
    show.ItemCommand(0, 1);
    EXPECT_EQ(slide->GetCaptionAnchor().y, 66);
    // A stored system that is neither places captions as PAL.
    EXPECT_EQ(CDVDSlide::AnchorPoint(CTVStandard::FromCode(2), 8).x, 560);
    EXPECT_EQ(CDVDSlide::AnchorPoint(CTVStandard::FromCode(2), 8).y, 414);
    for (int mode : {-1, 1, 7, 9}) EXPECT_EQ(CDVDSlide::AnchorPoint(CTVStandard::PAL, mode).x, 0) << mode;
}

TEST_F(SlideTest, SelectionCaptionsAndTheButtonPictureMark) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF), b = Picture("b.bmp", 64, 48, 0x0000FF00);
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    const CString defaultName = show.GetCaption()->m_strText;
    EXPECT_FALSE(defaultName.IsEmpty());
    for (const CString& p : {a, b, a}) ASSERT_GE(show.AddSlide(p.GetString()), 0);
    // An index past the list selects slide 0.
    EXPECT_EQ(show.SelectSlide(7, TRUE), 0);
    EXPECT_EQ(show.CurrentSlide, 0);
    ASSERT_NE(show.GetPreviewImage(), nullptr);
    show.SelectSlide(2, FALSE);
    int selected[3] = {}, n = 0;
    show.GetSelectedSlides(selected, 3, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(selected[1], 2);
    // Only the current slide takes the text while the all flag is clear.
    show.SetSelectedCaptionText(L"only", FALSE);
    EXPECT_EQ(show.GetSlide(2)->GetCaptionInfo().text, CString(L"only"));
    EXPECT_EQ(show.GetSlide(2)->CaptionEdited, 1);
    EXPECT_EQ(show.GetSlide(0)->GetCaptionInfo().text, CString(L"a"));
    EXPECT_EQ(show.GetSlide(0)->CaptionEdited, 0);
    show.SetSelectedCaptionText(L"both", TRUE);
    EXPECT_EQ(show.GetSlide(0)->GetCaptionInfo().text, CString(L"both"));
    show.SetSelectedFitMode(3);
    EXPECT_EQ(show.GetSlide(0)->m_nFitMode, 3);
    EXPECT_EQ(show.GetSlide(1)->m_nFitMode, 1);
    EXPECT_EQ(show.DefaultFitMode, 3);

    // The mark: slide 1's picture becomes the button picture and its thumbnail carries the
    // mark, which a plain thumbnail does not.
    show.DeselectAllSlides();
    ASSERT_EQ(show.SetButtonImageFromSlide(1), 1);
    EXPECT_EQ(show.GetButtonPictureSlide(), 1);
    EXPECT_EQ(show.m_strPicturePath, b);
    const CDIB* marked = show.GetSlide(1)->GetThumbnail();
    const CDIB* plain = show.GetSlide(0)->GetThumbnail();
    ASSERT_TRUE(marked && plain);
    EXPECT_EQ(marked->GetWidth(), 88);  // the program's frame bitmap
    EXPECT_EQ(marked->GetHeight(), 90);
    EXPECT_NE(PixelAt(*marked, 74, 79), PixelAt(*plain, 74, 79));
    EXPECT_EQ(PixelAt(*marked, 5, 5), PixelAt(*plain, 5, 5));
    // The slide's 68 × 51 picture sits at (10, 10).
    EXPECT_TRUE(Near(PixelAt(*plain, 10, 10), 0x00FF0000));  // the red picture a
    EXPECT_TRUE(Near(PixelAt(*plain, 77, 60), 0x00FF0000));
    EXPECT_FALSE(Near(PixelAt(*plain, 9, 9), 0x00FF0000));
    // A picture of the show's own removes the mark.
    ASSERT_EQ(show.SetPicture(a.GetString()), 1);
    EXPECT_EQ(show.GetButtonPictureSlide(), -1);
    ASSERT_EQ(show.SetButtonImageFromSlide(1), 1);
    // Deleting the marked slide leaves no mark and no picture path; its temporary file goes
    // with it and not before.
    const CString temp = show.GetSlide(1)->TempThumbnailFile;
    ASSERT_TRUE(fs::exists(Native(temp)));
    EXPECT_EQ(WorkFiles("Tmp"), 3);
    show.DeleteSlide(1, TRUE);
    EXPECT_FALSE(fs::exists(Native(temp)));
    EXPECT_EQ(WorkFiles("Tmp"), 2);
    EXPECT_EQ(show.GetButtonPictureSlide(), -1);
    EXPECT_TRUE(show.m_strPicturePath.IsEmpty());
    EXPECT_EQ(show.SlideCount, 2u);
    EXPECT_EQ(show.CurrentSlide, 1);  // the slide after the deleted one
    EXPECT_EQ(show.MoveSlide(1, 0), 1);
    EXPECT_EQ(show.MoveSlide(0, 2), 0);
    EXPECT_EQ(show.GetSlide(0)->GetCaptionInfo().text, CString(L"both"));
    const int both[2] = {0, 1};
    show.DeleteSlides(both, 2);
    EXPECT_EQ(show.SlideCount, 0u);
    EXPECT_EQ(show.SelectSlide(0, TRUE), -1);
    EXPECT_EQ(show.CurrentSlide, -1);
    EXPECT_EQ(WorkFiles("Tmp"), 0);
}

TEST_F(SlideTest, ThumbnailFilesTemporaryExportAndImport) {
    const CString a = Picture("a.bmp", 64, 48, 0x000000FF);
    CDVDSlide show;
    show.Create(nullptr, 0, 0);
    ASSERT_EQ(show.AddSlide(a.GetString()), 0);
    ASSERT_EQ(show.AddSlide(a.GetString()), 1);
    CSlideItem* first = show.GetSlide(0);
    CSlideItem* second = show.GetSlide(1);
    // Two slides made in the same second still get names of their own, in the work folder.
    EXPECT_NE(first->TempThumbnailFile, second->TempThumbnailFile);
    const fs::path temp(Native(first->TempThumbnailFile));
    EXPECT_EQ(temp.parent_path(), dir_ / "work");
    EXPECT_EQ(temp.filename().string().rfind("Tmp", 0), 0u);
    EXPECT_EQ(temp.extension(), ".tmp");
    ASSERT_TRUE(show.SaveThumbnailsToFiles());
    EXPECT_EQ(show.GetPreviewImage(), nullptr);
    // A freed thumbnail exports the picture of its temporary file.
    const DWORD corner = PixelAt(*first->GetThumbnail(), 20, 20);
    first->FreeThumbnail();
    const CString exported = W(dir_ / "exported.bmp");
    ASSERT_EQ(first->ExportThumbnail(exported), 1);
    EXPECT_EQ(first->ThumbnailFile, exported);
    CDIB back;
    ASSERT_TRUE(back.Load(exported));
    EXPECT_EQ(PixelAt(back, 20, 20), corner);
    // Import: an empty path changes nothing; a file is read and remembered.
    EXPECT_EQ(second->ImportThumbnail(L""), 0);
    EXPECT_TRUE(second->ThumbnailFile.IsEmpty());
    second->FreeThumbnail();
    ASSERT_EQ(second->ImportThumbnail(exported), 1);
    EXPECT_EQ(second->ThumbnailFile, exported);
    EXPECT_NE(second->GetThumbnail(), nullptr);
    // Missing thumbnails come back from their files or from the pictures.
    first->FreeThumbnail();
    fs::remove(temp);
    EXPECT_EQ(first->EnsureThumbnail(), 0);
    EXPECT_EQ(show.RefreshMissingSlides(), 1);
    EXPECT_NE(first->GetThumbnail(), nullptr);
}

TEST_F(SlideTest, ChaptersAndTheEstimate) {
    struct Chapters {
        int tv, slides;
        std::vector<long> frames;
        int count;
    } chapters[] = {{0, 3, {0, 150, 300}, 3}, {1, 3, {0, 125, 250}, 3}, {2, 3, {0, 125, 250}, 3}, {0, 120, {}, 99}};
    for (const Chapters& c : chapters) {
        SetStandard(CTVStandard::FromCode(c.tv));
        CDVDSlide show;
        show.SlideTime = 5;
        for (int i = 0; i < c.slides; ++i) show.AddSlide(new CSlideItem);
        EXPECT_EQ(show.GetChapterCount(), c.count);
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(show.GetChapterFrame(static_cast<int>(i)), c.frames[i]);
    }
    auto perSlide = [](double t) { return static_cast<LONGLONG>((t / 0.4 + 1) * 2048 + 206848); };
    struct Estimate {
        const char* name;
        int slideTime, slides;
        bool music;
        int storedTime;
        LONGLONG perSlideBytes;  // -1: the music's estimate alone
    } estimates[] = {
        {"95 s of music over 10 slides", 0, 10, true, 9, perSlide(9)},
        {"music and no slides", 0, 0, true, 0, -1},
        {"fixed time with music", 4, 3, true, 4, perSlide(4)},
        {"no music", 5, 3, false, 5, perSlide(5)},
        {"no music, no slides", 5, 0, false, 5, 0},
    };
    for (const Estimate& e : estimates) {
        SCOPED_TRACE(e.name);
        CDVDSlide show;
        show.SlideTime = e.slideTime;
        for (int i = 0; i < e.slides; ++i) show.AddSlide(new CSlideItem);
        if (e.music) {
            show.MusicOn = 1;
            show.m_music.m_strPath = L"/music.mp2";
            show.m_music.Duration = 95LL * 10000000 + 5000000;
        }
        const LONGLONG music = e.music ? show.m_music.EstimateDiscSize() : 0;
        const LONGLONG expected = e.perSlideBytes < 0 ? music : e.perSlideBytes * e.slides + music;
        EXPECT_EQ(show.GetEstimatedSize(), expected);
        EXPECT_EQ(show.SlideTime, e.storedTime);
    }
    CDVDSlide absent;
    absent.SlideTime = 5;
    absent.AddSlide(new CSlideItem);
    absent.m_bPresent = 0;
    EXPECT_EQ(absent.GetEstimatedSize(), 0);
}

}  // namespace
