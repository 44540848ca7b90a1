// The side panes in a host shaped like the editor window: each made on its mode's first use at
// (730, 68), 274 x 558, one shown at a time, the template pane started and the secret-title
// pane refreshed as the editor does before showing them.
#include <map>
#include <memory>

#include "app/editor/main_dummy_dialog.h"
#include "app/editor/main_explorer_dialog.h"
#include "app/editor/main_project_dlg.h"
#include "app/editor/main_template_dialog.h"
#include "app/editor/main_video_stg_dlg.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/frame/sys_settings.h"

namespace {

using namespace panetest;

// The editor's pane modes.
enum { MODE_TEMPLATE = 1, MODE_EXPLORER = 3, MODE_PROJECT = 6, MODE_VIDEO = 8, MODE_SECRET = 9 };

class CPaneHost {
public:
    explicit CPaneHost(CWnd* editor) : m_pEditor(editor) {}
    ~CPaneHost()
    {
        for (auto& [mode, pane] : m_panes)
            if (pane->m_hWnd) pane->DestroyWindow();
    }
    CDialog* Show(int mode)
    {
        CDialog* pane = Get(mode);
        if (mode == MODE_SECRET) static_cast<CMainDummyDialog*>(pane)->Refresh();
        for (auto& [m, p] : m_panes) p->ShowWindow(m == mode ? SW_SHOW : SW_HIDE);
        return pane;
    }
    std::map<int, std::unique_ptr<CDialog>> m_panes;

private:
    CDialog* Get(int mode)
    {
        auto it = m_panes.find(mode);
        if (it != m_panes.end()) return it->second.get();
        std::unique_ptr<CDialog> pane;
        switch (mode) {
            case MODE_TEMPLATE: {
                auto* p = new CMainTemplateDialog;
                pane.reset(p);
                p->Create(m_pEditor);
                Place(*p);
                p->SelectFirstTemplate();
                break;
            }
            case MODE_EXPLORER: pane.reset(Make<CMainExplorerDialog>()); break;
            case MODE_PROJECT: pane.reset(Make<CMainProjectDlg>()); break;
            case MODE_VIDEO: pane.reset(Make<CMainVideoStgDlg>()); break;
            default: pane.reset(Make<CMainDummyDialog>()); break;
        }
        return (m_panes[mode] = std::move(pane)).get();
    }
    template <class Pane>
    Pane* Make()
    {
        auto* pane = new Pane;
        pane->Create(m_pEditor);
        Place(*pane);
        return pane;
    }
    static void Place(CWnd& pane) { pane.MoveWindow(kPaneX, kPaneY, kPaneWidth, kPaneHeight); }
    CWnd* m_pEditor;
};

TEST_F(PaneTest, EachModeShowsItsOwnPaneInTheEditorsPlace)
{
    CSysSettings* settings = CSysSettings::GetInstance();
    const CString savedCapture = settings->m_strCaptureFolder;
    settings->m_strCaptureFolder = viewtest::W(dir_);
    {
        CPaneHost host(&host_);
        const struct {
            int mode;
            const char* png;
        } modes[] = {{MODE_TEMPLATE, "pane_host_template.png"}, {MODE_EXPLORER, "pane_host_explorer.png"},
                     {MODE_PROJECT, "pane_host_project.png"},   {MODE_VIDEO, "pane_host_video.png"},
                     {MODE_SECRET, "pane_host_secret.png"},     {MODE_TEMPLATE, "pane_host_template_again.png"}};
        for (const auto& m : modes) {
            CDialog* pane = host.Show(m.mode);
            Pump();
            ASSERT_TRUE(pane && pane->m_hWnd) << m.mode;
            int visible = 0;
            for (auto& [mode, p] : host.m_panes) visible += p->IsWindowVisible() ? 1 : 0;
            EXPECT_EQ(visible, 1) << m.mode;
            EXPECT_TRUE(pane->IsWindowVisible()) << m.mode;
            RECT r = wndtest::WindowRect(pane->m_hWnd);
            ::MapWindowPoints(nullptr, host_.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.left, kPaneX) << m.mode;
            EXPECT_EQ(r.top, kPaneY) << m.mode;
            EXPECT_EQ(r.right - r.left, kPaneWidth) << m.mode;
            EXPECT_EQ(r.bottom - r.top, kPaneHeight) << m.mode;
            SavePng(host_.m_hWnd, m.png);
        }
        EXPECT_EQ(host.m_panes.size(), 5u) << "a pane is made once";
        EXPECT_FALSE(manager_->IsModified()) << "showing the panes changes nothing";
    }
    settings->m_strCaptureFolder = savedCapture;
}

}  // namespace
