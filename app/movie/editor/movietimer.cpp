/*
 * Carries out playback commands on a movie in three states: stopped, playing and paused. The
 * constructor fills a table of member functions indexed by state and command, and each tick of
 * timer 31602 calls the entry for the current pair. An entry drives the attached movie, sets the
 * next state and in some cases messages the dialog. Run, Pause and Stop do the same work directly
 * and share the state with the table, so both routes must leave it in step with the movie. Attach
 * comes first, because without a movie there is nothing to drive. The last part writes a poster
 * picture of the current frame.
 */
#include "app/movie/editor/movietimer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "app/base/registered_messages.h"
#include "app/movie/timeline/moviedat.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

BEGIN_MESSAGE_MAP(CMovieTimer, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

CMovieTimer::CMovieTimer() {
    // Commands without an entry stay null and OnTimer skips them. Commands 0 to 13 get an entry in
    // each state, while 14 to 23 stay null and remain pending until another command is written.
    for (auto& row : m_table)
        for (Cell& c : row) c = nullptr;
    // These commands act alike in each state. Command 0 reports and is not cleared, so an idle
    // timer sends the state to the dialog on each tick.
    for (int s = 0; s < kStates; ++s) {
        m_table[s][0] = &CMovieTimer::CellReport;
        m_table[s][6] = &CMovieTimer::CellChapterList;
        m_table[s][7] = &CMovieTimer::CellChapterList;
        m_table[s][8] = &CMovieTimer::CellSeek;
        m_table[s][10] = &CMovieTimer::CellClear;
        m_table[s][12] = &CMovieTimer::CellNothing;
        m_table[s][13] = &CMovieTimer::CellClear;
    }
    // Stopped.
    m_table[STATE_STOPPED][1] = &CMovieTimer::CellPlay;
    // CellNothing leaves the command in place, so the state reports pause as well. For example,
    // command 2 while stopped stays 2, and no tick reports until another command replaces it.
    m_table[STATE_STOPPED][2] = &CMovieTimer::CellNothing;
    m_table[STATE_STOPPED][3] = &CMovieTimer::CellNothing;
    m_table[STATE_STOPPED][4] = &CMovieTimer::CellStepBackStopped;
    m_table[STATE_STOPPED][5] = &CMovieTimer::CellStepForwardStopped;
    m_table[STATE_STOPPED][9] = &CMovieTimer::CellClear;
    m_table[STATE_STOPPED][11] = &CMovieTimer::CellPoster;
    // Playing.
    m_table[STATE_PLAYING][1] = &CMovieTimer::CellNothing;
    m_table[STATE_PLAYING][2] = &CMovieTimer::CellStopReport;
    m_table[STATE_PLAYING][3] = &CMovieTimer::CellPause;
    m_table[STATE_PLAYING][4] = &CMovieTimer::CellStepBackPaused;
    m_table[STATE_PLAYING][5] = &CMovieTimer::CellStepForwardPaused;
    m_table[STATE_PLAYING][9] = &CMovieTimer::CellHold;
    m_table[STATE_PLAYING][11] = &CMovieTimer::CellPosterStopped;
    // Paused.
    m_table[STATE_PAUSED][1] = &CMovieTimer::CellPlay;
    m_table[STATE_PAUSED][2] = &CMovieTimer::CellStopReport;
    m_table[STATE_PAUSED][3] = &CMovieTimer::CellNothing;
    m_table[STATE_PAUSED][4] = &CMovieTimer::CellStepBack;
    m_table[STATE_PAUSED][5] = &CMovieTimer::CellStepForward;
    m_table[STATE_PAUSED][9] = &CMovieTimer::CellHold;
    m_table[STATE_PAUSED][11] = &CMovieTimer::CellPoster;
}

CMovieTimer::~CMovieTimer() {
    // The window goes while this object is still a complete CMovieTimer, because messages sent
    // during destruction can no longer reach its handlers once the base destructor runs.
    if (m_hWnd) DestroyWindow();
}

BOOL CMovieTimer::CreateHidden() {
    return CreateEx(0, static_cast<LPCWSTR>(nullptr), L"MovieTimer", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
}

BOOL CMovieTimer::CreateHidden(CWnd* parent) {
    return CreateEx(0, static_cast<LPCWSTR>(nullptr), L"MovieTimer", 0, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                    nullptr);
}

BOOL CMovieTimer::Attach(CMovieDat* movie, HWND notify, HWND video) {
    m_pMovie = movie;
    m_hNotifyWnd = notify;
    m_hVideoWnd = video;
    // The three members are already set when this returns FALSE. On success the movie is stopped
    // as well, so that it agrees with the stopped state, and a command left from an earlier movie
    // is dropped.
    if (!movie || !movie->AttachTimer(this)) return FALSE;
    m_nState = STATE_STOPPED;
    m_nCommand = 0;
    movie->Stop();
    return TRUE;
}

void CMovieTimer::OnTimer(UINT_PTR id) {
    // SetCommand stores any number unchecked, so both indexes are tested here before they reach
    // the table.
    if (id == kTimerId && m_nState >= 0 && m_nState < kStates && m_nCommand >= 0 && m_nCommand < kCommands) {
        Cell cell = m_table[m_nState][m_nCommand];
        if (cell) (this->*cell)();
    }
    Default();
}

// Run, Pause and Stop return TRUE without touching the movie when the state already holds, and
// change the state only after the movie's call has succeeded.
BOOL CMovieTimer::Run() {
    if (m_nState == STATE_PLAYING) return TRUE;
    if (!m_pMovie || !m_pMovie->Run()) return FALSE;
    m_nState = STATE_PLAYING;
    return TRUE;
}

BOOL CMovieTimer::Pause() {
    if (m_nState == STATE_PAUSED) return TRUE;
    if (!m_pMovie || !m_pMovie->Pause()) return FALSE;
    m_nState = STATE_PAUSED;
    return TRUE;
}

BOOL CMovieTimer::Stop() {
    if (m_nState == STATE_STOPPED) return TRUE;
    if (!m_pMovie || !m_pMovie->StopAt(0) || !m_pMovie->Stop()) return FALSE;
    m_nState = STATE_STOPPED;
    return TRUE;
}

BOOL CMovieTimer::StepForward() { return m_pMovie && m_pMovie->StepForward(); }
BOOL CMovieTimer::StepBackward() { return m_pMovie && m_pMovie->StepBackward(); }
BOOL CMovieTimer::SeekTo(int64_t position) { return m_pMovie && m_pMovie->StopAt(position); }

void CMovieTimer::ReportState() {
    if (m_hNotifyWnd) ::SendMessageW(m_hNotifyWnd, UWM_MOVIE_FILTER_GRAPH_PREVIEW, static_cast<WPARAM>(m_nState), 0);
}

// ---- Table cells: every one but report and nothing clears the command ----

void CMovieTimer::CellPlay() {
    if (m_pMovie && m_nState != STATE_PLAYING) m_pMovie->Run();
    m_nState = STATE_PLAYING;
    m_nCommand = 0;
}

void CMovieTimer::CellStopReport() {
    if (m_pMovie) {
        m_pMovie->StopAt(0);
        m_pMovie->Stop();
    }
    m_nState = STATE_STOPPED;
    m_nCommand = 0;
    ReportState();
}

void CMovieTimer::CellPause() {
    if (m_pMovie) {
        m_pMovie->Pause();
        // The position is read after the pause, and StopAt then gets it, which is the same call
        // SeekTo makes.
        int64_t position = 0;
        if (m_pMovie->QueryCurrentPosition(&position)) m_pMovie->StopAt(position);
    }
    m_nState = STATE_PAUSED;
    m_nCommand = 0;
}

void CMovieTimer::CellStepBack() {
    StepBackward();
    m_nCommand = 0;
}

void CMovieTimer::CellStepBackPaused() {
    StepBackward();
    m_nState = STATE_PAUSED;
    m_nCommand = 0;
}

void CMovieTimer::CellStepBackStopped() {
    StepBackward();
    m_nState = STATE_STOPPED;
    m_nCommand = 0;
}

void CMovieTimer::CellStepForward() {
    StepForward();
    m_nCommand = 0;
}

void CMovieTimer::CellStepForwardPaused() {
    StepForward();
    m_nState = STATE_PAUSED;
    m_nCommand = 0;
}

void CMovieTimer::CellStepForwardStopped() {
    StepForward();
    m_nState = STATE_STOPPED;
    m_nCommand = 0;
}

void CMovieTimer::CellChapterList() {
    // The command is cleared before the message. SendMessage returns only after the dialog has
    // handled it, so a command the dialog writes meanwhile survives.
    m_nCommand = 0;
    if (m_hNotifyWnd) ::SendMessageW(m_hNotifyWnd, UWM_CHAPTER_LIST_PREVIEW, 0, 0);
}

void CMovieTimer::CellSeek() {
    SeekTo(m_seekPosition);
    m_nCommand = 0;
}

void CMovieTimer::CellHold() {
    // Only the state changes here and the movie gets no call.
    m_nState = STATE_PAUSED;
    m_nCommand = 0;
}

void CMovieTimer::CellPoster() {
    m_nCommand = 0;
    TakeSnapshot();
}

void CMovieTimer::CellPosterStopped() {
    m_nCommand = 0;
    // This entry serves command 11 while playing. TakeSnapshot pauses the movie first, so the
    // dialog's handler still sees the paused state, and stopped is set only afterwards.
    TakeSnapshot();
    m_nState = STATE_STOPPED;
}

// ---- Poster frame ----

BOOL CMovieTimer::TakeSnapshot() {
    if (m_nState == STATE_PLAYING) Pause();
    int64_t position = 0;
    if (!m_pMovie || !m_pMovie->QueryCurrentPosition(&position)) return FALSE;
    SaveSnapshot(position);
    if (m_hNotifyWnd) ::SendMessageW(m_hNotifyWnd, UWM_SET_POSTER_FRAME, 0, 0);
    return TRUE;
}

BOOL CMovieTimer::SaveSnapshot(int64_t position) {
    int64_t duration = 0;
    if (!m_pMovie || !m_pMovie->GetDuration(&duration)) return FALSE;
    // The position is only recorded with the picture. SaveFrameBitmap takes no position and is
    // given just the path and size.
    if (position < 0) position = 0;
    if (position > duration) position = duration;

    std::wstring path;
    if (!m_strPosterPath.IsEmpty()) {
        path = static_cast<const wchar_t*>(m_strPosterPath);
        DeleteFileW(path.c_str());
    } else {
        std::wstring folder = CBaseTimeline::ReadSettings().workFolder;
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
        // Names from the time and a random number collide within one second: take one no file
        // has yet, created exclusively so that no other picture is replaced.
        static std::mt19937 random{std::random_device{}()};
        // The empty file reserves the name until the picture is written. Only a name already in
        // use leads to another try, and any other error, such as a missing folder, ends the save
        // at once.
        for (int attempt = 0; attempt < 1000 && path.empty(); ++attempt) {
            const std::wstring candidate = folder + L"\\Tmp" + std::to_wstring(static_cast<long long>(std::time(nullptr))) +
                                           std::to_wstring(random() % 255) + L".bmp";
            FILE* f = std::fopen(plat::ToNativePath(candidate).c_str(), "wbx");
            if (!f) {
                if (errno == EEXIST) continue;
                return FALSE;
            }
            std::fclose(f);
            path = candidate;
        }
        if (path.empty()) return FALSE;
    }

    SIZE size{};
    if (!m_pMovie->GetOutputSize(&size) || size.cx == 0 || size.cy == 0) {
        if (m_strPosterPath.IsEmpty()) DeleteFileW(path.c_str());
        return FALSE;
    }
    const double w = size.cx, h = size.cy;
    int bw, bh;
    // The picture keeps its proportions and covers at least 160 by 120. For 720 by 576, 4.8
    // exceeds 4.5, so it becomes 160 by 128. For 720 by 480, 4 is below 4.5, so it becomes 180 by
    // 120.
    if (h / 120.0 > w / 160.0) {
        bw = 160;
        bh = static_cast<int>(std::floor(h * 160.0 / w + 0.5));
    } else {
        bh = 120;
        bw = static_cast<int>(std::floor(w * 120.0 / h + 0.5));
    }
    m_pMovie->SetBufferSamples(TRUE);
    const BOOL saved = m_pMovie->SaveFrameBitmap(path.c_str(), bw, bh);
    // Buffering is switched off before the result is tested, so a failed save does not leave it
    // on.
    m_pMovie->SetBufferSamples(FALSE);
    if (!saved) {
        if (m_strPosterPath.IsEmpty()) DeleteFileW(path.c_str());
        return FALSE;
    }
    m_strPosterPath = path.c_str();
    m_posterPosition = position;
    return TRUE;
}
