// The slide-show editor surface in a small editor host that opens it on a slide show made in
// the test (generated pictures and a generated tone), places it and closes it when editing
// ends, driven by posted clicks and keys and scripted file-dialog answers, with PNGs.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "app/dialogs/progress_dlg.h"
#include "app/model/slide.h"
#include "app/model/tests/archive_writers.h"
#include "app/resources/resource_ids.h"
#include "app/ui/tests/views_test_support.h"
#include "app/workflow/slide_edit_dlg.h"
#include "platform/gui/shell/commdlg.h"

using namespace viewtest;

namespace {

// The editor as the surface sees it: the surface's owner and parent, 720 x 700 at (0, 0). It
// records the registered messages it gets and, on "Slide Edit End", closes and destroys the
// surface as the editor does.
class CEditorHost : public CHostWnd {
public:
    BOOL CreateEditor()
    {
        LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        if (!CreateEx(0, cls, L"editor", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 720, 700, nullptr, nullptr)) return FALSE;
        onSent = [this](const Sent& s) {
            if (s.message == UWM_SLIDE_EDIT_END) Close();
        };
        return TRUE;
    }
    BOOL Open(CDVDSlide* show)
    {
        surface = new CSlideEditDlg;
        if (!surface->Create(this)) return FALSE;
        surface->SetWindowPos(nullptr, 0, 0, 710, 694, SWP_NOZORDER);
        surface->ShowWindow(SW_SHOW);
        surface->SetSlideShow(show, TRUE);
        return TRUE;
    }
    void Close()
    {
        if (!surface) return;
        surface->CloseEditor();
        surface->DestroyWindow();
        delete surface;
        surface = nullptr;
    }
    CSlideEditDlg* surface = nullptr;
};

// The model's owner that also notes, each time the disc size is recalculated, the caption of
// the progress window then on screen (empty when none).
class ProgressWatchingOwner : public modeltest::RecordingOwner {
public:
    void OnEstimateChanged() override
    {
        RecordingOwner::OnEstimateChanged();
        std::wstring caption;
        ::EnumWindows(
            [](HWND hwnd, LPARAM out) -> BOOL {
                auto* dlg = dynamic_cast<CProgressDlg*>(CWnd::FromHandlePermanent(hwnd));
                if (dlg && dlg->IsWindowVisible()) *reinterpret_cast<std::wstring*>(out) = dlg->GetCaption().GetString();
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&caption));
        captions.push_back(caption);
        if (onEstimate) onEstimate();
    }
    std::vector<std::wstring> captions;
    std::function<void()> onEstimate;
};

// The surface's texts are the Japanese ones of the resource table: the tests run under a
// Japanese locale.
class SlideEditTest : public ProjectTest {
protected:
    void SetUp() override
    {
        const char* locale = std::getenv("LC_ALL");
        savedLocale_ = locale ? std::optional<std::string>(locale) : std::nullopt;
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
        ProjectTest::SetUp();
        manager_ = modeltest::FreshManager(&watcher_, modeltest::Settings(CTVStandard::NTSC, W(dir_)));
        manager_->m_strProjectFolder = W(dir_);
        show_ = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show_, nullptr);
        ASSERT_TRUE(editor_.CreateEditor());
    }
    void TearDown() override
    {
        editor_.Close();
        editor_.DestroyWindow();
        CSlideEditDlg::SetFileDialogRunner(nullptr);
        ProjectTest::TearDown();
        if (savedLocale_) setenv("LC_ALL", savedLocale_->c_str(), 1);
        else unsetenv("LC_ALL");
    }
    void AddSlides(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int shade = 40 + (i * 37) % 200;
            const CString path = Picture("slide" + std::to_string(i) + ".bmp", 160, 120,
                                         RGB(shade, 255 - shade, (i * 90) % 256));
            ASSERT_EQ(show_->AddSlide(path), i);
        }
        show_->DeselectAllSlides();
        show_->SelectSlide(0, TRUE);
    }
    CString Tone(const std::string& name, double seconds)
    {
        modeltest::WriteToneWav(dir_ / name, static_cast<uint32_t>(seconds * 48000), 50, 1000);
        return W(dir_ / name);
    }
    void Open()
    {
        ASSERT_TRUE(editor_.Open(show_));
        Pump();
    }
    CSlideEditDlg& S() { return *editor_.surface; }
    HWND Item(int id) { return ::GetDlgItem(S().m_hWnd, id); }
    bool Visible(int id) { return ::IsWindowVisible(Item(id)) != FALSE; }
    void ClickControl(int id)
    {
        const RECT r = ScreenRect(Item(id));
        gt::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    void ChooseTime(int index)
    {
        S().m_cmbTime.SetCurSel(index);
        S().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SLIDE_TIME, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(S().m_cmbTime.m_hWnd));
    }
    std::wstring TimeItem(int index)
    {
        CString text;
        S().m_cmbTime.GetLBText(index, text);
        return text.GetString();
    }
    std::vector<int> Selected() const
    {
        std::vector<int> out(show_->m_slides.size() + 1);
        int count = 0;
        show_->GetSelectedSlides(out.data(), static_cast<int>(out.size()), &count);
        out.resize(static_cast<size_t>(count));
        return out;
    }

    std::optional<std::string> savedLocale_;
    ProgressWatchingOwner watcher_;
    CDVDSlide* show_ = nullptr;
    CEditorHost editor_;
};

// ---- Layout, background and the host ------------------------------------------------------

TEST_F(SlideEditTest, PlacesItsControlsAndPaintsTheSurface)
{
    AddSlides(8);
    ASSERT_EQ(show_->SetBGMFile(Tone("tone.wav", 3)), 1);
    show_->MusicOn = 1;
    Open();
    const struct {
        int id;
        RECT rect;  // left, top, right, bottom in the surface's client coordinates
    } places[] = {
        {IDC_SLIDE_END_EDIT, {588, 8, 694, 38}},       {IDC_SLIDE_TV_SAFE, {298, 555, 338, 581}},
        {IDC_SLIDE_FIT_CROP, {30, 542, 69, 582}},      {IDC_SLIDE_FIT_LETTERBOX, {71, 542, 110, 582}},
        {IDC_SLIDE_FIT_NO_LETTERBOX, {112, 542, 151, 582}}, {IDC_SLIDE_FIT_STRETCH, {153, 542, 192, 582}},
        {IDC_SLIDE_SCROLL_LEFT, {30, 597, 49, 684}},   {IDC_SLIDE_SCROLL_RIGHT, {586, 597, 605, 684}},
        {IDC_SLIDE_STRIP, {54, 597, 582, 684}},        {IDC_SLIDE_MUSIC_ON, {340, 544, 362, 587}},
        {IDC_SLIDE_MUSIC_FILE, {367, 559, 587, 579}},  {IDC_SLIDE_MUSIC_BROWSE, {601, 557, 625, 580}},
        {IDC_SLIDE_MUSIC_LISTEN, {635, 544, 673, 563}}, {IDC_SLIDE_MUSIC_STOP, {635, 544, 673, 563}},
        {IDC_SLIDE_MUSIC_VOLUME, {635, 564, 673, 583}}, {IDC_SLIDE_ADD, {616, 657, 642, 683}},
        {IDC_SLIDE_DELETE, {650, 657, 676, 683}},
    };
    for (const auto& p : places) {
        const RECT r = wndtest::ChildRect(S().m_hWnd, p.id);
        EXPECT_TRUE(r.left == p.rect.left && r.top == p.rect.top && r.right == p.rect.right &&
                    r.bottom == p.rect.bottom)
            << p.id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The canvas sits at (34, 50), 640 x 480; the display-time list at (615, 628), 63 wide.
    RECT canvas = ScreenRect(S().m_pCanvas->m_hWnd);
    ::MapWindowPoints(nullptr, S().m_hWnd, reinterpret_cast<POINT*>(&canvas), 2);
    EXPECT_EQ(canvas.left, 34);
    EXPECT_EQ(canvas.top, 50);
    EXPECT_EQ(canvas.right - canvas.left, 640);
    EXPECT_EQ(wndtest::ChildRect(S().m_hWnd, IDC_SLIDE_TIME).left, 615);
    for (int id : {IDC_SLIDE_UNUSED1, IDC_SLIDE_UNUSED2, IDC_SLIDE_UNUSED3, IDC_SLIDE_UNUSED4, IDC_SLIDE_UNUSED6,
                   IDC_SLIDE_HIDDEN, IDC_SLIDE_MUSIC_STOP})
        EXPECT_FALSE(Visible(id)) << id;
    for (int id : {IDC_SLIDE_MUSIC_FILE, IDC_SLIDE_MUSIC_BROWSE, IDC_SLIDE_MUSIC_LISTEN, IDC_SLIDE_MUSIC_VOLUME})
        EXPECT_TRUE(Visible(id)) << id;
    EXPECT_EQ(std::wstring(S().m_edtMusicFile.GetFileName().GetString()), std::wstring(Tone("tone.wav", 3).GetString()));
    // Eleven display times, the last reading "music length" while music is on with a file.
    ASSERT_EQ(S().m_cmbTime.GetCount(), CSlideEditDlg::kTimeItems);
    EXPECT_EQ(TimeItem(0), L"1秒");
    EXPECT_EQ(TimeItem(9), L"10秒");
    EXPECT_EQ(TimeItem(10), L"音楽長さ");
    EXPECT_EQ(S().m_cmbTime.GetCurSel(), 0);  // the new show's one second
    EXPECT_EQ(S().m_fitGroup.GetCheckedIndex(), 1);  // letterbox, the default fit
    EXPECT_EQ(S().m_edtMusicFile.GetDropTarget()->GetAcceptedTypes(), DROPTYPE_MUSIC);  // music files only
    EXPECT_EQ(S().m_toolTip.GetToolCount(), 15);
    // The fit buttons by their names, each with its tool tip.
    const struct {
        int fit;
        const wchar_t* name;
        const wchar_t* tip;
    } fits[] = {{0, L"切り抜き", L"切り抜き"},
                {1, L"LB有", L"アスペクト比維持(レターボックスあり)"},
                {2, L"LBなし", L"アスペクト比維持(レターボックスなし)"},
                {3, L"伸縮", L"伸縮"}};
    for (const auto& f : fits) {
        CString name, tip;
        S().m_btnFit[f.fit].GetWindowText(name);
        S().m_toolTip.GetText(tip, &S().m_btnFit[f.fit]);
        EXPECT_EQ(std::wstring(name.GetString()), f.name) << f.fit;
        EXPECT_EQ(std::wstring(tip.GetString()), f.tip) << f.fit;
    }

    // The top band is the dark strip; under the strip the bar's middle is light.
    EXPECT_LT(gt::ClientPixel(S().m_hWnd, 300, 20) & 0xFF, 0x50u);
    EXPECT_GT(gt::ClientPixel(S().m_hWnd, 300, 690) & 0xFF, 0x80u);
    SavePng(editor_.m_hWnd, "slide_edit_surface.png");

    // Music off: the off band sits 20 pixels further right and the music controls go.
    ClickControl(IDC_SLIDE_MUSIC_ON);
    EXPECT_FALSE(Visible(IDC_SLIDE_MUSIC_FILE));
    EXPECT_EQ(TimeItem(10), L"無限");
    SavePng(editor_.m_hWnd, "slide_edit_surface_music_off.png");
}

// The TV switch shows the project's safe-area setting, off while the return targets are
// resolved (the canvas draws no safe area then).
TEST_F(SlideEditTest, TheTvSwitchShowsTheSettingUnlessItIsSuppressed)
{
    AddSlides(1);
    Open();
    manager_->m_bShowSafeArea = TRUE;
    manager_->m_bTargetsResolved = TRUE;
    S().SetSlideShow(show_, FALSE);
    EXPECT_FALSE(S().m_btnTvSafe.GetToggle());
    manager_->m_bTargetsResolved = FALSE;
    S().SetSlideShow(show_, FALSE);
    EXPECT_TRUE(S().m_btnTvSafe.GetToggle());
}

TEST_F(SlideEditTest, EndEditingTellsTheOwnerWhichClosesTheEditorAndSavesThumbnails)
{
    AddSlides(3);
    Open();
    // Escape, Space and Enter on the surface change nothing; it stays open.
    S().m_slideList.SetFocus();
    for (UINT key : {VK_ESCAPE, VK_SPACE, VK_RETURN}) Key(key);
    ASSERT_NE(editor_.surface, nullptr);
    EXPECT_TRUE(S().IsWindowVisible());
    EXPECT_EQ(show_->m_slides.size(), 3u);

    ClickControl(IDC_SLIDE_TV_SAFE);
    ASSERT_EQ(editor_.Of(UWM_SWITCH_TV_SAFE_AREA).size(), 1u);
    EXPECT_EQ(editor_.Of(UWM_SWITCH_TV_SAFE_AREA)[0].wParam, 0u);

    const RECT end = ScreenRect(Item(IDC_SLIDE_END_EDIT));
    gt::Click((end.left + end.right) / 2, (end.top + end.bottom) / 2);
    Pump();
    const auto ends = editor_.Of(UWM_SLIDE_EDIT_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wParam, reinterpret_cast<WPARAM>(show_->GetParent()));
    EXPECT_EQ(ends[0].lParam, reinterpret_cast<LPARAM>(show_));
    EXPECT_EQ(editor_.surface, nullptr);  // the host closed and destroyed it
    EXPECT_EQ(show_->GetPreviewImage(), nullptr);  // the show let go of its preview picture
    for (int i = 0; i < 3; ++i) {
        const CString thumb = show_->GetSlide(i)->TempThumbnailFile;
        EXPECT_TRUE(fs::exists(plat::ToNativePath(thumb.GetString()))) << i;
    }
}

// ---- Slides ----------------------------------------------------------------------------------

TEST_F(SlideEditTest, ANinetyNineSlideShowRefusesTheFirstAddedFileAndSelectsSlide98)
{
    AddSlides(kMaxPlainSlides);
    show_->SelectSlide(5, TRUE);
    Open();
    plat::gui::ScriptFileDialogAnswer({Picture("more1.bmp", 80, 60, RGB(1, 2, 3)).GetString(),
                                       Picture("more2.bmp", 80, 60, RGB(3, 2, 1)).GetString()});
    const auto boxes = BoxesDuring([&] { ClickControl(IDC_SLIDE_ADD); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_SLIDE_TOO_MANY, 99));
    EXPECT_EQ(boxes[0], L"スライドショーに登録できるのは99個までです");
    EXPECT_EQ(show_->m_slides.size(), 99u);
    EXPECT_EQ(Selected(), std::vector<int>{98});
    EXPECT_EQ(show_->CurrentSlide, 98);

    // A plain show beyond 99 slides (a movie show switched back) refuses before the dialog.
    show_->MovieMode = 1;
    ASSERT_EQ(show_->AddSlide(Picture("hundredth.bmp", 80, 60, RGB(5, 5, 5))), 99);
    show_->MovieMode = 0;
    static int dialogs = 0;
    dialogs = 0;
    CSlideEditDlg::SetFileDialogRunner([](CWnd*, const CString&, DWORD, std::vector<CString>*) {
        ++dialogs;
        return FALSE;
    });
    EXPECT_EQ(BoxesDuring([&] { ClickControl(IDC_SLIDE_ADD); }), std::vector<std::wstring>{Text(IDS_SLIDE_TOO_MANY, 99)});
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(show_->m_slides.size(), 100u);
}

TEST_F(SlideEditTest, AddingSeveralPicturesShowsProgressSelectsTheLastAndStopsAtARefusedFile)
{
    AddSlides(2);
    Open();
    // One picture: no progress window; it becomes the only selected slide.
    plat::gui::ScriptFileDialogAnswer({Picture("one.bmp", 80, 60, RGB(200, 0, 0)).GetString()});
    ClickControl(IDC_SLIDE_ADD);
    ASSERT_EQ(show_->m_slides.size(), 3u);
    ASSERT_FALSE(watcher_.captions.empty());
    for (const std::wstring& caption : watcher_.captions) EXPECT_EQ(caption, L"");
    EXPECT_EQ(Selected(), std::vector<int>{2});

    // Three pictures: the caption counts the files done, the last is selected alone.
    watcher_.captions.clear();
    plat::gui::ScriptFileDialogAnswer({Picture("a.bmp", 80, 60, RGB(0, 200, 0)).GetString(),
                                       Picture("b.bmp", 80, 60, RGB(0, 0, 200)).GetString(),
                                       Picture("c.bmp", 80, 60, RGB(200, 200, 0)).GetString()});
    ClickControl(IDC_SLIDE_ADD);
    ASSERT_EQ(show_->m_slides.size(), 6u);
    EXPECT_EQ(watcher_.captions, (std::vector<std::wstring>{L"ファイルを登録しています (01 / 03)",
                                                            L"ファイルを登録しています (01 / 03)",
                                                            L"ファイルを登録しています (02 / 03)"}));
    EXPECT_EQ(Selected(), std::vector<int>{5});
    EXPECT_EQ(show_->GetSlide(5)->GetPicturePath(), W(dir_ / "c.bmp"));
    EXPECT_TRUE(manager_->IsModified());

    // A missing file in the middle: 13024, and nothing after it is added.
    const auto boxes = BoxesDuring([&] {
        plat::gui::ScriptFileDialogAnswer({Picture("d.bmp", 80, 60, RGB(9, 9, 9)).GetString(),
                                           W(dir_ / "missing.bmp").GetString(),
                                           Picture("e.bmp", 80, 60, RGB(9, 9, 9)).GetString()});
        ClickControl(IDC_SLIDE_ADD);
    });
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"スライドの読み込みに失敗しました"});
    EXPECT_EQ(show_->m_slides.size(), 7u);

}

TEST_F(SlideEditTest, CancellingTheProgressStopsAfterTheFileInHandAndKeepsWhatWasAdded)
{
    AddSlides(1);
    Open();
    // The first recalculation (the first file added) presses the progress window's Cancel;
    // the question that follows is answered Yes.
    bool pressed = false;
    watcher_.onEstimate = [&] {
        if (pressed) return;
        pressed = true;
        ::EnumWindows(
            [](HWND hwnd, LPARAM) -> BOOL {
                if (auto* dlg = dynamic_cast<CProgressDlg*>(CWnd::FromHandlePermanent(hwnd)))
                    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROGRESS_CANCEL, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(dlg->m_btnCancel.m_hWnd));
                return TRUE;
            },
            0);
    };
    std::vector<std::wstring> asked;
    plat::gui::RunWhenIdle([&asked] {
        if (auto* box = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(::GetActiveWindow()))) {
            asked.push_back((box->*(&PeekBox::m_strText)).GetString());
            ::SendMessageW(box->m_hWnd, WM_COMMAND, IDYES, 0);
        }
    });
    plat::gui::ScriptFileDialogAnswer({Picture("f.bmp", 80, 60, RGB(1, 1, 1)).GetString(),
                                       Picture("g.bmp", 80, 60, RGB(2, 2, 2)).GetString(),
                                       Picture("h.bmp", 80, 60, RGB(3, 3, 3)).GetString()});
    ClickControl(IDC_SLIDE_ADD);
    watcher_.onEstimate = nullptr;
    EXPECT_TRUE(pressed);
    EXPECT_EQ(asked, std::vector<std::wstring>{L"中断しますか？"});
    ASSERT_EQ(show_->m_slides.size(), 2u);
    EXPECT_EQ(show_->GetSlide(1)->GetPicturePath(), W(dir_ / "f.bmp"));
}

TEST_F(SlideEditTest, DeleteInTheCaptionEditorDeletesTextAndElsewhereAsksAndDeletesSlides)
{
    AddSlides(3);
    Open();
    const CString before = show_->GetSlide(0)->GetCaptionInfo().text;
    ASSERT_FALSE(before.IsEmpty());
    const RECT caption = show_->m_pCaptionRenderer->GetRect();
    const POINT at = ToScreen(S().m_pCanvas->m_hWnd, (caption.left + caption.right) / 2,
                              (caption.top + caption.bottom) / 2);
    gt::Click(at.x, at.y);
    Pump();
    CTitleEdit& box = S().m_pCanvas->GetEditBox();
    ASSERT_TRUE(box.IsWindowVisible());
    // The whole caption is selected as the edit starts: Delete removes it, no slide goes and
    // no question is asked.
    const auto none = BoxesDuring([&] { Key(VK_DELETE); }, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(show_->m_slides.size(), 3u);
    EXPECT_TRUE(S().m_pCanvas->GetEditText().IsEmpty());
    gt::TypeText(L"Bay");
    Pump();
    Key(VK_SPACE);  // space is typed into the caption, not swallowed
    gt::TypeText(L"view");
    Pump();
    EXPECT_EQ(std::wstring(S().m_pCanvas->GetEditText().GetString()), L"Bay view");
    SavePng(editor_.m_hWnd, "slide_edit_caption.png");
    // Escape cancels the caption edit; the surface stays.
    Key(VK_ESCAPE);
    EXPECT_FALSE(box.IsWindowVisible());
    EXPECT_EQ(show_->GetSlide(0)->GetCaptionInfo().text, before);
    EXPECT_TRUE(S().IsWindowVisible());

    // Delete on the strip asks 13013 and deletes the selected slide.
    S().m_slideList.SetFocus();
    const auto asked = BoxesDuring([&] { Key(VK_DELETE); });
    EXPECT_EQ(asked, std::vector<std::wstring>{L"スライドを削除しますか？"});
    EXPECT_EQ(show_->m_slides.size(), 2u);
    // Without a current slide nothing is asked.
    show_->DeselectAllSlides();
    show_->CurrentSlide = -1;
    EXPECT_TRUE(BoxesDuring([&] { ClickControl(IDC_SLIDE_DELETE); }, 0).empty());
    EXPECT_EQ(show_->m_slides.size(), 2u);
}

// ---- Display time --------------------------------------------------------------------------

TEST_F(SlideEditTest, DisplayTimeItemsStoreTheirSecondsAndItemTenStoresZero)
{
    AddSlides(2);
    Open();
    const struct {
        int item, seconds;
    } times[] = {{0, 1}, {4, 5}, {9, 10}, {10, 0}, {2, 3}};
    for (const auto& t : times) {
        manager_->SetModified(FALSE);
        ChooseTime(t.item);
        EXPECT_EQ(show_->SlideTime, t.seconds) << t.item;
        EXPECT_TRUE(manager_->IsModified()) << t.item;
        EXPECT_EQ(CSlideEditDlg::IndexToSlideTime(t.item), t.seconds);
        EXPECT_EQ(CSlideEditDlg::SlideTimeToIndex(t.seconds), t.item);
    }
    EXPECT_EQ(TimeItem(9), L"10秒");
    for (int outside : {-1, 11}) EXPECT_EQ(CSlideEditDlg::IndexToSlideTime(outside), -1);
    for (int outside : {-1, 11}) EXPECT_EQ(CSlideEditDlg::SlideTimeToIndex(outside), -1);

    // Item 10 reads "music length" only with the music on and a file set; a show whose time
    // is 0 opens with item 10 selected.
    const CString tone = Tone("tone.wav", 2);
    const struct {
        int musicOn;
        bool file;
        const wchar_t* item10;
    } labels[] = {{1, true, L"音楽長さ"}, {1, false, L"無限"}, {0, true, L"無限"}, {0, false, L"無限"}};
    for (const auto& l : labels) {
        editor_.Close();
        show_->MusicOn = l.musicOn;
        show_->m_music.m_strPath = l.file ? tone : CString();
        show_->SlideTime = 0;
        Open();
        EXPECT_EQ(TimeItem(10), l.item10) << l.musicOn << l.file;
        EXPECT_EQ(S().m_cmbTime.GetCurSel(), 10);
        EXPECT_EQ(S().m_cmbTime.GetCount(), 11);
    }
}

// ---- Background music ----------------------------------------------------------------------

TEST_F(SlideEditTest, TurningMusicOffWhileListeningStopsItAndHidesTheControls)
{
    AddSlides(2);
    Open();
    // Music on: the file field, browse, listen and volume show; a dropped tone is taken.
    ClickControl(IDC_SLIDE_MUSIC_ON);
    EXPECT_EQ(show_->MusicOn, 1);
    for (int id : {IDC_SLIDE_MUSIC_FILE, IDC_SLIDE_MUSIC_BROWSE, IDC_SLIDE_MUSIC_LISTEN, IDC_SLIDE_MUSIC_VOLUME})
        EXPECT_TRUE(Visible(id)) << id;
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_SLIDE_MUSIC_LISTEN)));  // no file yet
    const CString tone = Tone("tone.wav", 30);
    // Dropped on the file field: the field asks the surface, which takes it.
    S().m_edtMusicFile.SendMessage(UWM_DROP_FILE, reinterpret_cast<WPARAM>(tone.GetString()), TRUE);
    EXPECT_EQ(show_->GetMusicFilePath(), tone);
    EXPECT_EQ(S().m_edtMusicFile.GetFileName(), tone);
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_SLIDE_MUSIC_LISTEN)));
    EXPECT_EQ(TimeItem(10), L"音楽長さ");

    ClickControl(IDC_SLIDE_MUSIC_LISTEN);
    ASSERT_NE(show_->m_music.GetGraph(), nullptr);
    EXPECT_TRUE(Visible(IDC_SLIDE_MUSIC_STOP));
    EXPECT_FALSE(Visible(IDC_SLIDE_MUSIC_LISTEN));
    SavePng(editor_.m_hWnd, "slide_edit_listening.png");

    ClickControl(IDC_SLIDE_MUSIC_ON);
    EXPECT_EQ(show_->MusicOn, 0);
    EXPECT_EQ(show_->m_music.GetGraph(), nullptr);  // stopped and released
    for (int id : {IDC_SLIDE_MUSIC_FILE, IDC_SLIDE_MUSIC_BROWSE, IDC_SLIDE_MUSIC_LISTEN, IDC_SLIDE_MUSIC_STOP,
                   IDC_SLIDE_MUSIC_VOLUME})
        EXPECT_FALSE(Visible(id)) << id;
    EXPECT_EQ(TimeItem(10), L"無限");

    // On again, listen, and stop with the stop button.
    ClickControl(IDC_SLIDE_MUSIC_ON);
    ClickControl(IDC_SLIDE_MUSIC_LISTEN);
    ASSERT_NE(show_->m_music.GetGraph(), nullptr);
    ClickControl(IDC_SLIDE_MUSIC_STOP);
    EXPECT_EQ(show_->m_music.GetGraph(), nullptr);
    EXPECT_TRUE(Visible(IDC_SLIDE_MUSIC_LISTEN));
    EXPECT_FALSE(Visible(IDC_SLIDE_MUSIC_STOP));
}

TEST_F(SlideEditTest, MusicFilesComeFromTheBrowserOrADropAndARefusedOneKeepsTheOld)
{
    AddSlides(1);
    show_->MusicOn = 1;
    Open();
    // The browser's filter lists the music types; its choice becomes the show's music.
    CString seenFilter;
    static CString* filterOut = nullptr;
    static std::vector<CString> answer;
    filterOut = &seenFilter;
    answer = {Tone("browsed.wav", 2)};
    CSlideEditDlg::SetFileDialogRunner([](CWnd*, const CString& filter, DWORD flags, std::vector<CString>* paths) {
        *filterOut = filter;
        EXPECT_EQ(flags & OFN_ALLOWMULTISELECT, 0u);
        *paths = answer;
        return TRUE;
    });
    ClickControl(IDC_SLIDE_MUSIC_BROWSE);
    EXPECT_EQ(std::wstring(seenFilter.GetString()),
              L"音楽ファイル (*.wav; *.wave; *.aif; *.aiff; *.mp3; *.mp2)|*.wav; *.wave; *.aif; *.aiff; *.mp3; "
              L"*.mp2|全てのファイル (*.*)|*.*||");
    EXPECT_EQ(show_->GetMusicFilePath(), answer[0]);
    EXPECT_EQ(S().m_edtMusicFile.GetFileName(), answer[0]);
    EXPECT_TRUE(manager_->IsModified());

    // A file the show refuses: answered 0, the music stays.
    std::ofstream(dir_ / "notes.txt") << "not music";
    const CString text = W(dir_ / "notes.txt");
    EXPECT_EQ(S().SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(text.GetString()), 0), 0);
    EXPECT_EQ(show_->GetMusicFilePath(), answer[0]);
    // Dropped on the field, the refusal is told and the field keeps its path.
    const auto told = BoxesDuring([&] {
        S().m_edtMusicFile.SendMessage(UWM_DROP_FILE, reinterpret_cast<WPARAM>(text.GetString()), TRUE);
    });
    EXPECT_EQ(told, std::vector<std::wstring>{L"無効な形式のファイルです\n" + plat::DisplayPath(text.GetString())});
    EXPECT_EQ(S().m_edtMusicFile.GetFileName(), answer[0]);
    EXPECT_EQ(show_->GetMusicFilePath(), answer[0]);
    ASSERT_EQ(show_->SetBGMFile(CString()), 1);
    EXPECT_EQ(S().SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(text.GetString()), 0), 0);
    EXPECT_TRUE(show_->GetMusicFilePath().IsEmpty());

    // The picture filter of "add".
    answer = {};
    CSlideEditDlg::SetFileDialogRunner([](CWnd*, const CString& filter, DWORD flags, std::vector<CString>*) {
        *filterOut = filter;
        EXPECT_NE(flags & OFN_ALLOWMULTISELECT, 0u);
        return FALSE;
    });
    ClickControl(IDC_SLIDE_ADD);
    EXPECT_EQ(std::wstring(seenFilter.GetString()),
              L"静止画ファイル (*.bmp; *.jpg; *.jpeg)|*.bmp; *.jpg; *.jpeg|全てのファイル (*.*)|*.*||");
    EXPECT_EQ(show_->m_slides.size(), 1u);
}

TEST_F(SlideEditTest, VolumeButtonOpensThePopupBesideTheBandAndItsLevelReachesTheMusic)
{
    AddSlides(1);
    ASSERT_EQ(show_->SetBGMFile(Tone("tone.wav", 2)), 1);
    show_->MusicOn = 1;
    Open();
    editor_.SetWindowPos(nullptr, 20, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump();
    ClickControl(IDC_SLIDE_MUSIC_VOLUME);
    CVolumeDialog* popup = S().m_pVolumeDlg;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->IsWindowVisible());
    const RECT surface = ScreenRect(S().m_hWnd);
    const RECT r = ScreenRect(popup->m_hWnd);
    EXPECT_EQ(r.left, surface.left + 630);
    EXPECT_EQ(r.top, surface.top + 591);
    EXPECT_EQ(r.right - r.left, 20);
    EXPECT_EQ(r.bottom - r.top, 80);
    Pump();
    gt::SaveDesktopPng(PngPath("slide_edit_volume.png"));  // the pop-up is a window of its own
    S().SendMessage(UWM_VOLUME_SET, 30000, 0);
    EXPECT_EQ(show_->m_music.Volume, 30000);
}

// ---- Fit, selection and the strip ----------------------------------------------------------

TEST_F(SlideEditTest, FitButtonsSetTheSelectedSlidesAndSelectionShowsTheCurrentFitAndStyle)
{
    AddSlides(3);
    show_->SelectSlide(1, FALSE);  // slides 0 and 1 selected, 0 current
    Open();
    const struct {
        int id, mode;
    } fits[] = {{IDC_SLIDE_FIT_CROP, 0}, {IDC_SLIDE_FIT_STRETCH, 3}, {IDC_SLIDE_FIT_NO_LETTERBOX, 2},
                {IDC_SLIDE_FIT_LETTERBOX, 1}, {IDC_SLIDE_FIT_STRETCH, 3}};
    for (const auto& f : fits) {
        manager_->SetModified(FALSE);
        ClickControl(f.id);
        EXPECT_EQ(show_->GetSlide(0)->GetFitMode(), f.mode) << f.id;
        EXPECT_EQ(show_->GetSlide(1)->GetFitMode(), f.mode) << f.id;
        EXPECT_EQ(show_->GetSlide(2)->GetFitMode(), 1) << f.id;
        EXPECT_EQ(S().m_fitGroup.GetCheckedIndex(), f.mode) << f.id;
        EXPECT_TRUE(manager_->IsModified());
    }
    SavePng(editor_.m_hWnd, "slide_edit_stretch.png");

    // Clicking slide 2 on the strip: its fit (letterbox) lights and the parent hears its
    // caption style.
    const RECT cell = CSlideListCtrl::CellRect(2);
    const POINT at = ToScreen(S().m_slideList.m_hWnd, cell.left + 20, cell.top + 20);
    gt::Click(at.x, at.y);
    Pump();
    EXPECT_EQ(show_->CurrentSlide, 2);
    EXPECT_EQ(S().m_fitGroup.GetCheckedIndex(), 1);
    const auto fonts = editor_.Of(UWM_SET_FONT);
    ASSERT_FALSE(fonts.empty());
    EXPECT_NE(fonts.back().wParam, 0u);
    EXPECT_EQ(fonts.back().lParam, 0);
}

TEST_F(SlideEditTest, ScrollButtonsFollowTheStripAndMoveIt)
{
    AddSlides(8);
    Open();
    const struct {
        int first;
        bool left, right;
    } states[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (const auto& s : states) {
        S().m_slideList.SetFirstVisible(s.first);
        EXPECT_EQ(::IsWindowEnabled(Item(IDC_SLIDE_SCROLL_LEFT)) != FALSE, s.left) << s.first;
        EXPECT_EQ(::IsWindowEnabled(Item(IDC_SLIDE_SCROLL_RIGHT)) != FALSE, s.right) << s.first;
    }
    S().m_slideList.SetFirstVisible(0);
    ClickControl(IDC_SLIDE_SCROLL_RIGHT);
    EXPECT_EQ(S().m_slideList.GetFirstVisible(), 1);
    ClickControl(IDC_SLIDE_SCROLL_LEFT);
    EXPECT_EQ(S().m_slideList.GetFirstVisible(), 0);
    EXPECT_EQ(S().m_btnScrollRight.GetRepeatTimerInterval(), 0u);  // stopped on release
    // A short show: both off.
    editor_.Close();
    show_->DeleteSlide(7, TRUE);
    show_->DeleteSlide(6, TRUE);
    show_->DeleteSlide(5, TRUE);
    Open();
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_SLIDE_SCROLL_LEFT)));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_SLIDE_SCROLL_RIGHT)));
}

// ---- Bitmaps -------------------------------------------------------------------------------

TEST(SlideEditBitmaps, EveryBitmapTheScriptDrawsLoadsFromTheResourceTable)
{
    const std::string command = std::string(APP_WORKFLOW_PYTHON) + " " + APP_WORKFLOW_SLIDE_SCRIPT + " --list";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<UINT> ids;
    char line[64];
    while (std::fgets(line, sizeof line, pipe)) ids.insert(static_cast<UINT>(std::atoi(line)));
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_FALSE(ids.empty());
    for (UINT id : ids) {
        CBitmap bitmap;
        EXPECT_TRUE(bitmap.LoadBitmap(id)) << id;
    }
}

}  // namespace
