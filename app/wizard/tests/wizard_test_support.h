// Shared by the wizard's tests: the application object with its settings and the recorder
// stand-in (the frame tests' fixture), a main window that records what the wizard tells it,
// the wizard frame started in a mode, and the program's message boxes answered and read.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/tests/frame_test_support.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_flow_ctrl.h"
#include "app/wizard/ez_title_dlg.h"
#include "app/wizard/tests/standin_pages.h"

namespace wiztest {

// The main window as the wizard sees it: a top-level 800 x 600 window that counts the
// registered messages the wizard sends it.
class CMainStandIn : public CDialog {
public:
    CMainStandIn() : CDialog(IDD_VERSION_INFO, nullptr) {}
    ~CMainStandIn() override
    {
        if (m_hWnd) DestroyWindow();
    }
    BOOL Open()
    {
        if (!CDialog::Create(IDD_VERSION_INFO, nullptr)) return FALSE;
        SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOZORDER);
        ShowWindow(SW_SHOW);
        return TRUE;
    }
    int backToMain = 0;
    int editMode = 0;
    std::function<void()> onBackToMain;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnBackToMain(WPARAM, LPARAM)
    {
        ++backToMain;
        if (onBackToMain) onBackToMain();
        return 0;
    }
    LRESULT OnEditMode(WPARAM, LPARAM)
    {
        ++editMode;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

inline void Pump() { plat::gui::test::PumpMessages(); }

using wndtest::ChildRect;
using wndtest::ClickItem;
using wndtest::SaveWindow;

// A key-down message for a window.
inline MSG KeyDown(HWND hwnd, UINT key)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return msg;
}

// The application's wait-cursor count.
struct PeekApp : CWinApp {
    using CWinApp::m_nWaitCursorCount;
};
inline int WaitCursorCount(CWinApp* app) { return app->*(&PeekApp::m_nWaitCursorCount); }

struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

// Queues answers for the program's message boxes that the next action shows: each box's
// text is recorded and the box answered with the next button of `answers`.
class BoxAnswers {
public:
    explicit BoxAnswers(std::vector<int> answers) : m_texts(std::make_shared<std::vector<std::wstring>>())
    {
        for (int answer : answers) {
            auto texts = m_texts;
            plat::gui::RunWhenIdle([texts, answer] {
                HWND box = ::GetActiveWindow();
                if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                    texts->push_back(std::wstring((dlg->*(&PeekBox::m_strText)).GetString()));
                    ::SendMessageW(box, WM_COMMAND, answer, 0);
                }
            });
        }
    }
    const std::vector<std::wstring>& Texts() const { return *m_texts; }

private:
    std::shared_ptr<std::vector<std::wstring>> m_texts;
};

// Runs `action` and tells whether it showed no message box: a box of our own afterwards
// takes the answer queued for one.
inline bool NoBoxDuring(const std::function<void()>& action)
{
    BoxAnswers boxes({IDOK});
    action();
    ShowMessageDlg(L"(none)", MB_OK);
    return boxes.Texts() == std::vector<std::wstring>({L"(none)"});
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

class WizardTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_TRUE(main_.Open());
    }
    void TearDown() override
    {
        frame_.reset();
        if (main_.m_hWnd) main_.DestroyWindow();
        CDVDItemManager::DestroyInstance();
        CEZWizardBaseDlg::SetPageMaker(nullptr);
        CEZWizardBaseDlg::SetSaveAsChooser(nullptr);
        FrameTest::TearDown();
    }
    // A frame created in the main window at (4, 0), 792 x 600, as the main window places it.
    CEZWizardBaseDlg* MakeFrame()
    {
        frame_.reset(newFrame ? newFrame() : new CEZWizardBaseDlg);
        EXPECT_TRUE(frame_->CreateWizard(&main_));
        frame_->SetWindowPos(nullptr, 4, 0, 792, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        frame_->ShowWindow(SW_SHOW);
        return frame_.get();
    }
    CEZWizardBaseDlg* StartMode(int mode)
    {
        MakeFrame();
        switch (mode) {
            case EZMODE_MOVIE: frame_->StartMovieWizard(); break;
            case EZMODE_DVCAPTURE: frame_->StartDVCaptureWizard(); break;
            case EZMODE_PICTURE: frame_->StartPictureWizard(); break;
            case EZMODE_MUSIC: frame_->StartMusicWizard(); break;
        }
        Pump();
        return frame_.get();
    }
    std::string Dir(const std::string& name)
    {
        const std::string dir = frametest::Root() + "/wiz-" + std::to_string(++serial_) + "-" + name;
        std::filesystem::create_directories(dir);
        return dir;
    }

    CMainStandIn main_;
    std::unique_ptr<CEZWizardBaseDlg> frame_;
    std::function<CEZWizardBaseDlg*()> newFrame;  // null: a plain frame
};

}  // namespace wiztest
