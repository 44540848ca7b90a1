/*
 * Builds the timeline that fits the kind of a disc object, keeps it in a slot for its class and
 * points m_pCurrent at the one built last. SetObject or CreatePreview has to come first, because
 * playback, seeking and stepping work on the object, kind and current timeline they leave behind.
 * Timeline positions count from the trimmed start in 100 ns units, while chapter times count from
 * the start of the movie, so the chapter code subtracts the trim in point before it compares or
 * seeks. Edit objects made for a preview are released after the timelines built on them.
 */
#include "app/movie/timeline/previewobj.h"

#include <algorithm>

#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/title_encoder.h"

namespace {
// One second in 100 ns units; the stepping methods use it to choose between restarting an item and
// going to the one before.
constexpr int64_t kSecond = 10000000;
}

CPreviewObj::CPreviewObj(BOOL chapterFlag) : m_bChapterFlag(chapterFlag) {}

CPreviewObj::~CPreviewObj() {
    // m_pCurrent merely points at one of these slots, so it must not be deleted as well.
    // m_pTitleData is a member and is still alive when ReleaseTitleData needs it.
    delete m_pMenu;
    delete m_pMovie;
    delete m_pChapter;
    delete m_pSlide;
    delete m_pMusic;
    delete m_pEntry;
    ReleaseTitleData();
}

void CPreviewObj::PrepareTitleData(CDVDItem* object) {
    CDVDChapterMenu* page = nullptr;
    // A chapter button carries no title data itself, so the search goes through its parent page;
    // other objects must be a page themselves.
    if (auto* chapter = dynamic_cast<CChapterButton*>(object)) page = dynamic_cast<CDVDChapterMenu*>(chapter->GetParent());
    else page = dynamic_cast<CDVDChapterMenu*>(object);
    if (!page) return;
    CDVDChapterMenu* first = page->GetFirstPage();
    // A title that already has an edit object is left alone and not listed, so ReleaseTitleData
    // never drops one that somebody else made.
    if (first->m_pMovieDat) return;
    if (!m_pTitleData) m_pTitleData = std::make_unique<CTitleEncoder>();
    if (m_pTitleData->PrepareMovieDat(first)) m_titleDataFor.push_back(first);
}

void CPreviewObj::ReleaseTitleData() {
    // The list gets entries only after m_pTitleData exists, so the pointer needs no check here.
    for (CDVDChapterMenu* title : m_titleDataFor) m_pTitleData->ReleaseTitle(title);
    m_titleDataFor.clear();
}

// Deletes the earlier timeline of the same class only; timelines in the other slots stay until
// they are replaced or the destructor runs.
template <class T>
void CPreviewObj::Replace(T*& slot, T* timeline) {
    if (slot && slot != timeline) delete slot;
    slot = timeline;
    m_pCurrent = timeline;
}

// Makes no edit object for a movie title, unlike CreatePreview, so the caller prepares it first,
// as CTitleEncoder does. A chapter button or an unlisted kind gives null.
IAMTimeline* CPreviewObj::SetObject(CDVDItem* object) {
    m_pObject = object;
    m_nKind = object ? object->GetKind() : -1;
    IAMTimeline* result = nullptr;
    // Takes over the new timeline object: it goes into the slot when the build succeeds and is
    // deleted when it fails.
    auto build = [&](auto*& slot, auto* timeline) {
        result = timeline->BuildForEncoding(object);
        if (!result) {
            delete timeline;
            return;
        }
        Replace(slot, timeline);
    };
    switch (m_nKind) {
    case DVDITEM_COMMONMENU: build(m_pMenu, new CMenuTimeline); break;
    case DVDITEM_SLIDE: build(m_pSlide, new CSlideTimeline); break;
    case DVDITEM_MUSICMENU: build(m_pMusic, new CMusicTimeline); break;
    case DVDITEM_MUSICENTRY: build(m_pEntry, new CEntryTimeline); break;
    case DVDITEM_MOVIE_SINGLE:
    case DVDITEM_MOVIE_CHAPTERS:
        // For encoding, the constructor's flag picks the class for both movie kinds; CreatePreview
        // goes by the kind instead.
        if (m_bChapterFlag) build(m_pChapter, new CChapterTimeline);
        else build(m_pMovie, new CMovieTimeline);
        break;
    default: break;
    }
    m_pEncodeTimeline = result;
    return result;
}

BOOL CPreviewObj::CreatePreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour) {
    m_pObject = object;
    m_hNotifyWnd = notify;
    m_hOwnerWnd = owner;
    m_pOverlayMask = mask;
    m_crOverlay = colour;
    m_nKind = object ? object->GetKind() : -1;
    // Must precede the builds below, and the chapter case also reads its in point from this edit
    // object.
    if (m_nKind == DVDITEM_MOVIE_SINGLE || m_nKind == DVDITEM_MOVIE_CHAPTERS || m_nKind == DVDITEM_CHAPTER)
        PrepareTitleData(object);
    // BuildForPreview is an argument of the call, so it has already run when this body starts;
    // `ok` only decides whether the timeline is kept or deleted.
    auto build = [&](auto*& slot, auto* timeline, BOOL ok) {
        if (!ok) {
            delete timeline;
            return FALSE;
        }
        Replace(slot, timeline);
        return TRUE;
    };
    switch (m_nKind) {
    case DVDITEM_COMMONMENU: {
        auto* t = new CMenuTimeline;
        return build(m_pMenu, t, t->BuildForPreview(object, notify, owner, mask, colour));
    }
    case DVDITEM_SLIDE: {
        auto* t = new CSlideTimeline;
        // The progress callback and its user pointer are handed over during the build, so they
        // must be set before CreatePreview is called.
        return build(m_pSlide, t,
                     t->BuildForPreview(object, notify, owner, mask, colour, m_pfnSlideProgress, m_pSlideProgressUser));
    }
    case DVDITEM_MUSICMENU: {
        auto* t = new CMusicTimeline;
        return build(m_pMusic, t, t->BuildForPreview(object, notify, owner, mask, colour));
    }
    case DVDITEM_MUSICENTRY: {
        auto* t = new CEntryTimeline;
        return build(m_pEntry, t, t->BuildForPreview(object, notify, owner, mask, colour));
    }
    case DVDITEM_MOVIE_SINGLE: {
        auto* t = new CMovieTimeline;
        // The preview graph has a video window only with the renderer the grabber brings.
        t->m_bWantGrabber = TRUE;
        return build(m_pMovie, t, t->BuildForPreview(object, notify, owner, mask, colour));
    }
    case DVDITEM_MOVIE_CHAPTERS: {
        auto* t = new CChapterTimeline;
        return build(m_pChapter, t, t->BuildForPreview(object, notify, owner, mask, colour));
    }
    case DVDITEM_CHAPTER: {
        auto* chapter = dynamic_cast<CChapterButton*>(object);
        auto* page = chapter ? dynamic_cast<CDVDChapterMenu*>(chapter->GetParent()) : nullptr;
        if (!page) return FALSE;
        auto* t = new CMovieTimeline;
        t->m_bWantGrabber = TRUE;
        // A chapter is previewed as its whole title, then moved to the chapter's start. The build
        // has to succeed first, since SeekTo acts on m_pCurrent.
        if (!build(m_pMovie, t, t->BuildForPreview(page, notify, owner, mask, colour))) return FALSE;
        CMovieDat* dat = page->GetFirstPage()->m_pMovieDat;
        const int64_t in = dat ? dat->m_inPoint : 0;
        // With an in point of 10 s, a chapter at 60 s is sought at 50 s, or 500000000 units. The
        // seek result is not passed on.
        SeekTo(chapter->m_chapterTime - in);
        return TRUE;
    }
    default: return FALSE;
    }
}

BOOL CPreviewObj::Play() {
    // The TRUE below is returned even with no current timeline, so it does not tell whether
    // anything started.
    if (m_nKind <= DVDITEM_CHAPTER && m_pCurrent) m_pCurrent->Run();
    return TRUE;
}

BOOL CPreviewObj::Pause() {
    if (m_nKind <= DVDITEM_CHAPTER && m_pCurrent) m_pCurrent->Pause();
    return TRUE;
}

BOOL CPreviewObj::SetHighlightPos(int x, int y) {
    CGrabCB* overlay = m_pCurrent ? m_pCurrent->m_pGrabCB : nullptr;
    if (!overlay) return FALSE;
    overlay->SetOverlayPosition(x, y);
    return TRUE;
}

BOOL CPreviewObj::SetHighlightMask(const CDIB* mask) {
    CGrabCB* overlay = m_pCurrent ? m_pCurrent->m_pGrabCB : nullptr;
    if (!overlay) return FALSE;
    // Only the pointer is kept, and this class never deletes the mask.
    m_pOverlayMask = mask;
    // A null or invalid mask leaves the overlay's picture unchanged, and the call still succeeds.
    if (mask && mask->IsValid()) overlay->SetOverlayMask(mask->GetHeader(), mask->GetBits());
    return TRUE;
}

BOOL CPreviewObj::SetHighlightColor(COLORREF colour) {
    CGrabCB* overlay = m_pCurrent ? m_pCurrent->m_pGrabCB : nullptr;
    if (!overlay) return FALSE;
    m_crOverlay = colour;
    overlay->SetOverlayColor(colour);
    return TRUE;
}

BOOL CPreviewObj::SeekTo(int64_t position) { return m_pCurrent && m_pCurrent->StopAt(position); }

BOOL CPreviewObj::GetPosition(int64_t* position) {
    return m_pCurrent && position && m_pCurrent->QueryCurrentPosition(position);
}

// ---- Chapters ----

BOOL CPreviewObj::ChapterContext(CDVDChapterMenu** title, int64_t* inPoint) {
    CDVDChapterMenu* page = nullptr;
    if (m_nKind == DVDITEM_CHAPTER) {
        auto* chapter = dynamic_cast<CChapterButton*>(m_pObject);
        page = chapter ? dynamic_cast<CDVDChapterMenu*>(chapter->GetParent()) : nullptr;
    } else {
        page = dynamic_cast<CDVDChapterMenu*>(m_pObject);
    }
    if (!page) return FALSE;
    *title = page->GetFirstPage();
    CMovieDat* dat = (*title)->m_pMovieDat;
    int64_t out = 0;
    // Only the in point is wanted; the out point is read because GetTrimRange delivers both.
    return dat && dat->GetTrimRange(inPoint, &out);
}

CChapterButton* CPreviewObj::FindChapter(CDVDChapterMenu* title, int64_t inPoint, int64_t position,
                                         CChapterButton** last) {
    *last = nullptr;
    // A chapter holds the time from its own start up to, but not including, the next one's. With
    // an in point of 10 s and chapters at 10, 40 and 70 s, position 35 s falls in the second (30
    // to 60 s), while 60 s matches none and sets `last` to the third. A position before the first
    // chapter also returns null with `last` set.
    for (CChapterButton* c = dynamic_cast<CChapterButton*>(title->GetButton(0)); c; c = c->GetNextChapter()) {
        CChapterButton* next = c->GetNextChapter();
        if (!next) {
            *last = c;
            break;
        }
        if (c->m_chapterTime - inPoint <= position && position < next->m_chapterTime - inPoint) return c;
    }
    return nullptr;
}

CDVDButton* CPreviewObj::PrevChapter() {
    if (m_nKind != DVDITEM_MOVIE_SINGLE && m_nKind != DVDITEM_CHAPTER) return nullptr;
    CDVDChapterMenu* title = nullptr;
    int64_t in = 0, position = 0;
    if (!ChapterContext(&title, &in) || !GetPosition(&position)) return nullptr;
    // A movie without chapter stepping goes back to its start and reports the title itself.
    if (m_nKind == DVDITEM_MOVIE_SINGLE) return SeekTo(0) ? title : nullptr;
    CChapterButton* last = nullptr;
    CChapterButton* c = FindChapter(title, in, position, &last);
    if (!c) {
        // No match can mean the last chapter or a time before the first one; this comparison tells
        // them apart.
        if (!last || position < last->m_chapterTime - in) return nullptr;
        c = last;
    }
    CChapterButton* prev = c->GetPrevChapter();
    // Up to one second into a chapter the step goes to the previous one; later it restarts the
    // current one. For a chapter starting at 30 s, position 30.5 s goes back a chapter and 35 s
    // returns to 30 s. The first chapter has no predecessor and restarts.
    CChapterButton* target = prev && position <= c->m_chapterTime - in + kSecond ? prev : c;
    return SeekTo(target->m_chapterTime - in) ? target : nullptr;
}

CDVDButton* CPreviewObj::NextChapter() {
    if (m_nKind != DVDITEM_CHAPTER) return nullptr;
    CDVDChapterMenu* title = nullptr;
    int64_t in = 0, position = 0;
    if (!ChapterContext(&title, &in) || !GetPosition(&position)) return nullptr;
    CChapterButton* last = nullptr;
    CChapterButton* c = FindChapter(title, in, position, &last);
    if (c) {
        CChapterButton* next = c->GetNextChapter();
        // `next` cannot be null, because FindChapter returns a chapter only when another follows
        // it.
        return SeekTo(next->m_chapterTime - in) ? next : nullptr;
    }
    // Nothing follows the last chapter, so it is reported without a seek.
    return title->GetChapterCount() >= 2 ? last : nullptr;
}

CDVDButton* CPreviewObj::GetCurrentChapter() {
    if (m_nKind != DVDITEM_CHAPTER) return nullptr;
    CDVDChapterMenu* title = nullptr;
    int64_t in = 0, position = 0;
    if (!ChapterContext(&title, &in) || !GetPosition(&position)) return nullptr;
    CChapterButton* last = nullptr;
    CChapterButton* c = FindChapter(title, in, position, &last);
    if (c) return c;
    return title->GetChapterCount() >= 2 ? last : nullptr;
}

// ---- Slides ----

BOOL CPreviewObj::PrevSlide() {
    auto* show = dynamic_cast<CDVDSlide*>(m_pObject);
    if (m_nKind != DVDITEM_SLIDE || !show || !m_pSlide) return FALSE;
    int64_t position = 0;
    if (!GetPosition(&position)) return FALSE;
    const int64_t d = m_pSlide->m_slideDuration;
    // CurrentSlide counts from 1, `i` from 0. With 5 s slides and CurrentSlide 3, the slide starts
    // at 10 s: position 10.5 s seeks to 5 s and sets 2, position 13 s seeks to 10 s and keeps 3.
    int i = show->CurrentSlide - 1;
    if (i >= 0) {
        if (position <= i * d + kSecond) i = std::max(show->CurrentSlide - 2, 0);
        if (!SeekTo(i * d)) return FALSE;
    }
    show->CurrentSlide = i + 1;
    return TRUE;
}

BOOL CPreviewObj::NextSlide() {
    auto* show = dynamic_cast<CDVDSlide*>(m_pObject);
    if (m_nKind != DVDITEM_SLIDE || !show || !m_pSlide) return FALSE;
    const int c = show->CurrentSlide;
    const int n = static_cast<int>(show->SlideCount);
    // The 1-based number of this slide is the 0-based index of the next, so with 5 s slides slide
    // 2 seeks to 10 s, where the third starts. On the last slide nothing moves and the call still
    // succeeds.
    if (c < n && !SeekTo(c * m_pSlide->m_slideDuration)) return FALSE;
    show->CurrentSlide = std::min(c + 1, n);
    return TRUE;
}

int CPreviewObj::GetCurrentSlide() {
    auto* show = dynamic_cast<CDVDSlide*>(m_pObject);
    if (m_nKind != DVDITEM_SLIDE || !show || !m_pSlide) return -1;
    int64_t position = 0;
    // Without a slide length no position maps to a slide.
    if (!GetPosition(&position) || m_pSlide->m_slideDuration <= 0) return -1;
    const int64_t n = show->SlideCount;
    // At 12 s with 5 s slides the division gives 2, hence slide 3. The result is stored because
    // PrevSlide and NextSlide step from CurrentSlide, not from the position alone.
    show->CurrentSlide = static_cast<int>(std::min(position / m_pSlide->m_slideDuration, n) + 1);
    return show->CurrentSlide;
}
