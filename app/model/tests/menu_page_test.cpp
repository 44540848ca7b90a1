// Menu pages as the editor and the build use them: the default secret key sequence from the
// settings, moving buttons, selection and hit tests, the all-pages setters, the rendered page
// (by pixels and as PNG pictures), the page drawn onto a device context with the TV safe area,
// moving-menu estimates and media, progress texts of saving and loading, the secret title's
// messages and a page that asks its owner for a template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "app/resources/model_ids.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/archive.h"

namespace fs = std::filesystem;

namespace {

CString W(const fs::path& p) { return CString(p.wstring().c_str()); }

std::string PngPath(const std::string& name) {
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

constexpr COLORREF kBackground = RGB(30, 50, 90), kFrame = RGB(230, 230, 240), kSelect = RGB(250, 200, 40),
                   kAction = RGB(240, 60, 60);

COLORREF Colour(const CDIB& d, int x, int y) {
    BYTE b, g, r;
    d.GetPixel(x, d.GetHeight() - 1 - y, &b, &g, &r);
    return RGB(r, g, b);
}

class MenuPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = modeltest::FreshTestFolder("model_page_");
        manager_ = modeltest::FreshManager(&owner_);
    }
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!getenv("KEEP")) fs::remove_all(dir_);
    }
    CString Save(const char* name, const CDIB& picture) {
        const CString path = W(dir_ / name);
        EXPECT_TRUE(picture.SaveBMP24(path)) << name;
        return path;
    }
    // The looks of a template: background, a 120 × 80 frame with a 4-pixel border around the
    // picture, the highlight's mask over the outer 3 pixels, colours, the caption style and a
    // grid of positions for every count of buttons.
    void Dress(CDVDMenu* menu) {
        CDIB bg, frame, frameMask, shape, select, hole, inner, ring;
        bg.CreateFilled(640, 480, kBackground);
        frame.CreateFilled(120, 80, kFrame);
        frameMask.CreateFilled(120, 80, 0x00FFFFFF);
        hole.Create(112, 72);
        frameMask.Paste(&hole, nullptr, 4, 4);
        shape.Create(120, 80);
        inner.CreateFilled(112, 72, 0x00FFFFFF);
        shape.Paste(&inner, nullptr, 4, 4);
        select.CreateFilled(120, 80, 0x00FFFFFF);
        ring.Create(114, 74);
        select.Paste(&ring, nullptr, 3, 3);
        ASSERT_EQ(menu->SetBackgroundImageAllPages(Save("bg.bmp", bg)), 1);
        ASSERT_EQ(menu->SetFrameImagesAllPages(Save("shape.bmp", shape), Save("frame.bmp", frame),
                                               Save("framemask.bmp", frameMask)),
                  1);
        const CString selectMask = Save("select.bmp", select);
        ASSERT_EQ(menu->SetSelectColorAllPages(kSelect, selectMask), 1);
        ASSERT_EQ(menu->SetActionColorAllPages(kAction, selectMask), 1);
        for (int row = 0; row < 6; ++row)
            for (int i = 0; i <= row; ++i)
                menu->SetButtonPositionsAllPages(90 + (i % 3) * 170, 120 + (i / 3) * 160, i, row);
        menu->ApplyButtonRectAllPages(4, 4, 116, 76);
        LOGFONTW font{};
        font.lfHeight = -18;
        font.lfWeight = 700;
        wcscpy(font.lfFaceName, L"Arial");
        menu->ApplyTextAttributesChain(font, FALSE);
        menu->ApplyTextColorChain(RGB(255, 255, 255), FALSE);
        menu->ApplyButtonStyleAllPages(60, 88, 3);
        font.lfHeight = -36;
        menu->SetTextAllPages(0, L"Summer Holiday", FALSE, 0);
        menu->SetTextAttributesAllPages(0, font, FALSE);
        menu->SetTextColorAllPages(0, RGB(255, 240, 160), FALSE);
        menu->SetTextShadowAllPages(0, 1, FALSE);
        menu->SetTextPositionAllPages(0, 320, 40, 3);
    }
    CDVDMenu* AddMenu(CDVDMenu* parent, const wchar_t* name) {
        CDVDMenu* sub = parent->AddSubMenu();
        EXPECT_NE(sub, nullptr);
        if (sub) sub->SetName(name, TRUE, 1);
        return sub;
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
};

TEST_F(MenuPageTest, SecretKeysOfANewProjectComeFromTheSettings) {
    EXPECT_EQ(CProjectSettings().secretKeys, CString(L"8822"));
    struct Case {
        const wchar_t* setting;
        const wchar_t* keys;
    } cases[] = {
        {L"8822", L"8822"}, {L"4646", L"4646"}, {L"2", L"2"}, {L"8888888888888888", L"8888888888888888"},
        // Unusable settings give the default: no keys, a key that is no arrow, too many keys.
        {L"", L"8822"}, {L"8x22", L"8822"}, {L"88888888888888882", L"8822"},
    };
    for (const Case& c : cases) {
        CProjectSettings settings = manager_->GetSettings();
        settings.secretKeys = c.setting;
        manager_->SetSettings(settings);  // as the program reads them for a new project
        manager_->NewProject();
        CString keys;
        for (int i = 0; i < manager_->GetSecretKeyLength(); ++i) keys += static_cast<wchar_t>(manager_->GetSecretCommand()[i]);
        EXPECT_EQ(keys, CString(c.keys)) << c.setting;
        EXPECT_FALSE(manager_->IsModified()) << c.setting;
    }
}

TEST_F(MenuPageTest, MovingSelectingAndHitTestingButtons) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    Dress(root);
    CDVDMenu* a = AddMenu(root, L"A");
    CDVDMenu* b = AddMenu(root, L"B");
    CDVDMenu* c = AddMenu(root, L"C");
    // Moves keep the list, the indexes and the positions of the layout for three buttons.
    ASSERT_EQ(root->MoveButton(a, 2), 1);
    EXPECT_EQ(root->GetButton(0), b);
    EXPECT_EQ(root->GetButton(2), a);
    EXPECT_EQ(a->GetIndex(), 2);
    EXPECT_EQ(a->m_x, 90 + 2 * 170);
    EXPECT_EQ(b->m_pNext, c);
    EXPECT_EQ(c->m_pNext, a);
    for (int bad : {-1, 3}) EXPECT_EQ(root->MoveButton(a, bad), 0) << bad;
    EXPECT_EQ(root->MoveButton(nullptr, 0), 0);
    EXPECT_EQ(root->GetButton(2), a);

    // Hit tests in canvas coordinates.
    struct Hit {
        POINT p;
        CDVDButton* button;
    } hits[] = {{{90, 120}, b}, {{90 + 119, 120 + 79}, b}, {{90 + 120, 120}, nullptr}, {{260 + 60, 160}, c},
                {{10, 10}, nullptr}};
    for (const Hit& h : hits) EXPECT_EQ(root->HitTestButton(h.p), h.button) << h.p.x << "," << h.p.y;
    EXPECT_EQ(root->HitTestObject(POINT{580, 220}), nullptr);  // no next page yet
    for (int i = 0; i < 4; ++i) AddMenu(root, L"More");
    ASSERT_NE(root->GetNextPage(), nullptr);
    CDVDObject* next = root->GetObject(4);
    EXPECT_EQ(root->HitTestObject(POINT{580, 220}), next);
    EXPECT_EQ(root->GetNextPage()->HitTestObject(POINT{45, 220}), root->GetNextPage()->GetObject(3));
    root->BuildPageImage();  // lays the caption out
    const RECT title = root->GetText(0)->GetRect();
    ASSERT_LT(title.left, title.right);
    const POINT inTitle{(title.left + title.right) / 2, (title.top + title.bottom) / 2};
    EXPECT_EQ(root->HitTestText(inTitle), root->GetText(0));
    EXPECT_EQ(root->HitTestTextIndex(inTitle), 0);
    EXPECT_EQ(root->HitTestText(POINT{5, 470}), nullptr);
    EXPECT_EQ(root->HitTestTextIndex(POINT{5, 470}), 4);
    // A root has no navigation object of its own; a sub-menu's first is its return mark.
    EXPECT_EQ(root->GetFirstNavigationObject(), nullptr);
    EXPECT_EQ(a->GetFirstNavigationObject(), a->m_pObjects[1]);

    // Selection: a button is the default and no object; an object clears the default.
    root->SelectItem(c);
    EXPECT_EQ(root->GetDefaultButton(), c);
    EXPECT_EQ(root->GetSelectedObject(), nullptr);
    root->SelectItem(next);
    EXPECT_EQ(root->GetDefaultButton(), nullptr);
    EXPECT_EQ(root->GetSelectedObject(), next);
    root->SelectItem(b);
    EXPECT_EQ(root->GetSelectedObject(), nullptr);
    root->SelectItem(nullptr);
    EXPECT_EQ(root->GetDefaultButton(), nullptr);
    root->SelectButton(a);
    EXPECT_EQ(root->GetSelectedButton(), a);
    EXPECT_FALSE(root->IsPageSelected());
    root->SelectButton(nullptr);
    EXPECT_EQ(root->GetSelectedButton(), nullptr);
    EXPECT_TRUE(root->IsPageSelected());
    root->DeselectButton();
    EXPECT_FALSE(root->IsPageSelected());
}

TEST_F(MenuPageTest, AllPagesSettersReachEveryPage) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    Dress(root);
    for (int i = 0; i < 8; ++i) AddMenu(root, L"M");
    CDVDMenu* second = root->GetNextPage();
    ASSERT_NE(second, nullptr);
    // Continuation pages start as copies of the page they grew from.
    EXPECT_EQ(second->m_selectColour, kSelect);
    EXPECT_EQ(second->GetText(0)->m_strText, CString(L"Summer Holiday"));
    EXPECT_EQ(second->GetButton(1)->m_x, 90 + 170);  // the layout for two buttons
    EXPECT_EQ(second->GetButton(1)->GetPictureRect().right, 116);
    // Called on any page, the all-pages forms change every page.
    second->SetBGMAllPages(L"/music/theme.wav");
    second->SetBGMEnabledAllPages(TRUE);
    second->SetBGMLengthAllPages(25);
    second->SetTemplateAllPages(4, 2);
    second->SetMovieMenuAllPages(1);
    second->SetTextAllPages(0, L"Winter", FALSE, 7);
    second->ApplyTextColorChain(RGB(1, 2, 3), FALSE);
    second->MoveObjectAllPages(1, 20, 400);
    second->SetButtonPositionsAllPages(11, 22, 0, 1);
    for (CDVDMenu* p : {static_cast<CDVDMenu*>(root), second}) {
        EXPECT_TRUE(p->HasBGM());
        EXPECT_EQ(p->m_nMusicPlayLength, 25);
        EXPECT_EQ(p->m_nTemplate, 4);
        EXPECT_EQ(p->m_nPattern, 2);
        EXPECT_EQ(p->m_nMovieMenu, 1);
        EXPECT_EQ(p->GetText(0)->m_strText, CString(L"Winter"));
        EXPECT_EQ(p->m_textValues[0], 7);
        EXPECT_EQ(p->GetButton(0)->GetCaption()->m_colour, RGB(1, 2, 3));
        EXPECT_EQ(p->GetTitleTextInfo().colour, RGB(1, 2, 3));
        EXPECT_EQ(p->m_positions[1][0].x, 11);
    }
    EXPECT_EQ(second->GetButton(0)->m_x, 11);  // two buttons: the changed row applies
    EXPECT_EQ(root->GetButton(0)->m_x, 90);    // six buttons: another row
    // Arrow pictures from files fail as a whole when one is missing.
    EXPECT_EQ(root->SetArrowImagesAllPages(4, W(dir_ / "frame.bmp"), W(dir_ / "missing.bmp"), W(dir_ / "select.bmp")),
              0);
    EXPECT_EQ(root->SetArrowImagesAllPages(4, W(dir_ / "frame.bmp"), W(dir_ / "framemask.bmp"),
                                           W(dir_ / "select.bmp")),
              1);
    EXPECT_EQ(root->GetObject(4)->m_picture.GetWidth(), 120);
    EXPECT_EQ(root->SetObjectImagesAllPages(4, 15598, 15597, 15601), 1);
    EXPECT_EQ(root->GetObject(4)->m_picture.GetWidth(), 28);
    EXPECT_EQ(root->SetBackgroundImageAllPages(W(dir_ / "missing.bmp")), 0);
    EXPECT_TRUE(root->m_strBackgroundPath.IsEmpty());
}

TEST_F(MenuPageTest, RenderedPagesByPixelsAndPictures) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    Dress(root);
    const wchar_t* names[] = {L"Beach", L"Mountains", L"City", L"Friends", L"Food", L"Sunset", L"Extras"};
    for (const wchar_t* name : names) AddMenu(root, name);
    CDVDMenu* second = root->GetNextPage();
    ASSERT_NE(second, nullptr);
    root->SelectItem(root->GetButton(1));  // the default button shows its highlight

    // No picture without a background.
    CDVDCommonMenu bare;
    bare.Create(nullptr, 0, 0);
    bare.BuildPageImage();
    EXPECT_FALSE(bare.m_picture.IsValid());

    root->BuildPageImage();
    second->BuildPageImage();
    const CDIB& one = root->m_picture;
    const CDIB& two = second->m_picture;
    ASSERT_EQ(one.GetWidth(), 640);
    ASSERT_EQ(one.GetHeight(), 480);
    EXPECT_EQ(Colour(one, 2, 470), kBackground);
    EXPECT_EQ(Colour(one, 90 + 3, 120 + 30), kFrame) << "a button's frame";
    // Inside the frame: the sub-menu's own picture (resource 15007, a blue card).
    const COLORREF inside = Colour(one, 90 + 30, 120 + 30);
    EXPECT_NE(inside, kBackground);
    EXPECT_GT(GetBValue(inside), GetRValue(inside)) << std::hex << inside;
    EXPECT_EQ(Colour(one, 260 + 1, 120 + 1), kSelect) << "the default button's highlight";
    EXPECT_EQ(Colour(one, 90 + 1, 120 + 1), kFrame) << "no highlight on the others";
    EXPECT_NE(Colour(one, 572 + 8, 211 + 20), kBackground) << "the next-page arrow";
    EXPECT_EQ(Colour(one, 40 + 8, 211 + 20), kBackground) << "no previous-page arrow on the first page";
    EXPECT_NE(Colour(two, 40 + 20, 211 + 20), kBackground) << "the previous-page arrow";
    EXPECT_EQ(Colour(two, 572 + 8, 211 + 20), kBackground);
    // Caption and button texts are drawn in their colours.
    auto count = [](const CDIB& d, RECT r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += Colour(d, x, y) == c;
        return n;
    };
    EXPECT_GT(count(one, root->GetText(0)->GetRect(), RGB(255, 240, 160)), 100);
    EXPECT_GT(count(one, RECT{90, 200, 210, 240}, RGB(255, 255, 255)), 20) << "the first button's caption";

    // The page itself as the selection: a light blue 4-pixel frame.
    root->SelectButton(nullptr);
    root->BuildPageImage();
    EXPECT_EQ(Colour(one, 0, 0), RGB(109, 207, 246));
    EXPECT_EQ(Colour(one, 639, 240), RGB(109, 207, 246));
    EXPECT_EQ(Colour(one, 3, 479), RGB(109, 207, 246));
    EXPECT_EQ(Colour(one, 4, 240), kBackground);
    root->DeselectButton();

    // Pictures for a person to look at: both pages drawn as the editor draws them.
    for (auto [page, name] : {std::pair<CDVDMenu*, const char*>{root, "menu_page_1.png"}, {second, "menu_page_2.png"}}) {
        auto surface = std::make_shared<plat::gui::Surface>();
        surface->width = 640;
        surface->height = 480;
        surface->pixels.assign(640 * 480, 0);
        HDC dc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
        page->DrawPage(dc);
        ::DeleteDC(dc);
        EXPECT_TRUE(plat::gui::SavePng(*surface, PngPath(name))) << name;
    }
    root->FreePageImage();
    EXPECT_FALSE(root->m_picture.IsValid());
}

TEST_F(MenuPageTest, DrawPageWithTheSafeArea) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    Dress(root);
    AddMenu(root, L"One");
    auto draw = [&](BOOL safeArea) {
        manager_->m_bShowSafeArea = safeArea;
        auto surface = std::make_shared<plat::gui::Surface>();
        surface->width = 660;
        surface->height = 500;
        surface->pixels.assign(660 * 500, 0x00123456);
        HDC dc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
        root->DrawPage(dc);
        ::DeleteDC(dc);
        return surface;
    };
    const auto plain = draw(FALSE);
    const auto safe = draw(TRUE);
    auto at = [](const std::shared_ptr<plat::gui::Surface>& s, int x, int y) {
        return s->pixels[static_cast<size_t>(y) * s->width + x] & 0x00FFFFFF;
    };
    EXPECT_EQ(at(plain, 10, 470), 0x1E325Au) << "the page stretched onto the device context";
    EXPECT_EQ(at(plain, 650, 490), 0x123456u) << "nothing drawn outside 640 x 480";
    for (POINT p : {POINT{40, 40}, POINT{599, 200}, POINT{300, 439}, POINT{40, 300}})
        EXPECT_EQ(at(safe, p.x, p.y), at(plain, p.x, p.y) ^ 0xFFFFFFu) << p.x << "," << p.y;
    EXPECT_EQ(at(safe, 41, 41), at(plain, 41, 41));
    // With the return targets resolved (a preview) the area is not drawn.
    manager_->GetFirstMenu();
    const auto preview = draw(TRUE);
    EXPECT_EQ(at(preview, 40, 40), at(plain, 40, 40));
    manager_->ResetReturnTargets();
    EXPECT_TRUE(plat::gui::SavePng(*safe, PngPath("menu_page_safe_area.png")));
}

// A movie title whose own media are not this test's business.
struct StubTitle : CDVDChapterMenu {
    int BuildMedia(const CString&, IMediaProgress*) override { return 1; }
};

// A movie title standing on `page` (kind 4).
CDVDChapterMenu* AddTitle(CDVDMenu* page) {
    auto* title = new StubTitle;
    title->Create(page, page->GetButtonCount(), 0);
    EXPECT_EQ(page->InsertButton(title, page->GetButtonCount()), 1);
    return title;
}

TEST_F(MenuPageTest, MovieMenuEstimates) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    CDVDChapterMenu* title = AddTitle(root);
    const LONGLONG titleSize = title->GetEstimatedSize();
    EXPECT_EQ(root->IsMovieMenuPage(), 0);
    EXPECT_EQ(root->HasContent(), 0);
    EXPECT_EQ(root->GetEstimatedSize(), 210944 + titleSize) << "a still page";
    root->SetMovieMenuAllPages(1);
    ASSERT_EQ(root->IsMovieMenuPage(), 1);
    EXPECT_EQ(root->HasContent(), 1);
    struct Case {
        int quality;
        LONGLONG musicSeconds;  // 0: no music
        int playLength;
        LONGLONG page;
    } cases[] = {
        {1, 0, 0, 7642386},  {4, 0, 0, 7642386},    {0, 0, 0, 10187118},
        {7, 0, 0, 2552923},  {1, 30, 12, 11534665}, {1, 8, 20, 7692507},  // the override only when shorter
        {2, 8, 0, 5656722},
    };
    for (const Case& c : cases) {
        manager_->m_nVideoQuality = c.quality;
        root->SetBGMEnabledAllPages(c.musicSeconds > 0);
        root->SetBGMAllPages(c.musicSeconds > 0 ? L"/music/song.wav" : L"");
        root->m_musicDuration = c.musicSeconds * 10000000 + 5000000;
        root->SetBGMLengthAllPages(c.playLength);
        EXPECT_EQ(root->GetEstimatedSize(), c.page + titleSize) << c.quality << " " << c.musicSeconds;
    }
    root->m_bPresent = 0;
    EXPECT_EQ(root->GetEstimatedSize(), 0);
    // A still page has content of its own only with music cut to a play length.
    root->m_bPresent = 1;
    root->SetMovieMenuAllPages(0);
    root->SetBGMEnabledAllPages(TRUE);
    root->SetBGMAllPages(L"/music/song.wav");
    root->SetBGMLengthAllPages(0);
    EXPECT_EQ(root->HasContent(), 0);
    root->SetBGMLengthAllPages(15);
    EXPECT_EQ(root->HasContent(), 1);
}

// Records the build's requests of the encoder and of the writer dialog.
struct Recorder : IMenuEncoder, IMediaProgress {
    std::vector<std::wstring> calls;
    int movieResult = 1;
    void Add(const std::wstring& s) { calls.push_back(s); }
    int EncodeStill(const CString&, const CString& video, IMediaProgress*) override {
        const std::wstring path = video.GetString();
        Add(L"still " + path.substr(path.find_last_of(L"\\/") + 1));
        return 1;
    }
    int EncodeAudio(CDVDMenu*, const CString& audio, int mpeg, IMediaProgress*) override {
        Add(L"audio " + std::wstring(audio.GetString()).substr(audio.GetLength() - 11) + (mpeg ? L" mpeg" : L" pcm"));
        return 1;
    }
    int EncodeMenuVideo(CDVDMenu* page, const CString& video, IMediaProgress*) override {
        // The page is rendered for the moving menu's background.
        Add(L"movie " + std::wstring(video.GetString()).substr(video.GetLength() - 10) +
            (page->m_picture.IsValid() ? L" rendered" : L" blank"));
        return movieResult;
    }
    void SetStatusText(const CString& t) override { Add(L"status " + std::wstring(t.GetString())); }
    void SetSubStatusText(const CString& t) override { Add(L"sub " + std::wstring(t.GetString())); }
    BOOL SetSubProgress(int percent) override {
        Add(L"progress " + std::to_wstring(percent));
        return TRUE;
    }
};

TEST_F(MenuPageTest, MovieMenuMediaThroughTheEncoder) {
    Recorder rec;
    CDVDMenu::s_pEncoder = &rec;
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    Dress(root);
    CDVDMenu* sub = AddMenu(root, L"Still");
    AddTitle(sub);  // a still page: its movie-menu switch is off
    AddTitle(root);
    root->SetMovieMenuAllPages(1);
    root->SetBGMAllPages(L"/music/song.wav");
    root->SetBGMEnabledAllPages(TRUE);
    root->SelectItem(root->GetButton(1));
    manager_->Validate(0);
    const CString work = W(dir_) + L"\\";
    ASSERT_EQ(root->BuildMedia(work, &rec), 1) << [&] {
        std::string all;
        for (const auto& c : rec.calls) all += std::string(c.begin(), c.end()) + "\n";
        return all;
    }();
    const std::wstring sub0 = ModelText(IDS_MODEL_OVERALL_PROGRESS).GetString();
    ASSERT_FALSE(sub0.empty());
    const std::vector<std::wstring> expected = {
        L"sub " + sub0,
        L"progress " + std::to_wstring(50 / CDVDItemManager::ItemNumberCounter),
        L"status " + std::wstring(ModelText(IDS_MODEL_CONVERTING_VIDEO).GetString()),
        L"movie MENU01.m2v rendered",
        L"status " + std::wstring(ModelText(IDS_MODEL_CONVERTING_AUDIO).GetString()),
        L"audio AUDIO01.pcm pcm",
        L"sub " + sub0,
        L"progress " + std::to_wstring(2 * 50 / CDVDItemManager::ItemNumberCounter),
        L"status " + std::wstring(ModelText(IDS_MODEL_CONVERTING_STILL).GetString()),
        L"still MENU02.m2v",
    };
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(root->m_strVideoFile, W(dir_) + L"\\MENU01.m2v");
    EXPECT_EQ(root->m_strAudioFile, W(dir_) + L"\\AUDIO01.pcm");
    EXPECT_EQ(root->GetDefaultButton(), root->GetButton(1)) << "the default button comes back";
    // A failed menu video fails the build.
    rec.movieResult = 0;
    EXPECT_EQ(root->BuildMedia(work, &rec), 0);
    CDVDMenu::s_pEncoder = nullptr;
}

struct ProgressLog {
    std::vector<std::pair<std::wstring, int>> calls;
    static BOOL Callback(LPCWSTR text, int percent, void* context) {
        static_cast<ProgressLog*>(context)->calls.emplace_back(text, percent);
        return TRUE;
    }
};

TEST_F(MenuPageTest, ProgressTextsOfSavingAndLoading) {
    manager_->m_strProjectFolder = W(dir_);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    for (int i = 0; i < 7; ++i) AddMenu(root, L"P");
    const std::wstring saving = ModelText(IDS_MODEL_SAVING_MENU).GetString(),
                       loading = ModelText(IDS_MODEL_LOADING_MENU).GetString(),
                       secret = ModelText(IDS_MODEL_LOADING_SECRET_MENU).GetString();
    ASSERT_FALSE(saving.empty());
    ASSERT_NE(loading, secret);
    ProgressLog save;
    const CString file = W(dir_ / "p.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, &ProgressLog::Callback, &save), 1);
    ASSERT_EQ(save.calls.size(), 9u);  // two root pages and seven sub-menus
    for (const auto& [text, percent] : save.calls) {
        EXPECT_EQ(text, saving);
        EXPECT_GE(percent, 0);
        EXPECT_LT(percent, 100);
    }
    ProgressLog load;
    ASSERT_EQ(manager_->OpenProjectFile(file, &ProgressLog::Callback, &load), 1);
    ASSERT_EQ(load.calls.size(), 9u);
    for (const auto& call : load.calls) EXPECT_EQ(call.first, loading);
    EXPECT_EQ(load.calls.back().second, 100);

    // Pages of the secret tree report their own text.
    CDVDDummyRootCommonMenu secretRoot;
    secretRoot.Create(nullptr, 0, 0);
    AddMenu(&secretRoot, L"S");
    CDVDItemManager::MenuCounter = CDVDItemManager::ItemNumberCounter = 0;
    secretRoot.AssignMenuNumbers(0);
    {
        CFile out(W(dir_ / "s.bin"), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&out, CArchive::store);
        ASSERT_EQ(secretRoot.Store(ar, W(dir_), nullptr, nullptr), 1);
    }
    CDVDDummyRootCommonMenu loaded;
    loaded.Create(nullptr, 0, 0);
    CFile in(W(dir_ / "s.bin"), CFile::modeRead);
    CArchive ar(&in, CArchive::load);
    LONG kind = -1;
    ar >> kind;
    ProgressLog hidden;
    CDVDItemManager::MediaProgressCounter = 0;
    ASSERT_EQ(loaded.Load(ar, W(dir_), &ProgressLog::Callback, &hidden, 9), 1);
    ASSERT_EQ(hidden.calls.size(), 2u);
    for (const auto& call : hidden.calls) EXPECT_EQ(call.first, secret);
}

// The one message the owner was told since `from`: the program's box with OK and the text of
// string `id`.
void ExpectOneProgramMessage(const modeltest::RecordingOwner& owner, size_t from, UINT id) {
    std::vector<modeltest::OwnerEvent> messages;
    for (size_t i = from; i < owner.events.size(); ++i)
        if (owner.events[i].kind == modeltest::OwnerEvent::MESSAGE) messages.push_back(owner.events[i]);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, std::wstring(ModelString(id).GetString()));
    EXPECT_FALSE(messages[0].text.empty());
    EXPECT_EQ(messages[0].value, 0);  // OK
    EXPECT_EQ(messages[0].box, MODEL_MESSAGE_PROGRAM);
}

TEST_F(MenuPageTest, SecretTitleMessages) {
    manager_->m_strProjectFolder = W(dir_);
    // A secret root record holding three buttons keeps one and says so.
    {
        CDVDCommonMenu plain;
        plain.Create(nullptr, 0, 0);
        for (int i = 0; i < 3; ++i) AddMenu(&plain, L"R");
        CDVDItemManager::MenuCounter = CDVDItemManager::ItemNumberCounter = 0;
        plain.AssignMenuNumbers(0);
        CFile out(W(dir_ / "r.bin"), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&out, CArchive::store);
        ASSERT_EQ(plain.Store(ar, W(dir_), nullptr, nullptr), 1);
    }
    CDVDDummyRootCommonMenu root;
    root.Create(nullptr, 0, 0);
    {
        CFile in(W(dir_ / "r.bin"), CFile::modeRead);
        CArchive ar(&in, CArchive::load);
        LONG kind = -1;
        ar >> kind;
        const size_t before = owner_.events.size();
        EXPECT_EQ(root.Load(ar, W(dir_), nullptr, nullptr, 9), 1);
        ExpectOneProgramMessage(owner_, before, IDS_MODEL_SECRET_EXTRA_BUTTONS);
    }
    EXPECT_EQ(root.GetButtonCount(), 1);

    // A secret title's project without any title is refused with its message.
    const CString empty = W(dir_ / "empty.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(empty, nullptr, nullptr), 1);
    manager_->SetSecretTitle(TRUE);
    const size_t before = owner_.events.size();
    EXPECT_EQ(manager_->LoadSecretTitleProject(empty, nullptr, nullptr), 0);
    ExpectOneProgramMessage(owner_, before, IDS_MODEL_SECRET_NO_TITLE);
    EXPECT_EQ(manager_->GetSecretRoot(), nullptr);
}

}  // namespace

namespace {

// A button that notes the MPEG-audio switch it is given.
struct AudioButton : CDVDButton {
    int mpeg = -1;
    void SetUseMpegAudio(int use) override { mpeg = use; }
};

TEST_F(MenuPageTest, OwnerAsksForATemplateAndTheAudioSwitchReachesEveryPage) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    // A page without a background draws nothing and asks its owner for a template.
    auto surface = std::make_shared<plat::gui::Surface>();
    surface->width = 640;
    surface->height = 480;
    surface->pixels.assign(640 * 480, 0x00ABCDEF);
    HDC dc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
    owner_.events.clear();
    root->DrawPage(dc);
    const auto asks = owner_.Of(modeltest::OwnerEvent::TEMPLATE_WANTED);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].page, static_cast<CDVDMenu*>(root));
    EXPECT_EQ(surface->pixels[1000] & 0x00FFFFFF, 0x00ABCDEFu);
    Dress(root);
    root->DrawPage(dc);
    EXPECT_EQ(owner_.Of(modeltest::OwnerEvent::TEMPLATE_WANTED).size(), 1u);
    ::DeleteDC(dc);

    // Nothing to build without a title, the opening movie asked for or not.
    for (int opening : {0, 1}) EXPECT_EQ(manager_->ValidateWithSecret(1, opening), 3) << opening;

    // The project's MPEG-audio switch reaches the buttons of every page of the title root.
    std::vector<AudioButton*> buttons;
    for (int i = 0; i < 8; ++i) {
        auto* b = new AudioButton;
        b->Create(root, i, 0);
        b->SetKind(DVDITEM_SLIDE);
        ASSERT_EQ(root->InsertButton(b, root->GetButtonCount()), 1);
        buttons.push_back(b);
    }
    ASSERT_NE(root->GetNextPage(), nullptr);
    manager_->SetUseMpegAudio(TRUE);
    for (AudioButton* b : buttons) EXPECT_EQ(b->mpeg, 1);
    EXPECT_TRUE(manager_->GetUseMpegAudio());
    for (int opening : {0, 1}) EXPECT_EQ(manager_->ValidateWithSecret(1, opening), 0) << opening;
}

}  // namespace
