/*
 * Holds the edit state of one movie and drives its preview, from probing the source file to
 * reacting when playback ends. SetSourceFile comes first, because it supplies the duration that
 * trim ranges are checked against; ApplyEditValues then lays a saved record on top. The pixel
 * stages live as long as the object, while the filter entries that point to them can be replaced,
 * and LoadFilterChain puts the stages of the enabled entries into the chain. Trimming through
 * SetTrimRange works only while a preview graph exists, so saved ranges are stored raw and checked
 * once the graph is built.
 */
#include "app/movie/timeline/moviedat.h"

#include <cstring>

#include "app/base/registered_messages.h"
#include "app/model/titles.h"
#include "app/movie/editor/movietimer.h"
#include "pixel/stages.h"
#include "app/resources/resource_ids.h"
#include "platform/media/strmif.h"

namespace {

// Times here are in 100 ns units.
constexpr int64_t kEndTolerance = 5000000;  // 0.5 s

std::wstring LoadName(unsigned id) {
    CString text;
    if (!id || !text.LoadString(id)) return std::wstring();
    return static_cast<const wchar_t*>(text);
}

// The filter list of the edit object already holds exactly these records.
bool SameFilters(const std::vector<std::vector<BYTE>>& records, const CMovieDat& dat) {
    if (records.size() != dat.m_filters.size()) return false;
    std::vector<uint8_t> own(kFilterInfoBytes);
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].size() != kFilterInfoBytes || !dat.m_filters[i] || !dat.m_filters[i]->info) return false;
        // The current settings are written out in record form, so the comparison is byte for byte,
        // and the same filters in another order count as different.
        WriteFilterInfo(*dat.m_filters[i]->info, own.data());
        if (std::memcmp(records[i].data(), own.data(), kFilterInfoBytes) != 0) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<CMovieDat> MakeTitleMovieDat(CDVDChapterMenu* title) {
    CDVDChapterMenu* first = title ? title->GetFirstPage() : nullptr;
    if (!first || first->GetMovieFilePath().IsEmpty()) return nullptr;
    auto dat = std::make_unique<CMovieDat>();
    dat->SetSourceFile(first->GetMovieFilePath());
    // A path that cannot be shortened leaves the duration at the -1 from Reset, so that case ends
    // here too.
    if (dat->m_duration <= 0) return nullptr;
    const MovieEditValues& edit = first->m_edit;
    // ApplyEditValues does not carry the fades and the transition, so they are copied separately.
    dat->m_bFadeIn = edit.fadeIn;
    dat->m_bFadeOut = edit.fadeOut;
    dat->m_nTransition = edit.transition;
    dat->ApplyEditValues(edit);
    return dat;
}

CMovieDat* MovieDatOf(CDVDItem* object) {
    auto* title = dynamic_cast<CDVDChapterMenu*>(object);
    if (!title) return nullptr;
    // A page without an edit object of its own falls back on the first page's, which may be null
    // as well.
    return title->m_pMovieDat ? title->m_pMovieDat : title->GetFirstPage()->m_pMovieDat;
}

CMovieDat::CMovieDat() {
    m_filters.reserve(10);
    // One stage per filter kind, indexed by kind.
    m_stages[kFilterColor] = new CAdjustColorFilter;
    m_stages[kFilterContrast] = new CAdjustContrastFilter;
    m_stages[kFilterNoiseCut] = new CNoisCutFilter;
    m_stages[kFilterDeinterlace] = new CNonInterlessFilter;
    m_stages[kFilterSharpness] = new CSharpnessFilter;
    m_stages[kFilterEdge] = new CEdgeFilter;
    m_stages[kFilterGhostCut] = new CGhostCutFilter;
    m_stages[kFilterVerticalGhostCut] = new CVerticalGhostCutFilter;
    m_nFilterCount = 0;
    Reset();
    // Comes last, because AddFilter links each entry to one of the stages created above.
    AddDefaultFilters();
}

CMovieDat::~CMovieDat() {
    ClosePreview();
    m_strLongPath.clear();
    m_strShortPath.clear();
    // The entries and the chain only point to the stages, so both are emptied before the stages
    // go. Each stage is then deleted through the type it was created with, so that its own
    // destructor runs.
    DeleteFilters();
    ClearFilterChain();
    delete static_cast<CAdjustColorFilter*>(m_stages[kFilterColor]);
    delete static_cast<CAdjustContrastFilter*>(m_stages[kFilterContrast]);
    delete static_cast<CNoisCutFilter*>(m_stages[kFilterNoiseCut]);
    delete static_cast<CNonInterlessFilter*>(m_stages[kFilterDeinterlace]);
    delete static_cast<CSharpnessFilter*>(m_stages[kFilterSharpness]);
    delete static_cast<CEdgeFilter*>(m_stages[kFilterEdge]);
    delete static_cast<CGhostCutFilter*>(m_stages[kFilterGhostCut]);
    delete static_cast<CVerticalGhostCutFilter*>(m_stages[kFilterVerticalGhostCut]);
}

// Marks the range and duration as unset with -1 and detaches the timer. The filter list and the
// display setting are left as they are.
void CMovieDat::Reset() {
    m_strMoviePath.Empty();
    m_inPoint = m_outPoint = m_duration = -1;
    m_bFadeIn = m_bFadeOut = m_nTransition = m_bFitToAudio = m_nFieldOrder = 0;
    m_strLongPath.clear();
    m_strShortPath.clear();
    m_pTimer = nullptr;
}

void CMovieDat::SetSourceFile(const wchar_t* path) {
    m_strMoviePath = path ? path : L"";
    std::wstring shortPath;
    // With a null, empty or unresolvable path only m_strMoviePath has changed by now; the duration
    // and range of an earlier file stay.
    if (!MakeShortPath(path, &shortPath)) return;
    ProbeMediaFile(shortPath.c_str());
    // The trim range starts as the whole movie.
    m_duration = m_outPoint = m_videoLength;
    m_inPoint = 0;
    m_strLongPath = path;
    m_strShortPath = shortPath;
    m_nDisplaySetting = 1;
    SIZE size{};
    GetVideoSize(&size);
    // The default filters are added in the constructor, before any file is known, so the column
    // count is filled in here.
    for (CDigitalFilter* f : m_filters)
        if (f->info->kind == kFilterVerticalGhostCut) f->info->columnCount = size.cx;
}

BOOL CMovieDat::GetDuration(int64_t* duration) const {
    if (!duration) return FALSE;
    *duration = m_duration;
    // The value is written even when it is unusable; -1 or 0 then comes with FALSE.
    return m_duration > 0;
}

BOOL CMovieDat::SetTrimRange(int64_t in, int64_t out) {
    if (!m_pGraph) return FALSE;
    // An end outside the movie moves to the movie's own end instead of failing the call. With a
    // duration of 100, (-5, 250) becomes (0, 100) and (150, 80) becomes (0, 80). A range that is
    // still empty or reversed is refused, and the old one stays.
    if (in < 0 || in > m_duration) in = 0;
    if (out < 0 || out > m_duration) out = m_duration;
    if (in >= out) return FALSE;
    m_inPoint = in;
    m_outPoint = out;
    return TRUE;
}

BOOL CMovieDat::GetTrimRange(int64_t* in, int64_t* out) const {
    if (!in || !out) return FALSE;
    *in = m_inPoint;
    *out = m_outPoint;
    return TRUE;
}

BOOL CMovieDat::SetTitleTrimRange(CDVDChapterMenu* title, int64_t in, int64_t out) {
    const BOOL set = SetTrimRange(in, out);
    if (title) {
        MovieEditValues& edit = title->GetFirstPage()->m_edit;
        edit.inPoint = m_inPoint;
        edit.outPoint = m_outPoint;
    }
    return set;
}

void CMovieDat::ApplyEditValues(const MovieEditValues& edit) {
    // A duration that was probed wins over the recorded one.
    if (edit.duration > 0 && m_duration <= 0) m_duration = edit.duration;
    // Stored raw, because SetTrimRange refuses to work before a graph exists and records are
    // applied earlier than that.
    if (edit.outPoint > edit.inPoint && edit.inPoint >= 0) SetTrimRangeRaw(edit.inPoint, edit.outPoint);
    m_nDisplaySetting = edit.displayMode & 3;
    m_nFieldOrder = edit.fieldOrder;
    // Replacing the list deletes its entries, so an identical list is left alone and pointers to
    // its entries stay valid.
    if (edit.filters.empty() || SameFilters(edit.filters, *this)) return;
    DeleteFilters();
    for (const std::vector<BYTE>& record : edit.filters) {
        DIGITALFILTERINFO info{};
        // A record that cannot be read is dropped, so the list can end up shorter than the saved
        // one.
        if (ReadFilterInfo(record.data(), record.size(), &info)) AddFilter(info);
    }
}

BOOL CMovieDat::GetVideoSize(SIZE* size) const {
    if (!size) return FALSE;
    size->cx = m_nSourceWidth;
    size->cy = m_nSourceHeight;
    return TRUE;
}

BOOL CMovieDat::GetOutputSize(SIZE* size) const {
    if (!size || !m_videoType.pbFormat) return FALSE;
    const BITMAPINFOHEADER* h = nullptr;
    // The format block is read as a header only when its type matches and it is large enough to
    // hold one.
    if (m_videoType.formattype == FORMAT_VideoInfo && m_videoType.cbFormat >= sizeof(VIDEOINFOHEADER))
        h = &reinterpret_cast<const VIDEOINFOHEADER*>(m_videoType.pbFormat)->bmiHeader;
    else if (m_videoType.formattype == FORMAT_VideoInfo2 && m_videoType.cbFormat >= sizeof(VIDEOINFOHEADER2))
        h = &reinterpret_cast<const VIDEOINFOHEADER2*>(m_videoType.pbFormat)->bmiHeader;
    if (!h) return FALSE;
    size->cx = h->biWidth;
    // A negative biHeight marks a top-down picture; the caller gets the plain height.
    size->cy = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    return TRUE;
}

void CMovieDat::SetDisplaySetting(int setting) {
    m_nDisplaySetting = setting;
    ApplyDisplayMode(MapDisplaySetting(setting));
    ShowVideoWindow(TRUE);
    // The timer decides whether playback goes on; without one, or when it is not playing, Run is
    // not called.
    if (m_pTimer && m_pTimer->GetState() == CMovieTimer::STATE_PLAYING) Run();
}

BOOL CMovieDat::AttachTimer(CMovieTimer* timer) {
    if (!timer) return FALSE;
    m_pTimer = timer;
    return TRUE;
}

BOOL CMovieDat::BuildPreviewGraph(HWND endWnd, HWND owner, CDVDChapterMenu* title) {
    m_hEndWnd = endWnd;
    m_hVideoOwner = owner;
    CreateTimeline();
    // Build appends to m_tracks, so tracks left from an earlier build have to go first.
    ClearTracks();
    m_bWantGrabber = TRUE;
    m_nSourceTiming = 0;
    if (!BuildForPreview(title, endWnd, owner, nullptr, 0xFFFFFF)) return FALSE;
    SetDisplaySetting(m_nDisplaySetting);
    // A range taken from a project record was stored unchecked; with the graph in place it can now
    // be held against the duration.
    SetTrimRange(m_inPoint, m_outPoint);
    return TRUE;
}

BOOL CMovieDat::ClosePreview() {
    ClearTracks();
    ReleaseGraph();
    return TRUE;
}

BOOL CMovieDat::RebuildPreview(CDVDChapterMenu* title) {
    // The windows and the position are taken before ClosePreview, as the position can only be
    // asked of the old graph. If that query fails, the new preview stops at 0.
    const HWND endWnd = m_hEndWnd, owner = m_hVideoOwner;
    int64_t position = 0;
    if (!QueryCurrentPosition(&position)) position = 0;
    ClosePreview();
    if (!title || !BuildPreviewGraph(endWnd, owner, title)) return FALSE;
    return StopAt(position);
}

HRESULT CMovieDat::HandleGraphEvents() {
    if (!m_pMediaEvent) return E_FAIL;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 drains the queue without waiting. Parameters are freed before the code is
    // looked at, so skipped events are released too.
    while (m_pMediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        m_hrEvent = m_pMediaEvent->FreeEventParams(code, p1, p2);
        // The range covers EC_COMPLETE, EC_USERABORT and EC_ERRORABORT.
        if (code < EC_COMPLETE || code > EC_ERRORABORT) continue;
        // With a stop position of 10 s, an end reported at 9.4 s is ignored and one at 9.5 s
        // counts.
        int64_t position = 0;
        LONGLONG stop = 0;
        QueryCurrentPosition(&position);
        if (m_pMediaSeeking) m_pMediaSeeking->GetStopPosition(&stop);
        // An end reported well before the stop position is not the end of the movie.
        if (position + kEndTolerance < stop) return 0;
        if (m_pTimer) {
            m_pTimer->Stop();
            m_pTimer->ReportState();
        }
        // SendMessageW returns only after the window has handled the message, and the timer is
        // already stopped by then.
        if (m_hEndWnd) SendMessageW(m_hEndWnd, UWM_MOVIE_EDIT_END_MESSAGE, 0, 0);
    }
    return m_hrEvent;
}

BOOL CMovieDat::AddFilter(DIGITALFILTERINFO setting) {
    auto* entry = new CDigitalFilter(setting);
    const int kind = setting.kind;
    // An unknown kind, or settings the stage does not accept, still get an entry, but without a
    // stage, and LoadFilterChain passes over it.
    if (kind >= 0 && kind < kFilterKindCount && ApplyFilterInfoToStage(setting, m_stages[kind]) == 0)
        entry->stage = m_stages[kind];
    m_filters.push_back(entry);
    m_nFilterCount = static_cast<int>(m_filters.size());
    return TRUE;
}

void CMovieDat::AddDefaultFilters() {
    DIGITALFILTERINFO set[kFilterKindCount];
    MakeDefaultFilterSet(set, LoadName);
    for (const DIGITALFILTERINFO& info : set) AddFilter(info);
}

void CMovieDat::DeleteFilters() {
    for (CDigitalFilter* f : m_filters) delete f;
    m_filters.clear();
    m_nFilterCount = 0;
}

// Adds stages in list order to whatever the chain already holds, so a fresh load needs
// ClearFilterChain first.
void CMovieDat::LoadFilterChain() {
    for (CDigitalFilter* f : m_filters) {
        if (!f->info->enabled || !f->stage) continue;
        f->stage->enabled = 1;
        m_chain.AddStage(f->stage);
    }
}

// Switches off the stages only; the entries keep their own enabled flags and the chain keeps its
// contents.
void CMovieDat::DisableFilterStages() {
    for (CDigitalFilter* f : m_filters)
        if (f->stage) f->stage->enabled = 0;
}

void CMovieDat::ClearFilterChain() { m_chain.RemoveAll(); }

// The returned block belongs to this object and is refilled by the next call. It points at the
// entries' settings and stages, so ask again after the filter list has changed.
MovieEffectData* CMovieDat::GetEffectData() {
    m_effect.filters.clear();
    for (CDigitalFilter* f : m_filters) m_effect.filters.push_back({f->info, f->stage});
    m_effect.chain = &m_chain;
    m_effect.duration = m_duration;
    m_effect.frameDuration = m_frameDuration;
    return &m_effect;
}
