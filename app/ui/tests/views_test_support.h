// Shared by the tests of the model-backed controls: a host window that records the registered
// messages its children send and answers chosen ones, a pump that offers every message to
// the windows' PreTranslateMessage as the program's loops do, a catcher for the program's
// message box, a project made with the model, a dressed menu page and PNG output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/tests/window_test_support.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"
#include "app/ui/app_host.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace viewtest {

namespace fs = std::filesystem;
namespace gt = plat::gui::test;

inline CString W(const fs::path& p) { return plat::ToWindowsPath(p.string()).c_str(); }

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;  // "Change Item Text": the text; "Changed File"/"Add Slide...": the path
};

// A top-level window at (0, 0), 800 x 600, that records the registered messages of the
// program and answers those given in `answers` (0 otherwise).
class CHostWnd : public CWnd {
public:
    BOOL CreateHost()
    {
        LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    }
    std::vector<Sent> Of(UINT message) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.message == message) out.push_back(s);
        return out;
    }
    std::vector<Sent> sent;
    std::map<UINT, LRESULT> answers;
    std::function<void(const Sent&)> onSent;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 0xC000 && message <= 0xFFFF) {
            Sent s{message, wParam, lParam, {}};
            if (message == UWM_CHANGE_ITEM_TEXT && lParam) s.text = reinterpret_cast<LPCWSTR>(lParam);
            if ((message == UWM_CHANGED_FILE || message == UWM_ADD_SLIDE_BY_DRAG_FILE) && wParam)
                s.text = reinterpret_cast<LPCWSTR>(wParam);
            sent.push_back(s);
            if (onSent) onSent(s);
            auto it = answers.find(message);
            return it == answers.end() ? 0 : it->second;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Dispatches what is waiting, offering each message to PreTranslateMessage first.
inline void Pump()
{
    MSG msg;
    for (int i = 0, idle = 0; i < 100000 && idle < 2; ++i) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++idle;
            continue;
        }
        idle = 0;
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!AfxPreTranslateTree(nullptr, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

inline void Key(UINT vk)
{
    plat::gui::InputKey(vk, true);
    plat::gui::InputKey(vk, false);
    Pump();
}

// The texts of the program's message boxes shown while `action` runs; each box is answered
// with OK. Boxes beyond `expected` end by the headless idle bound.
struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};
inline std::vector<std::wstring> BoxesDuring(const std::function<void()>& action, int expected = 1)
{
    auto texts = std::make_shared<std::vector<std::wstring>>();
    for (int i = 0; i < expected; ++i)
        plat::gui::RunWhenIdle([texts] {
            HWND box = ::GetActiveWindow();
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                texts->push_back(std::wstring((dlg->*(&PeekBox::m_strText)).GetString()));
                ::SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
        });
    action();
    return *texts;
}

// A string of the program's table, formatted with one number when given.
inline std::wstring Text(UINT id, int value = -1)
{
    CString s;
    s.LoadString(id);
    if (value < 0) return s.GetString();
    CString f;
    f.Format(s.GetString(), value);
    return f.GetString();
}

inline std::string PngPath(const std::string& name) { return wndtest::PngPath(name); }
inline void SavePng(HWND hwnd, const std::string& name)
{
    Pump();
    ::UpdateWindow(hwnd);
    gt::SaveWindowPng(hwnd, PngPath(name));
}

inline RECT ScreenRect(HWND hwnd)
{
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

// A screen point of a window's client point.
inline POINT ToScreen(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ::ClientToScreen(hwnd, &p);
    return p;
}

// A project of the model for a test: its own folder, a recording owner, the manager.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool once = [] {
            CoInitialize(nullptr);
            return wndtest::LoadSkinSheet(APP_UI_ASSETS_OUT);
        }();
        ASSERT_TRUE(once);
        const char* root = std::getenv("DVDSUITE_TEST_ROOT");
        dir_ = fs::path(root ? root : "/tmp") /
               ("ui_views_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, W(dir_)));
        manager_->m_strProjectFolder = W(dir_);
        plat::gui::SetModalIdleBound(1500);
        ASSERT_TRUE(host_.CreateHost());
    }
    void TearDown() override
    {
        host_.DestroyWindow();
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(dir_);
    }
    // A filled picture saved as a 24-bit BMP.
    CString Picture(const std::string& name, int width, int height, COLORREF colour)
    {
        CDIB dib;
        dib.CreateFilled(width, height, colour);
        dib.SaveBMP24(W(dir_ / name));
        return W(dir_ / name);
    }
    // The looks of a template: a blue background, 120 x 80 frames, a yellow highlight, the
    // caption style and a grid of positions for every count of buttons.
    void Dress(CDVDMenu* menu)
    {
        CDIB frame, frameMask, shape, select, hole, inner, ring;
        frame.CreateFilled(120, 80, RGB(230, 230, 230));
        frameMask.CreateFilled(120, 80, 0x00FFFFFF);
        hole.Create(112, 72);
        frameMask.Paste(&hole, nullptr, 4, 4);
        shape.Create(120, 80);
        inner.CreateFilled(112, 72, 0x00FFFFFF);
        shape.Paste(&inner, nullptr, 4, 4);
        select.CreateFilled(120, 80, 0x00FFFFFF);
        ring.Create(114, 74);
        select.Paste(&ring, nullptr, 3, 3);
        auto save = [&](const char* name, const CDIB& dib) {
            dib.SaveBMP24(W(dir_ / name));
            return W(dir_ / name);
        };
        ASSERT_EQ(menu->SetBackgroundImageAllPages(Picture("bg.bmp", 640, 480, RGB(40, 70, 140))), 1);
        ASSERT_EQ(menu->SetFrameImagesAllPages(save("shape.bmp", shape), save("frame.bmp", frame),
                                               save("framemask.bmp", frameMask)),
                  1);
        const CString selectMask = save("select.bmp", select);
        menu->SetSelectColorAllPages(RGB(255, 220, 0), selectMask);
        menu->SetActionColorAllPages(RGB(255, 80, 0), selectMask);
        for (int row = 0; row < 6; ++row)
            for (int i = 0; i <= row; ++i) menu->SetButtonPositionsAllPages(90 + (i % 3) * 170, 120 + (i / 3) * 160, i, row);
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
        menu->SetTextPositionAllPages(0, 320, 40, 3);
    }

    // The navigation marks 0 (next), 1 (return) and 2 (previous) as 48 x 32 blocks along the
    // bottom of the page: green, white and orange.
    void DressMarks(CDVDMenu* page)
    {
        const COLORREF colours[3] = {RGB(40, 200, 60), RGB(250, 250, 250), RGB(250, 150, 30)};
        const CString mask = Picture("mark_mask.bmp", 48, 32, RGB(255, 255, 255));
        for (int i = 0; i < 3; ++i) {
            if (!page->m_pObjects[i]) {
                auto* mark = new CDVDObject;
                mark->Create(page, i);
                page->m_pObjects[i] = mark;
            }
            page->m_pObjects[i]->m_selectColour = RGB(255, 220, 0);
            const CString picture = Picture("mark" + std::to_string(i) + ".bmp", 48, 32, colours[i]);
            ASSERT_EQ(page->SetObjectImageFiles(i, picture, mask, mask), 1);
            page->SetObjectPosition(i, 420 + 60 * i, 420);
        }
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
    CHostWnd host_;
};

// A DVD movie of a white disc, round as shown, on black: 4:3, or 16:9 (its pixels wider than
// high, so the disc is stored narrower than high).
inline bool MakeDiscMovie(const fs::path& movie, bool wide)
{
    const std::string squeeze = wide ? "0.84375" : "1.125";
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=720x480:r=30000/1001:d=3 -vf "
                             "\"geq=lum='if(lt(hypot((X-360)/" + squeeze + ",Y-240),150),235,16)':cb=128:cr=128\" "
                             "-target ntsc-dvd -aspect " + std::string(wide ? "16:9" : "4:3") + " -an '" +
                             movie.string() + "'";
    return std::system(make.c_str()) == 0;
}

// What a view shows of the disc movie: the white disc's box (its width over its height is 1
// when it is round), the share of the area that is white, and whether the corners are black.
struct DiscPicture {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long white = 0, total = 0;
    bool darkCorners = true;
    double Roundness() const { return right > left && bottom > top ? double(right - left) / (bottom - top) : 0; }
    double WhiteShare() const { return total ? double(white) / total : 0; }
};
inline DiscPicture ReadDisc(HWND hwnd, const RECT& area)
{
    DiscPicture d;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = gt::ClientPixel(hwnd, x, y);
            const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
            ++d.total;
            if (luma > 160) {
                ++d.white;
                d.left = std::min(d.left, x);
                d.top = std::min(d.top, y);
                d.right = std::max(d.right, x + 1);
                d.bottom = std::max(d.bottom, y + 1);
            }
        }
    for (POINT c : {POINT{area.left + 2, area.top + 2}, POINT{area.right - 3, area.top + 2},
                    POINT{area.left + 2, area.bottom - 3}, POINT{area.right - 3, area.bottom - 3}}) {
        const uint32_t p = gt::ClientPixel(hwnd, c.x, c.y);
        if (((p >> 16) & 0xFF) > 60 || ((p >> 8) & 0xFF) > 60 || (p & 0xFF) > 60) d.darkCorners = false;
    }
    return d;
}

}  // namespace viewtest
