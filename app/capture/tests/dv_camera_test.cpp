// The DV camera panel beside the capture picture: the transport buttons' codes and lit
// buttons, the panel by device mode, the capture modes with their segment list and date
// list, and the keys the panel must not close on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/capture/dv_camera_dlg.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/user/test_input.h"

namespace dv_camera_test {

using plat::gui::test::PumpMessages;

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

std::wstring Text(UINT id)
{
    CString s;
    s.LoadString(id);
    return s.GetString();
}

struct Sent {
    UINT msg;
    WPARAM wParam;
};

// The capture window's place: records what the panel tells it.
class COwner : public CWnd {
public:
    std::vector<Sent> sent;
    LRESULT OnControl(WPARAM w, LPARAM) { return Record(UWM_CONTROL_MESSAGE, w); }
    LRESULT OnManualAuto(WPARAM w, LPARAM) { return Record(UWM_MANUAL_AUTO_MESSAGE, w); }
    LRESULT OnInvalid(WPARAM w, LPARAM) { return Record(UWM_INVALID_CAP_WINDOW, w); }
    LRESULT Record(UINT msg, WPARAM w)
    {
        sent.push_back({msg, w});
        return 0;
    }
    std::vector<WPARAM> Of(UINT msg) const
    {
        std::vector<WPARAM> out;
        for (const Sent& s : sent)
            if (s.msg == msg) out.push_back(s.wParam);
        return out;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwner, CWnd)
    ON_REGISTERED_MESSAGE(UWM_CONTROL_MESSAGE, &COwner::OnControl)
    ON_REGISTERED_MESSAGE(UWM_MANUAL_AUTO_MESSAGE, &COwner::OnManualAuto)
    ON_REGISTERED_MESSAGE(UWM_INVALID_CAP_WINDOW, &COwner::OnInvalid)
END_MESSAGE_MAP()

class DVCameraPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"capture", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1014, 739),
                                   nullptr, 0));
        ASSERT_TRUE(panel.Create(&owner));
        panel.MoveWindow(713, 0, 300, 694);
        panel.ShowWindow(SW_SHOW);
        PumpMessages();
    }
    void TearDown() override
    {
        if (panel.GetSafeHwnd()) panel.DestroyWindow();
        owner.DestroyWindow();
        PumpMessages();
    }
    void ClickControl(CWnd& control)
    {
        CRect box;
        control.GetWindowRect(&box);
        const CPoint c = box.CenterPoint();
        plat::gui::test::Click(c.x, c.y);
    }
    COwner owner;
    CDVCameraDialog panel;
};

TEST_F(DVCameraPanel, TransportButtonsSendTheirCodesAndLightAsTheDeckGoes)
{
    panel.ShowForDevice(1);
    PumpMessages();
    struct Step {
        int button;  // index: rewind, stop, fast forward, reverse play, play, forward play,
                     // frame back, pause, frame forward
        UINT lit;
    };
    const Step steps[] = {
        {4, 16},   // play lights itself
        {7, 16},   // pause without a playing deck keeps the lit buttons
        {6, 16},   // frame back keeps them
        {0, 1},    // rewind
        {8, 1},    // frame forward keeps
        {2, 4},    // fast forward
        {3, 8},    // reverse play
        {5, 32},   // forward play
        {1, 0},    // stop clears all
        {7, 0},    // pause on a stopped deck changes nothing
    };
    std::vector<WPARAM> codes;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        ClickControl(panel.TransportButton(s.button));
        codes.push_back(static_cast<WPARAM>(s.button));
        EXPECT_EQ(panel.GetLit(), s.lit);
        for (int i = 0; i < CDVCameraDialog::kTransportCount; ++i)
            EXPECT_EQ(panel.TransportButton(i).GetOnState(), BOOL((s.lit >> i) & 1)) << i;
    }
    EXPECT_EQ(owner.Of(UWM_CONTROL_MESSAGE), codes);
}

TEST_F(DVCameraPanel, DeviceModeArrangesTheButtons)
{
    struct Case {
        int mode;
        bool transport, modes;
    };
    const Case cases[] = {{1, true, true}, {0, false, false}, {1, true, true}, {2, false, false}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        owner.sent.clear();
        panel.ShowForDevice(c.mode);
        PumpMessages();
        EXPECT_EQ(bool(panel.TransportButton(4).IsWindowEnabled()), c.transport);
        EXPECT_EQ(bool(panel.ModeButton(1).IsWindowVisible()), c.modes);
        EXPECT_EQ(owner.Of(UWM_INVALID_CAP_WINDOW).size(), 1u);
    }
    // A tuner (3) changes nothing but still redraws the window.
    panel.ShowForDevice(1);
    panel.SetLit(16);
    owner.sent.clear();
    panel.ShowForDevice(3);
    EXPECT_EQ(panel.GetLit(), 16u);
    EXPECT_TRUE(panel.TransportButton(4).IsWindowEnabled());
    EXPECT_EQ(owner.Of(UWM_INVALID_CAP_WINDOW).size(), 1u);

    panel.EnableAll(FALSE);
    EXPECT_EQ(panel.GetLit(), 0u);
    EXPECT_FALSE(panel.TransportButton(0).IsWindowEnabled());
    EXPECT_FALSE(panel.ModeButton(0).IsWindowEnabled());
    EXPECT_FALSE(panel.TimeList().IsWindowEnabled());
    panel.EnableAll(TRUE);
    panel.EnableModes(TRUE);  // an HDV source: no automatic capture
    EXPECT_FALSE(panel.ModeButton(2).IsWindowEnabled());
    EXPECT_EQ(panel.GetCaptureMode(), 0);
}

TEST_F(DVCameraPanel, CaptureModesShowTheirListsAndBuildSegments)
{
    CCaptureGraph* graph = new CCaptureGraph;
    graph->SetTvSystem(1);
    CCaptureTimer timer(graph);
    panel.SetStateMachine(&timer);
    panel.ShowForDevice(1);
    PumpMessages();
    EXPECT_FALSE(panel.TimeList().IsWindowVisible());

    ClickControl(panel.ModeButton(1));  // start and length
    EXPECT_EQ(panel.GetCaptureMode(), 2);
    EXPECT_TRUE(panel.TimeList().IsWindowVisible());
    EXPECT_FALSE(panel.DateList().IsWindowVisible());
    LVCOLUMNW column{};
    wchar_t caption[32] = {};
    column.mask = LVCF_TEXT;
    column.pszText = caption;
    column.cchTextMax = 32;
    ASSERT_TRUE(panel.TimeList().GetColumn(2, &column));
    EXPECT_EQ(std::wstring(caption), Text(IDS_CAPTURE_COLUMN_LENGTH));
    EXPECT_EQ(panel.TimeList().GetFrameRate(), 1);
    EXPECT_EQ(owner.Of(UWM_MANUAL_AUTO_MESSAGE), std::vector<WPARAM>({2}));

    // Three rows as the panel starts; the first edited to 00:00:59:20 with a length of 15 frames.
    ASSERT_EQ(panel.TimeList().GetItemCount(), 3);
    panel.TimeList().SetItemText(0, 1, L" 00 : 00 : 59 : 20 ");
    panel.TimeList().SetItemText(0, 2, L" 00 : 00 : 00 : 15 ");
    const CCaptureSegmentList& segments = panel.BuildSegments();
    ASSERT_EQ(segments.GetSize(), 3);
    EXPECT_EQ(segments[0].dwIn, 0x00005920u);
    EXPECT_EQ(segments[0].dwOut, 0x00010010u);  // 00:01:00:10 at 25 frames
    EXPECT_EQ(segments[1].dwIn, 0x00002000u);
    EXPECT_EQ(segments[1].dwOut, 0x00005000u);  // 20 s + 30 s
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("capture_dv_panel_inout.png"));
    // Every time cell shows whole: its text, in the list's font, fits the column inside the
    // list's three-pixel margins on either side.
    for (int row = 0; row < panel.TimeList().GetItemCount(); ++row) {
        for (int col = 1; col <= 2; ++col) {
            const CString text = panel.TimeList().GetItemText(row, col);
            EXPECT_LE(panel.TimeList().GetStringWidth(text) + 6, panel.TimeList().GetColumnWidth(col))
                << "row " << row << " column " << col << " cuts \"" << CStringA(text).GetString() << "\"";
        }
    }

    // Enter in a cell moves on inside the list and never closes the panel.
    const CPoint cell = [&] {
        CRect r;
        panel.TimeList().GetItemRect(1, &r, LVIR_BOUNDS);
        CPoint p(r.left + 30 + 50, r.CenterPoint().y);
        panel.TimeList().ClientToScreen(&p);
        return p;
    }();
    plat::gui::test::Click(cell.x, cell.y);
    ASSERT_NE(panel.TimeList().GetOpenEditor(), nullptr);
    for (UINT vk : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
        plat::gui::InputKey(vk, true);
        plat::gui::InputKey(vk, false);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (AfxPreTranslateTree(nullptr, &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        PumpMessages();
        EXPECT_TRUE(::IsWindow(panel.m_hWnd));
        EXPECT_TRUE(panel.IsWindowVisible());
    }

    ClickControl(panel.ModeButton(2));  // start and end
    EXPECT_EQ(panel.GetCaptureMode(), 1);
    ASSERT_TRUE(panel.TimeList().GetColumn(2, &column));
    EXPECT_EQ(std::wstring(caption), Text(IDS_CAPTURE_COLUMN_END));

    ClickControl(panel.ModeButton(0));  // manual: the date list again
    EXPECT_EQ(panel.GetCaptureMode(), 0);
    EXPECT_FALSE(panel.TimeList().IsWindowVisible());
    EXPECT_TRUE(panel.DateList().IsWindowVisible());
    panel.AddDateText(L"2008/05/31 14:03:59 ");
    panel.AddDateText(L"2008/05/31 14:10:02 ");
    ASSERT_EQ(panel.DateList().GetItemCount(), 2);
    EXPECT_EQ(std::wstring(panel.DateList().GetItemText(0, 0).GetString()), L"2008/05/31 14:10:02 ");
    PumpMessages();
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("capture_dv_panel_manual.png"));
    panel.SetStateMachine(nullptr);
}

}  // namespace dv_camera_test
