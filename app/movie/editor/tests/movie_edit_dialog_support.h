// The edit dialog's tests: the dialog in the root window's place with a movie attached, and
// the ways a user drives it (buttons, the slider's scroll reports, keys).
#pragma once

#include <string>

#include "app/model/titles.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/movie/timeline/moviedat.h"
#include "platform/kernel/path.h"

namespace movieedit_test {

inline fs::path Native(const CString& path) { return fs::path(plat::ToNativePath(std::wstring_view(path.GetString()))); }

inline std::wstring WindowText(CWnd& wnd)
{
    CString text;
    wnd.GetWindowText(text);
    return text.GetString();
}

class EditDialogFixture : public MovieEditTest {
protected:
    void TearDown() override
    {
        if (dlg_.m_hWnd) dlg_.DestroyWindow();
        MovieEditTest::TearDown();
    }
    void Create()
    {
        ASSERT_TRUE(dlg_.Create(&root_));
        dlg_.MoveWindow(0, 0, 710, 697);
        dlg_.ShowWindow(SW_SHOW);
        Pump();
    }
    // The dialog with a title of `movie` attached.
    void Open(const fs::path& movie)
    {
        title_ = AddTitle(movie);
        ASSERT_NE(title_, nullptr);
        ASSERT_NO_FATAL_FAILURE(Create());
        ASSERT_EQ(dlg_.SetMovie(title_, TRUE), 1);
        Pump();
    }
    CMovieTimer* Timer() const { return dlg_.GetMovieTimer(); }
    CMovieDat* Dat() const { return dlg_.GetMovieDat(); }
    void Click(CWnd& control)
    {
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(control.GetDlgCtrlID(), BN_CLICKED),
                         reinterpret_cast<LPARAM>(control.m_hWnd));
        Pump();
    }
    // A scroll report of the slider as it sends it while the thumb moves and at its release.
    void Scroll(UINT code)
    {
        dlg_.SendMessage(WM_HSCROLL, MAKEWPARAM(code, dlg_.m_slider.GetPos()),
                         reinterpret_cast<LPARAM>(dlg_.m_slider.m_hWnd));
    }
    // The thumb dropped at a position: the movie is seeked there.
    void DropSliderAt(int position)
    {
        dlg_.m_slider.SetPos(position);
        Scroll(SB_ENDSCROLL);
    }
    // A key as the message loop offers it to the dialog; TRUE when the dialog took it.
    bool KeyDown(UINT key) { return Offer(WM_KEYDOWN, key); }
    bool KeyUp(UINT key) { return Offer(WM_KEYUP, key); }
    bool Offer(UINT message, UINT key)
    {
        MSG msg{};
        msg.hwnd = dlg_.m_chapterList.m_hWnd;
        msg.message = message;
        msg.wParam = key;
        return dlg_.PreTranslateMessage(&msg) != FALSE;
    }
    // Pumps until the play-control window is in `state` (bounded by its 100 ms ticks).
    bool WaitForState(int state)
    {
        for (int i = 0; i < 100; ++i) {
            if (Timer() && Timer()->GetState() == state) return true;
            ::Sleep(20);
            Pump();
        }
        return false;
    }
    // The movie stands at `time` (the play-control window's seek) with the slider beside it.
    void SeekTo(int64_t time)
    {
        Timer()->SeekTo(time);
        dlg_.m_slider.SetPos(dlg_.PosToSlider(time));
        Pump();
    }
    int SelStart() { return static_cast<int>(dlg_.m_slider.SendMessage(TBM_GETSELSTART)); }
    int SelEnd() { return static_cast<int>(dlg_.m_slider.SendMessage(TBM_GETSELEND)); }
    // A control's rectangle in the dialog's client coordinates.
    RECT ChildRect(CWnd& control)
    {
        CRect r;
        control.GetWindowRect(&r);
        dlg_.ScreenToClient(&r);
        return r;
    }
    void SavePng(HWND hwnd, const std::string& name) { viewtest::SavePng(hwnd, name); }

    CMovieEditDialog dlg_;
    CDVDChapterMenu* title_ = nullptr;
};

}  // namespace movieedit_test
