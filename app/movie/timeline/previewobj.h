// CPreviewObj: the one entry through which the program gets a timeline for a disc object,
// either built for encoding (handed to the encoding wrappers) or as a playable preview for
// the display window, which it then plays, pauses, seeks and steps through chapters and
// slides.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/movie/timeline/objtimelines.h"

class CChapterButton;
class CDVDChapterMenu;
class CTitleEncoder;
class CDVDButton;
class CDVDItem;

class CPreviewObj {
public:
    explicit CPreviewObj(BOOL chapterFlag = FALSE);
    virtual ~CPreviewObj();
    CPreviewObj(const CPreviewObj&) = delete;
    CPreviewObj& operator=(const CPreviewObj&) = delete;

    IAMTimeline* SetObject(CDVDItem* object);
    BOOL CreatePreview(CDVDItem* object, HWND notify, HWND owner, const CDIB* mask, COLORREF colour);
    BOOL Play();
    BOOL Pause();
    BOOL SeekTo(int64_t position);
    BOOL GetPosition(int64_t* position);
    // The chapter reached (the title itself for a title of one chapter), or null.
    CDVDButton* PrevChapter();
    CDVDButton* NextChapter();
    CDVDButton* GetCurrentChapter();
    BOOL PrevSlide();
    BOOL NextSlide();
    int GetCurrentSlide();
    // The highlight blended into a running menu preview through its overlay: the position on
    // the page, the mask picture and the colour. FALSE when the preview has no overlay.
    BOOL SetHighlightPos(int x, int y);
    BOOL SetHighlightMask(const CDIB* mask);
    BOOL SetHighlightColor(COLORREF colour);

    CBaseTimeline* GetCurrent() const { return m_pCurrent; }

    // Members, in order.
    CEntryTimeline* m_pEntry = nullptr;
    CMusicTimeline* m_pMusic = nullptr;
    CMenuTimeline* m_pMenu = nullptr;
    CMovieTimeline* m_pMovie = nullptr;
    CChapterTimeline* m_pChapter = nullptr;
    CSlideTimeline* m_pSlide = nullptr;
    CBaseTimeline* m_pCurrent = nullptr;
    SlideProgressCallback m_pfnSlideProgress = nullptr;
    void* m_pSlideProgressUser = nullptr;
    CDVDItem* m_pObject = nullptr;
    int m_nKind = -1;
    HWND m_hNotifyWnd = nullptr;
    HWND m_hOwnerWnd = nullptr;
    const CDIB* m_pOverlayMask = nullptr;
    COLORREF m_crOverlay = 0xFFFFFF;
    BOOL m_bChapterFlag = FALSE;
    IAMTimeline* m_pEncodeTimeline = nullptr;

private:
    // A movie title that the editing windows never opened has no edit object of its own: the
    // preview makes one from the title's source and project values, and drops it (clearing the
    // title's pointer) when the preview object goes, after its timelines.
    void PrepareTitleData(CDVDItem* object);
    void ReleaseTitleData();
    std::unique_ptr<CTitleEncoder> m_pTitleData;
    std::vector<CDVDChapterMenu*> m_titleDataFor;

private:
    // The title page of the previewed object and its trim in point; FALSE without them.
    BOOL ChapterContext(class CDVDChapterMenu** title, int64_t* inPoint);
    // Walks the chapters to the one holding `position` (timeline time); `last` gets the last
    // chapter when none holds it.
    CChapterButton* FindChapter(CDVDChapterMenu* title, int64_t inPoint, int64_t position, CChapterButton** last);
    template <class T>
    void Replace(T*& slot, T* timeline);
};
