// CChapterButton: one chapter of a movie title, a button of the title's chapter-selection
// pages. It keeps the chapter's start in the movie and the frame number derived from it.
#pragma once

#include <cstdint>

#include "app/model/button.h"

class CDVDChapterMenu;

class CChapterButton : public CDVDButton {
public:
    CChapterButton() { m_nKind = DVDITEM_CHAPTER; }
    ~CChapterButton() override = default;

    // The chapter record: kind, time, frame, picture name (the picture is saved in IMAGE),
    // user-named flag and caption.
    int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    // The rest of the record after the picture name: user-named flag and caption.
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    int BuildMedia(ProjectProgressCallback, void*) override { return 1; }
    int HasContent() override { return 1; }
    // A chapter carries the number of the title numbered just before it.
    void AssignNumber() override;
    // The number of the title's first chapter.
    int GetTitleNumber() override;
    // The chapter's 1-based number over all pages of the title.
    int GetButtonNumber() override;

    // Binds the chapter to its page with its picture, time and the caption "Chapter%d".
    virtual int CreateChapter(CDVDItem* parent, int index, LPCWSTR thumbnailPath, int64_t time);

    // Stores the time and its frame number under the project's TV standard.
    void SetChapterTime(int64_t time);
    // The same under the given TV standard.
    void SetChapterTime(int64_t time, CTVStandard standard) {
        m_chapterTime = time;
        m_chapterFrame = FrameOf(time, standard);
    }
    void UpdateFrameNumber();
    // "Chapter%d" by the page's position in the title, unless the user named the chapter.
    void SetDefaultName(int page);
    // trunc(time / d + 0.5) with d the standard's frame duration (400,000 PAL, 333,667 NTSC).
    static int64_t FrameOf(int64_t time, CTVStandard standard);

    CChapterButton* GetNextChapter() const { return static_cast<CChapterButton*>(m_pNext); }
    CChapterButton* GetPrevChapter() const { return static_cast<CChapterButton*>(m_pPrev); }
    CDVDChapterMenu* GetTitlePage() const;

    int64_t m_chapterTime = 0;  // start in the movie file, 100-ns units
    CString m_strThumbnailPath;
    int64_t m_chapterFrame = 0;
};
