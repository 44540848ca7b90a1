// CMovieTimer: a hidden window that carries out the playback commands of a movie preview.
// The dialog showing the preview writes a command and runs window timer 31602 on this
// window; every tick runs the command through a table by playback state and command and
// reports the new state to the dialog with registered messages. It also saves the current
// frame as the title's poster-frame bitmap.
#pragma once

#include <cstdint>

#include "platform/base/cstring.h"
#include "platform/gui/afx/afxwin.h"

class CMovieDat;

class CMovieTimer : public CWnd {
public:
    enum { kTimerId = 31602, kStates = 3, kCommands = 24 };
    enum State { STATE_STOPPED = 0, STATE_PLAYING = 1, STATE_PAUSED = 2 };

    CMovieTimer();
    ~CMovieTimer() override;

    // Makes the hidden window (a child-less pop-up that never shows).
    BOOL CreateHidden();
    // The window with no style, an empty rectangle and `parent` (may be null) as its parent, id 0.
    BOOL CreateHidden(CWnd* parent);
    BOOL Attach(CMovieDat* movie, HWND notify, HWND video);
    BOOL Run();
    BOOL Pause();
    BOOL Stop();
    BOOL StepForward();
    BOOL StepBackward();
    BOOL SetPlayRange(int64_t position) {
        m_seekPosition = position;
        return TRUE;
    }
    BOOL SeekTo(int64_t position);
    void ReportState();
    BOOL TakeSnapshot();
    BOOL SaveSnapshot(int64_t position);
    CString GetSnapshotPath() const { return m_strPosterPath; }

    // Writes the command the next tick carries out.
    void SetCommand(int command) { m_nCommand = command; }
    int GetCommand() const { return m_nCommand; }
    int GetState() const { return m_nState; }

    // Members, in order.
    int m_nState = STATE_STOPPED;
    int m_nCommand = 0;
    HWND m_hNotifyWnd = nullptr;
    HWND m_hVideoWnd = nullptr;
    CMovieDat* m_pMovie = nullptr;
    CString m_strPosterPath;
    int64_t m_seekPosition = 0;
    int64_t m_posterPosition = 0;
    typedef void (CMovieTimer::*Cell)();
    Cell m_table[kStates][kCommands] = {};

protected:
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // Table cells.
    void CellReport() { ReportState(); }
    void CellNothing() {}
    void CellClear() { m_nCommand = 0; }
    void CellPlay();
    void CellStopReport();
    void CellPause();
    void CellStepBack();
    void CellStepBackPaused();
    void CellStepBackStopped();
    void CellStepForward();
    void CellStepForwardPaused();
    void CellStepForwardStopped();
    void CellChapterList();
    void CellSeek();
    void CellHold();
    void CellPoster();
    void CellPosterStopped();
};
