// The display window playing small projects made with the model: continuous-play modes 1 and
// 2, the highlight of pages without buttons, Stop and Play, a still slide show stepped at its
// ends, a movie that cannot be previewed (the message, then playback goes on), and the logo on
// black while nothing is shown.
#include <cstdlib>
#include <fstream>

#include "app/ui/display_wnd.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/tests/views_test_support.h"
#include "components/comserver/vlmediadet.h"

using namespace viewtest;

namespace {

// A music graph's event queue as the music hands it over with "Music Graph Notify".
struct FakeEvents : IMediaEventEx {
    std::vector<long> codes;
    size_t next = 0;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long) override
    {
        if (next >= codes.size()) return E_ABORT;
        *code = codes[next++];
        *p1 = *p2 = 0;
        return S_OK;
    }
    HRESULT WaitForCompletion(long, long*) override { return E_NOTIMPL; }
    HRESULT CancelDefaultHandling(long) override { return S_OK; }
    HRESULT RestoreDefaultHandling(long) override { return S_OK; }
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND, long, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyFlags(long) override { return S_OK; }
    HRESULT GetNotifyFlags(long*) override { return E_NOTIMPL; }
};

class DisplayTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        static bool com = [] {
            plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
            return true;
        }();
        (void)com;
        root_ = manager_->GetTitleRoot();
        Dress(root_);
        ASSERT_TRUE(display_.Create(RECT{0, 0, 640, 480}, &host_));
    }
    void TearDown() override
    {
        display_.DestroyWindow();
        ProjectTest::TearDown();
    }
    CDVDMenu* SubMenu(CDVDMenu* parent, const wchar_t* name)
    {
        CDVDMenu* sub = parent->AddSubMenu();
        EXPECT_NE(sub, nullptr);
        sub->SetName(name, TRUE, 1);
        Dress(sub);
        DressMarks(sub);
        return sub;
    }
    CDVDChapterMenu* Title(CDVDMenu* parent, const std::string& file)
    {
        auto* title = static_cast<CDVDCommonMenu*>(parent)->AddMovieTitle(W(dir_ / file), TRUE, nullptr, nullptr);
        EXPECT_NE(title, nullptr);
        return title;
    }
    // Resolves the return targets for `mode` and starts the window on the project.
    void Start(int mode, CDVDItem* first = nullptr)
    {
        manager_->SetContinuousPlay(mode != 0, mode == 1);
        CDVDItem* start = manager_->GetFirstMenu();
        display_.SetDisplayObject(first ? first : start, root_, mode);
        Pump();
    }
    CDVDItem* LastActive()
    {
        const auto sent = host_.Of(UWM_CHANGE_ACTIVE_TITLE);
        return sent.empty() ? nullptr : reinterpret_cast<CDVDItem*>(sent.back().wParam);
    }
    uint32_t Pixel(int x, int y)
    {
        display_.Invalidate();
        Pump();
        return gt::ClientPixel(display_.m_hWnd, x, y);
    }

    CDVDMenu* root_ = nullptr;
    CDisplayWnd display_;
};

TEST_F(DisplayTest, PlayModeTwoPlaysTheOnlyTitleAtOnceAndGoesToItsReturnTargetAtTheEnd)
{
    display_.m_bPreviewsAllowed = FALSE;  // the title "plays" without a graph; its end is posted
    CDVDChapterMenu* title = Title(root_, "movie.mpg");
    Start(2);
    EXPECT_EQ(display_.GetShownObject(), title);
    EXPECT_EQ(LastActive(), title);
    EXPECT_EQ(host_.Of(UWM_CHANGE_ACTIVE_TITLE).back().lParam, 1);
    EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_PLAYING);
    EXPECT_FALSE(display_.IsMenuPageShown());

    // Its return target (none beyond the last title) leads to the last menu: the root.
    EXPECT_EQ(title->m_pReturnTarget, nullptr);
    display_.SendMessage(UWM_MOVIE_END, 0, 0);
    EXPECT_EQ(display_.GetShownObject(), root_);
    EXPECT_TRUE(display_.IsMenuPageShown());

    // With a second title, the end of the first plays the second.
    CDVDChapterMenu* second = Title(root_, "second.mpg");
    Start(2);
    EXPECT_EQ(title->m_pReturnTarget, second);
    EXPECT_EQ(display_.GetShownObject(), title);
    display_.SendMessage(UWM_MOVIE_END, 0, 0);
    EXPECT_EQ(display_.GetShownObject(), second);
}

TEST_F(DisplayTest, PlayModeOnePassesOverInnerMenusButShowsWhatTheUserActivates)
{
    display_.m_bPreviewsAllowed = FALSE;
    CDVDMenu* spring = SubMenu(root_, L"Spring");
    CDVDChapterMenu* title = Title(spring, "spring.mpg");
    Start(1);
    EXPECT_EQ(display_.GetShownObject(), root_);  // the root menu is shown first

    Start(1, spring);  // reached automatically: passed over to its first button
    EXPECT_EQ(display_.GetShownObject(), title);

    Start(1);
    display_.ActivateSelection();  // the user's choice is shown
    EXPECT_EQ(display_.GetShownObject(), spring);
    EXPECT_EQ(display_.GetLastMenu(), root_);

    Start(0, spring);  // mode 0 shows every menu
    EXPECT_EQ(display_.GetShownObject(), spring);
}

TEST_F(DisplayTest, PagesWithoutButtonsHighlightTheirFirstNavigationMark)
{
    CDVDMenu* spring = SubMenu(root_, L"Spring");
    CDVDMenu* summer = SubMenu(root_, L"Summer");
    CDVDMenu* autumn = SubMenu(root_, L"Autumn");
    (void)spring;
    Start(0);
    ASSERT_EQ(display_.GetShownObject(), root_);
    EXPECT_EQ(root_->GetDefaultButton(), root_->GetButton(0));
    display_.MoveHighlight(CDisplayWnd::MOVE_RIGHT);
    EXPECT_EQ(root_->GetDefaultButton(), root_->GetButton(1));
    SavePng(host_.m_hWnd, "display_menu.png");

    display_.ActivateSelection();  // Summer: next (0), return (1) and previous (2) marks
    ASSERT_EQ(display_.GetShownObject(), summer);
    EXPECT_EQ(summer->GetDefaultButton(), nullptr);
    EXPECT_EQ(summer->GetSelectedObject(), summer->GetObject(0));
    SavePng(host_.m_hWnd, "display_submenu.png");

    display_.MoveHighlight(CDisplayWnd::MOVE_RIGHT);
    display_.ActivateSelection();  // a mark leads on
    const CDVDItem* after = display_.GetShownObject();
    EXPECT_TRUE(after == autumn || after == root_) << after;

    // The last sibling has no next-title mark: the return mark is highlighted.
    display_.SetDisplayObject(autumn, root_, 0);
    ASSERT_EQ(display_.GetShownObject(), autumn);
    EXPECT_EQ(autumn->GetObject(0), nullptr);
    EXPECT_EQ(autumn->GetSelectedObject(), autumn->GetObject(1));

    // A page with neither buttons nor marks shows no highlight (in a new project: the window
    // lets go of the old one first).
    display_.Stop();
    CDVDItemManager::DestroyInstance();
    manager_ = modeltest::FreshManager(&owner_);
    CDVDMenu* empty = manager_->GetTitleRoot();
    Dress(empty);
    display_.SetDisplayObject(empty, empty, 0);
    EXPECT_EQ(display_.GetShownObject(), empty);
    EXPECT_EQ(empty->GetDefaultButton(), nullptr);
    EXPECT_EQ(empty->GetSelectedObject(), nullptr);
    display_.Stop();
    root_ = nullptr;
}

TEST_F(DisplayTest, StopClearsToTheLogoAndPlayStartsAgainFromTheFirstObject)
{
    SubMenu(root_, L"Spring");
    Start(0);
    display_.ActivateSelection();
    ASSERT_NE(display_.GetShownObject(), root_);
    display_.Stop();
    EXPECT_EQ(display_.GetShownObject(), nullptr);
    EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_STOPPED);

    // Nothing shown: the logo at its own size, centred on black.
    EXPECT_EQ(Pixel(5, 5), 0u);
    EXPECT_EQ(Pixel(635, 475), 0u);
    CBitmap logo;
    ASSERT_TRUE(logo.LoadBitmap(CDisplayWnd::kLogoBitmap));
    BITMAP info{};
    ::GetObjectW(logo.GetSafeHandle(), sizeof info, &info);
    ASSERT_EQ(info.bmWidth, 300);
    ASSERT_EQ(info.bmHeight, 56);
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(mem, logo.GetSafeHandle());
    int same = 0, checked = 0;
    for (int y = 0; y < 56; y += 7)
        for (int x = 0; x < 300; x += 13, ++checked) {
            const COLORREF c = ::GetPixel(mem, x, y);
            const uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            if (gt::ClientPixel(display_.m_hWnd, 170 + x, 212 + y) == rgb) ++same;
        }
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(same, checked);
    SavePng(host_.m_hWnd, "display_logo.png");

    display_.Play();
    EXPECT_EQ(display_.GetShownObject(), root_);
    EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_PLAYING);
}

TEST_F(DisplayTest, TheWindowLetsGoOfAProjectThatGoesWhileItIsShown)
{
    // However the tree goes (a new project, the manager's end), the window stops and holds no
    // item of it: nothing shown, no last menu, and the remote finds nothing to play.
    enum Way { NewProject, Destroyed };
    for (Way way : {NewProject, Destroyed}) {
        SCOPED_TRACE(way == NewProject ? "new project" : "manager destroyed");
        CDVDSlide* show = static_cast<CDVDCommonMenu*>(root_)->AddSlideShow();
        ASSERT_NE(show, nullptr);
        ASSERT_EQ(show->AddSlide(Picture("gone.bmp", 320, 240, RGB(200, 40, 40))), 0);
        Start(0);
        display_.ActivateSelection();
        ASSERT_EQ(display_.GetShownObject(), show);
        ASSERT_NE(display_.GetLastMenu(), nullptr);

        if (way == NewProject) {
            manager_->NewProject();
        } else {
            CDVDItemManager::DestroyInstance();
            manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, W(dir_)));
        }
        EXPECT_EQ(display_.GetShownObject(), nullptr);
        EXPECT_EQ(display_.GetLastMenu(), nullptr);
        EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_STOPPED);
        EXPECT_EQ(Pixel(5, 5), 0u) << "the logo on black";
        display_.Stop();
        display_.Play();
        display_.GoTop();
        display_.Next();
        EXPECT_EQ(display_.GetShownObject(), nullptr);

        // The next project shows as before.
        root_ = manager_->GetTitleRoot();
        Dress(root_);
        Start(0);
        EXPECT_EQ(display_.GetShownObject(), root_);
    }
}

TEST_F(DisplayTest, StillSlideShowsStepByHandAndStopAtTheirEnds)
{
    CDVDSlide* show = static_cast<CDVDCommonMenu*>(root_)->AddSlideShow();
    ASSERT_NE(show, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(show->AddSlide(Picture("s" + std::to_string(i) + ".bmp", 320, 240, RGB(200, 40 + 80 * i, 40))), i);
    Start(0);
    display_.ActivateSelection();
    ASSERT_EQ(display_.GetShownObject(), show);
    EXPECT_TRUE(display_.IsStillSlideShowShown());
    EXPECT_EQ(show->CurrentSlide, 0);
    EXPECT_EQ(display_.GetShownSlideNumber(), 1);

    display_.Previous();  // at the first slide: nothing
    EXPECT_EQ(show->CurrentSlide, 0);
    EXPECT_EQ(display_.GetShownSlideNumber(), 1);
    display_.Next();
    display_.Next();
    EXPECT_EQ(show->CurrentSlide, 2);
    EXPECT_EQ(display_.GetShownSlideNumber(), 3);
    display_.Next();  // at the last slide: nothing
    EXPECT_EQ(show->CurrentSlide, 2);
    EXPECT_EQ(display_.GetShownSlideNumber(), 3);
    const uint32_t centre = Pixel(320, 240);
    EXPECT_GT(centre >> 16, 0xB0u);  // the third slide, stretched over the picture
    SavePng(host_.m_hWnd, "display_slide.png");
    display_.Previous();
    EXPECT_EQ(show->CurrentSlide, 1);
    EXPECT_EQ(display_.GetShownSlideNumber(), 2);
}

TEST_F(DisplayTest, TheEndOfMusicShowsTheMenuAgainOrLeavesTheMusicEntry)
{
    for (const wchar_t* name : {L"Spring", L"Summer", L"Autumn"}) SubMenu(root_, name);
    CDVDMusicMenu* music = static_cast<CDVDCommonMenu*>(root_)->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    CDVDMusicEntry* first = music->AddMusicEntry(W(dir_ / "one.wav"));
    CDVDMusicEntry* second = music->AddMusicEntry(W(dir_ / "two.wav"));
    ASSERT_TRUE(first && second);
    Start(0);
    display_.MoveHighlight(CDisplayWnd::MOVE_RIGHT);
    ASSERT_EQ(root_->GetDefaultButton(), root_->GetButton(1));

    // Events that are not the end change nothing.
    host_.sent.clear();
    FakeEvents other;
    other.codes = {0x0D, 0x0E};
    display_.SendMessage(UWM_MUSIC_GRAPH_NOTIFY, 0, reinterpret_cast<LPARAM>(static_cast<IMediaEventEx*>(&other)));
    EXPECT_TRUE(host_.Of(UWM_CHANGE_ACTIVE_TITLE).empty());

    // The end: the same page again, with the same button highlighted.
    FakeEvents end;
    end.codes = {0x0D, EC_COMPLETE};
    display_.SendMessage(UWM_MUSIC_GRAPH_NOTIFY, 0, reinterpret_cast<LPARAM>(static_cast<IMediaEventEx*>(&end)));
    EXPECT_EQ(display_.GetShownObject(), root_);
    EXPECT_EQ(root_->GetDefaultButton(), root_->GetButton(1));
    EXPECT_EQ(host_.Of(UWM_CHANGE_ACTIVE_TITLE).size(), 1u);

    // Music entries: "前" on the first does nothing, "次" goes to the next, and the end of a
    // song goes to its return target.
    display_.SetDisplayObject(first, root_, 0);
    ASSERT_EQ(display_.GetShownObject(), first);
    EXPECT_FALSE(display_.IsMenuPageShown());
    display_.Previous();
    EXPECT_EQ(display_.GetShownObject(), first);
    display_.Next();
    EXPECT_EQ(display_.GetShownObject(), second);
    FakeEvents songEnd;
    songEnd.codes = {EC_COMPLETE};
    display_.SendMessage(UWM_MUSIC_GRAPH_NOTIFY, 0, reinterpret_cast<LPARAM>(static_cast<IMediaEventEx*>(&songEnd)));
    // (A song's return target left unresolved leads to the last menu shown: the root.)
    CDVDItem* expected = second->m_pReturnTarget ? second->m_pReturnTarget : root_;
    EXPECT_EQ(display_.GetShownObject(), expected);
    EXPECT_TRUE(display_.IsMenuPageShown());
}

TEST_F(DisplayTest, TheRemoteGoesToTheTopAndTheMenuAndPausesTheHighlight)
{
    CDVDMenu* spring = SubMenu(root_, L"Spring");
    SubMenu(spring, L"Inner");
    SubMenu(spring, L"Other");
    Start(0);
    display_.ActivateSelection();
    ASSERT_EQ(display_.GetShownObject(), spring);
    display_.ActivateSelection();
    ASSERT_EQ(display_.GetShownObject(), spring->GetButton(0));
    display_.GoMenu();  // the menu it stands on
    EXPECT_EQ(display_.GetShownObject(), spring);
    display_.ActivateSelection();
    display_.GoTop();
    EXPECT_EQ(display_.GetShownObject(), root_);

    display_.ActivateSelection();
    ASSERT_EQ(display_.GetShownObject(), spring);
    display_.Pause();
    EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_PAUSED);
    display_.MoveHighlight(CDisplayWnd::MOVE_RIGHT);  // paused: nothing moves
    EXPECT_EQ(spring->GetDefaultButton(), spring->GetButton(0));
    display_.Play();
    display_.MoveHighlight(CDisplayWnd::MOVE_RIGHT);
    EXPECT_EQ(spring->GetDefaultButton(), spring->GetButton(1));

    // The mouse highlights what it is over and a press activates it.
    const RECT r = spring->GetButton(0)->GetFrameRect();
    const POINT p = ToScreen(display_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    gt::MoveMouse(p.x, p.y);
    EXPECT_EQ(spring->GetDefaultButton(), spring->GetButton(0));
    gt::Click(p.x, p.y);
    EXPECT_EQ(display_.GetShownObject(), spring->GetButton(0));
    EXPECT_EQ(display_.GetLastMenu(), spring);
}

// A movie made by ffmpeg (skipped without it, failing under CI).
bool MakeMovie(const fs::path& movie)
{
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video '" +
                             movie.string() + "'";
    return std::system(make.c_str()) == 0;
}

TEST_F(DisplayTest, AMotionMenuPlaysThroughThePreviewOrShowsNothingMovingWithoutPreviews)
{
    const fs::path movie = dir_ / "clip.mpg";
    if (!MakeMovie(movie)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    CDVDMenu* clips = SubMenu(root_, L"Clips");
    Title(clips, "clip.mpg");
    clips->m_nMovieMenu = 1;
    ASSERT_TRUE(CDisplayWnd::UsesTimeline(clips));

    display_.m_bPreviewsAllowed = FALSE;  // no moving picture and no message
    Start(0);
    std::vector<std::wstring> boxes = BoxesDuring([&] { display_.ActivateSelection(); }, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(display_.GetShownObject(), clips);
    EXPECT_EQ(display_.GetPreview(), nullptr);
    EXPECT_EQ(Pixel(320, 240), 0u);  // a page with motion is not drawn by the window

    display_.m_bPreviewsAllowed = TRUE;
    Start(0);
    boxes = BoxesDuring([&] { display_.ActivateSelection(); }, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(display_.GetShownObject(), clips);
    EXPECT_NE(display_.GetPreview(), nullptr);
    EXPECT_EQ(display_.GetState(), CDisplayWnd::STATE_PLAYING);
    display_.Stop();
    EXPECT_EQ(display_.GetPreview(), nullptr);
    EXPECT_EQ(display_.GetShownObject(), nullptr);
}

TEST_F(DisplayTest, AMovieThatCannotBePreviewedIsReportedAndPlaybackGoesOn)
{
    const fs::path movie = dir_ / "cut.mpg";
    if (!MakeMovie(movie)) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    CDVDChapterMenu* title = Title(root_, "cut.mpg");
    CDVDSlide* show = static_cast<CDVDCommonMenu*>(root_)->AddSlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->AddSlide(Picture("after.bmp", 320, 240, RGB(30, 160, 60))), 0);
    fs::resize_file(movie, 0);  // emptied after it was added

    std::vector<std::wstring> boxes = BoxesDuring([&] { Start(2); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_UI_TITLE_NO_PREVIEW));
    EXPECT_EQ(display_.GetPreview(), nullptr);
    EXPECT_EQ(title->m_pReturnTarget, show);
    EXPECT_EQ(display_.GetShownObject(), show);  // playback went on with the next title
    EXPECT_TRUE(display_.IsStillSlideShowShown());
}

}  // namespace
