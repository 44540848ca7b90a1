// The editing timelines of the disc objects: a menu page (with moving thumbnails of its
// movie titles), a movie title, a title's chapter-selection page, a music menu page, a music
// entry and a slide show. Each fills the base's track list from its object and renders it;
// one entry point hands the timeline to the encoder, the other also renders the preview.
#pragma once

#include <cstdint>
#include <string>

#include "app/movie/timeline/basetimeline.h"
#include "platform/base/cstring.h"

class CDIB;
class CDVDItem;
class CDVDMenu;

// Object kind codes of the timelines.
enum TimelineObjectKind {
    TLKIND_MENU = 0,
    TLKIND_MOVIE = 1,
    TLKIND_CHAPTERMENU = 2,
    TLKIND_SLIDE = 3,
    TLKIND_MUSICMENU = 4,
    TLKIND_MUSICENTRY = 5,
};

// Converts a path to its short form in a buffer of 260 characters; FALSE when the
// conversion fails or does not fit.
BOOL MakeShortPath(const wchar_t* path, std::wstring* shortPath);
// A display setting 0..3 as the editing services' stretch mode and the preview's display
// mode: 0 → 1, 1 → 2, 2 → 3, 3 → 0.
int MapDisplaySetting(int setting);

class CMenuTimeline : public CBaseTimeline {
public:
    ~CMenuTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
};

class CMusicTimeline : public CBaseTimeline {
public:
    ~CMusicTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
};

class CChapterTimeline : public CBaseTimeline {
public:
    ~CChapterTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
};

class CEntryTimeline : public CBaseTimeline {
public:
    ~CEntryTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
};

// Progress of a slide-show build: (text of the step, percent, user value); non-zero cancels.
typedef BYTE (*SlideProgressCallback)(const wchar_t* text, int percent, void* user);

class CSlideTimeline : public CBaseTimeline {
public:
    ~CSlideTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour,
                         SlideProgressCallback callback, void* user);

    int64_t m_slideDuration = 0;  // per slide, 100-ns units
    int64_t m_totalDuration = 0;
    SlideProgressCallback m_pfnProgress = nullptr;
    void* m_pProgressUser = nullptr;
};

class CMovieTimeline : public CBaseTimeline {
public:
    CMovieTimeline() { m_nSourceTiming = 1; }
    ~CMovieTimeline() override = default;
    BOOL Build();
    IAMTimeline* BuildForEncoding(CDVDItem* object);
    BOOL BuildForPreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
};
