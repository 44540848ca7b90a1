/*
 * Describes each kind of disc object (menu page, chapter menu, music menu, music entry, slide
 * show, movie title) as tracks and sources for an editing timeline. BuildForEncoding and
 * BuildForPreview store the owner and the wanted parts in members, then call Build, which probes
 * the media files, adds the video and audio groups, fills m_tracks and finishes with BuildTracks.
 * Previews go on to render the graph and attach a video window. ProbeMediaFile reports through
 * members such as m_audioLength and m_videoLength, so the order of probes matters and a result
 * must be used or copied before the next probe.
 */
#include "app/movie/timeline/objtimelines.h"

#include <algorithm>

#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/path.h"

namespace {

// Timeline times are in 100 ns units.
constexpr int64_t kSecond = 10000000;

SourceDesc* NewSource(const std::wstring& path, int64_t in, int64_t out) {
    auto* s = new SourceDesc;
    s->filePath = path;
    s->inPoint = in;
    s->outPoint = out;
    return s;
}

TrackDesc* NewTrack(uint32_t kind, uint32_t type) {
    auto* t = new TrackDesc;
    t->kind = kind;
    t->trackType = type;
    return t;
}

// The music of a page (menu, chapter menu, music menu): its audio track and the page length.
BOOL AddPageMusic(CBaseTimeline* tl, CDVDMenu* page, uint32_t kind, int64_t defaultLength, int64_t* pageLength) {
    *pageLength = defaultLength;
    // The qualified call bypasses overrides in derived pages, so the path is the one CDVDMenu
    // itself holds.
    const CString music = page->CDVDMenu::GetMusicFilePath();
    // A page without music is no failure: it keeps the default length and gets no audio track.
    if (!page->m_bBackgroundMusic || music.IsEmpty()) return TRUE;
    std::wstring shortPath;
    if (!MakeShortPath(music, &shortPath)) return FALSE;
    if (!tl->ProbeMediaFile(shortPath.c_str()) || !tl->m_bAudioFound) return FALSE;
    if (!tl->AddAudioGroup()) return FALSE;
    TrackDesc* track = NewTrack(kind, 1);
    // Widened before the multiplication: 300 s is already 3,000,000,000 units, more than a signed
    // 32-bit integer holds.
    const int64_t override = int64_t(page->m_nMusicPlayLength) * kSecond;
    // A set play length shortens the music and asks for a fade, but cannot go past the file: 30 s
    // wanted from a 20 s file gives a 20 s page. With 0 the page lasts as long as the whole file,
    // without a fade.
    if (page->m_nMusicPlayLength > 0) {
        *pageLength = std::min(override, tl->m_audioLength);
        track->audioFade = 1;
    } else {
        *pageLength = tl->m_audioLength;
    }
    track->sources.push_back(NewSource(shortPath, 0, *pageLength));
    tl->m_tracks.push_back(track);
    return TRUE;
}

// A picture track of one source covering the page.
void AddPictureTrack(CBaseTimeline* tl, uint32_t kind, const std::wstring& path, const CDIB& picture, int64_t length) {
    TrackDesc* track = NewTrack(kind, 0);
    SourceDesc* s = NewSource(path, 0, length);
    s->placement = RECT{0, 0, picture.GetWidth(), picture.GetHeight()};
    s->stretchMode = 0;
    track->sources.push_back(s);
    tl->m_tracks.push_back(track);
}

// Saves the page picture and converts its path.
BOOL SavePicture(CBaseTimeline* tl, const CDIB& picture, std::wstring* shortPath) {
    // SavePictureSource leaves the path of the saved file in m_strPictureSource, which the next
    // line reads.
    if (!tl->SavePictureSource(&picture)) return FALSE;
    return MakeShortPath(tl->m_strPictureSource.c_str(), shortPath);
}

template <class Object>
Object* OwnerAs(CBaseTimeline* tl) {
    // The builders store the owner as a CDVDItem pointer, so it is cast back to that type before
    // dynamic_cast looks for the real class. A null owner or one of another kind gives null, which
    // makes the Build methods fail.
    return dynamic_cast<Object*>(static_cast<CDVDItem*>(tl->m_pOwner));
}

// The preview part every page builder shares after its Build.
BOOL RenderPreview(CBaseTimeline* tl, HWND notify, HWND owner, BOOL windowOnlyWithOwner) {
    if (!tl->RenderGraph()) return FALSE;
    // With windowOnlyWithOwner set, a null owner means a preview without a video window; otherwise
    // the window is set up in either case.
    if (!windowOnlyWithOwner || owner) {
        if (!tl->SetupVideoWindow(notify, owner)) return FALSE;
    }
    // The graph is left stopped, so starting playback is up to the caller.
    tl->Stop();
    return TRUE;
}

void StorePreviewTargets(CBaseTimeline* tl, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    tl->m_hNotifyWnd = notify;
    tl->m_hOwnerWnd = owner;
    tl->m_pOverlayMask = mask;
    tl->m_crOverlay = colour;
}

}  // namespace

BOOL MakeShortPath(const wchar_t* path, std::wstring* shortPath) {
    if (!path || !*path) return FALSE;
    wchar_t buffer[260];
    const DWORD n = GetShortPathNameW(path, buffer, 260);
    // GetShortPathNameW gives 0 on failure, for instance when the file does not exist, and the
    // size it would need when the buffer is too small. In both cases the output string is
    // untouched.
    if (n == 0 || n > 260) return FALSE;
    *shortPath = buffer;
    return TRUE;
}

// Moves the setting on by one within 0 to 3: 0, 1, 2, 3 become 1, 2, 3, 0. Adding 5 keeps the sum
// positive for negative input: -1 gives -1 + 5 = 4 and so 0, the same as 3.
int MapDisplaySetting(int setting) { return ((setting % 4) + 5) % 4; }

// ---- Menu page ----

BOOL CMenuTimeline::Build() {
    auto* page = OwnerAs<CDVDMenu>(this);
    if (!page) return FALSE;
    int64_t length = 0;
    // The music decides the page length, or 10 s without any, and the picture and the thumbnails
    // below are fitted to it.
    if (!AddPageMusic(this, page, TLKIND_MENU, 10 * kSecond, &length)) return FALSE;
    // Without a grabber the whole picture part is skipped and the timeline carries the music
    // alone.
    if (m_bWantGrabber) {
        std::wstring picture;
        if (!SavePicture(this, page->m_picture, &picture)) return FALSE;
        if (!ProbeMediaFile(picture.c_str())) return FALSE;
        AddPictureTrack(this, TLKIND_MENU, picture, page->m_picture, length);
        if (page->m_bMotionThumbnail) {
            for (int i = 0; i < page->GetButtonCount(); ++i) {
                CDVDButton* button = page->GetButton(i);
                auto* title = dynamic_cast<CDVDChapterMenu*>(button);
                if (!title || title->m_bStillThumbnail) continue;
                if (title->GetKind() != DVDITEM_MOVIE_SINGLE && title->GetKind() != DVDITEM_MOVIE_CHAPTERS) continue;
                std::wstring movie;
                if (!MakeShortPath(title->GetMovieFilePath(), &movie)) return FALSE;
                if (!ProbeMediaFile(movie.c_str())) return FALSE;
                const RECT f = title->GetFrameRect();
                const RECT t = title->GetPictureRect();
                // The picture rectangle is relative to the button's frame, so the frame's origin
                // is added. A frame at (100, 50) with a picture at (5, 5, 85, 65) places the movie
                // at (105, 55, 185, 115).
                const RECT place{f.left + t.left, f.top + t.top, f.left + t.right, f.top + t.bottom};
                // The track belongs to this function until it is pushed into m_tracks, so a return
                // before that has to delete it.
                TrackDesc* track = NewTrack(TLKIND_MENU, 0);
                track->ownerButton = button;
                CMovieDat* dat = title->m_pMovieDat;
                const int64_t start = title->m_motionStart;
                const int64_t duration = dat ? dat->m_duration : 0;
                const int64_t left = duration - start;
                auto add = [&](int64_t in, int64_t out) {
                    SourceDesc* s = NewSource(movie, in, out);
                    s->placement = place;
                    track->sources.push_back(s);
                };
                // A movie with nothing after its start point would loop it by a division by zero.
                if (left <= 0) {
                    delete track;
                    return FALSE;
                }
                // A movie too short for the page is looped from its start point. With 4 s left on
                // a 10 s page, two full clips are added and then one of the remaining 2 s.
                if (left < length) {
                    for (int64_t k = length / left; k > 0; --k) add(start, duration);
                    if (length % left != 0) add(start, start + length % left);
                } else if (left >= 10 * kSecond) {
                    add(start, start + length);
                } else {
                    add(start, duration);
                }
                m_tracks.push_back(track);
            }
        }
        if (!m_bVideoFound) return FALSE;
        if (!AddVideoGroup()) return FALSE;
    }
    // The probes above left a file's length in m_videoLength, so the page length is put there
    // before the tracks are built.
    m_videoLength = length;
    return BuildTracks();
}

IAMTimeline* CMenuTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_MENU;
    auto* page = dynamic_cast<CDVDMenu*>(object);
    // Only a page with moving thumbnails needs pictures in its timeline; any other is built for
    // its music alone.
    m_bWantGrabber = page && page->HasMovingThumbnails() ? TRUE : FALSE;
    m_nBitsPerPixel = 24;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CMenuTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    m_pOwner = object;
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_nObjectKind = TLKIND_MENU;
    m_bWantGrabber = TRUE;
    m_nBitsPerPixel = 24;
    return Build() && RenderPreview(this, notify, owner, FALSE);
}

// ---- Chapter menu and music menu pages ----

namespace {

// Shared by the chapter menu and the music menu, which differ only in the track kind: one still
// picture, shown for the length of the music or for 5 s without any.
BOOL BuildStillPage(CBaseTimeline* tl, uint32_t kind) {
    auto* page = OwnerAs<CDVDMenu>(tl);
    if (!page) return FALSE;
    std::wstring picture;
    if (!tl->SavePictureSource(&page->m_picture)) return FALSE;
    int64_t length = 0;
    // Runs before the picture is probed, because it sets the length of the picture track and reads
    // m_audioLength, which another probe can replace.
    if (!AddPageMusic(tl, page, kind, 5 * kSecond, &length)) return FALSE;
    if (tl->m_bWantGrabber) {
        if (!MakeShortPath(tl->m_strPictureSource.c_str(), &picture)) return FALSE;
        if (!tl->ProbeMediaFile(picture.c_str()) || !tl->m_bVideoFound) return FALSE;
        if (!tl->AddVideoGroup()) return FALSE;
        AddPictureTrack(tl, kind, picture, page->m_picture, length);
    }
    return tl->BuildTracks();
}

}  // namespace

BOOL CChapterTimeline::Build() { return BuildStillPage(this, TLKIND_CHAPTERMENU); }

IAMTimeline* CChapterTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_CHAPTERMENU;
    // Leaves the picture out, so the encoder gets a timeline with music only.
    m_bWantGrabber = FALSE;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CChapterTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask,
                                       COLORREF colour) {
    m_pOwner = object;
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_nObjectKind = TLKIND_CHAPTERMENU;
    m_bWantGrabber = TRUE;
    // The last argument lets a chapter menu preview run without a video window when there is no
    // owner.
    return Build() && RenderPreview(this, notify, owner, TRUE);
}

BOOL CMusicTimeline::Build() { return BuildStillPage(this, TLKIND_MUSICMENU); }

IAMTimeline* CMusicTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_MUSICMENU;
    m_bWantGrabber = FALSE;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CMusicTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    m_pOwner = object;
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_nObjectKind = TLKIND_MUSICMENU;
    m_bWantGrabber = TRUE;
    m_nBitsPerPixel = 24;
    return Build() && RenderPreview(this, notify, owner, FALSE);
}

// ---- Music entry ----

BOOL CEntryTimeline::Build() {
    auto* entry = OwnerAs<CDVDMusicEntry>(this);
    if (!entry) return FALSE;
    std::wstring picture, music;
    if (!SavePicture(this, entry->m_picture, &picture)) return FALSE;
    if (!ProbeMediaFile(picture.c_str()) || !m_bVideoFound) return FALSE;
    if (!AddVideoGroup()) return FALSE;
    if (!MakeShortPath(entry->GetMusicFilePath(), &music)) return FALSE;
    // The song is probed last, so m_audioLength is the song's own when it sets the length of both
    // tracks.
    if (!ProbeMediaFile(music.c_str()) || !m_bAudioFound) return FALSE;
    if (!AddAudioGroup()) return FALSE;
    // The picture stays up for the whole song; an encoding build goes without this track.
    if (m_bWantGrabber) AddPictureTrack(this, TLKIND_MUSICENTRY, picture, entry->m_picture, m_audioLength);
    TrackDesc* audio = NewTrack(TLKIND_MUSICENTRY, 1);
    audio->sources.push_back(NewSource(music, 0, m_audioLength));
    m_tracks.push_back(audio);
    return BuildTracks();
}

IAMTimeline* CEntryTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_MUSICENTRY;
    m_bWantGrabber = FALSE;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CEntryTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    m_pOwner = object;
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_nObjectKind = TLKIND_MUSICENTRY;
    m_bWantGrabber = TRUE;
    return Build() && RenderPreview(this, notify, owner, FALSE);
}

// ---- Slide show ----

BOOL CSlideTimeline::Build() {
    auto* show = OwnerAs<CDVDSlide>(this);
    if (!show) return FALSE;
    // Held in 64 bits so that the products below do not overflow: 100 slides of 5 s are
    // 5,000,000,000 units.
    const int64_t n = show->SlideCount;
    const int64_t t = show->SlideTime;
    int64_t total = n * t * kSecond, perSlide = t * kSecond;
    const CString musicPath = show->GetMusicFilePath();
    if (show->MusicOn && !musicPath.IsEmpty()) {
        std::wstring music;
        if (!MakeShortPath(musicPath, &music)) return FALSE;
        if (!ProbeMediaFile(music.c_str()) || !m_bAudioFound) return FALSE;
        // A slide time of 0 spreads the slides over the music: 20 slides and 200 s of music give
        // 10 s each. A share under 1 s is raised to 1 s, so 300 slides over the same music last
        // 300 s and the music is repeated.
        if (t == 0) {
            perSlide = n > 0 ? m_audioLength / n : 0;
            if (perSlide < kSecond) {
                perSlide = kSecond;
                total = n * kSecond;
            } else {
                total = m_audioLength;
            }
        }
        if (!AddAudioGroup()) return FALSE;
        TrackDesc* audio = NewTrack(TLKIND_SLIDE, 1);
        audio->audioFade = perSlide > 0 ? 1 : 0;
        // Music shorter than the show is repeated: 40 s under a 100 s show gives two full clips
        // and one of 20 s. Longer music is cut at the end of the show. The test for a positive
        // length also keeps the divisions from dividing by zero.
        if (m_audioLength > 0 && m_audioLength < total) {
            for (int64_t k = total / m_audioLength; k > 0; --k) audio->sources.push_back(NewSource(music, 0, m_audioLength));
            if (total % m_audioLength != 0) audio->sources.push_back(NewSource(music, 0, total % m_audioLength));
        } else {
            audio->sources.push_back(NewSource(music, 0, total));
        }
        m_tracks.push_back(audio);
    }
    if (m_bWantGrabber) {
        // The track joins m_tracks only after the last slide, so the early returns in the loop
        // have to delete it.
        TrackDesc* video = NewTrack(TLKIND_SLIDE, 0);
        CString format;
        if (!format.LoadString(IDS_SLIDE_BUILD_PROGRESS)) format = L"(%02d / %02d)";
        for (int i = 0; i < static_cast<int>(n); ++i) {
            CDIB dib;
            std::wstring picture;
            if (!show->RenderSlide(i, &dib, 1) || !SavePicture(this, dib, &picture)) {
                delete video;
                return FALSE;
            }
            // One picture that yields video is enough for the video group, so the remaining slides
            // are not probed.
            if (!m_bVideoFound) ProbeMediaFile(picture.c_str());
            SourceDesc* s = NewSource(picture, 0, perSlide);
            const CSlideItem* slide = show->GetSlide(i);
            // A slide without an item counts as setting 0, which maps to 1.
            s->stretchMode = static_cast<uint32_t>(MapDisplaySetting(slide ? slide->m_nFitMode : 0));
            video->sources.push_back(s);
            if (m_pfnProgress) {
                CString text;
                text.Format(format, i + 1, static_cast<int>(n));
                // A nonzero answer cancels the build. The percentage counts the slide just
                // finished: slide 3 of 12 reports 25.
                if (m_pfnProgress(text, static_cast<int>(100 * (i + 1) / n), m_pProgressUser)) {
                    delete video;
                    return FALSE;
                }
            }
        }
        m_tracks.push_back(video);
        if (!m_bVideoFound) return FALSE;
        if (!AddVideoGroup()) return FALSE;
    }
    if (!BuildTracks()) return FALSE;
    // Set only after BuildTracks has succeeded, so a failed build does not change the two
    // durations.
    m_slideDuration = perSlide;
    m_totalDuration = total;
    return TRUE;
}

IAMTimeline* CSlideTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_SLIDE;
    // The slides are not rendered for this timeline; it holds the music fitted to the length of
    // the show.
    m_bWantGrabber = FALSE;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CSlideTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour,
                                     SlideProgressCallback callback, void* user) {
    m_pOwner = object;
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_pfnProgress = callback;
    m_pProgressUser = user;
    m_nObjectKind = TLKIND_SLIDE;
    m_bWantGrabber = TRUE;
    // Build skips the probe while this flag is set, so a value left from an earlier build would
    // keep the new slides from being checked.
    m_bVideoFound = FALSE;
    return Build() && RenderPreview(this, notify, owner, FALSE);
}

// ---- Movie title ----

namespace {

// While a title's tracks are built, its filter list reaches the pixel-filter effect through
// the owner; a source the caller installed stays in force.
struct TitleEffectSource {
    TitleEffectSource() {
        // The setter returns the source it replaces, so setting null is a way to read the one in
        // force. The next call puts that one back, or installs the title's own filter list if
        // there was none.
        old = CBaseTimeline::SetEffectDataSource(nullptr);
        CBaseTimeline::SetEffectDataSource(old ? old : CBaseTimeline::EffectDataSource([](void* owner) {
            CMovieDat* dat = MovieDatOf(static_cast<CDVDItem*>(owner));
            return dat ? dat->GetEffectData() : nullptr;
        }));
    }
    // Puts back the earlier source, or none, on whichever path Build returns.
    ~TitleEffectSource() { CBaseTimeline::SetEffectDataSource(old); }
    CBaseTimeline::EffectDataSource old;
};

}  // namespace

BOOL CMovieTimeline::Build() {
    auto* title = OwnerAs<CDVDChapterMenu>(this);
    if (!title || !title->m_pMovieDat) return FALSE;
    CMovieDat* dat = title->m_pMovieDat;
    // Has to stay in scope past BuildTracks, since the filter list is asked for while the tracks
    // are built.
    TitleEffectSource effects;
    BOOL music = FALSE;
    int64_t musicLength = 0;
    std::wstring musicPath;
    const CString own = title->GetMusicFilePath();
    if (!own.IsEmpty() && title->m_bOwnAudio) {
        if (!MakeShortPath(own, &musicPath)) return FALSE;
        if (ProbeMediaFile(musicPath.c_str()) && m_bAudioFound) {
            music = TRUE;
            // Copied because the probe of the movie below can replace m_audioLength.
            musicLength = m_audioLength;
        } else {
            // Unusable music is not an error: music stays FALSE and the title falls back on the
            // movie's own sound, if it has any.
            m_bAudioFound = FALSE;
        }
        // Pictures in the music file do not count as the movie's video.
        m_bVideoFound = FALSE;
    }
    std::wstring movie;
    if (!MakeShortPath(title->GetMovieFilePath(), &movie)) return FALSE;
    m_strMovieShortPath = movie;
    if (!ProbeMediaFile(movie.c_str()) || !m_bVideoFound) return FALSE;
    if (!AddVideoGroup()) return FALSE;
    if (m_bAudioFound) {
        if (!AddAudioGroup()) return FALSE;
        if (FAILED(m_hr = m_pAudioGroup->SetOutputFPS(m_dFrameRate)) ||
            FAILED(m_hr = m_pAudioGroup->SetPreviewMode(TRUE)))
            return FALSE;
    }
    TrackDesc* video = NewTrack(TLKIND_MOVIE, 0);
    SourceDesc* v = NewSource(movie, dat->m_inPoint, dat->m_outPoint);
    v->stretchMode = m_bShapedGroup ? static_cast<uint32_t>(RESIZEF_STRETCH)
                                    : static_cast<uint32_t>(MapDisplaySetting(dat->m_nDisplaySetting));
    v->fadeIn = static_cast<uint32_t>(dat->m_bFadeIn);
    v->fadeOut = static_cast<uint32_t>(dat->m_bFadeOut);
    v->transitionType = static_cast<uint32_t>(dat->m_nTransition);
    video->sources.push_back(v);
    m_tracks.push_back(video);
    if (m_bAudioFound) {
        const int64_t in = dat->m_inPoint, out = dat->m_outPoint;
        SourceDesc* a = nullptr;
        // With m_nSourceTiming at 1 the sound follows the trim range: a range of 20 to 90 s over
        // 60 s of music takes the music from 20 to 60 s. Otherwise the music starts at 0, the
        // movie's own sound at the in point, and both run to the end of the shorter of video and
        // sound.
        if (!music) {
            a = m_nSourceTiming == 1 ? NewSource(movie, in, out)
                                     : NewSource(movie, in, std::min(m_videoLength, m_audioLength));
        } else if (in < musicLength) {
            // Music that ends before the in point gives the title no audio track.
            a = m_nSourceTiming == 1 ? NewSource(musicPath, in, std::min(out, musicLength))
                                     : NewSource(musicPath, 0, std::min(m_videoLength, musicLength));
        }
        if (a) {
            TrackDesc* audio = NewTrack(TLKIND_MOVIE, 1);
            audio->sources.push_back(a);
            m_tracks.push_back(audio);
        }
    }
    if (!BuildTracks()) return FALSE;
    if (FAILED(m_hr = m_pVideoGroup->SetOutputFPS(m_dFrameRate)) || FAILED(m_hr = m_pVideoGroup->SetPreviewMode(TRUE)))
        return FALSE;
    return TRUE;
}

IAMTimeline* CMovieTimeline::BuildForEncoding(CDVDItem* object) {
    m_pOwner = object;
    m_nObjectKind = TLKIND_MOVIE;
    m_bWantGrabber = FALSE;
    return Build() ? m_pTimeline : nullptr;
}

BOOL CMovieTimeline::BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    auto* title = dynamic_cast<CDVDChapterMenu*>(object);
    // The preview is built for the title's first page, whichever page was passed in. The cast to
    // CDVDItem matches what OwnerAs and the filter source cast back to. An object that is no movie
    // title gives a null owner, and Build then fails.
    m_pOwner = static_cast<CDVDItem*>(title ? title->GetFirstPage() : nullptr);
    StorePreviewTargets(this, notify, owner, mask, colour);
    m_nObjectKind = TLKIND_MOVIE;
    // Unlike RenderPreview, this path does not stop the graph after setting up the window.
    if (!Build() || !RenderGraph() || !SetupVideoWindow(notify, owner)) return FALSE;
    if (owner) {
        // Build has succeeded by now, so the owner is known to be a title with an edit object.
        CMovieDat* dat = OwnerAs<CDVDChapterMenu>(this)->m_pMovieDat;
        ApplyDisplayMode(MapDisplaySetting(dat->m_nDisplaySetting));
    }
    return TRUE;
}
