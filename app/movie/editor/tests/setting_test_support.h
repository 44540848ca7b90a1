// Shared by the movie setting dialog's tests: the dialog in the editor's place bound to a
// fixture title, with the edit dialog's place (the fixture's root window) receiving its
// notifications, the installed transitions and effect filter as a test says, and the title's
// preview with its play control when a test needs a graph.
#pragma once

#include <functional>
#include <memory>

#include "app/model/titles.h"
#include "app/movie/editor/movie_setting_dlg.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"

namespace settingtest {

using namespace movieedit_test;

class SettingTest : public MovieEditTest {
protected:
    void SetUp() override
    {
        MovieEditTest::SetUp();
        oldTransitions_ = CMovieSettingDialog::SetTransitionQuery(nullptr);
        oldEffect_ = CMovieSettingDialog::SetEffectFilterQuery([] { return TRUE; });
    }
    void TearDown() override
    {
        if (dlg_.m_hWnd) dlg_.DestroyWindow();
        if (timer_ && timer_->m_hWnd) timer_->DestroyWindow();
        timer_.reset();
        CMovieSettingDialog::SetTransitionQuery(oldTransitions_);
        CMovieSettingDialog::SetEffectFilterQuery(oldEffect_);
        MovieEditTest::TearDown();
    }

    // Creates the dialog in the editor's place; `transitions` answers the installed flags
    // (null: the editing services' own answer).
    void Open(CMovieSettingDialog::TransitionQuery transitions = nullptr)
    {
        CMovieSettingDialog::SetTransitionQuery(std::move(transitions));
        ASSERT_TRUE(dlg_.Create(&host_));
        dlg_.MoveWindow(730, 68, 274, 558);
        // Above the fixture's window in the mode's place, which spans the editor.
        ::SetWindowPos(dlg_.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        Pump();
    }
    // A fixture title of the movie, bound to the open dialog.
    CDVDChapterMenu* BoundTitle(const fs::path& movie)
    {
        CDVDChapterMenu* title = AddTitle(movie);
        if (title) Bind(title);
        return title;
    }
    void Bind(CDVDChapterMenu* title)
    {
        dlg_.SetTitle(title, root_.m_hWnd);
        Pump();
    }
    // The title's preview graph with a play control attached (stopped at 0).
    bool StartPreview(CDVDChapterMenu* title)
    {
        CMovieDat* dat = MovieDat(title);
        timer_ = std::make_unique<CMovieTimer>();
        if (!dat || !timer_->CreateHidden() || !timer_->Attach(dat, root_.m_hWnd, root_.m_hWnd)) return false;
        if (!dat->BuildPreviewGraph(root_.m_hWnd, root_.m_hWnd, title)) return false;
        return dat->StopAt(0) != FALSE;
    }
    // A button's click as the control reports it (a toggle has switched before).
    void Click(CWnd& control)
    {
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(control.GetDlgCtrlID(), BN_CLICKED),
                         reinterpret_cast<LPARAM>(control.m_hWnd));
        Pump();
    }
    void Toggle(CBmpToggleButton& toggle)
    {
        toggle.SetToggle(!toggle.GetToggle());
        Click(toggle);
    }
    // The notifications the edit dialog's place received.
    size_t Got(UINT message) const { return root_.Of(message).size(); }
    void Forget() { root_.sent.clear(); }

    CMovieSettingDialog dlg_;
    std::unique_ptr<CMovieTimer> timer_;

private:
    CMovieSettingDialog::TransitionQuery oldTransitions_;
    CMovieSettingDialog::EffectFilterQuery oldEffect_;
};

}  // namespace settingtest
