// CMovieDat: what the user decided about one movie title (source file, trim range, picture
// fit, fades, field order, image filters), and the title's preview in the movie editing
// windows, which reports the end of playback to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/movie/timeline/objtimelines.h"
#include "pixel/filterinfo.h"
#include "platform/base/cstring.h"

class CMovieTimer;
class CDVDChapterMenu;
struct MovieEditValues;

class CMovieDat : public CMovieTimeline {
public:
    CMovieDat();
    ~CMovieDat() override;

    void Reset();
    void SetSourceFile(const wchar_t* path);
    void SetMoviePath(const wchar_t* path) { m_strMoviePath = path ? path : L""; }
    CString GetMoviePath() const { return m_strMoviePath; }
    BOOL SetDuration(int64_t duration) {
        m_duration = duration;
        return TRUE;
    }
    BOOL GetDuration(int64_t* duration) const;
    BOOL SetTrimRange(int64_t in, int64_t out);
    void SetTrimRangeRaw(int64_t in, int64_t out) {
        m_inPoint = in;
        m_outPoint = out;
    }
    BOOL GetTrimRange(int64_t* in, int64_t* out) const;
    // SetTrimRange, and the range this object then holds becomes the project's record of
    // `title` (its first page), which the project file saves.
    BOOL SetTitleTrimRange(CDVDChapterMenu* title, int64_t in, int64_t out);
    // The project's record of a title's edit (trim range, display setting, field order,
    // filter records) onto this object of the same movie. A range the record has not set (or
    // a damaged one) leaves the whole movie; no filter records leave the filters as they are.
    void ApplyEditValues(const MovieEditValues& edit);
    BOOL GetVideoSize(SIZE* size) const;
    BOOL GetOutputSize(SIZE* size) const;
    void SetDisplaySetting(int setting);
    int GetDisplaySetting() const { return m_nDisplaySetting; }
    BOOL AttachTimer(CMovieTimer* timer);
    CMovieTimer* GetTimer() const { return m_pTimer; }
    BOOL BuildPreviewGraph(HWND endWnd, HWND owner, CDVDChapterMenu* title);
    BOOL ClosePreview();
    // Whether a preview is built (between BuildPreviewGraph and ClosePreview).
    BOOL HasPreview() const { return m_pGraph != nullptr; }
    // The preview of `title` built again for the same windows (a new timeline and graph: the
    // TV system they were made for changed), stopped where the old one stood. FALSE when it
    // cannot be built; the old one is closed either way.
    BOOL RebuildPreview(CDVDChapterMenu* title);
    HRESULT HandleGraphEvents();

    BOOL AddFilter(DIGITALFILTERINFO setting);
    void AddDefaultFilters();
    void DeleteFilters();
    void LoadFilterChain();
    void DisableFilterStages();
    void ClearFilterChain();
    // The filter list and chain as the timeline's pixel-filter effect reads them.
    MovieEffectData* GetEffectData();

    // Members, in order.
    CMovieTimer* m_pTimer = nullptr;
    HRESULT m_hrEvent = S_OK;
    CString m_strMoviePath;
    HWND m_hEndWnd = nullptr;
    HWND m_hVideoOwner = nullptr;
    int64_t m_inPoint = -1;
    int64_t m_outPoint = -1;
    int64_t m_duration = -1;
    int m_nDisplaySetting = 0;
    std::wstring m_strLongPath;
    std::wstring m_strShortPath;
    int m_bFadeIn = 0;
    int m_bFadeOut = 0;
    int m_nTransition = 0;   // 0 fade, 1 flash, 2 pixelate, 3 slide, 4 stretch, 5 random bars
    int m_bFitToAudio = 0;
    int m_nFieldOrder = 0;   // 0 top field first, 1 bottom field first
    std::vector<CDigitalFilter*> m_filters;
    int m_nFilterCount = 0;
    CFilterManager m_chain;
    CPixelFilter* m_stages[kFilterKindCount] = {};

private:
    MovieEffectData m_effect;
};

// A new edit object for a movie title (its first page): the title's movie probed, then the
// project's record of the title applied (trim range, display setting, field order, filters,
// fades and transition), so every editing window and encode starts from what was saved. Null
// when the title has no movie file or the file gives no movie.
std::unique_ptr<CMovieDat> MakeTitleMovieDat(CDVDChapterMenu* title);

// The movie edit data of a disc object: a movie title's (or its first page's); null for
// anything else.
CMovieDat* MovieDatOf(CDVDItem* object);
