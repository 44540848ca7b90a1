// The movie item panel beside the movie editing mode: its picture, its two source labels and
// the keys it passes to the editor.
#include "app/model/chapter_menu.h"
#include "app/movie/editor/movie_item_dlg.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/pictures/dib/dib.h"

namespace {

using namespace movieedit_test;
namespace gt = plat::gui::test;

// The editor's place for the panel (and the main window's, above it): it records the keys
// the panel passes on and the caption presses that would drag the window.
class CKeyHostWnd : public CWnd {
public:
    // The rectangle is in the parent's client coordinates. CreateEx wants a width and a height, so
    // the right and bottom edges are turned into differences first.
    BOOL CreateChild(CWnd* parent, const RECT& rect)
    {
        LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"editor", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent->m_hWnd, nullptr);
    }
    struct Key {
        UINT message;
        WPARAM key;
    };
    // Nothing in these tests clears this list, so it holds the key messages since SetUp in order
    // of arrival.
    std::vector<Key> keys;
    std::vector<std::pair<WPARAM, LPARAM>> captionPresses;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN || message == WM_KEYUP) keys.push_back({message, wParam});
        // The caption press is recorded and swallowed, because the default handling of a press
        // with HTCAPTION starts a modal move loop that would hold up the test. Key messages, by
        // contrast, are recorded and still passed on.
        if (message == WM_NCLBUTTONDOWN) {
            captionPresses.emplace_back(wParam, lParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class MovieItemDialogTest : public MovieEditTest {
protected:
    // The windows are nested as root_, main_, editor_, dialog_, so the panel finds the editor as
    // its parent and the main window as its grandparent. Each step needs the handle made by the
    // one before, hence the fatal assertions.
    void SetUp() override
    {
        MovieEditTest::SetUp();
        ASSERT_TRUE(main_.CreateChild(&root_, RECT{0, 0, 990, 700}));
        ASSERT_TRUE(editor_.CreateChild(&main_, RECT{0, 0, 990, 700}));
        ASSERT_TRUE(dialog_.Create(&editor_));
        dialog_.MoveWindow(730, 68, 274, 558);
        dialog_.ShowWindow(SW_SHOW);
        Pump();
    }
    // The innermost window goes first and the fixture's own windows last. The handles are tested
    // because SetUp may have stopped at a failed assertion before all three windows existed.
    void TearDown() override
    {
        if (dialog_.m_hWnd) dialog_.DestroyWindow();
        if (editor_.m_hWnd) editor_.DestroyWindow();
        if (main_.m_hWnd) main_.DestroyWindow();
        MovieEditTest::TearDown();
    }
    // The point is in the panel's client coordinates and the result reads as 0xRRGGBB: RGB(200,
    // 30, 30) is expected as 0xC81E1E. A COLORREF has red in the low byte, so it can't be compared
    // directly.
    uint32_t Pixel(int x, int y) const { return gt::ClientPixel(dialog_.m_hWnd, x, y); }

    CKeyHostWnd main_;   // the main window's place, two parents above the panel
    CKeyHostWnd editor_;
    CMovieItemDialog dialog_;
};

TEST_F(MovieItemDialogTest, ControlsStandWhereThePanelPutsThem)
{
    const struct {
        int id;
        // Left, top, right and bottom in the panel's client coordinates. A text of 0 means that
        // the control's caption is not checked.
        RECT place;
        UINT text;
    } controls[] = {
        {10542, {13, 13, 261, 33}, 31467}, {10543, {32, 47, 244, 206}, 0},  {10550, {13, 227, 261, 247}, 31586},
        {10548, {22, 257, 222, 277}, 31584}, {10549, {22, 274, 222, 294}, 31585},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        CWnd* control = dialog_.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr);
        CRect rect;
        control->GetWindowRect(&rect);
        // GetWindowRect answers in screen coordinates, so the rectangle is moved into the panel's
        // before it is compared.
        dialog_.ScreenToClient(&rect);
        EXPECT_EQ(rect, CRect(c.place));
        EXPECT_TRUE(control->IsWindowVisible());
        if (c.text) {
            CString text;
            control->GetWindowText(text);
            EXPECT_EQ(std::wstring(text.GetString()), Text(c.text));
        }
    }
}

TEST_F(MovieItemDialogTest, NoPictureKeepsTheShownOne)
{
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(160, 120, RGB(200, 30, 30)));
    EXPECT_EQ(dialog_.SetPicture(&picture), 1);
    // The handle is kept so that the checks below can tell the same bitmap from a new one of equal
    // colour.
    const HBITMAP shown = dialog_.m_picture.GetPicture();
    ASSERT_NE(shown, nullptr);
    Pump();
    // The middle of the picture's place: from 32 to 244 across gives 138, from 47 to 206 down
    // gives 126.
    EXPECT_EQ(Pixel(138, 126), 0xC81E1Eu);

    // A null pointer and a CDIB without an image are both answered with 0, and neither clears what
    // is shown.
    EXPECT_EQ(dialog_.SetPicture(nullptr), 0);
    CDIB empty;
    EXPECT_EQ(dialog_.SetPicture(&empty), 0);
    EXPECT_EQ(dialog_.m_picture.GetPicture(), shown);
    Pump();
    EXPECT_EQ(Pixel(138, 126), 0xC81E1Eu);

    // A file that cannot be read leaves the picture empty.
    dialog_.SetPictureFile(W(dir_ / "missing.bmp"));
    EXPECT_EQ(dialog_.m_picture.GetPicture(), nullptr);
}

TEST_F(MovieItemDialogTest, PictureFileIsShown)
{
    CDIB picture;
    // 212 by 159 is exactly the size of the picture's place, 244 - 32 by 206 - 47.
    ASSERT_TRUE(picture.CreateFilled(212, 159, RGB(20, 160, 60)));
    ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "item.bmp")));
    dialog_.SetPictureFile(W(dir_ / "item.bmp"));
    ASSERT_NE(dialog_.m_picture.GetPicture(), nullptr);
    Pump();
    EXPECT_EQ(Pixel(138, 126), 0x14A03Cu);
}

TEST_F(MovieItemDialogTest, LabelsAreGreyedNeverHidden)
{
    const struct {
        // All four combinations are tried, so a label that followed the other one would be
        // noticed.
        BOOL compliant, reencode;
    } states[] = {{TRUE, FALSE}, {FALSE, TRUE}, {FALSE, FALSE}, {TRUE, TRUE}};
    for (const auto& s : states) {
        dialog_.EnableCompliantLabel(s.compliant);
        dialog_.EnableReencodeLabel(s.reencode);
        EXPECT_EQ(dialog_.m_stcCompliant.IsWindowEnabled(), s.compliant);
        EXPECT_EQ(dialog_.m_stcReencode.IsWindowEnabled(), s.reencode);
        EXPECT_TRUE(dialog_.m_stcCompliant.IsWindowVisible());
        EXPECT_TRUE(dialog_.m_stcReencode.IsWindowVisible());
    }
}

TEST_F(MovieItemDialogTest, ArrowsGoToTheEditorAndEnterEscapeSpaceDoNothing)
{
    // Keys as the program's loop hands them to the panel (its PreTranslateMessage first).
    auto key = [&](UINT message, UINT vk) {
        // Posted rather than sent: a sent message goes straight to the window procedure and would
        // bypass PreTranslateMessage.
        dialog_.PostMessage(message, vk, 1);
        Pump();
    };
    for (UINT vk : {static_cast<UINT>(VK_RETURN), static_cast<UINT>(VK_ESCAPE), static_cast<UINT>(VK_SPACE),
                    static_cast<UINT>('A'), static_cast<UINT>(VK_UP)}) {
        key(WM_KEYDOWN, vk);
        key(WM_KEYUP, vk);
    }
    // Ten messages have gone by, the Up key's among them, so of the arrows tried here only Left
    // and Right are passed on.
    EXPECT_TRUE(editor_.keys.empty());
    EXPECT_TRUE(dialog_.IsWindowVisible());
    MSG enter{};
    enter.hwnd = dialog_.m_hWnd;
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    // TRUE means that the message is used up and must not be dispatched.
    EXPECT_TRUE(dialog_.PreTranslateMessage(&enter));

    const CKeyHostWnd::Key want[] = {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}, {WM_KEYDOWN, VK_RIGHT},
                                     {WM_KEYUP, VK_RIGHT}};
    for (const auto& k : want) key(k.message, static_cast<UINT>(k.key));
    // Fatal, because the loop below indexes four entries.
    ASSERT_EQ(editor_.keys.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(editor_.keys[i].message, want[i].message) << i;
        EXPECT_EQ(editor_.keys[i].key, want[i].key) << i;
    }
}

TEST_F(MovieItemDialogTest, APressOnThePanelDragsTheMainWindow)
{
    // The first point lies below the labels, the second inside the picture's place, so a press on
    // the picture has to drag the window too.
    for (POINT at : {POINT{100, 400}, POINT{140, 120}}) {
        main_.captionPresses.clear();
        const POINT screen = viewtest::ToScreen(dialog_.m_hWnd, at.x, at.y);
        gt::Click(screen.x, screen.y);
        Pump();
        ASSERT_EQ(main_.captionPresses.size(), 1u) << at.x << "," << at.y;
        EXPECT_EQ(main_.captionPresses[0].first, static_cast<WPARAM>(HTCAPTION));
        // The position is expected relative to the panel, even for the press on the picture, and
        // not as the screen point given to Click.
        EXPECT_EQ(main_.captionPresses[0].second, MAKELPARAM(at.x, at.y));
        EXPECT_TRUE(editor_.captionPresses.empty());
    }
}

TEST_F(MovieItemDialogTest, PanelWithAMoviesItemImage)
{
    const fs::path movie = Movie("item.avi", 2);
    REQUIRE_MOVIE(movie);
    CDVDChapterMenu* title = AddTitle(movie);
    ASSERT_NE(title, nullptr);
    CDIB* picture = &title->GetFirstPage()->m_thumbnailDib;
    // The image is loaded from the movie only if adding the title has not already filled the
    // thumbnail.
    if (!picture->IsValid()) {
        ASSERT_TRUE(picture->LoadImageOrFrame(W(movie), 0.5));
    }
    EXPECT_EQ(dialog_.SetPicture(picture), 1);
    dialog_.EnableCompliantLabel(FALSE);
    dialog_.EnableReencodeLabel(TRUE);
    Pump();
    // The picture is the movie's frame, not the panel's white.
    EXPECT_NE(Pixel(138, 126), 0xFFFFFFu);
    viewtest::SavePng(dialog_.m_hWnd, "movie_item_dialog.png");
}

}  // namespace
