// The TV tuner panel: channel stepping through the searched list, the channel buttons and
// the country list, the volume steps, the search question and its panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/capture/tv_tuner_dlg.h"
#include "app/dialogs/message_dlg.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"

namespace tv_tuner_test {

using plat::gui::test::PumpMessages;

// The folder comes from DVDSUITE_PNG_DIR if set, else from DVDSUITE_TEST_ROOT, else it is /tmp.
std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

TEST(TunerChannels, SteppingThroughTheSearchedList)
{
    CArray<int, int> three;
    for (int c : {3, 5, 8}) three.Add(c);
    CArray<int, int> one;
    one.Add(4);
    struct Case {
        const char* name;
        const CArray<int, int>* list;
        long current;
        bool up;
        long expected;
    };
    // Channel 6 lies between 5 and 8 but is not in the list, so the step is plain arithmetic: up
    // gives 7, not the next found channel 8. Without a list there is no lower bound either, so 0
    // steps down to -1.
    const Case cases[] = {
        {"up from the last wraps to the first", &three, 8, true, 3},
        {"down from the first wraps to the last", &three, 3, false, 8},
        {"up inside the list", &three, 3, true, 5},
        {"down inside the list", &three, 8, false, 5},
        {"a list of one stays (up)", &one, 4, true, 4},
        {"a list of one stays (down)", &one, 4, false, 4},
        {"not in the list: up by one", &three, 6, true, 7},
        {"not in the list: down by one", &three, 6, false, 5},
        {"no list: 1 down to 0", nullptr, 1, false, 0},
        {"no list: 0 down to -1", nullptr, 0, false, -1},
        {"no list: up by one", nullptr, 62, true, 63},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepTunerChannel(c.current, c.list, c.up), c.expected) << c.name;
}

// The using declaration makes the member's name accessible, while &PeekBox::m_strText keeps the
// type of a pointer to a CMessageDlg member. The search test can therefore apply it to a real
// message box, and no PeekBox is ever created.
struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

// Gives each test a fresh visible owner window. The panel is opened by the test through Open, not
// by SetUp, so a test can set the loudspeaker level first or open the panel several times.
class TunerPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"capture", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1014, 739),
                                   nullptr, 0));
    }
    // A failed assertion here leaves only this helper, not the test that called it.
    void Open()
    {
        ASSERT_TRUE(panel.Create(&owner));
        panel.MoveWindow(713, 0, 300, 779);
        panel.ShowWindow(SW_SHOW);
        PumpMessages();
    }
    void TearDown() override
    {
        // The state machine is detached before the window goes. A test may have destroyed the
        // panel itself, hence the handle check, and the panel goes before its owner.
        panel.SetStateMachine(nullptr);
        if (panel.GetSafeHwnd()) panel.DestroyWindow();
        owner.DestroyWindow();
        PumpMessages();
    }
    // Clicks at the centre of the control's window rectangle, not by a message to the control, so
    // the panel has to be open and shown first.
    void ClickControl(CWnd& control)
    {
        CRect box;
        control.GetWindowRect(&box);
        const CPoint c = box.CenterPoint();
        plat::gui::test::Click(c.x, c.y);
    }
    CWnd owner;
    CTVTunerDialog panel;
};

TEST_F(TunerPanel, CountryCodeAndChannelButtons)
{
    Open();
    EXPECT_EQ(panel.CountryCombo().GetCount(), CTVTunerDialog::kCountries);
    EXPECT_EQ(panel.CountryCombo().GetCurSel(), 0);
    // Country code 33 is the third entry of the table checked below, hence selection 2.
    panel.SetCountryAndChannel(12, 33);
    EXPECT_EQ(panel.CountryCombo().GetCurSel(), 2);
    EXPECT_EQ(panel.GetChannel(), 12);
    panel.SetCountryAndChannel(7, 44);  // not in the table: the country stays
    EXPECT_EQ(panel.CountryCombo().GetCurSel(), 2);
    EXPECT_EQ(panel.GetChannel(), 7);
    const long codes[] = {81, 1, 33, 49, 39, 34, 86, 82, 886};
    for (int i = 0; i < CTVTunerDialog::kCountries; ++i) EXPECT_EQ(CTVTunerDialog::CountryCode(i), codes[i]);

    // Before the owner hands over a state machine a channel button changes nothing.
    ClickControl(panel.ChannelButton(5));
    EXPECT_EQ(panel.GetChannel(), 7);

    CCaptureTimer timer(new CCaptureGraph);
    panel.SetStateMachine(&timer);
    ClickControl(panel.ChannelButton(5));
    EXPECT_EQ(panel.GetChannel(), 5);
    EXPECT_EQ(timer.m_nTunerChannel, 5);
    EXPECT_EQ(timer.GetCommand(), CAPTURE_CMD_SET_CHANNEL);
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("capture_tuner_panel.png"));
    // The timer is a local that ends with this body, before TearDown runs, so the panel has to let
    // go of it here.
    panel.SetStateMachine(nullptr);
}

TEST_F(TunerPanel, VolumeStepsFromTheLoudspeakerLevel)
{
    struct Case {
        WORD level;
        int step;
    };
    // Levels round down to whole steps: 65535 holds ten units of 6553, 6552 is one short of the
    // first, and 6553 * 4 is exactly four.
    const Case cases[] = {{65535, 10}, {6552, 0}, {6553 * 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The level is set before Open, because the step expected right after opening is derived
        // from it.
        CVolumeCtrl().SetSpeakerVolume(c.level);
        Open();
        EXPECT_EQ(panel.GetVolumeStep(), c.step);
        ClickControl(*panel.GetDlgItem(IDC_TUNER_VOL_UP));
        const int up = std::min(c.step + 1, 10);
        EXPECT_EQ(panel.GetVolumeStep(), up);
        WORD level = 0;
        ASSERT_EQ(GetSpeakerVolume(&level), 1);
        // Starting at step 10 the click up has nowhere to go, so the exact level is compared only
        // when the step changed.
        if (up != c.step) {
            EXPECT_EQ(level, up * CTVTunerDialog::kVolumeUnit);
        }
        // Twelve clicks are more than the ten steps there can be, so this also checks that the
        // step stops at 0.
        for (int i = 0; i < 12; ++i) ClickControl(*panel.GetDlgItem(IDC_TUNER_VOL_DOWN));
        EXPECT_EQ(panel.GetVolumeStep(), 0);
        // The same panel object is created again in the next round, so its window has to go first.
        panel.DestroyWindow();
    }
}

TEST_F(TunerPanel, SearchAsksFirstAndShowsItsPanel)
{
    Open();
    // Cancel comes first: the search panel must still be missing then, while OK creates the one
    // that the rest of the test uses.
    for (int answer : {IDCANCEL, IDOK}) {
        auto texts = std::make_shared<std::vector<std::wstring>>();
        // Queued before the click because the question is answered while the click is still being
        // handled. The shared pointer keeps the vector alive for as long as the callback exists.
        plat::gui::RunWhenIdle([texts, answer] {
            HWND box = ::GetActiveWindow();
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                texts->push_back(std::wstring((dlg->*(&PeekBox::m_strText)).GetString()));
                ::SendMessageW(box, WM_COMMAND, answer, 0);
            }
        });
        ClickControl(*panel.GetDlgItem(IDC_TUNER_AUTO_SEARCH));
        CString question;
        question.LoadString(IDS_TUNER_SEARCH_QUESTION);
        ASSERT_EQ(texts->size(), 1u);
        EXPECT_EQ((*texts)[0], std::wstring(question.GetString()));
        if (answer == IDCANCEL) {
            EXPECT_EQ(panel.GetSearchPanel(), nullptr);
        } else {
            ASSERT_NE(panel.GetSearchPanel(), nullptr);
            EXPECT_TRUE(panel.GetSearchPanel()->IsWindowVisible());
        }
    }
    panel.ShowSearchProgress(4, FALSE);
    CString searching, channel;
    searching.LoadString(IDS_TUNER_SEARCHING);
    channel.LoadString(IDS_TUNER_SEARCH_CHANNEL);
    CString line;
    line.Format(channel, 4);
    EXPECT_EQ(std::wstring(panel.GetSearchPanel()->GetText().GetString()),
              std::wstring((searching + line).GetString()));
    PumpMessages();
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("capture_tuner_search.png"));
    // TRUE hides the panel but keeps the object; only CloseSearchPanel makes the pointer null.
    panel.ShowSearchProgress(5, TRUE);
    EXPECT_FALSE(panel.GetSearchPanel()->IsWindowVisible());
    panel.CloseSearchPanel();
    EXPECT_EQ(panel.GetSearchPanel(), nullptr);
}

}  // namespace tv_tuner_test
