// The message box driven through real windows: its size from the text, the buttons of each
// set, and the answer given by Enter, Esc, the close button and each button.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "app/base/multi_util.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/tests/dialogs_test_support.h"
#include "app/resources/base_ids.h"
#include "app/resources/dialogs_ids.h"

using namespace dlgtest;

namespace {

struct BoxSeen {
    RECT window{};
    std::vector<int> visible;     // ids of the visible answer buttons, left to right
    std::vector<int> lefts;       // their x in the box
    int buttonTop = -1;
    CString text;
};

// Shows the box; when it is up, records what it shows, saves a PNG and runs `act` on it.
int RunBox(const wchar_t* text, UINT type, BoxSeen* seen, const std::function<void(HWND)>& act,
           const char* png = nullptr)
{
    plat::gui::RunWhenIdle([=] {
        HWND box = ::GetActiveWindow();
        if (seen) {
            seen->window = WindowRect(box);
            for (int id : {IDYES, IDOK, IDNO, IDCANCEL}) {
                HWND item = ::GetDlgItem(box, id);
                if (item && ::IsWindowVisible(item)) {
                    RECT r = ChildRect(box, id);
                    seen->visible.push_back(id);
                    seen->lefts.push_back(r.left);
                    seen->buttonTop = r.top;
                }
            }
        }
        if (png) SaveWindow(box, png);
        act(box);
    });
    return ShowMessageDlg(text, type);
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

class MessageBoxTest : public DialogTest {};

TEST_F(MessageBoxTest, ShortTextGivesTheDefaultBoxCentredOnTheMainWindow)
{
    BoxSeen seen;
    EXPECT_EQ(RunBox(L"保存しました。", 0, &seen, [](HWND) { Key(VK_RETURN); }, "message_short.png"), IDOK);
    EXPECT_EQ(Width(seen.window), 400);
    EXPECT_EQ(Height(seen.window), 160);
    EXPECT_EQ(seen.window.left, 112 + (800 - 400) / 2);
    EXPECT_EQ(seen.window.top, 84 + (600 - 160) / 2);
    ASSERT_EQ(seen.visible, std::vector<int>({IDOK}));
    EXPECT_EQ(seen.lefts[0], (400 - 95) / 2);
    EXPECT_EQ(seen.buttonTop, 108);
}

// The title strip names the program that asks, in white over the strip; it was left empty.
TEST_F(MessageBoxTest, TheTitleStripNamesTheProgram)
{
    int white = 0;
    RunBox(L"保存しました。", 0, nullptr, [&](HWND box) {
        ::UpdateWindow(box);
        for (int y = 2; y < 26; ++y)
            for (int x = 8; x < 300; ++x) {
                const uint32_t p = plat::gui::test::ClientPixel(box, x, y);
                white += ((p >> 16) & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0;
            }
        Key(VK_RETURN);
    }, "message_title.png");
    EXPECT_GT(white, 40) << "the program's name is drawn on the strip";
}

TEST_F(MessageBoxTest, LongLineWidensAndManyLinesHeightenTheBox)
{
    const wchar_t* wide = L"この行はとても長いので、メッセージボックスは既定の幅よりも広くなり、文字がはみ出すことはありません。";
    BoxSeen seen;
    RunBox(wide, 4, &seen, [](HWND) { Key(VK_ESCAPE); }, "message_wide.png");
    // The text's width plus 75, measured in the box's font.
    LOGFONTW lf{};
    HDC screen = ::GetDC(nullptr);
    {
        CFont font;
        font.CreatePointFont(90, L"ＭＳ Ｐゴシック");
        font.GetLogFont(&lf);
        lf.lfHeight = -12;
    }
    SIZE text{};
    ASSERT_TRUE(N_MultiUtil::MeasureText(text, screen, lf, wide));
    ::ReleaseDC(nullptr, screen);
    EXPECT_GT(Width(seen.window), 400);
    EXPECT_GE(Width(seen.window), text.cx + 75 - 2);
    EXPECT_LE(Width(seen.window), text.cx + 75 + 2);
    EXPECT_EQ(Height(seen.window), 160);
    // Two buttons centred as a pair.
    ASSERT_EQ(seen.visible, std::vector<int>({IDYES, IDNO}));
    EXPECT_EQ(seen.lefts[0], (Width(seen.window) - 210) / 2);
    EXPECT_EQ(seen.lefts[1], seen.lefts[0] + 115);

    // Eight lines do not fit above the button row: the box grows and the buttons move down
    // below the text.
    BoxSeen tall;
    RunBox(L"1行目\n2行目\n3行目\n4行目\n5行目\n6行目\n7行目\n8行目", 3, &tall, [](HWND) { Key(VK_ESCAPE); },
           "message_tall.png");
    EXPECT_GT(Height(tall.window), 160);
    EXPECT_EQ(Width(tall.window), 400);
    EXPECT_GT(tall.buttonTop, 108);
    EXPECT_EQ(Height(tall.window) - tall.buttonTop, 160 - 108);
    EXPECT_EQ(tall.window.top, 84 + (600 - Height(tall.window)) / 2);
}

// Every set with every way to answer it.
TEST_F(MessageBoxTest, EachSetAnswersEnterEscCloseAndEachButton)
{
    enum Act { kEnter, kEsc, kClose, kButton };
    struct Case {
        UINT type;
        std::vector<int> buttons;
        Act act;
        int button;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, {IDOK}, kEnter, 0, IDOK},
        {0, {IDOK}, kButton, IDOK, IDOK},
        {0, {IDOK}, kEsc, 0, IDCANCEL},
        {1, {IDOK, IDCANCEL}, kEnter, 0, IDOK},
        {1, {IDOK, IDCANCEL}, kButton, IDCANCEL, IDCANCEL},
        {1, {IDOK, IDCANCEL}, kClose, 0, IDCANCEL},
        {3, {IDYES, IDNO, IDCANCEL}, kEnter, 0, IDYES},
        {3, {IDYES, IDNO, IDCANCEL}, kEsc, 0, IDCANCEL},
        {3, {IDYES, IDNO, IDCANCEL}, kButton, IDNO, IDNO},
        {3, {IDYES, IDNO, IDCANCEL}, kButton, IDYES, IDYES},
        {3, {IDYES, IDNO, IDCANCEL}, kButton, IDCANCEL, IDCANCEL},
        {3, {IDYES, IDNO, IDCANCEL}, kClose, 0, IDCANCEL},
        {4, {IDYES, IDNO}, kEnter, 0, IDYES},
        {4, {IDYES, IDNO}, kButton, IDNO, IDNO},
        {4, {IDYES, IDNO}, kEsc, 0, IDCANCEL},
        {0x13, {IDYES, IDNO, IDCANCEL}, kEnter, 0, IDYES},   // only the low four bits count
        {0x13, {IDYES, IDNO, IDCANCEL}, kButton, IDNO, IDNO},
        {0x34, {IDYES, IDNO}, kButton, IDYES, IDYES},
        {2, {}, kEnter, 0, IDOK},                             // no set: only the close button
        {2, {}, kClose, 0, IDCANCEL},
        {7, {}, kEsc, 0, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " act " << c.act << " button " << c.button);
        BoxSeen seen;
        int result = RunBox(L"テスト", c.type, &seen, [&](HWND box) {
            switch (c.act) {
            case kEnter: Key(VK_RETURN); break;
            case kEsc: Key(VK_ESCAPE); break;
            case kClose: ClickItem(box, IDC_MSG_CLOSE); break;
            case kButton: ClickItem(box, c.button); break;
            }
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(seen.visible, c.buttons);
    }
}

TEST_F(MessageBoxTest, StringIdsAndMissingIdsShowTheRequestedSet)
{
    BoxSeen seen;
    CString shown;
    plat::gui::RunWhenIdle([&] {
        HWND box = ::GetActiveWindow();
        seen.window = WindowRect(box);
        for (int id : {IDYES, IDNO, IDCANCEL, IDOK})
            if (::IsWindowVisible(::GetDlgItem(box, id))) seen.visible.push_back(id);
        ClickItem(box, IDNO);
    });
    EXPECT_EQ(ShowMessageDlgId(54321, 3), IDNO);   // no such string: an empty box, no crash
    EXPECT_EQ(seen.visible, std::vector<int>({IDYES, IDNO, IDCANCEL}));
    EXPECT_EQ(Width(seen.window), 400);

    plat::gui::RunWhenIdle([] { Key(VK_RETURN); });
    EXPECT_EQ(ShowMessageDlgId(IDS_PROGRESS_ASK_STOP, 4), IDYES);
}

TEST_F(MessageBoxTest, TheBoxIsDraggedByItsBody)
{
    RECT before{}, after{};
    plat::gui::RunWhenIdle([&] {
        HWND box = ::GetActiveWindow();
        before = WindowRect(box);
        plat::gui::test::Drag(before.left + 200, before.top + 90, before.left + 260, before.top + 130);
        after = WindowRect(box);
        Key(VK_ESCAPE);
    });
    ShowMessageDlg(L"ドラッグ", 0);
    EXPECT_EQ(after.left - before.left, 60);
    EXPECT_EQ(after.top - before.top, 40);
}

}  // namespace

// A program driven from another process tells its boxes through the message-box log: each
// box's text is appended as it comes up (line breaks written as "\n"), and nothing is written
// while the log is not asked for.
TEST_F(MessageBoxTest, EachShownBoxIsAppendedToTheLogAsOneLine)
{
    const std::string log = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/boxes.log";
    std::remove(log.c_str());
    ::unsetenv("DVDSUITE_MESSAGEBOX_LOG");
    plat::gui::RunWhenIdle([] { Key(VK_RETURN); });
    ShowMessageDlg(L"見えない", 0);
    ::setenv("DVDSUITE_MESSAGEBOX_LOG", log.c_str(), 1);
    std::string whileShown;
    plat::gui::RunWhenIdle([&] {
        std::ifstream in(log);
        whileShown.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        Key(VK_RETURN);
    });
    ShowMessageDlg(L"作業用フォルダの空き容量が足りません\r\nフォルダ : C:\\w", 0);
    plat::gui::RunWhenIdle([] { Key(VK_ESCAPE); });
    ShowMessageDlg(L"保存しますか？", 3);
    ::unsetenv("DVDSUITE_MESSAGEBOX_LOG");
    EXPECT_EQ(whileShown, "作業用フォルダの空き容量が足りません\\nフォルダ : C:\\w\n") << "written as it came up";
    std::ifstream in(log);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "作業用フォルダの空き容量が足りません\\nフォルダ : C:\\w\n保存しますか？\n");
}
